#include "DoorConfig.h"

#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

QString errorOf(const QSqlQuery &query, const QSqlDatabase &db)
{
    if (!db.isOpen())
        return u"数据库连接未打开"_s;
    return query.lastError().text();
}

} // namespace

TDoorConfigOper::TDoorConfigOper(TDM_Main *main)
{
    TDM_Main *dm = main ? main : TDM_Main::instance();
    if (dm)
        m_db = dm->UploadDatabase();
}

TDoorConfigOper::~TDoorConfigOper() = default;

int TDoorConfigOper::Func_GetConfigList(const QString &sql, QSqlQuery &query)
{
    query.finish();
    if (query.exec(sql)) {
        int count = 0;
        if (query.last())
            count = query.at() + 1;
        query.seek(-1);
        return count;
    }
    TFileOper::WriteLog(u"获取开门配置列表失败,SQL:"_s + sql + u";Func_GetConfigList错误原因:"_s
                        + errorOf(query, m_db));
    return 0;
}

bool TDoorConfigOper::Func_AddConfigInfo(const TGateWayInfo &info)
{
    QSqlQuery query(m_db);
    if (query.prepare(u"INSERT INTO T_GATEWAY_CONFIG(F_CLIENTID,F_PARTTIME,F_OPENTIME,F_TERMINALNUM,F_CONFIGTYPE)"
                      "VALUES(:F_CLIENTID,:F_PARTTIME,:F_OPENTIME,:F_TERMINALNUM,:F_CONFIGTYPE)"_s)) {
        query.bindValue(u":F_CLIENTID"_s, info.ClientId);
        query.bindValue(u":F_PARTTIME"_s, info.PartTime);
        query.bindValue(u":F_OPENTIME"_s, info.OpenTime);
        query.bindValue(u":F_TERMINALNUM"_s, info.TerminalNum);
        query.bindValue(u":F_CONFIGTYPE"_s, info.ConfigType);
        if (query.exec())
            return true;
    }
    TFileOper::WriteLog(u"添加开门配置信息失败,错误TDoorConfigOper->Func_AddConfigInfo中错误:"_s
                        + errorOf(query, m_db));
    return false;
}

bool TDoorConfigOper::Func_DeleteConfigInfo(const QString &id)
{
    // F_ID is a number made by the database: an id that is not a number names no row (and
    // would only be a type error on the server).
    bool numeric = false;
    const qlonglong key = id.trimmed().toLongLong(&numeric);
    QSqlQuery query(m_db);
    if (m_db.isOpen() && !numeric)
        return true;
    if (query.prepare(u"DELETE FROM T_GATEWAY_CONFIG WHERE F_ID = :F_ID"_s)) {
        query.bindValue(u":F_ID"_s, key);
        if (query.exec())
            return true;
    }
    TFileOper::WriteLog(u"删除编号为:"_s + id + u"的开门配置信息失败,错误原因:"_s + errorOf(query, m_db));
    return false;
}
