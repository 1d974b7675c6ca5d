// TFrm_Main: the station program's main window and its hub.
//
// Created by the program body after TDM_Main and TDM_Config, in the GUI thread:
//     TFrm_Main main;                      // builds the window, registers it as "TFrm_Main"
//     if (!main.FormCreate()) return 0;    // start-up form + configuration; false = ending
//     main.showMaximized();                // the first show runs FormShow (login, ...)
//     return app.exec();
//
// It receives the alarm notices of the alarm-polling thread and the messages of the peers
// through the platform message layer (Win::MessageWindow, class name "TFrm_Main"), raises
// the alarm pop-ups with a looping sound, runs the history purge on a timer and ends the
// program when it is closed.
//
// The forms and threads it drives (start-up form, collection form, pop-ups, polling thread,
// purge thread, the companion terminals) are reached through TMainParts, a set of small
// callables: DefaultParts() wires the real ones, tests put their own doubles in, so every
// step of FormCreate/FormShow and every message can run without a database. The login,
// shift change, lock, password change, user management and about box are the flows of its
// TMainSession (the window is their TMainSessionHost); a part set for one of them replaces
// the flow.
//
// Everything here belongs to the GUI thread.
#pragma once

#include "MainSession.h"
#include "WinMessage.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class TAlarmPopupStack;
class TClearDataThread;
class TDetectAlarmThread;
struct TLoadedAlarm;
class QTimer;
class QToolButton;
class TFrm_Main;

// The positions of item S0027: which title buttons the site switched on.
enum class TitleFlag {
    PersonQuery = 1,   // 人员查询
    PersonStat = 2,    // 信息统计
    FaultReport = 3,   // 一键报修
    ShiftChange = 4,   // 交 接 班
    ScreenLock = 5,    // 锁屏离开
};

struct TMainParts
{
    // Shows the start-up form modally and returns its InitOk.
    std::function<bool()> runStartup;
    // Loads every configuration item (TDM_Config::Func_GetLocalConfigInfo).
    std::function<bool()> loadConfig;
    // The login at program start; on success it has written the status bar and run
    // SetUserState, on cancel it has asked the program to end. Result: logged in.
    // Unset: TMainSession::LoginSystem.
    std::function<bool(TFrm_Main &)> loginSystem;
    // Shift change, screen lock and password change (buttons 交 接 班, 锁屏离开, 修改密码);
    // unset: the TMainSession flows.
    std::function<void(TFrm_Main &)> shiftChange;
    std::function<void(TFrm_Main &)> lockScreen;
    std::function<void(TFrm_Main &)> changePassword;
    // The collection form, created once after the first login and docked into Pnl_Main.
    std::function<QWidget *(QWidget *parent)> createCollectForm;
    // A list-alarm pop-up (alarm type "01", "02", "03") and a nation/region pop-up ("01",
    // "11"), each created with its AlarmType set, not yet shown. The nation pop-up places
    // itself; the list pop-up is placed by the main window.
    std::function<QWidget *(const QString &alarmType)> createPopupAlarm;
    std::function<QWidget *(const QString &alarmType)> createNationAlarm;
    // Draws one pop-up of each kind off-screen before the alarm thread starts: the first
    // alarm then finds its pictures, styles and glyphs ready (drawing them took the window's
    // thread about 10 ms more at the first pop-up). Unset: nothing drawn ahead.
    std::function<void()> preparePopups;
    // Starts the alarm-polling thread for the terminal and hands it to the main window, which
    // owns it and stops it at the exit (nullptr: none started).
    std::function<std::unique_ptr<TDetectAlarmThread>(const QString &terminalNum)> startAlarmThread;
    // Starts one history purge and hands it to the main window, which owns it, frees it
    // before the next one and stops it at the exit; it calls done() in the GUI thread when
    // it has ended. nullptr (with *error) when the purge could not be started. Unset:
    // nothing to purge yet.
    std::function<std::unique_ptr<TClearDataThread>(std::function<void()> done, QString *error)> startPurge;
    // Companion programs (restore when missing, then start; CompanionPrograms.h); unset:
    // nothing is started.
    std::function<void(TFrm_Main &)> runManualClient;
    std::function<void(TFrm_Main &)> runQueryClient;
    std::function<void(TFrm_Main &)> runRepairClient;
    // Stops the first running program of that name in the program folder.
    std::function<void(const QString &exeName)> stopProgram;
    // The work area of the screen the pop-ups go to (unset: the primary screen's).
    std::function<QRect()> workArea;
    // Asks the application to end (unset: QCoreApplication::exit(0), queued).
    std::function<void()> terminate;
    // Called by the shutdown once the window's own workers have been stopped (tests).
    std::function<void()> stopWorkers;
    // Raises one window (a second start brings the station to the front); unset: raise().
    std::function<void(QWidget *)> raiseWindow;
    // Pause between stopping the sound and starting it again after an alarm notice.
    int soundRestartPauseMs = 500;
};

// The parts of the running program: the real forms and threads where they exist.
TMainParts DefaultParts();

class TFrm_Main : public QWidget, public TMainSessionHost
{
    Q_OBJECT
public:
    explicit TFrm_Main(TMainParts parts = DefaultParts(), QWidget *parent = nullptr);
    ~TFrm_Main() override;

    static QString ApplicationTitle();   // "Orvo"

