/*
 * Asks an online key-person service about one person and turns each surveillance entry of its
 * answer into a "02" alarm. Func_OnlineCompare builds a TQueryZdryInterface from the account,
 * fills m_answer, splits its Field2 list into a type code (Field4) and a text (Field5) per entry,
 * and calls InsertBKAlarmInfo once per kept entry. The alarm is written by TAlarmWriter with a
 * copy row in T_AlarmBKRY. m_person, m_cardPhotoFile and m_scenePhotoFile are shared between the
 * two calls and are set only for the length of one Func_OnlineCompare. Database, terminal number
 * and type names come from the target when one was given, otherwise from TDM_Main.
 */
#include "OnlineCompare.h"

#include "AlarmWriter.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// Delegates to the account constructor with the station's account, so it also opens the main
// connection.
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

// With a target, database, terminal and type names all come from the target, so the main
// connection is left alone.
TOnlineCompare::TOnlineCompare(const TZdryQueryAccount &account, const TOnlineCompareTarget &target)
    : m_account(account), m_hasTarget(true), m_target(target), m_answer(std::make_unique<TLPersonInfo>())
{
}

TOnlineCompare::~TOnlineCompare() = default;

QSqlDatabase TOnlineCompare::database() const
{
    // The target's connection is used as given, even when it is not open.
    if (m_hasTarget)
        return m_target.Db;
    // Without a main data module the result is a default QSqlDatabase, and the alarm write then
    // fails and is logged.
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
    // Type names are read from the target's own program path, not from the running station's.
    if (m_hasTarget)
        return TDM_Main::ZdryTypeNameIn(m_target.ExePath, typeCode);
    TDM_Main *dm = TDM_Main::instance();
    return dm ? dm->GetZdryTypeName(typeCode) : u"01"_s;
}

bool TOnlineCompare::Func_OnlineCompare(const TLPersonInfo &person, const QString &cardPhotoFile,
                                        const QString &scenePhotoFile)
{
    TQueryZdryInterface query(m_account);
    // The query sends codes as integers only for a manually built target.
    query.CodeAsInteger = m_hasTarget && m_target.ManualBuild;

    // The caller's person is only borrowed; InsertBKAlarmInfo reads it through m_person, and it is
    // reset at the end.
    m_person = &person;
    m_cardPhotoFile = cardPhotoFile;
    m_scenePhotoFile = scenePhotoFile;
    *m_answer = TLPersonInfo();
    m_answer->CardNum = person.CardNum;

    bool processed = false;
    // The answer is cleared before each query, so nothing from an earlier person can leak into
    // this one's alarms.
    if (query.QueryKeyPerson(*m_answer)) {
        QStringList entries;
        TStrOper::SplitStr(m_answer->Field2, u',', entries);
        for (const QString &entry : std::as_const(entries)) {
            // Entries of the 03 types are not surveillance alarms; the test is on the entry
            // as it stands, so a leading blank keeps it.
            if (entry.isEmpty() || entry == u"null" || entry.left(2) == u"03")
                continue;
            // For example, the entry "0201 drug" splits into Field4 "0201" and Field5 "drug",
            // while "drug" with no blank gives an empty Field4 and Field5 "drug".
            const qsizetype blank = entry.indexOf(u' ');
            if (blank < 0) {
                m_answer->Field4.clear();
                m_answer->Field5 = TStrOper::TrimStr(entry);
            } else {
                m_answer->Field4 = TStrOper::TrimStr(entry.left(blank));
                m_answer->Field5 = TStrOper::TrimStr(entry.mid(blank + 1));
            }
            InsertBKAlarmInfo(*m_answer);
            // Set for every entry handed to InsertBKAlarmInfo, whether or not its write succeeded.
            processed = true;
        }
    }

    m_person = nullptr;
    return processed;
}

bool TOnlineCompare::InsertBKAlarmInfo(const TLPersonInfo &answer)
{
    // Used when no comparison is running, so the alarm is still written with empty person fields.
    static const TLPersonInfo noPerson;
    const TLPersonInfo &person = m_person ? *m_person : noPerson;
    TAlarm alarm;
    alarm.Person = &person;
    alarm.AlarmType = u"02"_s;
    // Only the first two characters of the type code are named: with Field4 "0201" the name is
    // looked up for "02".
    alarm.LastValue = zdryTypeName(answer.Field4.left(2));
    // The copy keeps the surveillance list's encoding: texts as Base64, the key-person
    // number and the type code plain.
    auto b64 = [](const QString &text) { return TStrOper::EncodeBase64(text); };
    alarm.CopyTable = u"T_AlarmBKRY"_s;
    alarm.CopyValues = {
        {u"F_ID"_s, answer.Field1},
        {u"F_NAME"_s, b64(answer.Name)},
        {u"F_SEX"_s, b64(answer.Sex)},
        {u"F_BIRTHDAYMIN"_s, b64(answer.BirthDay)},
        {u"F_BIRTHDAYMAX"_s, b64(answer.BirthDay)},
        {u"F_CARDID"_s, b64(answer.CardNum)},
        {u"F_NATIONALITY"_s, b64(answer.Nation)},
        {u"F_STATURE"_s, b64(answer.Field3)},
        {u"F_HOMEREGION"_s, b64(answer.Region)},
        {u"F_HOMEADDRESS"_s, b64(answer.Address)},
        {u"F_NOTE"_s, b64(answer.Field5)},
        {u"F_GSORGID"_s, b64(answer.Field6)},
        {u"F_ZDRYLX"_s, b64(answer.Field5)},
        {u"F_ZDRYLXDM"_s, answer.Field4},
    };
    alarm.CardPhotoFile = m_cardPhotoFile;
    alarm.ScenePhotoFile = m_scenePhotoFile;

    QString error;
    if (TAlarmWriter(database(), terminalNum()).Write(alarm, &error))
        return true;
    // The log names the person by PersonId, which stays empty when no person was set.
    TFileOper::WriteLog(u"将报警信息插到预警表中时失败,人员编号:"_s + person.PersonId
                        + u";函数InsertBKAlarmInfo中错误:"_s + error);
    return false;
}
