#include "OnlineCompare.h"

#include "AlarmWriter.h"
#include "DbText.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "PersonStoreSource.h"
#include "ZARNPublic.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The text cleaned like any stored text and cut, by whole characters, to the longest start
// whose Base64 form (the encoder's line breaks included) fits the width: the copy still
// decodes, to the start of the answer's value.
QString fitBase64(const QString &text, int width)
{
    const QString clean = DbText::fit(text, 0);
    const auto fits = [width](const QString &t) { return TStrOper::EncodeBase64(t).size() <= width; };
    if (width <= 0 || fits(clean))
        return clean;
    int lo = 0;                   // characters that fit
    int hi = int(clean.size());   // more than fit
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (fits(DbText::fit(clean, mid)) ? lo : hi) = mid;
    }
    return DbText::fit(clean, lo);
}

} // namespace

TOnlineCompare::TOnlineCompare()
    : TOnlineCompare(TZdryQueryAccount::fromStation())
{
}

TOnlineCompare::TOnlineCompare(const TZdryQueryAccount &account)
    : m_account(account), m_answer(std::make_unique<TLPersonInfo>())
{
    // Open the main connection up front, as the comparer does, so the first alarm does not
    // wait for it.
    if (TDM_Main *dm = TDM_Main::instance()) {
        if (!dm->database().isOpen())
            dm->GetConnectionDB();
    }
}

TOnlineCompare::TOnlineCompare(const TZdryQueryAccount &account, const TOnlineCompareTarget &target)
    : m_account(account), m_hasTarget(true), m_target(target), m_answer(std::make_unique<TLPersonInfo>())
{
}

TOnlineCompare::~TOnlineCompare() = default;

QSqlDatabase TOnlineCompare::database() const
{
    if (m_hasTarget)
        return m_target.Db;
    TDM_Main *dm = TDM_Main::instance();
    return dm ? dm->database() : QSqlDatabase();
}

QString TOnlineCompare::terminalNum() const
{
    if (m_hasTarget)
        return m_target.TerminalNum;
    TDM_Main *dm = TDM_Main::instance();
    return dm ? dm->TerminalNum() : QString();
}

QString TOnlineCompare::zdryTypeName(const QString &typeCode) const
{
    if (m_hasTarget)
        return TDM_Main::ZdryTypeNameIn(m_target.ExePath, typeCode);
    TDM_Main *dm = TDM_Main::instance();
    return dm ? dm->GetZdryTypeName(typeCode) : u"01"_s;
}

bool TOnlineCompare::Func_OnlineCompare(const TLPersonInfo &person, const QString &cardPhotoFile,
                                        const QString &scenePhotoFile)
{
    TQueryZdryInterface query(m_account);
    query.CodeAsInteger = m_hasTarget && m_target.ManualBuild;

    m_person = &person;
    m_cardPhotoFile = cardPhotoFile;
    m_scenePhotoFile = scenePhotoFile;
    *m_answer = TLPersonInfo();
    m_answer->CardNum = person.CardNum;

    bool processed = false;
    if (query.QueryKeyPerson(*m_answer)) {
        QStringList entries;
        TStrOper::SplitStr(m_answer->Field2, u',', entries);
        for (const QString &entry : std::as_const(entries)) {
            // Entries of the 03 types are not surveillance alarms; the test is on the entry
            // as it stands, so a leading blank keeps it.
            if (entry.isEmpty() || entry == u"null" || entry.left(2) == u"03")
                continue;
            const qsizetype blank = entry.indexOf(u' ');
            if (blank < 0) {
                m_answer->Field4.clear();
                m_answer->Field5 = TStrOper::TrimStr(entry);
            } else {
                m_answer->Field4 = TStrOper::TrimStr(entry.left(blank));
                m_answer->Field5 = TStrOper::TrimStr(entry.mid(blank + 1));
            }
            InsertBKAlarmInfo(*m_answer);
            processed = true;
        }
    }

    m_person = nullptr;
    return processed;
}

bool TOnlineCompare::InsertBKAlarmInfo(const TLPersonInfo &answer)
{
    static const TLPersonInfo noPerson;
    const TLPersonInfo &person = m_person ? *m_person : noPerson;
    TAlarm alarm;
    alarm.Person = &person;
    alarm.AlarmType = u"02"_s;
    alarm.LastValue = zdryTypeName(answer.Field4.left(2));
    // The copy keeps the surveillance list's encoding: texts as Base64, the key-person
    // number and the type code plain. The service's members may be of any length and hold
    // anything: PostgreSQL would refuse the whole copy for one text too long for its column
    // (SQLite keeps it), so each is cleaned and cut to its column as the person store does.
    const DbText::Widths widths = DbText::columnWidths(database(), u"T_AlarmBKRY"_s);
    alarm.CopyTable = u"T_AlarmBKRY"_s;
    const auto copy = [&](const QString &column, const QString &text, bool base64) {
        const int width = widths.value(column.toLower(), 0);
        const QString fitted = base64 ? fitBase64(text, width) : DbText::fit(text, width);
        if (fitted != text)
            PersonStore::logTextFitted(person.PersonId, alarm.CopyTable + u'.' + column);
        alarm.CopyValues.insert(column, base64 ? TStrOper::EncodeBase64(fitted) : fitted);
    };
    copy(u"F_ID"_s, answer.Field1, false);
    copy(u"F_NAME"_s, answer.Name, true);
    copy(u"F_SEX"_s, answer.Sex, true);
    copy(u"F_BIRTHDAYMIN"_s, answer.BirthDay, true);
    copy(u"F_BIRTHDAYMAX"_s, answer.BirthDay, true);
    copy(u"F_CARDID"_s, answer.CardNum, true);
    copy(u"F_NATIONALITY"_s, answer.Nation, true);
    copy(u"F_STATURE"_s, answer.Field3, true);
    copy(u"F_HOMEREGION"_s, answer.Region, true);
    copy(u"F_HOMEADDRESS"_s, answer.Address, true);
    copy(u"F_NOTE"_s, answer.Field5, true);
    copy(u"F_GSORGID"_s, answer.Field6, true);
    copy(u"F_ZDRYLX"_s, answer.Field5, true);
    copy(u"F_ZDRYLXDM"_s, answer.Field4, false);
    alarm.CardPhotoFile = m_cardPhotoFile;
    alarm.ScenePhotoFile = m_scenePhotoFile;

    QString error;
    if (TAlarmWriter(database(), terminalNum()).Write(alarm, &error))
        return true;
    TFileOper::WriteLog(u"将报警信息插到预警表中时失败,人员编号:"_s + person.PersonId
                        + u";函数InsertBKAlarmInfo中错误:"_s + error);
    return false;
}
