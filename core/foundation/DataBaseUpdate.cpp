/*
 * Upgrades the site database's schema and keeps its region initials and added indexes current, all
 * through TDM_Main's connection for the calling thread. Func_UpdateDataBase reads the version item
 * C9999 from TDM_Config, runs UpdateV0ToV1 when it is "0" and then stores "1" with UpdateVersion.
 * Each schema step first looks in the catalog or the table's field list for the column, index or
 * width, so a current database runs no DDL. DDL goes through ExecuteSchemaStep, which tells a
 * missing ownership right apart from other failures. Failures and caught std::exceptions are
 * written to the daily log and reported as false.
 */
#include "DataBaseUpdate.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbSchema.h"
#include "MainDataModule.h"
#include "PYIndexUnit.h"
#include "SqlDialect.h"
#include "ZARNPublic.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

const QString kBkry = u"T_BKRY_JBXX"_s;
const QString kAlarmBkry = u"T_AlarmBKRY"_s;
const QString kZdrylx = u"F_ZDRYLX"_s;

} // namespace

// Null arguments are replaced by the process-wide instances here, once; if those do not exist yet
// either, the pointers stay null and Func_UpdateDataBase refuses to run.
TDataBaseUpdate::TDataBaseUpdate(TDM_Main *main, TDM_Config *config)
    : m_main(main ? main : TDM_Main::instance()),
      m_config(config ? config : TDM_Config::instance())
{
}

TDataBaseUpdate::~TDataBaseUpdate() = default;

// The DDL comes from the dialect. SQLite keeps no column widths, but its widening step
// still reads the table, so a missing table fails there as it does on the server.
QString TDataBaseUpdate::AddZdrylxStatement(const QString &tableName) const
{
    return SqlDialect::statement(m_main->database(), u"AddColumn"_s).arg(tableName, kZdrylx, u"VARCHAR(100)"_s);
}

QString TDataBaseUpdate::WidenIdStatement(const QString &tableName) const
{
    return SqlDialect::statement(m_main->database(), u"WidenColumn"_s).arg(tableName, u"F_ID"_s, u"VARCHAR(32)"_s);
}

