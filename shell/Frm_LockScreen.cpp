#include "Frm_LockScreen.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "PasswordHash.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

using namespace Qt::StringLiterals;

TFrm_LockScreen::TFrm_LockScreen(QWidget *parent, TDM_Main *main, TDM_Config *config)
    // Not top-most: the question of "强行退出" is the application's own box, which must
    // come up in front of it.
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      TDataModuleRefs(main, config)
{
    setFixedSize(312, 98);
    Unlocked = false;

    Lb_Info = new QLabel(this);
    Lb_Info->setWordWrap(true);
    Lb_Info->setGeometry(8, 6, 296, 48);

    Ed_Pass = new QLineEdit(this);
    Ed_Pass->setEchoMode(QLineEdit::Password);
    Ed_Pass->setGeometry(8, 62, 196, 26);
    OrvoStyle::SetEditColour(Ed_Pass, OrvoStyle::FocusColour);
    Ed_Pass->installEventFilter(this);

    Bt_Close = new QPushButton(u"强行退出"_s, this);
    Bt_Close->setGeometry(212, 62, 92, 26);
    Bt_Close->setAutoDefault(false);
    connect(Bt_Close, &QPushButton::clicked, this, &TFrm_LockScreen::Bt_CloseClick);
    // Queued: the activation that moved the focus is over before it is moved back.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TFrm_LockScreen::keepKeyboard,
            Qt::QueuedConnection);
}

TFrm_LockScreen::~TFrm_LockScreen() = default;

void TFrm_LockScreen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Ed_Pass->setFocus();
}

bool TFrm_LockScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Ed_Pass && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Ed_PassEnter();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_LockScreen::keepKeyboard()
{
    if (!isVisible() || Unlocked || ForcedExit)
        return;
    // Another program's window may have the keyboard; a window of ours other than the modal
    // one on top (the lock, or the box it asked) takes no keys while the lock is up.
    QWindow *focus = QGuiApplication::focusWindow();
    QWidget *modal = QApplication::activeModalWidget();
    if (!focus || !modal || focus == modal->windowHandle() || focus->type() == Qt::Popup
        || focus->type() == Qt::ToolTip)
        return;
    if (modal == this) {
        takeKeyboard();
    } else {
        modal->raise();
        modal->activateWindow();
    }
}

void TFrm_LockScreen::takeKeyboard()
{
    raise();
    activateWindow();
    Ed_Pass->setFocus();
}

void TFrm_LockScreen::Ed_PassEnter()
{
    TDM_Config *c = cfg();
    TDM_Main *m = dm();
    QString stored;
    if (c && c->UserInfo.IsAdmin == 1)
        stored = m ? m->StationIdentity.AdminPass : QString();
    else if (c)
        stored = c->UserInfo.UserPass;
    // No message and no limit on attempts: whoever stands at the desk just tries again.
    if (PasswordHash::verify(TStrOper::TrimStr(Ed_Pass->text()), stored)) {
        Unlocked = true;
        accept();
        return;
    }
    Ed_Pass->clear();
    Ed_Pass->setFocus();
}

void TFrm_LockScreen::Bt_CloseClick()
{
    const auto answer = TVeskPublic::AppMessageBox(u"确实要退出吗?"_s, u"提示"_s, QMessageBox::Warning,
                                                   QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        // The box took the keyboard; the lock stays, and so does the keyboard with it (the
        // window system may hand it to nobody once the box is gone).
        takeKeyboard();
        return;
    }
    const QString userName = cfg() ? cfg()->UserInfo.UserName : QString();
    TFileOper::WriteLog(u"用户: "_s + userName + u" 锁屏后强行退出系统"_s);
    ForcedExit = true;
    QDialog::reject();
}

void TFrm_LockScreen::reject()
{
    // Esc and every other way of dismissing the dialog: only the two ways out above count.
    if (Unlocked || ForcedExit)
        QDialog::reject();
}

void TFrm_LockScreen::closeEvent(QCloseEvent *event)
{
    if (Unlocked || ForcedExit)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TFrm_LockScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
