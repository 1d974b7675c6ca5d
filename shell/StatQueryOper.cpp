/*
 * Builds the log and statistics queries as SQL text plus a map of bound values, appending one
 * condition for each filter field that passes the date check or is set. The statistics statements
 * then run on the data module's database. Filter values never enter the SQL text; only
 * placeholders do. Both runners report a null module as an error.
 */
#include "StatQueryOper.h"

#include "DbAccess.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

const QString TStatQueryOper::GateType = u"2"_s;

TSqlStatement TStatQueryOper::UserLogStatement(const TUserLogFilter &filter)
{
    TSqlStatement s;
    // WHERE 1=1 lets each optional condition below be appended the same way, with AND.
    s.sql = u"SELECT F_ID,F_LOGTYPE,F_LOGTIME,F_LOGCONTENT FROM T_USER_LOG WHERE 1=1 "_s;
    if (TDateOper::IsDateStr(filter.fromTime, true)) {
        s.sql += u" AND F_LogTime >= :fromTime"_s;
        // The lower bound gets "00" appended and the upper one "59", so rows stamped anywhere
        // within the last typed minute still pass.
        s.binds.insert(u"fromTime"_s, QString(TDateOper::FormatDateStr(filter.fromTime, true) + u"00"_s));
    }
    if (TDateOper::IsDateStr(filter.toTime, true)) {
        s.sql += u" AND F_LogTime <= :toTime"_s;
        s.binds.insert(u"toTime"_s, QString(TDateOper::FormatDateStr(filter.toTime, true) + u"59"_s));
    }
    if (filter.logType) {
        s.sql += u" AND F_LogType = :logType"_s;
        s.binds.insert(u"logType"_s, *filter.logType);
    }
    s.sql += u" ORDER BY F_LogTime DESC"_s;
    return s;
}

TSqlStatement TStatQueryOper::PersonStatStatement(const TPersonStatFilter &filter)
{
    TSqlStatement s;
    // Gate statements select F_ClientId and group by it, giving one row per gate across the site.
    // Other types filter to one client and group by type, which gives at most one row.
    const bool gate = filter.typeCode == GateType;
    s.sql = gate ? u"SELECT F_ClientId,"_s : u"SELECT "_s;
    s.sql += u"SUM(F_CollectLNum) AS F_CollectLNum,SUM(F_CollectFNum) AS F_CollectFNum,"
             "SUM(F_CollectNum) AS F_CollectNum,Max(F_UpdateTime) AS F_UpdateTime "
             "FROM T_PersonStat WHERE F_CollectType = :type"_s;
    s.binds.insert(u"type"_s, filter.typeCode);
    if (!gate) {
        s.sql += u" AND F_ClientId = :client"_s;
        s.binds.insert(u"client"_s, filter.clientId);
    }
    if (TDateOper::IsDateStr(filter.fromDay, false)) {
        s.sql += u" AND F_CollectDate >= :fromDay"_s;
        s.binds.insert(u"fromDay"_s, TDateOper::FormatDateStr(filter.fromDay, false));
    }
    if (TDateOper::IsDateStr(filter.toDay, false)) {
        s.sql += u" AND F_CollectDate <= :toDay"_s;
        s.binds.insert(u"toDay"_s, TDateOper::FormatDateStr(filter.toDay, false));
    }
    s.sql += gate ? u" GROUP BY F_ClientId"_s : u" GROUP BY F_CollectType"_s;
    return s;
}

bool TStatQueryOper::Func_GetPersonStat(TDM_Main *main, const TSqlStatement &statement, QList<QSqlRecord> *rows,
                                        QString *error)
{
    rows->clear();
    // rows was cleared first, so a missing module leaves an empty list.
    if (!main) {
        *error = u"没有数据模块"_s;
        return false;
    }
    return DbAccess::query(
        main->database(), statement.sql, statement.binds,
        [rows](QSqlQuery &q) {
            while (q.next())
                rows->append(q.record());
        },
        error, DbAccess::Quiet);
}

QString TStatQueryOper::Func_GetLastCollectTime(TDM_Main *main, const QString &typeCode, const QString &clientId)
{
    QString error;
    if (main) {
        bool ran = false;
        const QVariant last = DbAccess::scalar(main->database(),
                                               u"SELECT Max(F_UpdateTime) AS F_UpdateTime FROM T_PersonStat "
                                               "WHERE F_CollectType = :type AND F_ClientId = :client"_s,
                                               QVariantMap{{u"type"_s, typeCode}, {u"client"_s, clientId}}, &ran,
                                               &error, DbAccess::Quiet);
        // Once the statement ran, its result is returned as text even when empty; only a failure
        // or a missing module is logged.
        if (ran)
            return last.toString();
    } else {
        error = u"没有数据模块"_s;
    }
    TFileOper::WriteLog(u"获取终端:"_s + clientId + u"最后采集时间失败,错误原因:"_s + error);
    return QString();
}
