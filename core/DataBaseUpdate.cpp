/*
 * Brings an older database up to schema version 1, and adds a region column and indexes as
 * separate steps. Func_UpdateDataBase reads the version item C9999, runs UpdateV0ToV1 from version
 * 0 and then records "1" through UpdateVersion. Every statement runs on the main data module's
 * connection through ExecuteConfigInfo, with column DDL taken from SqlDialect for that
 * connection's backend. FieldExists lets a step skip a column that is already there. Each step
 * logs its outcome statement by statement.
 */
#include "DataBaseUpdate.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "PYIndexUnit.h"
#include "SqlDialect.h"
#include "ZARNPublic.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

using namespace Qt::StringLiterals;

namespace {


const QString kBkry = u"T_BKRY_JBXX"_s;
const QString kAlarmBkry = u"T_AlarmBKRY"_s;
const QString kZdrylx = u"F_ZDRYLX"_s;

} // namespace

// A null argument falls back to the program's instance. If that is missing too, the pointer stays
// null and Func_UpdateDataBase refuses to run.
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
    // Fills the dialect's AddColumn template with table, column and type, e.g. T_AlarmBKRY,
    // F_ZDRYLX, VARCHAR(100). An empty template stays empty after arg, and ExecuteConfigInfo
    // refuses it with its own log line.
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
        // A blank or white-space-only value counts as version 0.
        if (TStrOper::TrimStr(version).isEmpty())
            version = u"0"_s;
        // Only version 0 is upgraded. UpdateV0ToV1 logs a failed statement and goes on, so it
        // returns false only when an exception escapes; the version then stays 0 and the next
        // start tries again.
        if (version == u"0" && UpdateV0ToV1()) {
            UpdateVersion(u"1"_s);
            version = u"1"_s;
        }
        // Any other stored text, e.g. "2", gives false.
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
        // %1 takes each table name below. The statement sets every row, so existing F_ZDRYLX
        // values are replaced by DefaultZdrylx.
        const QString setDefault = u"UPDATE %1 SET F_ZDRYLX='"_s + DefaultZdrylx + u"'"_s;

        // The column is added only when missing, so a rerun does not fail on it, and it must exist
        // before the default is written. A table FieldExists cannot read also counts as missing;
        // the add then fails and is logged.
        if (!FieldExists(kBkry, kZdrylx)) {
            TFileOper::WriteLog(ExecuteConfigInfo(AddZdrylxStatement(kBkry))
                                    ? u"在T_BKRY_JBXX表中新增F_ZDRYLX字段成功"_s
                                    : u"在T_BKRY_JBXX表中新增F_ZDRYLX字段失败"_s);
        }
        TFileOper::WriteLog(ExecuteConfigInfo(setDefault.arg(kBkry))
                                ? u"更新T_BKRY_JBXX表中F_ZDRYLX字段值成功"_s
                                : u"更新T_BKRY_JBXX表中F_ZDRYLX字段值失败"_s);
        // Each statement stands alone: a failure is logged and the next one still runs.
        TFileOper::WriteLog(ExecuteConfigInfo(WidenIdStatement(kBkry))
                                ? u"修改T_BKRY_JBXX表中主键长度成功"_s
                                : u"修改T_BKRY_JBXX表中主键长度失败"_s);

        if (!FieldExists(kAlarmBkry, kZdrylx)) {
            TFileOper::WriteLog(ExecuteConfigInfo(AddZdrylxStatement(kAlarmBkry))
                                    ? u"在T_AlarmBKRY表中新增F_ZDRYLX字段成功"_s
                                    : u"在T_AlarmBKRY表中新增F_ZDRYLX字段失败"_s);
        }
        TFileOper::WriteLog(ExecuteConfigInfo(WidenIdStatement(kAlarmBkry))
                                ? u"修改T_AlarmBKRY表中F_ID字段长度成功"_s
                                : u"修改T_AlarmBKRY表中F_ID字段长度失败"_s);
        TFileOper::WriteLog(ExecuteConfigInfo(setDefault.arg(kAlarmBkry))
                                ? u"更新T_AlarmBKRY表中F_ZDRYLX字段值成功"_s
                                : u"更新T_AlarmBKRY表中F_ZDRYLX字段值失败"_s);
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
            if (!ExecuteConfigInfo(ddl)) {
                TFileOper::WriteLog(u"在T_REGION表中新增F_NAME_PY字段失败"_s);
                return false;
            }
            TFileOper::WriteLog(u"在T_REGION表中新增F_NAME_PY字段成功"_s);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Only rows still without initials are read. After a successful run none remain, and the
        // method returns true without opening a transaction.
        if (!q.exec(u"SELECT F_CODE, F_NAME FROM T_REGION WHERE F_NAME_PY IS NULL OR F_NAME_PY = ''"_s)) {
            TFileOper::WriteLog(u"更新T_REGION表中F_NAME_PY字段值失败,错误原因:"_s + q.lastError().text());
            return false;
        }
        QList<QPair<QString, QString>> missing;
        while (q.next())
            missing << qMakePair(q.value(0).toString(), q.value(1).toString());
        // All rows are read and the statement finished before any update, so the reading query is
        // no longer active while the same connection writes.
        q.finish();
        if (missing.isEmpty())
            return true;
        // One transaction: a site's region table has thousands of rows.
        db.transaction();
        QSqlQuery u(db);
        u.prepare(u"UPDATE T_REGION SET F_NAME_PY = ? WHERE F_CODE = ?"_s);
        for (const auto &[code, name] : std::as_const(missing)) {
            u.addBindValue(PYIndexUnit::GetStrPyInitials(name.trimmed()).toUpper());
            u.addBindValue(code);
            // The first failed update rolls back every earlier one. No row is left half done, and
            // the next run finds all of them still empty.
            if (!u.exec()) {
                const QString error = u.lastError().text();
                db.rollback();
                TFileOper::WriteLog(u"更新T_REGION表中F_NAME_PY字段值失败,错误原因:"_s + error);
                return false;
            }
        }
        // A failed commit is logged with the connection's error before the rollback.
        if (!db.commit()) {
            TFileOper::WriteLog(u"更新T_REGION表中F_NAME_PY字段值失败,错误原因:"_s + db.lastError().text());
            db.rollback();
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
    // The same indexes as in db/schema.sql, for databases made before them.
    static const QString indexes[] = {
        u"CREATE INDEX IF NOT EXISTS IX_AlarmInfo_Unshown ON T_AlarmInfo (F_TerminalNum, F_AlarmTime, F_AlarmId)"
        " WHERE F_IsShow = '0' AND F_AlarmType IN ('01','02','03')"_s,
        u"CREATE INDEX IF NOT EXISTS IX_AlarmGWRY_Unshown ON T_AlarmGWRY (F_TerminalNum, F_AlarmTime, F_AlarmId)"
        " WHERE F_IsShow = '0'"_s,
        // The statistics and the history purge.
        u"CREATE INDEX IF NOT EXISTS IX_PersonStat_Type ON T_PersonStat (F_CollectType, F_CollectDate)"_s,
        u"CREATE INDEX IF NOT EXISTS IX_Old_LPerson_TermId ON T_Old_LPerson (F_TerminalNum, {{BinaryText F_PersonId}})"_s,
        u"CREATE INDEX IF NOT EXISTS IX_Old_FPerson_TermId ON T_Old_FPerson (F_TerminalNum, {{BinaryText F_PersonId}})"_s,
    };
    // The backend decides how SqlDialect::expand rewrites each statement, including its
    // {{BinaryText ...}} parts.
    const DbConnect::Backend backend = DbConnect::backendOf(m_main->database());
    bool ok = true;
    for (const QString &sql : indexes)
        ok = ExecuteConfigInfo(SqlDialect::expand(backend, sql)) && ok;
    return ok;
}

bool TDataBaseUpdate::ExecuteConfigInfo(const QString &sql)
{
    // An empty statement means the dialect had none for this backend. It is logged and counted as
    // a failure without touching the database.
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
    QSqlQuery query(m_main->database());
    // WHERE 1 <> 1 returns no rows, yet the record still carries every column name. A failed
    // query, such as one on a missing table, is logged and reported as if the column were absent.
    if (!query.exec(u"SELECT * FROM "_s + tableName + u" WHERE 1 <> 1"_s)) {
        TFileOper::WriteLog(u"判断表:"_s + tableName + u"中字段:"_s + fieldName + u"是否存在失败,错误原因:"_s
                            + query.lastError().text());
        return false;
    }
    // Names compare trimmed and without regard to case: f_zdrylx matches F_ZDRYLX.
    const QString wanted = fieldName.trimmed().toUpper();
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).trimmed().toUpper() == wanted)
            return true;
    }
    return false;
}
