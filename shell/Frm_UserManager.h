// TFrm_UserManager: "用户信息管理", the super administrator lists, adds, changes and deletes
// the operator accounts.
//
// Opened modally by the main window (TMainSession::Sbt_UserInfoClick), GUI thread. It refuses
// to work for anybody but the super administrator (TDM_Config::UserInfo.IsAdmin), whoever
// opens it. Passwords are never shown: the grid has no password column and the password
// edit stays empty; when changing an account an empty password keeps the current one.
#pragma once

#include "DataModuleRefs.h"

#include <QDialog>
#include <QPalette>

#include <memory>

class QLineEdit;
class QSqlQueryModel;
class QTableView;
class QToolButton;
class TDM_Config;
class TDM_Main;
class TUserOper;

class TFrm_UserManager : public QDialog, private TDataModuleRefs
{
    Q_OBJECT
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TFrm_UserManager(QWidget *parent = nullptr, TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TFrm_UserManager() override;

    enum EditState { Browse = 0, Adding = 1, Editing = 2 };
    int State() const { return m_state; }

    void SetEditState();
    void ShowUserInfo();
    bool CheckUserInfo();
    bool AddUserInfo();
    bool ModifyUserInfo();

    QToolButton *Tbt_Add = nullptr;
    QToolButton *Tbt_Edit = nullptr;
    QToolButton *Tbt_Delete = nullptr;
    QToolButton *Tbt_Save = nullptr;
    QToolButton *Tbt_Cancel = nullptr;
    QToolButton *Tbt_Close = nullptr;
    QLineEdit *Ed_UserName = nullptr;
    QLineEdit *Ed_UserPass = nullptr;
    QLineEdit *Ed_JobNum = nullptr;
    QLineEdit *Ed_UserPhone = nullptr;
    QTableView *DBGrid_List = nullptr;
    QSqlQueryModel *ADOQuery_Info = nullptr;

public slots:
    void Tbt_AddClick();
    void Tbt_EditClick();
    void Tbt_DeleteClick();
    void Tbt_SaveClick();
    void Tbt_CancelClick();
    void Tbt_closeClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isAdmin() const;
    void reloadList();
    int currentRow() const;
    QString currentField(const QString &name) const;
    bool gridWheel(QEvent *event);

    std::unique_ptr<TUserOper> m_userOper;
    int m_state = Browse;
};
