// TAlarmQueryForm: what the two alarm queries (TFrm_AlarmQuery over T_AlarmInfo,
// TFrm_AlarmNationQuery over T_AlarmGWRY) share: the filters (name, card number, alarm time
// range, alarm type), the grid of every matching alarm of all stations, newest first, the
// status text with the true total, and the buttons 查 询 / 清 空 / 查看详情 / 退 出.
//
// GUI thread. The main window creates one (no parent, WA_DeleteOnClose) and show()s it: it is
// modeless, so the alarm pop-ups and the main window stay usable while it is open. The first
// show runs the query; the detail and handling forms it opens are modal to it alone (open()).
// Esc and "退 出" close it; Enter in a filter runs the query.
//
// Filter texts are bound values; "%" and "_" typed by the operator keep their LIKE meaning
// (any text / any one character), as they always did for the operators.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantList>

class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class TQueryGrid;

class TAlarmQueryForm : public QDialog
{
    Q_OBJECT
public:
    // Runs the query and shows the status text; false (logged, grid empty, the status says
    // the query failed) on failure.
    bool QueryAlarmInfo();
    // The statement and its bound values as the filters stand.
    QString buildStatement(QVariantList *binds) const;

    void Btn_QueryAlarmClick() { QueryAlarmInfo(); }
    void Btn_ClearClick();
    // Opens the detail form of the current row (not waiting for it); nullptr when there is
    // nothing to show (after the box that says why).
    virtual QDialog *Btn_ViewAlarmClick() = 0;
    void Btn_CloseClick() { close(); }
    void Dtp_StartTimeChange();
    void DTP_EndTimeChange();

    // The masked time texts as typed ("yyyy-MM-dd HH:mm", "_" for blanks).
    QString startTimeText() const;
    QString endTimeText() const;
    QString statusText() const;

    TQueryGrid *grid() const { return m_grid; }

    // The one open form of that kind, raised; else a new one (WA_DeleteOnClose), centred
    // over `over` and shown modeless.
    template <typename Form>
    static Form *ShowModeless(QWidget *over)
    {
        static QPointer<Form> open;
        if (!open) {
            open = new Form;
            open->setAttribute(Qt::WA_DeleteOnClose);
            open->centreOver(over);
            open->show();
        } else {
            open->showNormal();
        }
        open->raise();
        open->activateWindow();
        return open;
    }
    void centreOver(QWidget *over);

    QLineEdit *Ed_Name = nullptr;
    QLineEdit *Ed_CardNum = nullptr;
    QLineEdit *MEd_StartTime = nullptr;
    QLineEdit *MEd_EndTime = nullptr;
    QDateEdit *Dtp_StartTime = nullptr;
    QDateEdit *DTP_EndTime = nullptr;
    QRadioButton *Rbt_AllAlarm = nullptr;
    QPushButton *Btn_QueryAlarm = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_ViewAlarm = nullptr;
    QPushButton *Btn_Close = nullptr;
    QTableView *DBGrid_Info = nullptr;
    QLabel *StatusBar = nullptr;

protected:
    TAlarmQueryForm(const QString &table, QWidget *parent);
    // Called by the subclass constructor once its own controls exist.
    void finishLayout();

    // The subclass's filters: radio groups and their clauses (appended after the time bounds).
    virtual void appendFilters(QString *sql) const = 0;
    virtual void resetFilters() = 0;
    // For the subclass's radio groups and buttons.
    QGroupBox *addRadioGroup(const QString &title, const QStringList &captions,
                             QList<QRadioButton *> *buttons);
    void addButton(QPushButton *button);
    // The grid columns both lists start with (人员姓名, 证件号码, 性别) and "预警时间".
    void addPersonColumns();
    void addAlarmTimeColumn();
    // Shows a box of the application (caption "提示", warning icon).
    static void warn(const QString &text);
    bool hasRows() const;
    // F_AlarmId of the current row, or "" after the box that says why there is none.
    QString alarmToView() const;

    void showEvent(QShowEvent *event) override;

private:
    QString m_table;
    TQueryGrid *m_grid = nullptr;
    QHBoxLayout *m_filterRow = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    bool m_shownOnce = false;
};
