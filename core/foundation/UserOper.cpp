/*
 * Carries out the account operations of T_USER on the main data module's connection. Most methods
 * first call ensureConnection(), which reopens that connection through TDM_Main::GetConnectionDB()
 * when it is closed, then run one bound statement through DbAccess in quiet mode and write their
 * own log line on failure. Passwords reach the table only as PasswordHash stored forms: adding and
 * changing an account hash a typed value, and the login check verifies in code and upgrades a
 * plain-text row it accepts. A successful login leaves the account in TDM_Config::UserInfo when a
 * config module is present.
 */
#include "UserOper.h"

#include "DbAccess.h"
#include "MainDataModule.h"
#include "PasswordHash.h"
#include "ZARNPublic.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace {

QString fieldText(const QSqlQuery &q, const QString &name)
{
    // A column missing from the result gives an invalid QVariant, so the text is "" rather than an
    // error.
    return q.value(name).toString();
}

} // namespace

TUserOper::TUserOper(TDM_Main *main, TDM_Config *config)
    : TDataModuleRefs(main, config)
{
    // The result is dropped here; every method that needs the connection calls ensureConnection()
    // again.
    ensureConnection();
}

TUserOper::~TUserOper() = default;

bool TUserOper::ensureConnection()
{
    TDM_Main *main = dm();
    // With no data module there is nothing to reopen, and every caller then reports the
    // no-connection text.
    if (!main)
        return false;
    if (main->database().isOpen())
        return true;
    return main->GetConnectionDB();
}

int TUserOper::Func_GetUesrList(const QString &sql, QSqlQuery &query)
{
    QString error;
    // Releases any result the caller's query still holds before it is replaced by a query on the
    // main connection.
    query.finish();
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else {
        query = QSqlQuery(dm()->database());
        if (DbAccess::run(query, sql, QVariantMap(), &error, DbAccess::Quiet)) {
            // The row count comes from stepping through every row, and the rewind below puts the
            // query back so the caller's first next() gives row one.
            int rows = 0;
            while (query.next())
                ++rows;
            query.seek(QSql::BeforeFirstRow);
            return rows;
        }
    }
    TFileOper::WriteLog(u"获取用户列表失败,TUserOper->Func_GetUesrList中错误:"_s + error);
    return 0;
}

int TUserOper::Func_GetUesrList(const QString &sql, QSqlQueryModel *model)
{
    QString error;
    if (!model) {
        error = u"没有数据集"_s;
    } else if (!ensureConnection()) {
        // Cleared so the grid shows nothing stale; a null model takes the branch above and is left
        // as it was.
        model->clear();
        error = DbAccess::noConnectionText();
    } else if (DbAccess::model(model, dm()->database(), sql, QVariantMap(), &error, DbAccess::Quiet)) {
        return model->rowCount();
    }
    TFileOper::WriteLog(u"获取用户列表失败,TUserOper->Func_GetUesrList中错误:"_s + error);
    return 0;
}

int TUserOper::Func_GetUserListByJobNum(QSqlQuery &query)
{
    return Func_GetUesrList(u"SELECT * FROM T_USER ORDER BY F_JOBNUM ASC"_s, query);
}

int TUserOper::Func_GetUserListById(QSqlQueryModel *model)
{
    return Func_GetUesrList(u"select * from T_User order by F_UserId"_s, model);
}

int TUserOper::Func_GetJobNumCount(const QString &jobNum, const std::optional<QString> &exceptUserId)
{
    // A missing data module gives 0, the same answer as "no account has this job number".
    if (!dm())
        return 0;
    if (!exceptUserId)
        return dm()->GetRecordCount(u"SELECT F_USERID FROM T_USER WHERE F_JOBNUM=:job"_s,
                                    QVariantMap{{u"job"_s, jobNum}});
    // Leaving out the account being edited means it may keep its own job number: job "J01" held
    // only by user "0003", counted with exceptUserId "0003", gives 0.
    return dm()->GetRecordCount(u"SELECT F_USERID FROM T_USER WHERE F_JOBNUM=:job AND F_USERID<>:id"_s,
                                QVariantMap{{u"job"_s, jobNum}, {u"id"_s, *exceptUserId}});
}

