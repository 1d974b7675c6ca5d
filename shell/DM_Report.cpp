/*
 * Implements report queries that copy a whole result into in-memory string rows, and the report
 * data module that holds the domestic and foreign person queries. Open runs the bound statement,
 * maps each listed field to its result column by name, and leaves F_Temp fields empty. It then
 * calls the calculated-field routine for each appended row, and that routine fills those fields
 * through code and region lookups in TDM_Config. Field lookups compare names without regard to
 * case and ignore blanks around the requested name. A static pointer records the live data module
 * for instance().
 */
#include "DM_Report.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "ZARNPublic.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Set by the most recently constructed module and cleared only by that module's destructor, so
// destroying an older module leaves a newer one registered.
TReport_DM *s_instance = nullptr;

// Calculated fields are recognised by prefix alone, ignoring case; Open never reads them from the
// result.
bool isCalculated(const QString &field)
{
    return field.startsWith(u"F_Temp"_s, Qt::CaseInsensitive);
}

// Without a TDM_Config instance every code name is empty, so the sheet shows blanks instead of
// failing.
QString codeName(const QString &codeType, const QString &code)
{
    TDM_Config *cfg = TDM_Config::instance();
    return cfg ? cfg->Func_GetNameByCode(codeType, code) : QString();
}

// Only "1" counts as uploaded on the sheets.
QString uploadTimeText(const QString &isUpload, const QString &uploadTime)
{
    // Any other value, including empty, shows the not-uploaded text and ignores the upload time.
    return isUpload == u"1"_s ? TDateOper::FormatDateStamp(uploadTime, true) : u"未上传"_s;
}

