// TFrm_QueryMain: the live query terminal's one window. Shows, refreshed every second, the ten
// newest domestic persons from the sources the operator ticked (card reader, manual entry,
// the site's gates), the newest person's details and photos, and the collection counts.
//
// GUI thread. main() creates TDM first, then this window, and calls Start(); the window
// does not own the data module. A refresh runs in the timer event with the timer off, so
// refreshes never overlap and a slow database only makes them rarer.
//
// A refresh that the database does not answer changes nothing the window shows (counts,
// list, newest person) and shows the line Lb_DbState until a refresh works again; the
// connection comes back by itself at the next statement.
//
// The statements it runs are the data module's (TDM).
#pragma once

#include "QueryDataModule.h"
#include "WinMessage.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QSqlRecord;
class QTableView;
class QTimer;
class TQueryGrid;

class TFrm_QueryMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrm_QueryMain(TDM *dm, QWidget *parent = nullptr);
    ~TFrm_QueryMain() override;

    // The steps before the window is shown: run parameters, connection, grid wheel, date
    // formats. A failing step shows its box and gives false; the program then ends.
    bool Start(const QStringList &words);

    // ---- operations (public for the tests) -------------------------------------------
    void LoadGateList();
    void SaveGateListConfig();
    // The list statement of the ticked sources and gates (TDM::ListStatement).
    TQueryStatement BuildQuerySQL() const;
    void QueryPersonInfo();
    // The two counts; false when one could not be read (that label keeps its figure).
    bool StatPersonInfo();
    // Gate numbers of the ticked gate lines, in list order.
    QStringList CheckedGateNumbers() const;

    // The calculated texts of a row.
    static QString TempSex(const QSqlRecord &row);
    static QString TempRegTime(const QSqlRecord &row);
    static QString TempCollectType(const QSqlRecord &row);

    // ---- controls ----------------------------------------------------------------------
    QLabel *Lb_CountPerson, *Lb_DayCountPerson, *Lb_ServerTel;
    // "the database does not answer", shown while the refreshes fail.
    QLabel *Lb_DbState = nullptr;
    QListWidget *Cb_ZJList;
    QCheckBox *Chb_Rdz, *Chb_IsManual, *Chb_TopShow;
    QLabel *Img_Back, *Lb_Name, *Lb_Sex, *Lb_Nation, *Lb_Year, *Lb_Month, *Lb_Day, *Lb_Address,
        *Lb_IDCard, *Img_LPhoto, *Img_Head;
    QTableView *DBGrid_Info;
    TQueryGrid *ADOQuery_Info;
    QTimer *Timer_Query;

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void Timer_QueryTimer();
    void SetTopMost(bool on);
    // The program (re)placed the window: the moves of the next second are not the operator's.
    void settle();
    QString GateListPath() const;

    TDM *m_dm;
    bool m_shown = false;
    bool m_restoring = false;
    QTimer *m_placeSaver;   // the end of a move: saves the place once the window rests
    QTimer *m_settling;     // after the program placed the window: its moves are not saved
    QPoint m_restPlace;     // where the window rests, as placed or last saved
    std::unique_ptr<Win::MessageWindow> m_window;
};
