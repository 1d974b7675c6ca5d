// TFrm_LogQuery: "日志查询", the rows of T_USER_LOG (what the site's upload and list-update
// services did) by time range and log type, newest first, with the full text of the current
// row below. The station only reads this table.
//
// Opened by the main window's button 日志查询 with ModalForm::Exec (modal to the main window
// only, so the alarm pop-ups stay usable). GUI thread, main connection of TDM_Main. It opens on
// today (00:00 to 23:59) and queries when shown. The grid is a TQueryGrid: the wheel moves the
// current row, the type and time columns are calculated per row.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlRecord;
class QTableView;
class TDM_Main;
class TQueryGrid;

class TFrm_LogQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_LogQuery(QWidget *parent = nullptr, TDM_Main *main = nullptr);

    // Builds and runs the statement; false (logged, grid empty, the status says the query
    // failed) on failure.
    bool QueryLogInfo();
    // The statement as the filters stand, its values in *binds.
    QString buildStatement(QVariantMap *binds) const;
    void Btn_ClearClick();

    // Calculated columns: the type name ("国内人员上传", ..., else the code) and the time.
    static QString LogTypeName(const QString &code);
    static QString LogTimeText(const QString &digits);

    QString statusText() const;
    TQueryGrid *grid() const { return m_grid; }

    QComboBox *Cb_Logtype = nullptr;
    QLineEdit *MEd_StartTime = nullptr;
    QLineEdit *MEd_EndTime = nullptr;
    QDateEdit *Dtp_StartTime = nullptr;
    QDateEdit *DTP_EndTime = nullptr;
    QPushButton *Btn_QueryAlarm = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Close = nullptr;
    QPlainTextEdit *Me_LogDetail = nullptr;
    QTableView *DBGrid_Info = nullptr;
    QLabel *StatusBar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showCurrentDetail();
    TDM_Main *dm() const;

    TDM_Main *m_main;
    TQueryGrid *m_grid = nullptr;
    bool m_shownOnce = false;
};
