/*
 * Implements the password-change dialog: three masked edits that take at most ten Latin letters or
 * digits, where Enter moves the focus from the old password to the new one, then to the
 * confirmation, then to 确定. Btn_OkClick picks its path from the logged-in record's IsAdmin. The
 * super administrator's old password is verified against the hash in the station identity and the
 * new one is written through StationIdentityStore. An operator's password is checked and changed
 * through TUserOper. Both paths run the shared checks oldPassEntered and newPassConfirmed, which
 * show an error, clear or refocus the edit at fault and return false; on success the stored form
 * returned by the write replaces the one held in memory.
 */
#include "Frm_UpdatePass.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "PasswordHash.h"
#include "StationIdentity.h"
#include "UserOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Plain code-point ranges rather than a Unicode category test, so a full-width digit such as '５'
// or a Chinese character is refused.
bool isPasswordChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Drops every key that would type anything but a letter or digit (Backspace and Enter pass).
class PasswordKeyFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true swallows the key so the edit never receives it; every other event goes on
        // to the base filter.
        if (event->type() == QEvent::KeyPress && !TFrm_UpdatePass::IsPasswordKey(static_cast<QKeyEvent *>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool TFrm_UpdatePass::IsPasswordKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    // Only what would type a character is checked: Esc, Tab, Delete and the moves type
    // nothing, and Esc must still reach the form (it closes it).
    const QString text = event->text();
    // A key whose text has several characters is refused if any printable one falls outside the
    // set; text made only of non-printing characters passes.
    for (QChar c : text) {
        if (c.isPrint() && !isPasswordChar(c))
            return false;
    }
    return true;
}

void TFrm_UpdatePass::RestrictToPasswordChars(QLineEdit *edit)
{
    // Both the filter and the validator are children of the edit and are freed with it. A pasted
    // "ab-c" is invalid as a whole, so the paste is refused.
    edit->installEventFilter(new PasswordKeyFilter(edit));
    // Text that arrives another way (paste, input method) keeps to the same characters.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Za-z]*"_s), edit));
}

TFrm_UpdatePass::TFrm_UpdatePass(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      TDataModuleRefs(main, config)
{
    setWindowTitle(u"修改密码"_s);
    m_userOper = std::make_unique<TUserOper>(m_main, m_config);

    // The context menu is off, and this dialog is installed as a filter after the password filter,
    // so its Enter handling in eventFilter runs first.
    auto makeEdit = [this]() {
        auto *e = new QLineEdit(this);
        e->setMaxLength(10);
        e->setEchoMode(QLineEdit::Password);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        RestrictToPasswordChars(e);
        OrvoStyle::ColourOnFocus(e);
        e->installEventFilter(this);
        return e;
    };
    Ed_OldPass = makeEdit();
    Ed_NewPass = makeEdit();
    Ed_NewPass1 = makeEdit();

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(u"旧  密  码"_s, this), 0, 0);
    grid->addWidget(Ed_OldPass, 0, 1);
    grid->addWidget(new QLabel(u"新  密  码"_s, this), 1, 0);
    grid->addWidget(Ed_NewPass, 1, 1);
    grid->addWidget(new QLabel(u"确认新密码"_s, this), 2, 0);
    grid->addWidget(Ed_NewPass1, 2, 1);

    Btn_Ok = new QPushButton(u"确  定"_s, this);
    Btn_Cancel = new QPushButton(u"取  消"_s, this);
    // Enter in an edit moves the focus (the edits take it first); Enter on a focused button
    // presses it, so the chain ends with 确定 doing its work.
    Btn_Ok->setAutoDefault(true);
    Btn_Cancel->setAutoDefault(true);
    connect(Btn_Ok, &QPushButton::clicked, this, &TFrm_UpdatePass::Btn_OkClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFrm_UpdatePass::Btn_CancelClick);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Ok);
    buttons->addWidget(Btn_Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(u"注意：密码只能输入数字和英文字母"_s, this));
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TFrm_UpdatePass::~TFrm_UpdatePass() = default;

void TFrm_UpdatePass::showEvent(QShowEvent *event)
{
    // Clearing after the base showEvent means a dialog shown again never keeps the previous
    // entries.
    QDialog::showEvent(event);
    Ed_OldPass->clear();
    Ed_NewPass->clear();
    Ed_NewPass1->clear();
    Ed_OldPass->setFocus();
}

bool TFrm_UpdatePass::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Only the three edits are watched here; any other object goes straight to QDialog.
    if (!edit)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter is consumed, so from an edit it only moves the focus and never triggers a default
        // button. From the confirmation edit it focuses 确定 without pressing it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (edit == Ed_OldPass)
                Ed_NewPass->setFocus();
            else if (edit == Ed_NewPass)
                Ed_NewPass1->setFocus();
            else
                Btn_Ok->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFrm_UpdatePass::oldPassEntered(const QString &oldPass)
{
    if (!oldPass.isEmpty())
        return true;
    TVeskPublic::ShowError(u"旧密码不能为空"_s);
    Ed_OldPass->setFocus();
    return false;
}

bool TFrm_UpdatePass::newPassConfirmed()
{
    const QString newPass = Ed_NewPass->text().trimmed();
    const QString newPass1 = Ed_NewPass1->text().trimmed();
    // The empty message needs both edits empty; one empty and one filled falls through to the
    // mismatch message, and both edits are cleared.
    if (newPass.isEmpty() && newPass1.isEmpty()) {
        TVeskPublic::ShowError(u"新密码不能为空"_s);
        Ed_NewPass->setFocus();
        return false;
    }
    if (newPass != newPass1) {
        TVeskPublic::ShowError(u"两次输入的新密码不一致,请重新输入"_s);
        Ed_NewPass->clear();
        Ed_NewPass1->clear();
        Ed_NewPass->setFocus();
        return false;
    }
    return true;
}

bool TFrm_UpdatePass::CheckAdminPass()
{
    const QString oldPass = Ed_OldPass->text().trimmed();
    if (!oldPassEntered(oldPass))
        return false;
    // Without the main data module the check counts as a wrong password.
    if (!dm() || !PasswordHash::verify(oldPass, dm()->StationIdentity.AdminPass)) {
        TVeskPublic::ShowError(u"旧密码不正确,请重新输入"_s);
        Ed_OldPass->clear();
        Ed_OldPass->setFocus();
        return false;
    }
    return newPassConfirmed();
}

bool TFrm_UpdatePass::CheckUserPass()
{
    const QString oldPass = Ed_OldPass->text().trimmed();
    if (!oldPassEntered(oldPass))
        return false;
    // The check fills the logged-in record from the matching row; a second operator who
    // shares the job number must not take over this session through it.
    const TUserInfo current = cfg()->UserInfo;
    bool oldOk = m_userOper->Func_ValidateUserInfo(current.JobNum.trimmed(), oldPass);
    // If validation loaded a different row, the saved copy is restored and the check counts as
    // failed.
    if (oldOk && cfg()->UserInfo.UserId != current.UserId) {
        cfg()->UserInfo = current;
        oldOk = false;
    }
    if (!oldOk) {
        TVeskPublic::ShowError(u"旧密码不正确,请重新输入"_s);
        Ed_OldPass->setFocus();
        return false;
    }
    return newPassConfirmed();
}

void TFrm_UpdatePass::Btn_OkClick()
{
    TDM_Config *c = cfg();
    if (!c)
        return;
    const QString userName = c->UserInfo.UserName;
    const QString newPass = Ed_NewPass->text().trimmed();
    // Only IsAdmin == 1 takes the administrator path; any other value is treated as an operator.
    if (c->UserInfo.IsAdmin == 1) {
        if (!CheckAdminPass())
            return;
        QString stored;
        QString error;
        // writeAdminPass returns the stored form in stored. Memory is updated only when the write
        // succeeds, so after a failed write the old hash stays in effect.
        const bool ok = dm() && StationIdentityStore::writeAdminPass(dm()->StationStorePath(), newPass, &stored, &error);
        if (ok) {
            dm()->StationIdentity.AdminPass = stored;
            TVeskPublic::ShowInfo(u"密码修改成功"_s);
            TFileOper::WriteLog(u"超级管理员【"_s + userName + u"】修改密码成功"_s);
            // After a success a further Enter presses 取消 and closes the dialog instead of
            // repeating the change.
            Btn_Cancel->setFocus();
        } else {
            TVeskPublic::ShowError(u"密码修改失败"_s);
            TFileOper::WriteLog(u"超级管理员【"_s + userName + u"】修改密码失败"_s);
        }
        return;
    }
    if (!CheckUserPass())
        return;
    QString stored;
    // Func_ModifyUserPass also returns the stored form, which replaces the session's copy only on
    // success.
    if (m_userOper->Func_ModifyUserPass(c->UserInfo.UserId, newPass, &stored)) {
        // The lock screen checks against this from now on.
        c->UserInfo.UserPass = stored;
        TVeskPublic::ShowInfo(u"密码修改成功"_s);
        TFileOper::WriteLog(u"用户【"_s + userName + u"】修改密码成功"_s);
    } else {
        TVeskPublic::ShowError(u"密码修改失败"_s);
        TFileOper::WriteLog(u"用户【"_s + userName + u"】修改密码失败"_s);
    }
}

void TFrm_UpdatePass::Btn_CancelClick()
{
    close();
}
