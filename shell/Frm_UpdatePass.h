// TFrm_UpdatePass: "修改密码", the logged-in user changes the own password.
//
// Opened modally by the main window (TMainSession::Sbt_MidfiyPwdClick), GUI thread. The super
// administrator's password lives hashed in the station identity store, an operator's in
// T_USER; either way the old password is checked first, the new one typed twice. The dialog
// stays open after a change; 取消 or Esc closes it.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>
#include <QPalette>

#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM_Config;
class TDM_Main;
class TUserOper;

class TFrm_UpdatePass : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_UpdatePass(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_UpdatePass() override;

    // Password keys: Backspace, Enter and the Latin letters and digits; any other key that
    // types a character is dropped (shared with the user management form).
    static bool IsPasswordKey(const QKeyEvent *event);
    // Installs that rule (and the same rule for pasted text) on an edit.
    static void RestrictToPasswordChars(QLineEdit *edit);

    bool CheckAdminPass();
    bool CheckUserPass();

    QLineEdit *Ed_OldPass = nullptr;
    QLineEdit *Ed_NewPass = nullptr;
    QLineEdit *Ed_NewPass1 = nullptr;
    QPushButton *Btn_Ok = nullptr;
    QPushButton *Btn_Cancel = nullptr;

public slots:
    void Btn_OkClick();
    void Btn_CancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The old password is entered / the new one is entered twice alike; else says so.
    bool oldPassEntered(const QString &oldPass);
    bool newPassConfirmed();

    std::unique_ptr<TUserOper> m_userOper;
};
