// TFrm_PersonStat: "人员信息采集统计", the collection counters of T_PersonStat summed over a
// date range per collection type: card reads and manual entries of this station, and the
// persons collected at each gate of the site, each line with domestic, foreign and total
// counts and the time of the last collection, closed by a total line.
//
// Opened by the main window's button 信息统计 with ModalForm::Exec (modal to the main window
// only, so the alarm pop-ups stay usable). GUI thread; it reads on the main connection of
// TDM_Main. Showing it sets the range (start = today - S0018 as loaded, end = today) and runs
// the statistics at once.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDM_Config;
class TDM_Main;

class TFrm_PersonStat : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_PersonStat(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);

    // The statistics for the chosen type, or every type for "9-全部". When a type's sums
    // cannot be read, its line and the total line say that the query failed and the types
    // after it are not asked.
    void StatPersonInfo();
    // The statement of one type code as the date edits stand, with its bound values in *binds;
    // "" (logged) when it cannot be built.
    QString GetStatSqlStr(const QString &typeCode, QVariantMap *binds);
    // Adds the lines of one type; false (logged) when it stopped on a failure (a failed
    // query adds the type's line with the failure text).
    bool AddStatInfo(const QString &sql, const QVariantMap &binds, const QString &typeCode,
                     const QString &typeName);
    // The total line "合    计" (the failure text after a failed query).
    void LoadCountInfo();
    // F_UpdateTime of the latest counter row of the type and client (all days), "" when none.
    QString GetLastCollectTime(const QString &typeCode, const QString &clientId);

    void Btn_ClearClick();

    // The grid's text at (line, column); line 0 is the first line under the titles.
    QString cell(int line, int column) const;
    int lineCount() const;

    QComboBox *Cb_TypeList = nullptr;
    QLineEdit *MEd_StartDate = nullptr;
    QLineEdit *MEd_EndDate = nullptr;
    QDateEdit *Dtp_StartDate = nullptr;
    QDateEdit *DTP_EndDate = nullptr;
    QPushButton *Btn_Stat = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Close = nullptr;
    QTableWidget *SG_Person = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearLines();
    void addLine(const QStringList &texts);

    qint64 m_totalL = 0;
    qint64 m_totalF = 0;
    qint64 m_total = 0;
    bool m_queryFailed = false;   // a type's sums could not be read in this run
    int m_lines = 0;
    bool m_shownOnce = false;
};
