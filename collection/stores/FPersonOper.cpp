/*
 * Stores foreign persons in T_FPerson and reads them back through V_FPerson. Every constructor
 * delegates to the one taking a source, which opens the connection once. Each operation first
 * checks that this connection is open, and a failure writes one log line. An add first fits the
 * record's texts to the T_FPerson columns. It then hands PersonStore::insertPersonRow a callback
 * that writes the 23 columns, plus a pointer to PersonId that the helper may replace. A new id is
 * the terminal, the current second, "F" and a counter after the source's last foreign id, moved
 * past any id already in V_FPerson.
 */
#include "FPersonOper.h"

#include "DbAccess.h"
#include "ZARNPublic.h"

#include <QImage>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using PersonStore::field;

namespace {

// Prefix of every log line for a failed add; the connection text or the database error follows it.
const QString AddFailedText = u"添加国外人员信息失败,TFPersonOper->Func_AddPersonInfo中错误:"_s;

// Writes one row from the record as it stands after fitTexts, binding each value as text; a
// failure leaves its reason in error for the caller to log.
bool insertPerson(QSqlDatabase db, const TFPersonInfo &p, QString *error)
{
    const QList<QPair<QString, QString>> fields{
        {u"F_PersonId"_s, p.PersonId}, {u"F_SurName"_s, p.SurName}, {u"F_EngName"_s, p.EngName},
        {u"F_Sex"_s, p.Sex}, {u"F_Birthday"_s, p.Birthday}, {u"F_Nationality"_s, p.Nationality},
        {u"F_CardType"_s, p.CardType}, {u"F_CardNum"_s, p.CardNum}, {u"F_VisaType"_s, p.VisaType},
        {u"F_VisaNum"_s, p.VisaNum}, {u"F_StayDate"_s, p.StayDate}, {u"F_VisaOrg"_s, p.VisaOrg},
        {u"F_EnterDate"_s, p.EnterDate}, {u"F_EnterPort"_s, p.EnterPort}, {u"F_OrderId"_s, p.OrderId},
        {u"F_RegPerson"_s, p.RegPerson}, {u"F_RegTime"_s, p.RegTime}, {u"F_RegLinkType"_s, p.RegLinkType},
        {u"F_IsUpload"_s, p.IsUpload}, {u"F_UploadTime"_s, p.UploadTime}, {u"F_CompanyNum"_s, p.CompanyNum},
        {u"F_TerminalNum"_s, p.TerminalNum}, {u"F_Version"_s, p.Version}};
    QVariantMap values;
    for (const auto &f : fields)
        values.insert(f.first, PersonStore::bindText(f.second));
    // The caller writes the log line, so this insert only reports through error.
    return DbAccess::insert(db, u"T_FPerson"_s, values, error, DbAccess::Quiet);
}

// The text columns of T_FPerson with the fields they are written from.
const std::pair<QString, QString TFPersonInfo::*> kTextColumns[] = {
    {u"F_PersonId"_s, &TFPersonInfo::PersonId},     {u"F_SurName"_s, &TFPersonInfo::SurName},
    {u"F_EngName"_s, &TFPersonInfo::EngName},       {u"F_Sex"_s, &TFPersonInfo::Sex},
    {u"F_Birthday"_s, &TFPersonInfo::Birthday},     {u"F_Nationality"_s, &TFPersonInfo::Nationality},
    {u"F_CardType"_s, &TFPersonInfo::CardType},     {u"F_CardNum"_s, &TFPersonInfo::CardNum},
    {u"F_VisaType"_s, &TFPersonInfo::VisaType},     {u"F_VisaNum"_s, &TFPersonInfo::VisaNum},
    {u"F_StayDate"_s, &TFPersonInfo::StayDate},     {u"F_VisaOrg"_s, &TFPersonInfo::VisaOrg},
    {u"F_EnterDate"_s, &TFPersonInfo::EnterDate},   {u"F_EnterPort"_s, &TFPersonInfo::EnterPort},
    {u"F_OrderId"_s, &TFPersonInfo::OrderId},       {u"F_RegPerson"_s, &TFPersonInfo::RegPerson},
    {u"F_RegTime"_s, &TFPersonInfo::RegTime},       {u"F_RegLinkType"_s, &TFPersonInfo::RegLinkType},
    {u"F_IsUpload"_s, &TFPersonInfo::IsUpload},     {u"F_UploadTime"_s, &TFPersonInfo::UploadTime},
    {u"F_CompanyNum"_s, &TFPersonInfo::CompanyNum}, {u"F_TerminalNum"_s, &TFPersonInfo::TerminalNum},
    {u"F_Version"_s, &TFPersonInfo::Version},
};

} // namespace

TFPersonOper::TFPersonOper()
    : TFPersonOper(TPersonStoreSource::station())
{
}

TFPersonOper::TFPersonOper(const QSqlDatabase &db)
    : TFPersonOper(TPersonStoreSource::station(db))
{
}

TFPersonOper::TFPersonOper(const TPersonStoreSource &source)
    : m_source(source)
{
    // The connection is opened only here; later calls never reopen it, so a failed open shows up
    // as a logged no-connection failure on each operation.
    m_db = PersonStore::openConnection(m_source);
}

TFPersonOper::~TFPersonOper() = default;

QDateTime TFPersonOper::now() const
{
    // A clock supplied by the source replaces the system time for ids.
    return m_source.now ? m_source.now() : QDateTime::currentDateTime();
}