bool TUserOper::Func_AddUserInfo(const TUserInfo &info)
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else if (info.UserPass.isEmpty()) {
        // An empty password is refused before hashing, so no account is ever inserted without one.
        error = u"用户密码为空"_s;
    } else {
        // A record that already carries a stored form (copied from another row) keeps it;
        // a typed password is hashed here, so it never reaches the table.
        const QString stored = PasswordHash::isHashed(info.UserPass) ? info.UserPass
                                                                     : PasswordHash::hash(info.UserPass);
        QSqlQuery q(dm()->database());
        if (DbAccess::run(q, u"INSERT INTO T_USER(F_UserId,F_UserName,F_UserPass,F_UserPhone,F_AddTime,F_JobNum)"
                             u"values(:F_UserId,:F_UserName,:F_UserPass,:F_UserPhone,:F_AddTime,:F_JobNum)"_s,
                          QVariantMap{{u"F_UserId"_s, info.UserId}, {u"F_UserName"_s, info.UserName},
                                      {u"F_UserPass"_s, stored}, {u"F_UserPhone"_s, info.UserPhone},
                                      {u"F_AddTime"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s)},
                                      {u"F_JobNum"_s, info.JobNum}},
                          &error, DbAccess::Quiet))
            return true;
    }
    TFileOper::WriteLog(u"添加用户信息失败,错误UserOper->Func_AddUserInfo中错误:"_s + error);
    return false;
}

bool TUserOper::Func_ModifyUserInfo(const TUserInfo &info)
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else {
        QSqlQuery q(dm()->database());
        QVariantMap binds{{u"F_UserName"_s, info.UserName}, {u"F_UserPhone"_s, info.UserPhone},
                          {u"F_JobNum"_s, info.JobNum}, {u"F_UserId"_s, info.UserId}};
        QString sql;
        if (info.UserPass.isEmpty()) {
            // The form never holds the current password; an empty one means "keep it".
            sql = u"UPDATE T_USER SET F_UserName=:F_UserName,F_UserPhone=:F_UserPhone,"
                  u"F_JobNum=:F_JobNum WHERE F_UserId=:F_UserId"_s;
        } else {
            sql = u"UPDATE T_USER SET F_UserName=:F_UserName,F_UserPass=:F_UserPass,"
                  u"F_UserPhone=:F_UserPhone,F_JobNum=:F_JobNum WHERE F_UserId=:F_UserId"_s;
            // A value already in the stored form is written unchanged, so a record read back from
            // the table can be saved without hashing its hash.
            binds.insert(u"F_UserPass"_s, PasswordHash::isHashed(info.UserPass)
                                              ? info.UserPass : PasswordHash::hash(info.UserPass));
        }
        if (DbAccess::run(q, sql, binds, &error, DbAccess::Quiet))
            return true;
    }
    TFileOper::WriteLog(u"修改用户信息失败,错误UserOper->Func_ModifyUserInfo中错误:"_s + error);
    return false;
}

bool TUserOper::Func_DeleteUserInfo(const QString &userId)
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else {
        QSqlQuery q(dm()->database());
        // An id that matches no row still runs without error, so this returns true.
        if (DbAccess::run(q, u"DELETE FROM T_USER WHERE F_UserId=:F_UserId"_s,
                          QVariantMap{{u"F_UserId"_s, userId}}, &error, DbAccess::Quiet))
            return true;
    }
    TFileOper::WriteLog(u"删除用户信息失败,错误UserOper->Func_DeleteUserInfo中错误:"_s + error);
    return false;
}

QString TUserOper::Func_GetNewUserId()
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else {
        // Longest id first, then text order: the numerically greatest of the numeric ids,
        // so "10000" follows "9999" and the id after it is "10001" (text order alone would
        // hand out "10000" again and every later insert would fail).
        QSqlQuery q(dm()->database());
        if (!DbAccess::run(q, u"select F_UserID from T_User order by length(F_UserID) desc, F_UserID desc"_s,
                           QVariantMap(), &error, DbAccess::Quiet)) {
            // logged below
        } else if (!q.next()) {
            // An empty table starts the numbering at "0001".
            return u"0001"_s;
        } else {
            const QString greatest = q.value(0).toString();
            const QString next = TStrOper::IncNumStr(greatest);
            if (!next.isEmpty())
                return TStrOper::PadLeftZero(next, 4);
            // IncNumStr gives "" when the greatest id is not a number; no id is then handed out
            // and the failure is logged.
            error = u"'"_s + greatest + u"' is not a valid integer value"_s;
        }
    }
    TFileOper::WriteLog(u"获取新用户编号失败,UserOper->Func_GetNewUserId中错误:"_s + error);
    return QString();
}

