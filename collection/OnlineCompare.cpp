#include "OnlineCompare.h"

#include "DbAccess.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "PersonCompare.h"
#include "ZARNPublic.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

using namespace Qt::StringLiterals;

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

TOnlineCompare::~TOnlineCompare() = default;

QSqlDatabase TOnlineCompare::database() const
{
    TDM_Main *dm = TDM_Main::instance();
    return dm ? dm->database() : QSqlDatabase();
}

bool TOnlineCompare::Func_OnlineCompare(const TLPersonInfo &person, const QString &cardPhotoFile,
                                        const QString &scenePhotoFile)
{
    TQueryZdryInterface query(m_account);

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

void TOnlineCompare::GetNewAlarmId(QString &alarmId)
{
    alarmId.clear();
    TDM_Main *dm = TDM_Main::instance();
    QString error;
    alarmId = TPersonCompare::MakeAlarmId(database(), dm ? dm->TerminalNum() : QString(), &error);
    if (alarmId.isEmpty())
        TFileOper::WriteLog(u"重新生成报警编号失败,错误原因:"_s + error);
}

bool TOnlineCompare::InsertBKAlarmInfo(const TLPersonInfo &answer)
{
    static const TLPersonInfo noPerson;
    const TLPersonInfo &person = m_person ? *m_person : noPerson;
    auto fail = [&person](const QString &error) {
        TFileOper::WriteLog(u"将报警信息插到预警表中时失败,人员编号:"_s + person.PersonId
                            + u";函数InsertBKAlarmInfo中错误:"_s + error);
        return false;
    };

    // Without an id the rows still go in (the alarm must not vanish); the key of
    // T_AlarmInfo decides whether the database takes them.
    QString alarmId;
    GetNewAlarmId(alarmId);

    TDM_Main *dm = TDM_Main::instance();
    const QString personType = dm ? dm->GetZdryTypeName(answer.Field4.left(2)) : u"01"_s;

    QSqlDatabase db = database();
    if (!db.isOpen())
        return fail(u"the database connection is not open"_s);
    QSqlQuery query(db);
    QString error;

    const QVariantMap info{
        {u"F_AlarmId"_s, alarmId},
        {u"F_PersonId"_s, person.PersonId},
        {u"F_Name"_s, person.Name},
        {u"F_Name_Py"_s, person.Name_PY},
        {u"F_Sex"_s, person.Sex},
        {u"F_Nation"_s, person.Nation},
        {u"F_BirthDay"_s, person.BirthDay},
        {u"F_CardType"_s, person.CardType},
        {u"F_CardNum"_s, person.CardNum},
        {u"F_Region"_s, person.Region},
        {u"F_Address"_s, person.Address},
        {u"F_RegTime"_s, person.RegTime},
        {u"F_CompanyNum"_s, person.CompanyNum},
        {u"F_TerminalNum"_s, person.TerminalNum},
        {u"F_AlarmTime"_s, TDateOper::GetNowStamp()},
        {u"F_AlarmType"_s, u"02"_s},
        {u"F_IsShow"_s, u"0"_s},
        {u"F_IsDeal"_s, u"0"_s},
        {u"F_CollectType"_s, person.CollectType},
        {u"F_PERSONTYPE"_s, personType},
    };
    if (!DbAccess::run(query,
              u"INSERT INTO T_AlarmInfo(F_AlarmId,F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,"
              "F_BirthDay,F_CardType,F_CardNum,F_Region,F_Address,F_RegTime,F_CompanyNum,"
              "F_TerminalNum,F_AlarmTime,F_AlarmType,F_IsShow,F_IsDeal,F_CollectType,F_PERSONTYPE)"
              "VALUES(:F_AlarmId,:F_PersonId,:F_Name,:F_Name_Py,:F_Sex,:F_Nation,:F_BirthDay,"
              ":F_CardType,:F_CardNum,:F_Region,:F_Address,:F_RegTime,:F_CompanyNum,"
              ":F_TerminalNum,:F_AlarmTime,:F_AlarmType,:F_IsShow,:F_IsDeal,:F_CollectType,"
              ":F_PERSONTYPE)"_s,
                       info, &error, DbAccess::Quiet))
        return fail(error);

    // The copy keeps the surveillance list's encoding: texts as Base64, the key-person
    // number and the type code plain.
    auto b64 = [](const QString &text) { return TStrOper::EncodeBase64(text); };
    const QVariantMap copy{
        {u"F_ALARMID"_s, alarmId},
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
    bool whole = true;
    // Once the alarm row stands, the copy and each photo are tried on their own: a failing
    // one is logged and does not keep the others from the operator.
    if (!DbAccess::run(query,
              u"INSERT INTO T_AlarmBKRY(F_ALARMID,F_ID,F_NAME,F_SEX,F_BIRTHDAYMIN,F_BIRTHDAYMAX,"
              "F_CARDID,F_NATIONALITY,F_STATURE,F_HOMEREGION,F_HOMEADDRESS,F_NOTE,F_GSORGID,"
              "F_ZDRYLX,F_ZDRYLXDM)VALUES(:F_ALARMID,:F_ID,:F_NAME,:F_SEX,:F_BIRTHDAYMIN,"
              ":F_BIRTHDAYMAX,:F_CARDID,:F_NATIONALITY,:F_STATURE,:F_HOMEREGION,:F_HOMEADDRESS,"
              ":F_NOTE,:F_GSORGID,:F_ZDRYLX,:F_ZDRYLXDM)"_s,
                       copy, &error, DbAccess::Quiet))
        whole = fail(error);

    const QList<QPair<QString, QString>> photos{{u"0"_s, m_cardPhotoFile}, {u"1"_s, m_scenePhotoFile}};
    for (const auto &photo : photos) {
        if (photo.second.isEmpty())
            continue;
        if (!TPersonCompare::InsertAlarmPhoto(db, alarmId, photo.first, photo.second, &error))
            whole = fail(error);
    }
    return whole;
}
