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

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// One entry of the scheme: the region prefix ("0" every region) and the nation.
struct SchemeEntry {
    QString region;
    QString nation;
};

SchemeEntry schemeEntry(const QString &entry)
{
    const int bar = entry.indexOf(u'|');
    return {bar < 0 ? QString() : TStrOper::TrimStr(entry.left(bar)),
            TStrOper::TrimStr(bar < 0 ? entry : entry.mid(bar + 1))};
}

// An entry decided for a person, or not decidable: it depends on a code of the person that
// could not be looked up.
enum class Match { No, Yes, Undecided };

struct SchemePerson {
    QString region;
    QString nation;
    bool regionKnown = true;
    bool nationKnown = true;
};

Match entryMatch(const SchemeEntry &e, const SchemePerson &p)
{
    Match region = Match::Yes;
    if (e.region != u"0"_s && !e.region.isEmpty())
        region = !p.regionKnown ? Match::Undecided : p.region.left(e.region.size()) == e.region ? Match::Yes : Match::No;
    const Match nation = !p.nationKnown ? Match::Undecided : e.nation == p.nation ? Match::Yes : Match::No;
    if (region == Match::No || nation == Match::No)
        return Match::No;
    return region == Match::Yes && nation == Match::Yes ? Match::Yes : Match::Undecided;
}

SchemePerson schemePerson(const TLPersonInfo *person, bool regionUnanswered, bool nationUnanswered)
{
    return {person ? person->Region : QString(), person ? person->Nation : QString(), !regionUnanswered,
            !nationUnanswered};
}

// Whether some entry of the scheme comes out as `wanted` for the person.
bool anyEntry(const QStringList &entries, const SchemePerson &p, Match wanted)
{
    for (const QString &entry : entries) {
        if (entryMatch(schemeEntry(entry), p) == wanted)
            return true;
    }
    return false;
}

} // namespace

bool TPersonCompare::NationSchemeHasWork() const
{
    QStringList entries;
    TStrOper::SplitStr(Settings.NationScheme, u',', entries);
    // An empty scheme has its log line to write.
    if (entries.isEmpty())
        return !Settings.NationScheme.isEmpty();
    return anyEntry(entries, schemePerson(Person, m_unanswered.region, m_unanswered.nation), Match::Yes);
}

bool TPersonCompare::NationSchemeUndecided() const
{
    QStringList entries;
    TStrOper::SplitStr(Settings.NationScheme, u',', entries);
    return anyEntry(entries, schemePerson(Person, m_unanswered.region, m_unanswered.nation), Match::Undecided);
}

bool TPersonCompare::CompareNationRegion()
{
    try {
        const QString scheme = Settings.NationScheme;
        QStringList entries;
        TStrOper::SplitStr(scheme, u',', entries);
        if (entries.isEmpty()) {
            log(u"分析民族或地区比对方案为空,不进行比对,方案字符串:"_s + scheme);
            return true;
        }
        const SchemePerson p = schemePerson(Person, m_unanswered.region, m_unanswered.nation);

        for (qsizetype index = 0; index < entries.size(); ++index) {
            const QString &entry = entries.at(index);
            const SchemeEntry e = schemeEntry(entry);
            // An entry that cannot be decided is reported by the comparison as not run.
            if (entryMatch(e, p) != Match::Yes)
                continue;
            const QString type = e.region == u"0"_s ? u"01"_s : u"11"_s;
            // A retry of the comparison leaves the matches that have their row alone.
            const QString key = alarmKey(u"T_AlarmGWRY"_s, QString::number(index));
            if (m_alarmed.contains(key))
                continue;
            InsertGWAlarmInfo(type, entry);
            if (m_rowStood)
                m_alarmed.insert(key);
            else
                m_stepFailed = true;
        }
        return true;
    } catch (const std::exception &e) {
        log(u"比对民族和地区报警失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log(u"比对民族和地区报警失败,错误原因:unknown error"_s);
    }
    return false;
}

bool TPersonCompare::InsertGWAlarmInfo(const QString &alarmType, const QString &schemeEntry)
{
    TAlarm alarm = alarmOfPerson(alarmType);
    alarm.Table = u"T_AlarmGWRY"_s;
    alarm.LastColumn = u"F_CompareType"_s;
    alarm.LastValue = schemeEntry;
    QString error;
    m_rowStood = false;
    const bool ok = writeAlarm(alarm, &error);
    if (!ok) {
        if (error == TAlarmWriter::NoAlarmIdText)
            error += u";人员编号:"_s + (Person ? Person->PersonId : QString()) + u";比对方案:"_s + schemeEntry;
        log(u"民族或地区比对报警信息入库时失败,报警类型:"_s + alarmType
                            + u";错误原因:"_s + error);
    }
    return ok;
}
