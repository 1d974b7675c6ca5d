// TReport_DM: the report data module: the queries behind the printed person sheets and
// the datasets the sheets read ("OUT_LDB" domestic, "OUT_FDB" foreign).
//
// One process-wide instance (TReport_DM::instance()), created by the program body after
// TDM_Config and before the main window, freed at exit; tests create their own. GUI thread:
// the queries run on TDM_Main's main connection.
//
// A query holds its rows in memory once opened: every stored field of its list read from
// the result (by name, without regard to case), then the calculated fields filled row by
// row. A sheet reads the query as its dataset; closing a sheet leaves the query open, the
// caller closes it. The statement of a query is set by its user; every outside value is a
// bound parameter.
#pragma once

#include "ReportSheet.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class TReportQuery : public TReportDataSource
{
public:
    // Fills the calculated fields of one row (SetFieldText); runs for every fetched row.
    using CalcFields = std::function<void(TReportQuery &query, int row)>;

    TReportQuery(const QStringList &fieldNames, CalcFields calcFields);

    // The statement and its bound values, set while the query is closed.
    QString SQL;
    QVariantMap Params;

    // Runs SQL on the connection and fetches every row. False with the driver's message
    // (logged with the statement) when it fails; the query stays closed then.
    bool Open(QSqlDatabase db, QString *error);
    void Close();
    bool Active() const { return m_active; }
    // The statement the query last ran ("" before the first Open).
    QString LastStatement() const { return m_lastStatement; }

    // Fields in order; names beginning "F_Temp" are calculated, the others read.
    QStringList FieldNames() const { return m_fields; }
    void SetFieldText(int row, const QString &name, const QString &text);

    int RecordCount() const override { return int(m_rows.size()); }
    bool HasField(const QString &name) const override { return indexOf(name) >= 0; }
    QString FieldText(int row, const QString &name) const override;

private:
    int indexOf(const QString &name) const;

    QStringList m_fields;
    CalcFields m_calc;
    QList<QStringList> m_rows;
    bool m_active = false;
    QString m_lastStatement;
};

class TReport_DM : public QObject
{
    Q_OBJECT
public:
    explicit TReport_DM(QObject *parent = nullptr);
    ~TReport_DM() override;

    static TReport_DM *instance();

    // Dataset names the sheets read.
    static QString LPersonDatasetName();   // "OUT_LDB"
    static QString FPersonDatasetName();   // "OUT_FDB"

    // F_PersonId, F_Name, F_Sex, F_Birthday, F_Nation, F_CardType, F_CardNum, F_Region,
    // F_Address, F_TempSex, F_TempBirthday, F_TempRegTime, F_TempCardType, F_TempNation,
    // F_RegPerson, F_RegTime, F_UploadTime, F_TempUploadTime, F_IsUpload, F_TempRegion.
    TReportQuery ADOQuery_LPerson;
    // F_PersonId, F_SurName, F_EngName, F_Sex, F_Birthday, F_Nationality, F_CardType,
    // F_CardNum, F_TempSex, F_TempBirthday, F_TempNationality, F_TempCardType, F_TempRegTime,
    // F_RegPerson, F_RegTime, F_UploadTime, F_TempUploadTime, F_IsUpload.
    TReportQuery ADOQuery_FPerson;

    void ADOQuery_LPersonCalcFields(TReportQuery &query, int row);
    void ADOQuery_FPersonCalcFields(TReportQuery &query, int row);
};
