#include "PersonStat.h"

#include "DbAccess.h"
#include "DbConnect.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <QSqlQuery>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace PersonStat {

QString dayRowUpdate(const QString &kind)
{
    // The column name is one of two fixed texts, never outside input.
    const QString column = kind == u"L"_s ? u"F_CollectLNum"_s : u"F_CollectFNum"_s;
    return u"UPDATE T_PersonStat SET "_s + column + u"="_s + column
           + u" + 1,F_CollectNum=F_CollectNum + 1 WHERE F_COLLECTID = (SELECT MIN(F_COLLECTID) "
             "FROM T_PersonStat WHERE F_ClientId=:client AND F_CollectType=:type AND F_CollectDate=:day)"_s;
}

QString collectName(const QString &collectType)
{
    return collectType == u"0"_s ? u"二代证读卡采集"_s : u"手工采集"_s;
}

bool count(QSqlDatabase db, const QString &terminalNum, const QString &kind, const QString &collectType)
{
    // The column name is one of two fixed texts, never outside input.
    const QString column = kind == u"L"_s ? u"F_CollectLNum"_s : u"F_CollectFNum"_s;
    const QString name = collectName(collectType);
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);

    // The day's row, counted in one statement (the first one when two programs once
    // inserted it together); none changed: the day's first person, inserted below.
    // A failed statement is logged by the statement helper; the lost count in the words the
    // logs are searched by.
    QString error;
    auto notCounted = [&error] {
        TFileOper::WriteLog(u"更新人员统计信息表失败,DM_Main->UpdatePersonStat中错误:"_s + error);
        return false;
    };
    int changed = 0;
    if (!DbAccess::query(db, dayRowUpdate(kind),
                         QVariantMap{{u"client"_s, terminalNum}, {u"type"_s, collectType}, {u"day"_s, day}},
                         [&changed](QSqlQuery &q) { changed = q.numRowsAffected(); }, &error, ExecuteLog))
        return notCounted();
    if (changed > 0)
        return true;
    if (!DbAccess::execute(db, u"INSERT INTO T_PersonStat(F_CollectType,F_CollectDate,"_s + column
                                   + u",F_CollectNum,F_COLLECTNAME,F_CLIENTID)VALUES(:type,:day,1,1,:name,:client)"_s,
                           QVariantMap{{u"type"_s, collectType}, {u"day"_s, day}, {u"name"_s, name},
                                       {u"client"_s, terminalNum}},
                           &error, ExecuteLog))
        return notCounted();
    return true;
}

namespace {

// What the days before today hold, per database: day -> sum (null when there is no row).
QMutex g_pastMutex;
QHash<QString, QPair<QString, QVariant>> g_pastDays;

} // namespace

void forgetPastDays()
{
    QMutexLocker lock(&g_pastMutex);
    g_pastDays.clear();
}

bool collected(QSqlDatabase db, QString *today, QString *total, QString *error)
{
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
    const QString database = DbConnect::databaseKey(db);
    QMutex &mutex = g_pastMutex;
    QHash<QString, QPair<QString, QVariant>> &pastDays = g_pastDays;
    QVariant past;
    bool known = false;
    {
        QMutexLocker lock(&mutex);
        const auto it = pastDays.constFind(database);
        known = it != pastDays.constEnd() && it->first == day;
        if (known)
            past = it->second;
    }
    if (!known) {
        bool ok = false;
        past = DbAccess::scalar(db, u"SELECT SUM(F_CollectNum) FROM T_PersonStat WHERE F_CollectDate < :day"
                                    " OR F_CollectDate IS NULL"_s,
                                QVariantMap{{u"day"_s, day}}, &ok, error, DbAccess::Quiet);
        if (!ok)
            return false;
        QMutexLocker lock(&mutex);
        pastDays.insert(database, {day, past});
    }
    QList<QVariantList> rows;
    if (!DbAccess::rows(db, u"SELECT SUM(CASE WHEN F_CollectDate=:today THEN F_CollectNum END),SUM(F_CollectNum) "
                            "FROM T_PersonStat WHERE F_CollectDate >= :fromDay"_s,
                        QVariantMap{{u"today"_s, day}, {u"fromDay"_s, day}}, &rows, error, DbAccess::Quiet))
        return false;
    const QVariant fromToday = rows.value(0).value(1);
    *today = rows.value(0).value(0).toString();
    *total = past.isNull() && fromToday.isNull() ? QString()
                                                 : QString::number(past.toLongLong() + fromToday.toLongLong());
    return true;
}

} // namespace PersonStat
