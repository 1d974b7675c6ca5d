// TFrm_Login: the login dialog at program start and at a shift change.
//
// Created by TMainSession (owned by the application) and shown modally, GUI thread. An
// operator picks "job number-name" from the list and types the password; with "是" checked
// the list text is the super administrator's name instead. LoginOk tells the caller whether
// somebody logged in; the logged-in user is then TDM_Config::UserInfo.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TDM_Config;
class TDM_Main;

class TFrm_Login : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_Login(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_Login() override;

    // The check of the typed name and password; closes the dialog on success.
    void Login();

    bool LoginOk = false;

    QLabel *Img_Login = nullptr;
    QComboBox *Cb_UserList = nullptr;
    QLineEdit *Ed_UserPass = nullptr;
    QRadioButton *Rbt_Yes = nullptr;
    QRadioButton *Rbt_No = nullptr;
    QLabel *Img_DL = nullptr;
    QLabel *Img_QX = nullptr;

public slots:
    void Img_DLClick();
    void Img_QXClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString imagePath(const QString &fileName) const;
    void loadImage(QLabel *label, const QString &fileName);
    void loadUserList();
    QString chosenJobNum(const QString &listText) const;
};