bool TUserOper::Func_ValidateUserInfo(const QString &jobNum, const QString &password)
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else {
        QSqlQuery q(dm()->database());
        if (DbAccess::run(q, u"select * from T_User where F_JobNum=:F_JobNum order by F_UserId"_s,
                          QVariantMap{{u"F_JobNum"_s, jobNum}}, &error, DbAccess::Quiet)) {
            // Several accounts may share a job number; they are tried in user-id order and the
            // first whose stored password verifies is the one logged in.
            while (q.next()) {
                const QString stored = fieldText(q, u"F_UserPass"_s);
                if (!PasswordHash::verify(password, stored))
                    continue;
                TUserInfo info;
                info.IsAdmin = 0;
                info.UserId = fieldText(q, u"F_UserId"_s);
                info.UserName = fieldText(q, u"F_UserName"_s);
                info.UserPass = stored;
                info.UserPhone = fieldText(q, u"F_UserPhone"_s);
                info.JobNum = fieldText(q, u"F_JobNum"_s);
                // The read result is released before the upgrade statement runs on the same
                // connection.
                q.finish();
                if (!PasswordHash::isHashed(stored)) {
                    // A row of an older installation: accepted this once, stored hashed from
                    // now on. Only the row as it was read is changed.
                    const QString rehashed = PasswordHash::hash(password);
                    QSqlQuery u(dm()->database());
                    QString upd;
                    // The F_Old condition leaves the row alone if its password changed since it
                    // was read, so a newer password is never overwritten.
                    if (DbAccess::run(u, u"UPDATE T_USER SET F_UserPass=:F_New WHERE F_UserId=:F_UserId"
                                         " AND F_UserPass=:F_Old"_s,
                                      QVariantMap{{u"F_New"_s, rehashed}, {u"F_UserId"_s, info.UserId},
                                                  {u"F_Old"_s, stored}},
                                      &upd, DbAccess::Quiet))
                        info.UserPass = rehashed;
                    else
                        TFileOper::WriteLog(u"验证用户登录信息错误UserOper->Func_ValidateUserInfo中错误:"_s + upd);
                }
                // Without a config module the check still answers true but the account is not kept
                // anywhere.
                if (TDM_Config *c = cfg())
                    c->UserInfo = info;
                return true;
            }
            // No matching account is a plain false with no log line; only a failed query or
            // connection reaches the log below.
            return false;
        }
    }
    TFileOper::WriteLog(u"验证用户登录信息错误UserOper->Func_ValidateUserInfo中错误:"_s + error);
    return false;
}

bool TUserOper::Func_ModifyUserPass(const QString &userId, const QString &newPassword, QString *storedForm)
{
    QString error;
    if (!ensureConnection()) {
        error = DbAccess::noConnectionText();
    } else if (newPassword.isEmpty()) {
        error = u"新密码为空"_s;
    } else {
        // Unlike add and modify, this always hashes, even a value that already looks like a stored
        // form.
        const QString stored = PasswordHash::hash(newPassword);
        QSqlQuery q(dm()->database());
        if (DbAccess::run(q, u"UPDATE T_USER SET F_UserPass=:F_UserPass WHERE F_UserId=:F_UserId"_s,
                          QVariantMap{{u"F_UserPass"_s, stored}, {u"F_UserId"_s, userId}}, &error,
                          DbAccess::Quiet)) {
            if (storedForm)
                *storedForm = stored;
            return true;
        }
    }
    TFileOper::WriteLog(u"修改用户密码失败,错误UserOper->Func_ModifyUserPass中错误:"_s + error);
    return false;
}
