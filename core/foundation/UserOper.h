// TUserOper: the operator accounts of T_USER (list, new id, add, change, delete, login check,
// password change).
//
// GUI thread. The login, password and user-management forms each create one of their own
// and free it with the form; it works on TDM_Main's main connection and opens it when it is
// closed.
//
// Passwords never travel or rest in the clear: F_UserPass holds the salted stored form of
// PasswordHash, and TUserInfo::UserPass the same stored form. A typed password is compared
// in code (PasswordHash::verify, constant time), never in SQL. A row still holding a plain
// text password from an older installation is accepted once and rehashed by the login that
// accepts it. Every typed value reaches SQL only as a bound parameter.
#pragma once

#include "ConfigDataModule.h"
#include "DataModuleRefs.h"

#include <QString>

#include <optional>

class QSqlQuery;
class QSqlQueryModel;
class TDM_Main;
class TDM_Config;

class TUserOper : private TDataModuleRefs
{
public:
    // main / config: the data modules (default: their process-wide instances).
    explicit TUserOper(TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TUserOper();

    TUserOper(const TUserOper &) = delete;
    TUserOper &operator=(const TUserOper &) = delete;

    // Runs the fixed statement on the caller's query (closed first, then left open and
    // positioned before the first row) and returns the number of rows; 0 on failure.
    int Func_GetUesrList(const QString &sql, QSqlQuery &query);
    // The same for a model that a grid shows (every row fetched).
    int Func_GetUesrList(const QString &sql, QSqlQueryModel *model);
    // The accounts by job number (the login's list) and by user id (the management grid).
    int Func_GetUserListByJobNum(QSqlQuery &query);
    int Func_GetUserListById(QSqlQueryModel *model);
    // How many accounts carry this job number, leaving out the account exceptUserId when
    // given (the one being changed); 0 when the count could not run.
    int Func_GetJobNumCount(const QString &jobNum, const std::optional<QString> &exceptUserId);

    // Inserts the account; UserPass is the typed password (stored hashed). F_AddTime now.
    bool Func_AddUserInfo(const TUserInfo &info);
    // Changes name, phone and job number of the row UserId; the password too unless
    // UserPass is empty (then the stored one stays). True once the statement ran.
    bool Func_ModifyUserInfo(const TUserInfo &info);
    bool Func_DeleteUserInfo(const QString &userId);
    // The numerically next user id, at least 4 digits ("0001" for an empty table);
    // "" (logged) when the greatest id is not a number or on failure.
    QString Func_GetNewUserId();
    // True when an account with this job number has this password; then
    // TDM_Config::UserInfo holds it (IsAdmin 0, UserPass the stored form). A plain-text row
    // that matches is rehashed.
    bool Func_ValidateUserInfo(const QString &jobNum, const QString &password);
    // Stores newPassword hashed for the row userId; *storedForm (when given) receives the
    // stored form for TUserInfo::UserPass.
    bool Func_ModifyUserPass(const QString &userId, const QString &newPassword,
                             QString *storedForm = nullptr);

private:
    bool ensureConnection();
};