bool TDataBaseUpdate::Func_UpdateDataBase()
{
    try {
        if (!m_main || !m_config) {
            TFileOper::WriteLog(u"升级数据库版本失败,TDataBaseUpdate->Func_UpdateDataBase中错误:"_s
                                + u"data modules not created"_s);
            return false;
        }
        QString version = m_config->GetLocalConfig(u"C9999"_s);
        // A missing item or one of blanks counts as "0"; for example an empty C9999 goes through
        // the upgrade and ends as "1".
        if (TStrOper::TrimStr(version).isEmpty())
            version = u"0"_s;
        if (version == u"0" && UpdateV0ToV1()) {
            UpdateVersion(u"1"_s);
            version = u"1"_s;
        }
        // True only when the version ends as exactly "1": a failed upgrade leaves "0", and any
        // other stored value comes back as false untouched.
        return version == u"1";
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"升级数据库版本失败,TDataBaseUpdate->Func_UpdateDataBase中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TDataBaseUpdate::UpdateV0ToV1()
{
    try {
        // The default type is written into the statement's text, not bound; %1 later takes the
        // table name, as in UPDATE T_BKRY_JBXX SET F_ZDRYLX='...'.
        const QString setDefault = u"UPDATE %1 SET F_ZDRYLX='"_s + DefaultZdrylx + u"'"_s;

        // The column is added only when FieldExists does not see it, so a rerun on an upgraded
        // table runs no DDL; the UPDATE after it needs the column to be there.
        if (!FieldExists(kBkry, kZdrylx)) {
            TFileOper::WriteLog(ExecuteSchemaStep(AddZdrylxStatement(kBkry), kBkry + u"."_s + kZdrylx)
                                    ? u"在T_BKRY_JBXX表中新增F_ZDRYLX字段成功"_s
                                    : u"在T_BKRY_JBXX表中新增F_ZDRYLX字段失败"_s);
        }
        TFileOper::WriteLog(ExecuteConfigInfo(setDefault.arg(kBkry))
                                ? u"更新T_BKRY_JBXX表中F_ZDRYLX字段值成功"_s
                                : u"更新T_BKRY_JBXX表中F_ZDRYLX字段值失败"_s);
        TFileOper::WriteLog(WidenId(kBkry)
                                ? u"修改T_BKRY_JBXX表中主键长度成功"_s
                                : u"修改T_BKRY_JBXX表中主键长度失败"_s);

        if (!FieldExists(kAlarmBkry, kZdrylx)) {
            TFileOper::WriteLog(ExecuteSchemaStep(AddZdrylxStatement(kAlarmBkry), kAlarmBkry + u"."_s + kZdrylx)
                                    ? u"在T_AlarmBKRY表中新增F_ZDRYLX字段成功"_s
                                    : u"在T_AlarmBKRY表中新增F_ZDRYLX字段失败"_s);
        }
        TFileOper::WriteLog(WidenId(kAlarmBkry)
                                ? u"修改T_AlarmBKRY表中F_ID字段长度成功"_s
                                : u"修改T_AlarmBKRY表中F_ID字段长度失败"_s);
        TFileOper::WriteLog(ExecuteConfigInfo(setDefault.arg(kAlarmBkry))
                                ? u"更新T_AlarmBKRY表中F_ZDRYLX字段值成功"_s
                                : u"更新T_AlarmBKRY表中F_ZDRYLX字段值失败"_s);
        // Reached even when every step failed, since the steps only log; the caller then records
        // version 1.
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"数据库从V0版升级到V1时失败,UpdateV0ToV1中错误原因:"_s
                            + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TDataBaseUpdate::UpdateVersion(const QString &version)
{
    try {
        // TDM_Config logs its own failures; this routine adds nothing to them.
        if (m_config->ExistsConfigInfo(u"C9999"_s))
            m_config->SetLocalConfig(u"C9999"_s, version);
        else
            m_config->AddLocalConfig(u"C9999"_s, version, u"数据库当前版本"_s, u"0"_s);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"更新数据库中版本号失败,TDataBaseUpdate->UpdateVersion中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
    }
}

bool TDataBaseUpdate::UpdateRegionPy()
{
    try {
        QSqlDatabase db = m_main->database();
        if (!FieldExists(u"T_REGION"_s, u"F_NAME_PY"_s)) {
            const QString ddl = SqlDialect::statement(db, u"AddColumn"_s)
                                    .arg(u"T_REGION"_s, u"F_NAME_PY"_s, u"VARCHAR(200)"_s);
            if (!ExecuteSchemaStep(ddl, u"T_REGION.F_NAME_PY"_s)) {
                TFileOper::WriteLog(u"在T_REGION表中新增F_NAME_PY字段失败"_s);
                return false;
            }
            TFileOper::WriteLog(u"在T_REGION表中新增F_NAME_PY字段成功"_s);
        }
        const QString failed = u"更新T_REGION表中F_NAME_PY字段值失败,错误原因:"_s;
        QList<QVariantList> missing;
        QString error;
        // Only regions without initials are read, so a table already filled costs one query and no
        // writes.
        if (!DbAccess::rows(db, u"SELECT F_CODE, F_NAME FROM T_REGION WHERE F_NAME_PY IS NULL OR F_NAME_PY = ''"_s,
                            QVariantMap(), &missing, &error, DbAccess::Quiet)) {
            TFileOper::WriteLog(failed + error);
            return false;
        }
        if (missing.isEmpty())
            return true;
        // One transaction: a site's region table has thousands of rows.
        DbAccess::Transaction t(db);
        // A transaction that did not begin leaves stored false, so no UPDATE runs and the failure
        // is logged below.
        bool stored = t.begun();
        for (qsizetype i = 0; stored && i < missing.size(); ++i) {
            const QString name = missing.at(i).value(1).toString();
            // Each row is bound positionally: the initials of the trimmed name, upper-cased, then
            // its F_CODE; the loop stops at the first failed UPDATE.
            stored = DbAccess::execute(db, u"UPDATE T_REGION SET F_NAME_PY = ? WHERE F_CODE = ?"_s,
                                       QVariantList{PYIndexUnit::GetStrPyInitials(name.trimmed()).toUpper(),
                                                    missing.at(i).value(0)},
                                       &error, DbAccess::Quiet);
        }
        if (!stored || !t.commit(&error)) {
            // Discards the updates of a failed run; after a commit, which has already ended the
            // transaction, it does nothing.
            t.rollback();
            TFileOper::WriteLog(failed + error);
            return false;
        }
        TFileOper::WriteLog(u"更新T_REGION表中F_NAME_PY字段值成功"_s);
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"更新T_REGION表中F_NAME_PY字段值失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TDataBaseUpdate::UpdateIndexes()
{
    // Indexes of db/schema.sql that databases made before them lack; their text is the
    // schema's own. Only the missing ones are created: a station's role may read and write
    // rows without owning the tables, and PostgreSQL checks ownership before it looks whether
    // the index is there.
    static const QStringList added{
        u"IX_AlarmInfo_Unshown"_s, u"IX_AlarmGWRY_Unshown"_s,
        // The statistics and the history purge.
        u"IX_PersonStat_Type"_s, u"IX_Old_LPerson_TermId"_s, u"IX_Old_FPerson_TermId"_s,
    };
    QSqlDatabase db = m_main->database();
    QList<QVariantList> found;
    // The catalog query comes from the dialect; if it fails the method returns false before
    // creating anything.
    if (!DbAccess::rows(db, SqlDialect::statement(db, u"IndexNames"_s), QVariantMap(), &found, nullptr,
                        u"读取数据库索引列表失败,SQL语句:%1; TDataBaseUpdate->UpdateIndexes中错误:%2"_s))
        return false;
    QSet<QString> existing;
    for (const QVariantList &row : std::as_const(found))
        existing.insert(row.value(0).toString());

    const DbConnect::Backend backend = DbConnect::backendOf(db);
    bool ok = true;
    for (const QString &name : added) {
        // The set holds the names as the catalog returns them and is searched in lower case, e.g.
        // IX_PersonStat_Type as ix_personstat_type.
        if (existing.contains(name.toLower()))
            continue;
        // A name the schema does not hold expands to nothing, which ExecuteSchemaStep logs.
        ok = ExecuteSchemaStep(SqlDialect::expand(backend, DbSchema::indexStatement(name)), u"索引"_s + name) && ok;
    }
    return ok;
}

bool TDataBaseUpdate::WidenId(const QString &tableName)
{
    // Already as wide as version 1 wants (a schema made by a newer script): nothing to change.
    QSqlDatabase db = m_main->database();
    QList<QVariantList> widths;
    // A failed catalog read is quiet and falls through to the DDL. Example: F_ID at width 40
    // returns true with no DDL; at 20 the WidenColumn statement runs.
    if (DbAccess::rows(db, SqlDialect::statement(db, u"TextColumnWidths"_s), QVariantMap{{u"table"_s, tableName}},
                       &widths, nullptr, DbAccess::Quiet)) {
        for (const QVariantList &row : std::as_const(widths)) {
            if (row.value(0).toString() == u"f_id" && row.value(1).toInt() >= 32)
                return true;
        }
    }
    return ExecuteSchemaStep(WidenIdStatement(tableName), tableName + u".F_ID"_s);
}

bool TDataBaseUpdate::ExecuteSchemaStep(const QString &sql, const QString &what)
{
    // An empty statement is handed on so that ExecuteConfigInfo logs that this backend has none.
    if (sql.isEmpty())
        return ExecuteConfigInfo(sql);
    QSqlDatabase db = m_main->database();
    // A closed connection goes through ExecuteConfigInfo too, whose DbAccess::execute may open it
    // again or logs why it cannot.
    if (!db.isOpen())
        return ExecuteConfigInfo(sql);
    QSqlQuery q(db);
    QString error;
    if (DbAccess::run(q, sql, QVariantMap(), &error, DbAccess::Quiet))
        return true;
    // Only SQLSTATE 42501 gets the line naming the missing object and asking for the schema
    // owner's account; any other error is logged with the statement.
    if (IsMissingRight(q.lastError())) {
        TFileOper::WriteLog(u"数据库缺少"_s + what + u",当前数据库账号无权修改数据库结构,"
                            "请以数据库结构所有者的账号执行升级(以该账号启动一次本程序)"_s);
    } else {
        DbAccess::logFailure(sql, QVariantMap(), error,
                             u"执行非查询语句时失败,SQL语句:%1; TDataBaseUpdate->ExecuteConfigInfo中错误:%2"_s);
    }
    return false;
}

bool TDataBaseUpdate::ExecuteConfigInfo(const QString &sql)
{
    if (sql.isEmpty()) {
        TFileOper::WriteLog(u"执行非查询语句时失败,TDataBaseUpdate->ExecuteConfigInfo中错误:"_s
                            + u"no statement for this database"_s);
        return false;
    }
    return DbAccess::execute(m_main->database(), sql, QVariantMap(), nullptr,
                             u"执行非查询语句时失败,SQL语句:%1; TDataBaseUpdate->ExecuteConfigInfo中错误:%2"_s);
}

bool TDataBaseUpdate::FieldExists(const QString &tableName, const QString &fieldName)
{
    // Only the field list (no rows): a read, which a station's row-rights role may do.
    QSqlRecord record;
    QString error;
    // WHERE 1 <> 1 returns no rows but still gives the column list in the query's record.
    if (!DbAccess::query(m_main->database(), u"SELECT * FROM "_s + tableName + u" WHERE 1 <> 1"_s, QVariantMap(),
                         [&record](QSqlQuery &q) { record = q.record(); }, &error, DbAccess::Quiet)) {
        TFileOper::WriteLog(u"判断表:"_s + tableName + u"中字段:"_s + fieldName + u"是否存在失败,错误原因:"_s + error);
        // A failed read reports the column as missing, so the caller's add step then runs and logs
        // its own failure.
        return false;
    }
    const QString wanted = fieldName.trimmed().toUpper();
    for (int i = 0; i < record.count(); ++i) {
        // Names are compared trimmed and upper-cased, so f_zdrylx matches F_ZDRYLX.
        if (record.fieldName(i).trimmed().toUpper() == wanted)
            return true;
    }
    return false;
}

bool TDataBaseUpdate::IsMissingRight(const QSqlError &error)
{
    // PostgreSQL's insufficient_privilege ("must be owner of table ...", "permission denied").
    return error.nativeErrorCode() == u"42501";
}