    // ---- events ---------------------------------------------------------------------
    // Start-up and configuration; false when the program is ending (already asked to).
    bool FormCreate();
    // Runs once, on the first show (queued from the show event); callable directly.
    void FormShow();
    // Asks "是否确认退出本系统?"; true when the exit was confirmed and carried out.
    bool FormClose();
    // Stops the companion programs (OrvoAlarm always, OrvoManual/OrvoQuery as configured).
    void FormDestroy();
    // The end of the program, in one place and in this order, once the end is certain (a
    // confirmed exit, the destruction of the window): the closing flags set and every
    // blocked send released; the alarm-polling thread (owned here), the reader thread
    // (through the collection form, its owner) and a running history purge (owned here)
    // stopped, each waited for a bounded time; one still running then is left to the
    // process end;
    // the companion programs stopped (FormDestroy). Runs once; the data modules may go
    // after it.
    void ShutDown();

    // ---- own operations (public for the session flows and the tests) -----------------
    void SetDateFormat();
    bool InitSystem();
    bool GetConnectionDB();
    void SetButtonState();
    void LoadLogo();
    void CheckClearSetting();
    void ShowCollectForm();
    void SetUserState() override;
    void ArrangeButtons();
    void rearrangeAfterUserChange();
    void ClearDataBase();
    void ClearThreadDone();
    // True when the pop-up shows its alarm; false (no pop-up left open) when it could not
    // be created or could not load the alarm, which is then announced again. loaded: the
    // alarm the polling thread read for it (nullptr: the pop-up reads its own).
    bool ShowPopupAlarm(const QString &alarmType, const TLoadedAlarm *loaded = nullptr);
    bool ShowNationAlarm(const QString &alarmType, const TLoadedAlarm *loaded = nullptr);
    // The alarm the polling thread read for the notice being handled, when it is of that type.
    std::optional<TLoadedAlarm> takeLoadedAlarm(const QString &table, const QString &alarmType);
    Win::LRESULT WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam);
    // A second start: this window maximised and raised, the top-most windows and an open
    // modal form above it again.
    void BringToFront();

    // Title buttons without a table-only handler (the tests put their own flows in).
    void Sbt_LoginClick();
    void Sbt_LockClick();
    void Sbt_MidfiyPwdClick();
    void Sbt_SoftWareRepairClick();
    // Whether the site switched a title button on (item S0027).
    static bool TitleFlagOn(TitleFlag flag);
    // A title button's modal form: created with this window as owner, shown modal to it
    // (the pop-ups stay usable) through the session's dialog hook, freed when it closes.
    // The form's constructor takes its parent widget.
    template<typename Form>
    static void OpenModal(TFrm_Main &main)
    {
        Form form(&main);
        main.session().RunModal(&form);
    }

    // Status bar after every login ("当前用户:【" + user name + "】").
    void SetLoginLabel(const QString &text) override;
    // Companion programs (used by the session flows too).
    void RunManualClient() override;
    void RunQueryClient();
    void CloseAlarmClient(const QString &exeName) override;
    // Asks the application to end: the closing flags are set and blocked sends released
    // first, so no worker stays waiting on this window.
    void RequestTerminate();
    void TerminateApplication() override { RequestTerminate(); }
    // The session's forms are modal to this window only, never to the alarm pop-ups.
    QWidget *DialogOwner() override { return this; }
    TMainSession &session() { return m_session; }

    // ---- state -------------------------------------------------------------------------
    Win::HWND handle() const;
    QString AlarmSoundFile() const { return m_alarmSoundFile; }
    bool IsClosing() const { return m_closing; }
    bool TerminateRequested() const { return m_terminateRequested; }
    QTimer *timerClear() const { return m_timerClear; }
    QWidget *collectForm() const { return m_collectForm; }
    TDetectAlarmThread *alarmThread() const { return m_alarmThread.get(); }
    int openPopupCount() const;
    const TAlarmPopupStack *popupStack() const { return m_popups; }
    // The title buttons by name ("Sbt_Exit", ...), in their right-to-left order.
    QList<QToolButton *> titleButtons() const;
    QToolButton *button(const QString &name) const;
    QWidget *mainPanel() const { return m_pnlMain; }
    QLabel *loginLabel() const { return m_lbLogin; }
    TMainParts &parts() { return m_parts; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void runFlow(const std::function<void(TFrm_Main &)> &part, void (TMainSession::*flow)());
    void createButtons();
    void placeButtons();
    QRect currentWorkArea() const;

    TMainParts m_parts;
    TMainSession m_session{this};
    std::unique_ptr<TDetectAlarmThread> m_alarmThread;
    std::unique_ptr<TClearDataThread> m_purge;   // the last purge started, until the next one
    bool m_shutDown = false;
    std::unique_ptr<Win::MessageWindow> m_window;
    QString m_alarmSoundFile;
    bool m_created = false;
    bool m_shown = false;
    bool m_showQueued = false;
    bool m_closing = false;
    bool m_exitConfirmed = false;
    bool m_destroyed = false;
    bool m_terminateRequested = false;
    bool m_arranged = false;
    QList<bool> m_takesRoom;           // per title button, fixed by ArrangeButtons

    QWidget *m_pnlTitle = nullptr;
    QLabel *m_imgLogo = nullptr;
    QLabel *m_imgTitle = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_notices = nullptr;
    QWidget *m_pnlMain = nullptr;
    QWidget *m_pnlLogin = nullptr;
    QLabel *m_lbLogin = nullptr;
    QTimer *m_timerClear = nullptr;
    QList<QToolButton *> m_buttons;
    QPointer<QWidget> m_collectForm;
    TAlarmPopupStack *m_popups = nullptr;   // child of this window
};
