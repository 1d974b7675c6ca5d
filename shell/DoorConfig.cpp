/*
 * Reads, adds and deletes door-opening configuration rows in T_GATEWAY_CONFIG on the upload
 * database of TDM_Main. The connection handle is taken once, in the constructor, so an existing
 * object does not see later changes to TDM_Main's upload database. Each failure is logged and
 * reported as false.
 */
#include "DoorConfig.h"

#include "DbAccess.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

using namespace Qt::StringLiterals;

TDoorConfigOper::TDoorConfigOper(TDM_Main *main)
{
    // A null argument falls back to the process-wide TDM_Main. When neither exists, m_db stays a
    // default QSqlDatabase, which is not open.
    TDM_Main *dm = main ? main : TDM_Main::instance();
    if (dm)
        m_db = dm->UploadDatabase();
}

TDoorConfigOper::~TDoorConfigOper() = default;

bool TDoorConfigOper::Func_GetConfigList(const QString &configType, QList<TGateWayInfo> *slotList)
{
    QList<QVariantList> rows;
    const bool ok = DbAccess::rows(m_db, u"SELECT F_ID,F_CLIENTID,F_PARTTIME,F_OPENTIME,F_TERMINALNUM,F_CONFIGTYPE"
                                         " FROM T_GATEWAY_CONFIG WHERE F_CONFIGTYPE=:type ORDER BY F_CLIENTID ASC"_s,
                                   QVariantMap{{u"type"_s, configType}}, &rows, nullptr,
                                   u"获取开门配置列表失败,SQL:%1;Func_GetConfigList错误原因:%2"_s);
    // The list is cleared even when the query failed, so the caller gets false with an empty list
    // rather than stale entries. slotList must not be null.
    slotList->clear();
    for (const QVariantList &row : std::as_const(rows)) {
        TGateWayInfo info;
        // Values are read by position, in the order of the SELECT column list.
        info.Id = row.value(0).toString();
        info.ClientId = row.value(1).toString();
        info.PartTime = row.value(2).toString();
        info.OpenTime = row.value(3).toString();
        info.TerminalNum = row.value(4).toString();
        info.ConfigType = row.value(5).toString();
        slotList->append(info);
    }
    return ok;
}

bool TDoorConfigOper::Func_AddConfigInfo(const TGateWayInfo &info)
{
    QString error;
    // Only the five descriptive columns are written; info.Id is not used by the insert.
    if (DbAccess::insert(m_db, u"T_GATEWAY_CONFIG"_s,
                         QVariantMap{{u"F_CLIENTID"_s, info.ClientId}, {u"F_PARTTIME"_s, info.PartTime},
                                     {u"F_OPENTIME"_s, info.OpenTime}, {u"F_TERMINALNUM"_s, info.TerminalNum},
                                     {u"F_CONFIGTYPE"_s, info.ConfigType}},
                         &error, DbAccess::Quiet))
        return true;
    TFileOper::WriteLog(u"添加开门配置信息失败,错误TDoorConfigOper->Func_AddConfigInfo中错误:"_s + error);
    return false;
}

bool TDoorConfigOper::Func_DeleteConfigInfo(const QString &id)
{
    // F_ID is a number made by the database: an id that is not a number names no row (and
    // would only be a type error on the server).
    bool numeric = false;
    const qlonglong key = id.trimmed().toLongLong(&numeric);
    // For example, "12 " trims to 12 and that row is deleted, while "abc" on an open connection
    // returns true without running any statement.
    if (m_db.isOpen() && !numeric)
        return true;
    QString error;
    if (DbAccess::execute(m_db, u"DELETE FROM T_GATEWAY_CONFIG WHERE F_ID = :F_ID"_s, QVariantMap{{u"F_ID"_s, key}},
                          &error, DbAccess::Quiet))
        return true;
    TFileOper::WriteLog(u"删除编号为:"_s + id + u"的开门配置信息失败,错误原因:"_s + error);
    return false;
}
