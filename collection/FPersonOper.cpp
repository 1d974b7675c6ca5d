/*
 * Adds and reads foreign-person records for the person store. Each constructor resolves a
 * TPersonStoreSource and opens its connection once into m_db. Every method that queries first
 * checks m_db.isOpen() itself, so the object is usable even when the connection failed. Inserts go
 * into T_FPerson, while lookups and id checks go through V_FPerson. Failures are written to the
 * log with the method name and the driver's error text, and are returned as false. A missing row
 * returns false without a log entry.
 */
#include "FPersonOper.h"

#include "DbAccess.h"
#include "ZARNPublic.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using PersonStore::field;

namespace {

const QString AddFailedText = u"添加国外人员信息失败,TFPersonOper->Func_AddPersonInfo中错误:"_s;

// Writes all 23 columns from one TFPersonInfo, each passed through PersonStore::bindText. On a
// failed prepare or exec it stores the driver's text in *error and returns false, so error must
// not be null.
bool insertPerson(QSqlDatabase db, const TFPersonInfo &p, QString *error)
{
    QSqlQuery q(db);
    if (!q.prepare(u"INSERT INTO T_FPerson(F_PersonId,F_SurName,F_EngName,F_Sex,F_Birthday,"
                   "F_Nationality,F_CardType,F_CardNum,F_VisaType,F_VisaNum,F_StayDate,F_VisaOrg,"
                   "F_EnterDate,F_EnterPort,F_OrderId,F_RegPerson,F_RegTime,F_RegLinkType,"
                   "F_IsUpload,F_UploadTime,F_CompanyNum,F_TerminalNum,F_Version)Values("
                   ":F_PersonId,:F_SurName,:F_EngName,:F_Sex,:F_Birthday,:F_Nationality,"
                   ":F_CardType,:F_CardNum,:F_VisaType,:F_VisaNum,:F_StayDate,:F_VisaOrg,"
                   ":F_EnterDate,:F_EnterPort,:F_OrderId,:F_RegPerson,:F_RegTime,"
                   ":F_RegLinkType,:F_IsUpload,:F_UploadTime,:F_CompanyNum,:F_TerminalNum,"
                   ":F_Version)"_s)) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(u":F_PersonId"_s, PersonStore::bindText(p.PersonId));
    q.bindValue(u":F_SurName"_s, PersonStore::bindText(p.SurName));
    q.bindValue(u":F_EngName"_s, PersonStore::bindText(p.EngName));
    q.bindValue(u":F_Sex"_s, PersonStore::bindText(p.Sex));
    q.bindValue(u":F_Birthday"_s, PersonStore::bindText(p.Birthday));
    q.bindValue(u":F_Nationality"_s, PersonStore::bindText(p.Nationality));
    q.bindValue(u":F_CardType"_s, PersonStore::bindText(p.CardType));
    q.bindValue(u":F_CardNum"_s, PersonStore::bindText(p.CardNum));
    q.bindValue(u":F_VisaType"_s, PersonStore::bindText(p.VisaType));
    q.bindValue(u":F_VisaNum"_s, PersonStore::bindText(p.VisaNum));
    q.bindValue(u":F_StayDate"_s, PersonStore::bindText(p.StayDate));
    q.bindValue(u":F_VisaOrg"_s, PersonStore::bindText(p.VisaOrg));
    q.bindValue(u":F_EnterDate"_s, PersonStore::bindText(p.EnterDate));
    q.bindValue(u":F_EnterPort"_s, PersonStore::bindText(p.EnterPort));
    q.bindValue(u":F_OrderId"_s, PersonStore::bindText(p.OrderId));
    q.bindValue(u":F_RegPerson"_s, PersonStore::bindText(p.RegPerson));
    q.bindValue(u":F_RegTime"_s, PersonStore::bindText(p.RegTime));
    q.bindValue(u":F_RegLinkType"_s, PersonStore::bindText(p.RegLinkType));
    q.bindValue(u":F_IsUpload"_s, PersonStore::bindText(p.IsUpload));
    q.bindValue(u":F_UploadTime"_s, PersonStore::bindText(p.UploadTime));
    q.bindValue(u":F_CompanyNum"_s, PersonStore::bindText(p.CompanyNum));
    q.bindValue(u":F_TerminalNum"_s, PersonStore::bindText(p.TerminalNum));
    q.bindValue(u":F_Version"_s, PersonStore::bindText(p.Version));
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

// Both convenience constructors delegate to the source constructor, which is the one that opens
// the connection.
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
    m_db = PersonStore::openConnection(m_source);
}

TFPersonOper::~TFPersonOper() = default;

QDateTime TFPersonOper::now() const
{
    // A source that supplies now fixes the clock used for new ids; otherwise the local current
    // time is used.
    return m_source.now ? m_source.now() : QDateTime::currentDateTime();
}

bool TFPersonOper::Func_AddPersonInfo(TFPersonInfo &person)
{
    if (!m_db.isOpen()) {
        TFileOper::WriteLog(AddFailedText + DbAccess::noConnectionText());
        return false;
    }
    QString error;
    // The person is taken by reference because a retry below can replace its PersonId.
    if (insertPerson(m_db, person, &error))
        return true;
    // Another entry already holds the id: store this one under the next free id rather
    // than lose it (the caller keeps person.PersonId as the last foreign id).
    bool ok = false;
    const QString taken = person.PersonId;
    // The retry is attempted only when the id is non-empty, the lookup itself succeeded (ok) and
    // it found the id stored. Any other failure, including a failed lookup, logs the first
    // insert's error.
    if (taken.isEmpty() || !PersonStore::idStored(m_db, u"V_FPerson"_s, taken, &ok) || !ok) {
        TFileOper::WriteLog(AddFailedText + error);
        return false;
    }
    // The search for a free id starts from bumpId of the taken id, not from the taken id itself.
    const QString fresh =
        PersonStore::firstFreeId(m_db, u"V_FPerson"_s, PersonStore::bumpId(taken));
    TFileOper::WriteLog(u"人员编号:"_s + taken + u"已被占用,改用编号:"_s + fresh);
    person.PersonId = fresh;
    // Clearing the text ensures that a failed second attempt logs only its own error.
    error.clear();
    // On this second failure the person keeps the fresh id, even though nothing was stored.
    if (!insertPerson(m_db, person, &error)) {
        TFileOper::WriteLog(AddFailedText + error);
        return false;
    }
    return true;
}

QString TFPersonOper::Func_GetNewGuestNum()
{
    const QString terminal = m_source.terminalNum ? m_source.terminalNum() : QString();
    // The prefix is the terminal number, possibly empty, followed by 14 digits of time down to the
    // second. For a terminal "T1" that makes 16 characters before whatever nextId appends.
    const QString prefix = terminal + now().toString(u"yyyyMMddHHmmss"_s);
    const QString last = m_source.lastForeignId ? m_source.lastForeignId() : QString();
    // As for domestic ids: never hand out an id the database already holds.
    return PersonStore::firstFreeId(m_db, u"V_FPerson"_s,
                                    PersonStore::nextId(prefix, u"F"_s, last));
}

bool TFPersonOper::Func_GetPersonInfoByIDCard(const QString &cardType, const QString &cardNum,
                                              TFPersonInfo &person)
{
    // Builds one log line naming the card type and number, then returns false so each error path
    // is a single return.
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
    if (!q.prepare(u"SELECT F_SurName,F_EngName,F_Sex,F_BirthDay,F_Nationality FROM V_FPerson "
                   "WHERE F_CardType=:type AND F_CardNum=:num"_s))
        return fail(q.lastError().text());
    // Both keys are trimmed, so stray spaces from a form or a sheet still match.
    q.bindValue(u":type"_s, cardType.trimmed());
    q.bindValue(u":num"_s, cardNum.trimmed());
    if (!q.exec())
        return fail(q.lastError().text());
    // No matching row is a plain false with nothing logged. Only the first match is read, and the
    // other members of person are left as they were.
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
    if (!q.prepare(u"SELECT * FROM V_FPerson WHERE F_PersonId=:id"_s))
        return fail(q.lastError().text());
    q.bindValue(u":id"_s, personId.trimmed());
    if (!q.exec())
        return fail(q.lastError().text());
    // As in the card lookup, an unknown id returns false without a log entry.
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
    // The registration and upload members are filled by the shared reader, not here.
    PersonStore::readRegistration(q, person);
    return true;
}

bool TFPersonOper::Func_GetPersonPhoto(const QString &personId, QImage *picture,
                                       const QString &flag)
{
    // Hands everything to the shared photo loader. Unlike the other methods, this one does not
    // check m_db.isOpen() first.
    return PersonStore::loadPhoto(m_db, m_source, personId, flag, u"F"_s, u"TFPersonOper"_s, picture);
}
