// TPersonCompare, part two: the nation/region scheme of item S0044.
//
// The scheme is a "," list of entries "region|nation". Region "0" stands for every region;
// any other region (an empty one included) is a prefix the person's region code must begin
// with. The nation is compared whole. An entry without "|" is all nation, every region.
// Every matching entry raises its own T_AlarmGWRY row: type "01" when region was "0",
// "11" when a region (or none) was named; the untrimmed entry goes to F_CompareType.
#include "PersonCompare.h"

#include "LPersonInfo.h"
#include "ZARNPublic.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>

using namespace Qt::StringLiterals;

bool TPersonCompare::CompareNationRegion()
{
    try {
        const QString scheme = Settings.NationScheme;
        QStringList entries;
        TStrOper::SplitStr(scheme, u',', entries);
        if (entries.isEmpty()) {
            TFileOper::WriteLog(u"分析民族或地区比对方案为空,不进行比对,方案字符串:"_s + scheme);
            return true;
        }
        const QString personRegion = Person ? Person->Region : QString();
        const QString personNation = Person ? Person->Nation : QString();

        for (const QString &entry : entries) {
            QString type = u"0"_s;
            const int bar = entry.indexOf(u'|');
            const QString region = bar < 0 ? QString() : TStrOper::TrimStr(entry.left(bar));
            const QString nation = TStrOper::TrimStr(bar < 0 ? entry : entry.mid(bar + 1));

            if (region != u"0"_s) {
                if (personRegion.left(region.size()) != region)
                    continue;
                type = u"1"_s;
            }
            if (nation != personNation)
                continue;
            type += u"1"_s;
            InsertGWAlarmInfo(type, entry);
        }
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"比对民族和地区报警失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TFileOper::WriteLog(u"比对民族和地区报警失败,错误原因:unknown error"_s);
    }
    return false;
}

bool TPersonCompare::InsertGWAlarmInfo(const QString &alarmType, const QString &schemeEntry)
{
    QString alarmId;
    GetNewAlarmId(alarmId);

    QString error;
    bool ok = false;
    if (alarmId.isEmpty()) {
        // Without an id the row could not be told apart from the next one: log the match.
        error = u"报警编号为空,未写入报警;人员编号:"_s + (Person ? Person->PersonId : QString())
            + u";比对方案:"_s + schemeEntry;
    } else {
        const TLPersonInfo empty;
        const TLPersonInfo &p = Person ? *Person : empty;
        QSqlQuery q(db());
        q.prepare(u"INSERT INTO T_AlarmGWRY(F_AlarmId,F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,"
                  "F_BirthDay,F_CardType,F_CardNum,F_Region,F_Address,F_RegTime,F_CompanyNum,"
                  "F_TerminalNum,F_AlarmTime,F_AlarmType,F_IsShow,F_IsDeal,F_CollectType,"
                  "F_CompareType)VALUES(:F_AlarmId,:F_PersonId,:F_Name,:F_Name_Py,:F_Sex,"
                  ":F_Nation,:F_BirthDay,:F_CardType,:F_CardNum,:F_Region,:F_Address,:F_RegTime,"
                  ":F_CompanyNum,:F_TerminalNum,:F_AlarmTime,:F_AlarmType,:F_IsShow,:F_IsDeal,"
                  ":F_CollectType,:F_CompareType)"_s);
        q.bindValue(u":F_AlarmId"_s, alarmId);
        q.bindValue(u":F_PersonId"_s, p.PersonId);
        q.bindValue(u":F_Name"_s, p.Name);
        q.bindValue(u":F_Name_Py"_s, p.Name_PY);
        q.bindValue(u":F_Sex"_s, p.Sex);
        q.bindValue(u":F_Nation"_s, p.Nation);
        q.bindValue(u":F_BirthDay"_s, p.BirthDay);
        q.bindValue(u":F_CardType"_s, p.CardType);
        q.bindValue(u":F_CardNum"_s, p.CardNum);
        q.bindValue(u":F_Region"_s, p.Region);
        q.bindValue(u":F_Address"_s, p.Address);
        q.bindValue(u":F_RegTime"_s, p.RegTime);
        q.bindValue(u":F_CompanyNum"_s, p.CompanyNum);
        q.bindValue(u":F_TerminalNum"_s, p.TerminalNum);
        q.bindValue(u":F_AlarmTime"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s));
        q.bindValue(u":F_AlarmType"_s, alarmType);
        q.bindValue(u":F_IsShow"_s, u"0"_s);
        q.bindValue(u":F_IsDeal"_s, u"0"_s);
        q.bindValue(u":F_CollectType"_s, p.CollectType);
        q.bindValue(u":F_CompareType"_s, schemeEntry);
        if (!q.exec()) {
            const QString t = q.lastError().text();
            error = t.isEmpty() ? u"unknown database error"_s : t;
        } else {
            // The alarm row stands; a photo that fails is reported, the other one still goes in.
            ok = insertPhotos(alarmId, &error);
        }
    }
    if (!ok) {
        TFileOper::WriteLog(u"民族或地区比对报警信息入库时失败,报警类型:"_s + alarmType
                            + u";错误原因:"_s + error);
    }
    return ok;
}