// Runs a calculated-field routine; an error leaves the fields not yet set empty.
void calcRow(const QString &logLine, const std::function<void()> &routine)
{
    // Fields set before an exception keep their values; the rest stay empty as Open left them.
    // Only std::exception is caught here.
    try {
        routine();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(logLine + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

// ---- query -------------------------------------------------------------------------------

TReportQuery::TReportQuery(const QStringList &fieldNames, CalcFields calcFields)
    : m_fields(fieldNames)
    , m_calc(std::move(calcFields))
{
}

// A linear scan on every lookup; if two names match regardless of case, the first one wins.
int TReportQuery::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TReportQuery::Open(QSqlDatabase db, QString *error)
{
    // Closing first means a failed Open leaves no rows from a previous run and Active() stays
    // false.
    Close();
    // Recorded before the statement runs, so LastStatement also names a statement that failed.
    m_lastStatement = SQL;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A closed connection fails before any statement runs. error must not be null on this path.
    if (!db.isOpen()) {
        *error = DbAccess::noConnectionText();
        return false;
    }
    if (!DbAccess::run(q, SQL, Params, error))
        return false;
    const QSqlRecord record = q.record();
    QList<int> columns;
    // Column indexes are computed once per Open. Calculated fields and names missing from the
    // result both get -1, so both read as empty text.
    for (const QString &field : m_fields)
        columns.append(isCalculated(field) ? -1 : record.indexOf(field));
    while (q.next()) {
        QStringList row;
        for (int column : columns)
            row.append(column < 0 || q.isNull(column) ? QString() : q.value(column).toString());
        m_rows.append(row);
        // The routine runs right after the row is appended, so it finds the row's stored fields at
        // index size-1.
        if (m_calc)
            m_calc(*this, int(m_rows.size() - 1));
    }
    // The query is marked active only after every row has been fetched and calculated.
    m_active = true;
    return true;
}

void TReportQuery::Close()
{
    m_rows.clear();
    m_active = false;
}

void TReportQuery::SetFieldText(int row, const QString &name, const QString &text)
{
    const int i = indexOf(name);
    // Rows out of range and unknown field names are ignored without any message.
    if (row >= 0 && row < m_rows.size() && i >= 0)
        m_rows[row][i] = text;
}

QString TReportQuery::FieldText(int row, const QString &name) const
{
    const int i = indexOf(name);
    return row >= 0 && row < m_rows.size() && i >= 0 ? m_rows.at(row).at(i) : QString();
}

// ---- data module -------------------------------------------------------------------------

TReport_DM::TReport_DM(QObject *parent)
    : QObject(parent)
    , ADOQuery_LPerson({u"F_PersonId"_s, u"F_Name"_s, u"F_Sex"_s, u"F_Birthday"_s, u"F_Nation"_s,
                        u"F_CardType"_s, u"F_CardNum"_s, u"F_Region"_s, u"F_Address"_s, u"F_TempSex"_s,
                        u"F_TempBirthday"_s, u"F_TempRegTime"_s, u"F_TempCardType"_s, u"F_TempNation"_s,
                        u"F_RegPerson"_s, u"F_RegTime"_s, u"F_UploadTime"_s, u"F_TempUploadTime"_s,
                        u"F_IsUpload"_s, u"F_TempRegion"_s},
                       [this](TReportQuery &q, int row) { ADOQuery_LPersonCalcFields(q, row); })
    , ADOQuery_FPerson({u"F_PersonId"_s, u"F_SurName"_s, u"F_EngName"_s, u"F_Sex"_s, u"F_Birthday"_s,
                        u"F_Nationality"_s, u"F_CardType"_s, u"F_CardNum"_s, u"F_TempSex"_s,
                        u"F_TempBirthday"_s, u"F_TempNationality"_s, u"F_TempCardType"_s,
                        u"F_TempRegTime"_s, u"F_RegPerson"_s, u"F_RegTime"_s, u"F_UploadTime"_s,
                        u"F_TempUploadTime"_s, u"F_IsUpload"_s},
                       [this](TReportQuery &q, int row) { ADOQuery_FPersonCalcFields(q, row); })
{
    setObjectName(u"Report_DM"_s);
    // The calculated-field lambdas capture this, and the module registers itself as the
    // process-wide instance, replacing any earlier one.
    s_instance = this;
}

TReport_DM::~TReport_DM()
{
    if (s_instance == this)
        s_instance = nullptr;
}

TReport_DM *TReport_DM::instance()
{
    return s_instance;
}

QString TReport_DM::LPersonDatasetName()
{
    return u"OUT_LDB"_s;
}

QString TReport_DM::FPersonDatasetName()
{
    return u"OUT_FDB"_s;
}

void TReport_DM::ADOQuery_LPersonCalcFields(TReportQuery &q, int row)
{
    calcRow(u"国内人员报表计算字段失败,DM_Report->ADOQuery_LPersonCalcFields中错误:"_s, [&] {
        const auto f = [&](const QString &name) { return q.FieldText(row, name); };
        // Domestic rows look up sex under code type 001, nation under 002 and card type under 004.
        // Birthdays are formatted without the time, registration times with it.
        q.SetFieldText(row, u"F_TempSex"_s, codeName(u"001"_s, f(u"F_Sex"_s)));
        q.SetFieldText(row, u"F_TempBirthday"_s, TDateOper::FormatDateStamp(f(u"F_Birthday"_s), false));
        q.SetFieldText(row, u"F_TempRegTime"_s, TDateOper::FormatDateStamp(f(u"F_RegTime"_s), true));
        q.SetFieldText(row, u"F_TempCardType"_s, codeName(u"004"_s, f(u"F_CardType"_s)));
        q.SetFieldText(row, u"F_TempNation"_s, codeName(u"002"_s, f(u"F_Nation"_s)));
        q.SetFieldText(row, u"F_TempUploadTime"_s, uploadTimeText(f(u"F_IsUpload"_s), f(u"F_UploadTime"_s)));
        TDM_Config *cfg = TDM_Config::instance();
        // The region name comes from a separate lookup by id; without TDM_Config it stays empty.
        q.SetFieldText(row, u"F_TempRegion"_s, cfg ? cfg->Func_GetRegionNameById(f(u"F_Region"_s)) : QString());
    });
}

void TReport_DM::ADOQuery_FPersonCalcFields(TReportQuery &q, int row)
{
    calcRow(u"国外人员报表计算字段失败,DM_Report->ADOQuery_FPersonCalcFields中错误:"_s, [&] {
        const auto f = [&](const QString &name) { return q.FieldText(row, name); };
        q.SetFieldText(row, u"F_TempSex"_s, codeName(u"001"_s, f(u"F_Sex"_s)));
        q.SetFieldText(row, u"F_TempBirthday"_s, TDateOper::FormatDateStamp(f(u"F_Birthday"_s), false));
        // Foreign rows use code type 003 for nationality and 005 for card type, where domestic
        // rows use 002 and 004.
        q.SetFieldText(row, u"F_TempNationality"_s, codeName(u"003"_s, f(u"F_Nationality"_s)));
        q.SetFieldText(row, u"F_TempCardType"_s, codeName(u"005"_s, f(u"F_CardType"_s)));
        q.SetFieldText(row, u"F_TempRegTime"_s, TDateOper::FormatDateStamp(f(u"F_RegTime"_s), true));
        q.SetFieldText(row, u"F_TempUploadTime"_s, uploadTimeText(f(u"F_IsUpload"_s), f(u"F_UploadTime"_s)));
    });
}