bool TFPersonOper::Func_AddPersonInfo(TFPersonInfo &person)
{
    // Without a connection nothing is tried: the add is logged and fails.
    if (!m_db.isOpen()) {
        TFileOper::WriteLog(AddFailedText + DbAccess::noConnectionText());
        return false;
    }
    // Fits the texts inside the record itself, so the row written and the record the caller keeps
    // hold the same values.
    PersonStore::fitTexts(m_db, u"T_FPerson"_s, person, kTextColumns);
    QString error;
    // Order id, card number and registration time tell this person's row from another's when the
    // id turns out to be taken; the helper may write a fresh id into person.PersonId.
    const PersonStore::RowOutcome outcome = PersonStore::insertPersonRow(
        m_db, u"T_FPerson"_s, u"V_FPerson"_s, &person.PersonId,
        {person.OrderId, person.CardNum, person.RegTime},
        [&](QString *e) { return insertPerson(m_db, person, e); }, &error);
    // Only Stored is success; any other outcome is logged with the error the helper collected.
    if (outcome == PersonStore::RowOutcome::Stored)
        return true;
    TFileOper::WriteLog(AddFailedText + error);
    return false;
}

QString TFPersonOper::Func_GetNewGuestNum()
{
    // A source without a terminal or last-id provider gives empty strings here, so the prefix is
    // then just the 14-digit second.
    const QString terminal = m_source.terminalNum ? m_source.terminalNum() : QString();
    const QString prefix = terminal + now().toString(u"yyyyMMddHHmmss"_s);
    // The last foreign id lets nextId continue its counter when ids are made within the same
    // second.
    const QString last = m_source.lastForeignId ? m_source.lastForeignId() : QString();
    // As for domestic ids: never hand out an id the database already holds.
    return PersonStore::firstFreeId(m_db, u"V_FPerson"_s,
                                    PersonStore::nextId(prefix, u"F"_s, last));
}

bool TFPersonOper::Func_GetPersonInfoByIDCard(const QString &cardType, const QString &cardNum,
                                              TFPersonInfo &person)
{
    // Puts the searched card type and number into the log line with the error.
    auto fail = [&](const QString &error) {
        TFileOper::WriteLog(u"获取证件类型为:"_s + cardType + u";证件号码为:"_s + cardNum
                            + u" 国外人员信息详情时失败,TFPersonOper->Func_GetPersonInfoByIDCard中错误:"_s
                            + error);
        return false;
    };
    if (!m_db.isOpen())
        return fail(DbAccess::noConnectionText());
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QString error;
    // Both values are trimmed before binding, and only the five columns copied below are selected.
    if (!DbAccess::run(q, u"SELECT F_SurName,F_EngName,F_Sex,F_BirthDay,F_Nationality FROM V_FPerson "
                          "WHERE F_CardType=:type AND F_CardNum=:num"_s,
                       QVariantMap{{u"type"_s, cardType.trimmed()}, {u"num"_s, cardNum.trimmed()}}, &error,
                       DbAccess::Quiet))
        return fail(error);
    // No match returns false without a log line and leaves the record untouched; of several
    // matches only the first row is read.
    if (!q.next())
        return false;
    person.SurName = field(q, u"F_SurName"_s);
    person.EngName = field(q, u"F_EngName"_s);
    person.Sex = field(q, u"F_Sex"_s);
    person.Birthday = field(q, u"F_Birthday"_s);
    person.Nationality = field(q, u"F_Nationality"_s);
    return true;
}

bool TFPersonOper::Func_GetPersonDetail(const QString &personId, TFPersonInfo &person)
{
    auto fail = [](const QString &error) {
        TFileOper::WriteLog(u"获取国外人员信息详情时失败,TFPersonOper->Func_GetPersonDetail中错误:"_s + error);
        return false;
    };
    if (!m_db.isOpen())
        return fail(DbAccess::noConnectionText());
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QString error;
    // Selects every column, so each field below is read by its column name.
    if (!DbAccess::run(q, u"SELECT * FROM V_FPerson WHERE F_PersonId=:id"_s,
                       QVariantMap{{u"id"_s, personId.trimmed()}}, &error, DbAccess::Quiet))
        return fail(error);
    // An unknown id returns false without logging.
    if (!q.next())
        return false;
    person.PersonId = field(q, u"F_PersonId"_s);
    person.SurName = field(q, u"F_SurName"_s);
    person.EngName = field(q, u"F_EngName"_s);
    person.Sex = field(q, u"F_Sex"_s);
    person.Birthday = field(q, u"F_Birthday"_s);
    person.Nationality = field(q, u"F_Nationality"_s);
    person.CardType = field(q, u"F_CardType"_s);
    person.CardNum = field(q, u"F_CardNum"_s);
    person.VisaType = field(q, u"F_VisaType"_s);
    person.VisaNum = field(q, u"F_VisaNum"_s);
    person.VisaOrg = field(q, u"F_VisaOrg"_s);
    person.EnterDate = field(q, u"F_EnterDate"_s);
    person.EnterPort = field(q, u"F_EnterPort"_s);
    person.StayDate = field(q, u"F_StayDate"_s);
    person.OrderId = field(q, u"F_OrderId"_s);
    // PersonStore::readRegistration fills the rest of the record from the same row.
    PersonStore::readRegistration(q, person);
    return true;
}

bool TFPersonOper::Func_GetPersonPhoto(const QString &personId, QImage *picture,
                                       const QString &flag)
{
    // The photo row is looked up with person type "F", and flag picks which of the person's photos
    // is loaded.
    return PersonStore::loadPhoto(m_db, m_source, personId, flag, u"F"_s, u"TFPersonOper"_s, picture);
}
