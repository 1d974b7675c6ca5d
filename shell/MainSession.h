// Who works at the station: the login at start, the shift change, the screen lock and the
// change of one's own password, as the main window runs them.
//
// TFrm_Main owns one TMainSession (GUI thread) and calls it from FormShow and from its
// buttons:
//     FormShow            -> if (!m_session.LoginSystem()) ...   (false: the program ends)
//     Sbt_LoginClick      -> m_session.Sbt_LoginClick();
//     Sbt_LockClick       -> m_session.Sbt_LockClick();
//     Sbt_MidfiyPwdClick  -> m_session.Sbt_MidfiyPwdClick();
//     Sbt_UserInfoClick   -> m_session.Sbt_UserInfoClick();
//     Sbt_BlankManageClick -> m_session.Sbt_BlankManageClick();   (the local control list)
//     Sbt_AboutClick      -> m_session.Sbt_AboutClick();
//
// Whatever the flows must do to the main window and the collection form goes through
// TMainSessionHost, which the main window implements (tests implement it with a recorder).
// The logged-in user is TDM_Config::instance()->UserInfo; the super administrator's name and
// password hash are TDM_Main::instance()->StationIdentity; the manual-terminal switches are
// TDM_Config's ManualEnabled (S0039) and ManualAutoStart (S0037).
#pragma once

#include "DataModuleRefs.h"

#include <QString>

#include <functional>

class QWidget;
class TDM_Config;
class TDM_Main;

class TMainSessionHost
{
public:
    virtual ~TMainSessionHost() = default;

    // Lb_Login := text ("当前用户:【" + user name + "】").
    virtual void SetLoginLabel(const QString &text) = 0;
    // The main window's SetUserState after a successful login (shows/hides the buttons and
    // the collection panel, restarts the reader and the manual terminal for an operator).
    virtual void SetUserState() = 0;
    // Stops the first running companion program of that name ("OrvoManual.exe").
    // Default: ProcessList::terminateFirst in the program folder, errors logged.
    virtual void CloseAlarmClient(const QString &exeName);
    // Starts OrvoManual with the operator's command line (the main window's own routine).
    virtual void RunManualClient() = 0;
    // The collection form starts its reader when none runs.
    // Default: WM_COLLECT_RESTART_READER (6141, 0, 0) sent to TDM_Main::CollectFormHandle.
    virtual void RestartReader();
    // The collection form stops its reader (it owns it).
    // Default: WM_COLLECT_STOP_READER (0, 0) sent to TDM_Main::CollectFormHandle.
    virtual void StopReader();
    // The application is asked to terminate. Default: a queued QCoreApplication::quit(), so
    // that it also takes effect when asked before the main event loop runs.
    virtual void TerminateApplication();
    // The window the modal dialogs are modal to (ModalForm::Exec); nullptr = the whole
    // application (the default).
    virtual QWidget *DialogOwner() { return nullptr; }
};

class TMainSession : private TDataModuleRefs
{
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TMainSession(TMainSessionHost *host, TDM_Main *main = nullptr, TDM_Config *config = nullptr);

    // The login at program start. True after a login (label written, SetUserState run);
    // false when cancelled (the application is asked to terminate).
    bool LoginSystem();
    // Shift change: the reader loop stops, the manual terminal stops when manual collection
    // is on, then a new login; cancelling it ends the program.
    void Sbt_LoginClick();
    // Screen lock until the current user's password is typed; "强行退出" ends the program.
    void Sbt_LockClick();
    // The modal password change of the logged-in user.
    void Sbt_MidfiyPwdClick();
    // The modal user management (refuses anyone but the super administrator itself).
    void Sbt_UserInfoClick();
    void Sbt_BlankManageClick();
    // The modal about box.
    void Sbt_AboutClick();

    // Tests: called with every dialog right before it is shown modally (the dialog is
    // already created and filled), so a test can queue what it will type.
    void SetDialogHook(std::function<void(QWidget *dialog)> hook) { m_hook = std::move(hook); }

    // "当前用户:【" + name + "】"
    static QString LoginLabelText(const QString &userName);

    // Shows a dialog modal to the host's window (ModalForm::Exec), or to the whole program
    // (ModalForm::ExecWholeProgram: the screen lock), after the dialog hook; the main
    // window's other modal forms go through here as well.
    enum class Modality { HostWindow, WholeProgram };
    int RunModal(QWidget *dialog, Modality modality = Modality::HostWindow);

private:
    void stopManualWhenEnabled();

    TMainSessionHost *m_host;
    std::function<void(QWidget *)> m_hook;
};
