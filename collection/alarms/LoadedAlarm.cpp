#include "LoadedAlarm.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

TLoadedAlarm::Result TLoadedAlarm::Load(QSqlDatabase db, const QString &dutyUnit, const QString &table,
                                        const QString &alarmId, TLoadedAlarm *alarm, QString *error)
{
    // Only the columns shown: the history tables are wide.
    static const QString infoSql = u"SELECT F_AlarmId,F_AlarmType,F_CollectType,F_ClientId,F_CardNum,F_Name,F_Sex,"
                                    "F_Nation FROM T_AlarmInfo WHERE F_AlarmId = ?"_s;
    static const QString nationSql = u"SELECT F_AlarmId,F_AlarmType,F_CardNum,F_Name,F_Sex,F_Nation,F_Region "
                                      "FROM T_AlarmGWRY WHERE F_AlarmId = ?"_s;
    QString failure;
    QSqlRecord row;
    bool found = false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!DbAccess::run(q, table == u"T_AlarmInfo"_s ? infoSql : nationSql, QVariantList{alarmId}, &failure,
                       DbAccess::Quiet)) {
        TFileOper::WriteLog(u"查询报警信息失败，错误原因:"_s + failure);
        if (error)
            *error = failure;
        return Result::Failed;
    }
    if (q.next()) {
        found = true;
        row = q.record();
    }
    q.finish();
    if (!found)
        return Result::Missing;
    return FromRow(db, dutyUnit, table, row, alarm) ? Result::Loaded : Result::Failed;
}

bool TLoadedAlarm::FromRow(QSqlDatabase db, const QString &dutyUnit, const QString &table, const QSqlRecord &row,
                           TLoadedAlarm *alarm)
{
    auto text = [&row](const QString &name) { return row.value(name).toString().trimmed(); };
    TLoadedAlarm a;
    a.Table = table;
    a.AlarmId = text(u"F_AlarmId"_s);
    a.AlarmType = text(u"F_AlarmType"_s);
    a.CardNum = text(u"F_CardNum"_s);
    a.Name = text(u"F_Name"_s);
    a.Sex = text(u"F_Sex"_s);

    // Each look-up logs its own failure. One that failed while the connection still answers
    // (a table another system fills is missing, say) leaves its part empty, as the pop-up
    // always did: it would fail again next time and hold the alarm back for good. One that
    // failed because the connection is gone fails the whole, so that the caller reads the
    // alarm again later rather than show it with parts missing.
    bool ok = true;
    bool ran = true;   // set false by a look-up whose statement failed
    auto tally = [&ok, &ran] {
        ok = ok && ran;
        ran = true;
    };
    if (table == u"T_AlarmInfo"_s) {
        a.CollectType = text(u"F_CollectType"_s);
        a.ClientId = text(u"F_ClientId"_s);
        if (a.AlarmType == u"03"_s) {
            a.PersonType = TDM_Main::AlarmPersonTypeOn(db, a.AlarmId, &ran);
            tally();
        } else {
            a.NationName = TDM_Config::NameByCodeOn(db, u"002"_s, text(u"F_Nation"_s), &ran);
            tally();
        }
        if (a.AlarmType == u"02"_s) {
            a.ZdryType = TDM_Main::AlarmZdryTypeOn(db, a.AlarmId, &ran);
            tally();
        }
        a.CaseText = TDM_Main::AlarmCaseInfoOn(db, dutyUnit, a.AlarmId, a.AlarmType, &ran);
        tally();
    } else {
        a.NationName = TDM_Config::NameByCodeOn(db, u"002"_s, text(u"F_Nation"_s), &ran);
        tally();
        a.RegionName = TDM_Config::RegionNameWithFallbackOn(db, text(u"F_Region"_s), &ran);
        tally();
    }
    if (!TDM_Main::AlarmPhotoOn(db, a.AlarmId, &a.Photo, u"1"_s, &ran)) {
        tally();
        TDM_Main::AlarmPhotoOn(db, a.AlarmId, &a.Photo, u"0"_s, &ran);
        tally();
    }
    if (!ok && !DbConnect::answers(db))
        return false;
    *alarm = a;
    return true;
}
