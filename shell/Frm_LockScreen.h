// TFrm_LockScreen: the station locked until the current user's password is typed.
//
// Created by TMainSession (owned by the application) and shown modally to the whole program
// (ModalForm::ExecWholeProgram), GUI thread. While it is up it keeps the keyboard: a window
// of the station that takes the activation meanwhile (an alarm pop-up that shows up, takes
// no input) hands it back to the lock, or to the box on top of it (the question of "强行退出").
// Only the password (Enter in Ed_Pass) or "强行退出" ends it: Esc, the window's close and the
// platform's close keys are refused. After exec() Unlocked tells whether the password was
// typed, ForcedExit whether the user chose to end the program (the caller ends it).
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TDM_Config;
class TDM_Main;

class TFrm_LockScreen : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_LockScreen(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_LockScreen() override;

    bool Unlocked = false;
    bool ForcedExit = false;

    QLabel *Lb_Info = nullptr;
    QPushButton *Bt_Close = nullptr;
    QLineEdit *Ed_Pass = nullptr;

public slots:
    void Bt_CloseClick();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Ed_PassEnter();
    void keepKeyboard();
    // The lock to the front with the keyboard in the password box.
    void takeKeyboard();
};
