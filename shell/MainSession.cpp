/*
 * Runs the station's user-session flows (the startup login, the shift change, the screen lock and
 * the modal forms opened from the main window) and sends every effect on the main window or the
 * collection form through a TMainSessionHost. The host's default methods here stop a companion
 * process through ProcessList, send reader stop and restart messages to the collection form's
 * window handle, and quit through a queued call. Each flow creates its form under a unique_ptr and
 * shows it through RunModal, which first hands it to the test hook. The form's result flags are
 * read after it closes, while the form is still alive.
 */
#include "MainSession.h"

#include "ConfigDataModule.h"
#include "Frm_About.h"
#include "Frm_BlankManage.h"
#include "Frm_LockScreen.h"
#include "Frm_Login.h"
#include "Frm_UpdatePass.h"
#include "Frm_UserManager.h"
#include "MainDataModule.h"
#include "ModalForm.h"
#include "OrvoMessages.h"
#include "ProcessList.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>

#include <memory>

using namespace Qt::StringLiterals;

// ---- default host behaviour ---------------------------------------------------------------

void TMainSessionHost::CloseAlarmClient(const QString &exeName)
{
    TDM_Main *main = TDM_Main::instance();
    // The process is looked up in the program folder, taken from the main data module when it
    // exists and otherwise from TSysOper.
    const QString dir = main ? main->ExePath : TSysOper::GetExePath();
    if (!ProcessList::terminateFirst(exeName, dir, 3000))
        TFileOper::WriteLog(u"关闭预警客户端时失败,CloseAlarmClient中错误:"_s + exeName + u"未能结束"_s);
}

namespace {

// The collection form owns the reader; the main window only asks it.
void tellCollectForm(unsigned msg)
{
    TDM_Main *main = TDM_Main::instance();
    // A zero handle means no collection form is registered, so the message is dropped and the
    // reader keeps its state.
    if (main && main->CollectFormHandle.load() != 0)
        Win::SendMessage(main->CollectFormHandle.load(), msg, 0, 0);
}

} // namespace

void TMainSessionHost::RestartReader()
{
    tellCollectForm(OrvoMsg::WM_COLLECT_RESTART_READER);
}

void TMainSessionHost::StopReader()
{
    tellCollectForm(OrvoMsg::WM_COLLECT_STOP_READER);
}

void TMainSessionHost::TerminateApplication()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---- flows --------------------------------------------------------------------------------

TMainSession::TMainSession(TMainSessionHost *host, TDM_Main *main, TDM_Config *config)
    : TDataModuleRefs(main, config), m_host(host)
{
}

QString TMainSession::LoginLabelText(const QString &userName)
{
    // For example, "张三" gives "当前用户:【张三】".
    return u"当前用户:【"_s + userName + u"】"_s;
}

int TMainSession::RunModal(QWidget *dialog, Modality modality)
{
    // Runs before the modal loop starts, so input a test queues here is there when the dialog
    // waits; without a hook the dialog is shown as it is.
    if (m_hook)
        m_hook(dialog);
    // A widget that is not a QDialog is passed on as nullptr.
    auto *form = qobject_cast<QDialog *>(dialog);
    if (modality == Modality::WholeProgram)
        return ModalForm::ExecWholeProgram(form, m_host->DialogOwner());
    // Modal to the main window only: the alarm pop-ups stay usable behind any other form.
    return ModalForm::Exec(form, m_host->DialogOwner());
}

void TMainSession::stopManualWhenEnabled()
{
    // The reader is stopped every time; the manual client is closed only when ManualEnabled is
    // exactly "Y", so "y" leaves it running.
    m_host->StopReader();
    if (cfg() && cfg()->ManualEnabled == u"Y"_s)
        m_host->CloseAlarmClient(u"OrvoManual.exe"_s);
}

bool TMainSession::LoginSystem()
{
    auto login = std::make_unique<TFrm_Login>(m_host->DialogOwner(), m_main, m_config);
    // The exec result is ignored; the outcome comes from LoginOk, which is still readable because
    // the unique_ptr keeps the form until the function returns.
    RunModal(login.get());
    if (!login->LoginOk) {
        m_host->TerminateApplication();
        return false;
    }
    m_host->SetLoginLabel(LoginLabelText(cfg()->UserInfo.UserName));
    m_host->SetUserState();
    return true;
}

void TMainSession::Sbt_LoginClick()
{
    auto login = std::make_unique<TFrm_Login>(m_host->DialogOwner(), m_main, m_config);
    // Stopped before the dialog opens, so a cancelled shift change ends the program with the
    // reader and manual client already stopped.
    stopManualWhenEnabled();
    RunModal(login.get());
    if (!login->LoginOk) {
        // Nobody takes over the station: the program ends, without a question.
        m_host->TerminateApplication();
        return;
    }
    m_host->SetLoginLabel(LoginLabelText(cfg()->UserInfo.UserName));
    m_host->SetUserState();
}

void TMainSession::Sbt_LockClick()
{
    TDM_Config *c = cfg();
    TDM_Main *m = dm();
    // Without either data module the lock does nothing: no dialog is shown and nothing is stopped.
    if (!c || !m)
        return;
    auto lock = std::make_unique<TFrm_LockScreen>(m_host->DialogOwner(), m_main, m_config);
    lock->setWindowTitle(u"当前程序已经被锁定,请输入登录密码解锁"_s);
    // An administrator (IsAdmin 1) is prompted with the station's super-administrator name from
    // StationIdentity; anyone else sees their own UserId and UserName.
    if (c->UserInfo.IsAdmin == 1)
        lock->Lb_Info->setText(u"请输入["_s + m->StationIdentity.AdminName + u"-超级管理员"_s
                               + u"]的登录密码回车(Enter)键确认解锁:"_s);
    else
        lock->Lb_Info->setText(u"请输入["_s + c->UserInfo.UserId + u"-"_s + c->UserInfo.UserName
                               + u"]的登录密码回车(Enter)键确认解锁:"_s);
    stopManualWhenEnabled();
    // Nobody at a locked station reads a passenger's details or handles an alarm: the alarm
    // pop-ups still come and sound, but take no input until the unlock.
    RunModal(lock.get(), Modality::WholeProgram);
    // ForcedExit is checked before Unlocked, so a forced exit wins even if both are set.
    if (lock->ForcedExit) {
        m_host->TerminateApplication();
        return;
    }
    // Closed without unlocking: the reader and the manual client stay stopped.
    if (!lock->Unlocked)
        return;
    m_host->RestartReader();
    // The manual client restarts only when both switches are "Y"; the reader restarts regardless.
    if (c->ManualEnabled == u"Y"_s && c->ManualAutoStart == u"Y"_s)
        m_host->RunManualClient();
}

void TMainSession::Sbt_MidfiyPwdClick()
{
    auto form = std::make_unique<TFrm_UpdatePass>(m_host->DialogOwner(), m_main, m_config);
    RunModal(form.get());
}

void TMainSession::Sbt_UserInfoClick()
{
    auto form = std::make_unique<TFrm_UserManager>(m_host->DialogOwner(), m_main, m_config);
    RunModal(form.get());
}

void TMainSession::Sbt_BlankManageClick()
{
    auto form = std::make_unique<TFrm_BlankManage>(m_host->DialogOwner(), m_main, m_config);
    RunModal(form.get());
}

void TMainSession::Sbt_AboutClick()
{
    auto form = std::make_unique<TFrm_About>(m_host->DialogOwner(), m_main, m_config);
    RunModal(form.get());
}
