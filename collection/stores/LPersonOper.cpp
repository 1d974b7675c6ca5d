#include "LPersonOper.h"

#include "DbAccess.h"
#include "DbConnect.h"
#include "PersonCompare.h"
#include "PersonStat.h"
#include "SqlDialect.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using PersonStore::field;

namespace {

const QString AddFailedText = u"添加国内人员信息失败,TLPersonOper->Func_AddPersionInfo中错误:"_s;

// Reads the photo file into a BLOB parameter; an unreadable file is a failed insert.
bool readPhotoFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"无法读取照片文件:"_s + path + u" "_s + f.errorString();
        return false;
    }
    *bytes = f.readAll();
    return true;
}

bool insertPhoto(QSqlDatabase db, const QString &personId, const QByteArray &bytes,
                 const QString &flag, const QString &time, QString *error)
{
    return DbAccess::insert(db, u"T_PersonPhoto"_s,
                            QVariantMap{{u"F_PersonId"_s, PersonStore::bindText(personId)},
                                        {u"F_PersonType"_s, PersonStore::bindText(u"L"_s)},
                                        {u"F_Photo"_s, bytes},
                                        {u"F_FLAG"_s, PersonStore::bindText(flag)},
                                        {u"F_Time"_s, PersonStore::bindText(time)}},
                            error, DbAccess::Quiet);
}

// The card's own columns, read both for the detail and for the look-up by card.
void readCardFields(const QSqlQuery &q, TLPersonInfo &person)
{
    person.Name = field(q, u"F_Name"_s);
    person.Sex = field(q, u"F_Sex"_s);
    person.Nation = field(q, u"F_Nation"_s);
    person.BirthDay = field(q, u"F_Birthday"_s);
    person.CardType = field(q, u"F_CardType"_s);
    person.CardNum = field(q, u"F_CardNum"_s);
    person.Region = field(q, u"F_Region"_s);
    person.Address = field(q, u"F_Address"_s);
}

// The text columns of T_LPerson with the fields they are written from.
const std::pair<QString, QString TLPersonInfo::*> kTextColumns[] = {
    {u"F_PersonId"_s, &TLPersonInfo::PersonId},     {u"F_Name"_s, &TLPersonInfo::Name},
    {u"F_Name_PY"_s, &TLPersonInfo::Name_PY},       {u"F_Sex"_s, &TLPersonInfo::Sex},
    {u"F_Nation"_s, &TLPersonInfo::Nation},         {u"F_BirthDay"_s, &TLPersonInfo::BirthDay},
    {u"F_CardType"_s, &TLPersonInfo::CardType},     {u"F_CardNum"_s, &TLPersonInfo::CardNum},
    {u"F_Region"_s, &TLPersonInfo::Region},         {u"F_Address"_s, &TLPersonInfo::Address},
    {u"F_RegPerson"_s, &TLPersonInfo::RegPerson},   {u"F_RegTime"_s, &TLPersonInfo::RegTime},
    {u"F_RegLinkType"_s, &TLPersonInfo::RegLinkType}, {u"F_IsUpload"_s, &TLPersonInfo::IsUpload},
    {u"F_UploadTime"_s, &TLPersonInfo::UploadTime}, {u"F_CompanyNum"_s, &TLPersonInfo::CompanyNum},
    {u"F_TerminalNum"_s, &TLPersonInfo::TerminalNum}, {u"F_Version"_s, &TLPersonInfo::Version},
    {u"F_CollectType"_s, &TLPersonInfo::CollectType},
};

} // namespace

TLPersonOper::TLPersonOper()
    : TLPersonOper(TPersonStoreSource::station())
{
}

TLPersonOper::TLPersonOper(const QSqlDatabase &db)
    : TLPersonOper(TPersonStoreSource::station(db))
{
}

TLPersonOper::TLPersonOper(const TPersonStoreSource &source)
    : m_source(source)
{
    m_db = PersonStore::openConnection(m_source);
}

TLPersonOper::~TLPersonOper() = default;

QDateTime TLPersonOper::now() const
{
    return m_source.now ? m_source.now() : QDateTime::currentDateTime();
}

QString TLPersonOper::NextGuestNum() const
{
    const QString letter = m_source.program == TPersonStoreSource::Program::Manual ? u"M"_s
                                                                                     : u"L"_s;
    const QString terminal = m_source.terminalNum ? m_source.terminalNum() : QString();
    const QString prefix = terminal + now().toString(u"yyyyMMddHHmmss"_s);
    const QString last = m_source.lastPersonId ? m_source.lastPersonId() : QString();
    return PersonStore::nextId(prefix, letter, last);
}

QString TLPersonOper::Func_GetNewGuestNum()
{
    // The last id only knows what this program handed out since its start. A person whose
    // store failed half-way, or a restart within the same second, can leave the next id
    // taken: skip every id the database already holds rather than fail the insert later.
    return PersonStore::firstFreeId(m_db, u"V_LPerson"_s, NextGuestNum());
}

void TLPersonOper::CountStoredPersons(const QString &terminalNum, const QString &collectType)
{
    m_count = true;
    m_countTerminal = terminalNum;
    m_countType = collectType;
}

QList<QPair<QString, QString>> TLPersonOper::personColumns(const TLPersonInfo &person,
                                                          const QString &orderId) const
{
    const bool manual = m_source.program == TPersonStoreSource::Program::Manual;
    return {
        {u"F_PersonId"_s, person.PersonId}, {u"F_Name"_s, person.Name},
        {u"F_Name_PY"_s, person.Name_PY.toUpper()}, {u"F_Sex"_s, person.Sex},
        {u"F_Nation"_s, person.Nation}, {u"F_BirthDay"_s, person.BirthDay},
        {u"F_CardType"_s, person.CardType},
        {u"F_CardNum"_s, manual ? person.CardNum.toUpper() : person.CardNum},
        {u"F_Region"_s, person.Region}, {u"F_Address"_s, person.Address},
        {u"F_OrderId"_s, orderId}, {u"F_RegPerson"_s, person.RegPerson},
        {u"F_RegTime"_s, person.RegTime}, {u"F_RegLinkType"_s, person.RegLinkType},
        {u"F_IsUpload"_s, person.IsUpload}, {u"F_UploadTime"_s, person.UploadTime},
        {u"F_CompanyNum"_s, person.CompanyNum}, {u"F_TerminalNum"_s, person.TerminalNum},
        {u"F_Version"_s, person.Version}, {u"F_CollectType"_s, person.CollectType}};
}

bool TLPersonOper::insertPerson(const TLPersonInfo &person, const QString &orderId,
                                QString *error)
{
    QVariantMap values;
    for (const auto &f : personColumns(person, orderId))
        values.insert(f.first, PersonStore::bindText(f.second));
    return DbAccess::insert(m_db, u"T_LPerson"_s, values, error, DbAccess::Quiet);
}

TLPersonOper::OneStatement TLPersonOper::storeInOneStatement(TLPersonInfo &person,
                                                             const QString &orderId,
                                                             const QList<Photo> &photos,
                                                             const QString &photoTime, bool count,
                                                             QString *error)
{
    // The person row only when no person, stored or already uploaded, holds its id; each
    // photo and the day's count only when the person row went in. Column names are our
    // constants; every value is bound.
    const QList<QPair<QString, QString>> columns = personColumns(person, orderId);
    QStringList names, holders;
    QVariantMap binds;
    for (const auto &[column, value] : columns) {
        names << column;
        holders << u"CAST(:"_s + column + u" AS VARCHAR)"_s;
        binds.insert(column, PersonStore::bindText(value));
    }
    QString sql = u"WITH p AS (INSERT INTO T_LPerson("_s + names.join(u',') + u") SELECT "_s + holders.join(u',')
                  + u" WHERE NOT EXISTS (SELECT 1 FROM T_Old_LPerson WHERE F_PersonId=:idFree)"
                    " ON CONFLICT DO NOTHING RETURNING F_PersonId)"_s;
    for (int i = 0; i < photos.size(); ++i) {
        const QString n = QString::number(i);
        sql += u",ph"_s + n + u" AS (INSERT INTO T_PersonPhoto(F_PersonId,F_PersonType,F_Photo,F_FLAG,F_Time)"
                                " SELECT F_PersonId,'L',:photo"_s + n + u",CAST(:flag"_s + n
               + u" AS VARCHAR),CAST(:photoTime"_s + n + u" AS VARCHAR) FROM p)"_s;
        binds.insert(u"photo"_s + n, photos.at(i).bytes);
        binds.insert(u"flag"_s + n, photos.at(i).flag);
        binds.insert(u"photoTime"_s + n, photoTime);
    }
    binds.insert(u"idFree"_s, person.PersonId);
    if (count) {
        // As PersonStat::count does for a domestic person: the day's first row counted, one
        // inserted when there is none.
        sql += u",st AS ("_s + PersonStat::dayRowUpdate(u"L"_s)
               + u" AND EXISTS (SELECT 1 FROM p) RETURNING 1),"
                 "sn AS (INSERT INTO T_PersonStat(F_CollectType,F_CollectDate,F_CollectLNum,F_CollectNum,"
               "F_COLLECTNAME,F_CLIENTID) SELECT CAST(:newType AS VARCHAR),CAST(:newDay AS VARCHAR),1,1,"
               "CAST(:statName AS VARCHAR),CAST(:newClient AS VARCHAR)"
               " WHERE EXISTS (SELECT 1 FROM p) AND NOT EXISTS (SELECT 1 FROM st))"_s;
        const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
        binds.insert(u"client"_s, m_countTerminal);
        binds.insert(u"type"_s, m_countType);
        binds.insert(u"day"_s, day);
        binds.insert(u"newClient"_s, m_countTerminal);
        binds.insert(u"newType"_s, m_countType);
        binds.insert(u"newDay"_s, day);
        binds.insert(u"statName"_s, PersonStat::collectName(m_countType));
    }
    // A look-up riding along answers in the same rows, after the person's own row ("S").
    TPersonStoreSource::LookUpAlong along;
    if (m_source.lookUpAlong)
        along = m_source.lookUpAlong(person);
    // A value named like one of ours: the look-up runs on its own afterwards.
    if (std::any_of(along.binds.keyBegin(), along.binds.keyEnd(), [&binds](const QString &k) { return binds.contains(k); }))
        along.sql.clear();
    if (along.sql.isEmpty()) {
        sql += u" SELECT COUNT(*) FROM p"_s;
    } else {
        sql += u" SELECT CAST('S' AS VARCHAR),CAST(COUNT(*) AS VARCHAR),CAST('' AS VARCHAR) FROM p UNION ALL "_s
               + along.sql;
        binds.insert(along.binds);
    }

    bool ran = false;
    qint64 stored = 0;
    if (along.sql.isEmpty()) {
        stored = DbAccess::scalar(m_db, sql, binds, &ran, error, DbAccess::Quiet).toLongLong();
    } else {
        QList<QVariantList> rows;
        ran = DbAccess::rows(m_db, sql, binds, &rows, error, DbAccess::Quiet);
        const auto own = std::find_if(rows.begin(), rows.end(),
                                      [](const QVariantList &r) { return r.value(0).toString() == u"S"_s; });
        ran = ran && own != rows.end();
        if (ran) {
            stored = own->value(1).toLongLong();
            rows.erase(own);
            if (stored > 0 && along.rows)
                along.rows(rows);
        }
    }
    if (ran)
        return stored > 0 ? OneStatement::Stored : OneStatement::Taken;

    // Refused by the server: nothing of it stayed. A connection lost on the way may have
    // stored all of it: the person row with this person's mark tells.
    bool reopened = false;
    QString reviveError;
    if (!DbConnect::revive(m_db, &reviveError, &reopened)) {
        *error += u"; "_s + reviveError;
        return OneStatement::Unknown;
    }
    if (!reopened)
        return OneStatement::NotStored;
    bool ok = false;
    const PersonStore::Holder holder = PersonStore::holderOf(
        m_db, u"T_LPerson"_s, u"V_LPerson"_s, person.PersonId,
        {orderId, binds.value(u"F_CardNum"_s).toString(), person.RegTime}, &ok);
    if (!ok)
        return OneStatement::Unknown;
    if (holder == PersonStore::Holder::Mine) {
        TFileOper::WriteLog(u"人员编号:"_s + person.PersonId + u"的保存结果未能返回,经核对已入库"_s);
        return OneStatement::Stored;
    }
    return OneStatement::NotStored;
}

bool TLPersonOper::Func_AddPersionInfo(TLPersonInfo &person, const QString &cardPhotoPath,
                                       const QString &scenePhotoPath)
{
    return addPerson(person, cardPhotoPath, scenePhotoPath);
}

bool TLPersonOper::Func_AddPersionInfo(TLPersonInfo &person, const QString &photoPath)
{
    return addPerson(person, photoPath, QString());
}

bool TLPersonOper::addPerson(TLPersonInfo &person, const QString &cardPhotoPath,
                             const QString &scenePhotoPath)
{
    const bool manual = m_source.program == TPersonStoreSource::Program::Manual;
    m_maybeStored = false;
    m_compareFailed = false;
    m_counted = false;
    if (!m_db.isOpen()) {
        TFileOper::WriteLog(AddFailedText + DbAccess::noConnectionText());
        return false;
    }

    // PostgreSQL refuses a text longer than its column or holding NUL, SQLite takes it:
    // cut and clean alike on both, in the record itself so the alarm rows match the person.
    PersonStore::fitTexts(m_db, u"T_LPerson"_s, person, kTextColumns);

    // One order id for every try: it tells this person's row from another one's.
    const QString orderId = now().toString(u"yyyyMMddHHmmsszzz"_s);
    const QString photoTime = now().toString(u"yyyyMMddHHmm"_s);
    QString error;

    // The photos are read before anything is written: an unreadable file costs its photo,
    // never the person.
    QList<Photo> photos;
    bool photosStored = true;
    const QList<std::pair<QString, QString>> paths{{u"0"_s, cardPhotoPath},
                                                   {u"1"_s, manual ? QString() : scenePhotoPath}};
    QStringList unreadable;
    for (const auto &[flag, path] : paths) {
        if (path.isEmpty())
            continue;
        QByteArray bytes;
        if (readPhotoFile(path, &bytes, &error))
            photos.append({flag, bytes});
        else
            unreadable << error;
    }
    const auto insertPhotoRow = [&](const Photo &photo, QString *e) {
        return insertPhoto(m_db, person.PersonId, photo.bytes, photo.flag, photoTime, e);
    };

    // Where the database chains writes, the person, its photos and the day's count are one
    // statement: one round trip, all or nothing. An id that turns out to be taken, or a
    // statement the server refuses, leaves nothing behind and goes the long way below.
    PersonStore::RowOutcome outcome = PersonStore::RowOutcome::NotStored;
    const bool countAlong = m_count && unreadable.isEmpty();
    bool done = false;
    if (SqlDialect::chainsWrites(m_db)) {
        switch (storeInOneStatement(person, orderId, photos, photoTime, countAlong, &error)) {
        case OneStatement::Stored:
            outcome = PersonStore::RowOutcome::Stored;
            m_counted = countAlong;
            done = true;
            break;
        case OneStatement::Unknown:
            outcome = PersonStore::RowOutcome::Unknown;
            done = true;
            break;
        case OneStatement::Taken: {
            // An uploaded person holding the id is skipped as Func_GetNewGuestNum skips it;
            // a row under it in T_LPerson is sorted out below (this person's own after a lost
            // answer, or another one's).
            bool ok = false;
            if (PersonStore::idStored(m_db, u"T_Old_LPerson"_s, person.PersonId, &ok))
                person.PersonId = PersonStore::firstFreeId(m_db, u"V_LPerson"_s, person.PersonId);
            break;
        }
        case OneStatement::NotStored:
            break;
        }
    }

    // The person and its photos commit together, in one transaction. When a row of it is
    // refused (or the transaction cannot be had), nothing of it stays and the rows are written
    // again one by one below, where the person row recovers from a taken id or a lost
    // connection, and a refused photo leaves the person stored without it.
    bool together = false;
    bool commitFailed = false;
    if (!done) {
        DbAccess::Transaction transaction(m_db);
        if (transaction.begun()) {
            together = insertPerson(person, orderId, &error);
            for (const Photo &photo : std::as_const(photos))
                together = together && insertPhotoRow(photo, &error);
            if (together) {
                together = transaction.commit(&error);
                commitFailed = !together;
            }
        }
    }
    if (done) {
        // decided by the one statement
    } else if (together) {
        outcome = PersonStore::RowOutcome::Stored;
    } else {
        // A commit whose answer was lost may have stored everything: its photo rows say so.
        bool committedAfterAll = false;
        if (commitFailed && DbConnect::revive(m_db)) {
            bool ok = false;
            const QVariant n = DbAccess::scalar(
                m_db, u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId=:id AND F_PersonType='L'"_s,
                QVariantMap{{u"id"_s, person.PersonId}}, &ok, nullptr, DbAccess::Quiet);
            committedAfterAll = ok && !photos.isEmpty() && n.toLongLong() > 0;
        }
        outcome = PersonStore::insertPersonRow(
            m_db, u"T_LPerson"_s, u"V_LPerson"_s, &person.PersonId,
            {orderId, manual ? person.CardNum.toUpper() : person.CardNum, person.RegTime},
            [&](QString *e) { return insertPerson(person, orderId, e); }, &error);
        if (outcome == PersonStore::RowOutcome::Stored && !committedAfterAll) {
            for (const Photo &photo : std::as_const(photos)) {
                if (!insertPhotoRow(photo, &error)) {
                    TFileOper::WriteLog(AddFailedText + error);
                    photosStored = false;
                }
            }
        }
    }
    const bool personStored = outcome == PersonStore::RowOutcome::Stored;
    if (!personStored) {
        TFileOper::WriteLog(AddFailedText + error);
        m_maybeStored = outcome == PersonStore::RowOutcome::Unknown;
    }
    if (personStored) {
        for (const QString &why : std::as_const(unreadable)) {
            TFileOper::WriteLog(AddFailedText + why);
            photosStored = false;
        }
    }
    if (personStored && !photosStored)
        m_maybeStored = true;
    // A person stored whole is counted; the one statement above counted it already.
    if (m_count && !m_counted && personStored && photosStored)
        m_counted = PersonStat::count(m_db, m_countTerminal, u"L"_s, m_countType);

    // Compared whatever became of the rows above: a watch-list hit must never go unseen
    // because a photo was unreadable or the person row was refused. Only a database that
    // does not answer at all leaves nothing to compare with.
    if (person.CardNum.isEmpty()) {
        TFileOper::WriteLog(u"人员编号:"_s + person.PersonId + u"的证件号码为空,不能比对数据!"_s);
    } else {
        const QString flags = m_source.compareFlags ? m_source.compareFlags() : QString();
        if (flags != u"NNN"_s) {
            const QString scene = manual ? QString() : scenePhotoPath;
            if (!personStored && outcome == PersonStore::RowOutcome::Unknown) {
                m_compareFailed = true;
            } else if (m_source.compare) {
                m_compareFailed = !m_source.compare(person, cardPhotoPath, scene);
            } else {
                TPersonCompare comparer(m_db);
                m_compareFailed = !comparer.Func_CompareAlarmAPI(person, cardPhotoPath, scene);
            }
        }
    }
    return personStored && photosStored;
}

bool TLPersonOper::Func_GetPersonDetail(const QString &personId, TLPersonInfo &person)
{
    auto fail = [&personId](const QString &error) {
        TFileOper::WriteLog(u"获取编号为:"_s + personId
                            + u" 国内人员信息详情时失败,TLPersonOper->Func_GetPersonDetail中错误:"_s + error);
        return false;
    };
    if (!m_db.isOpen())
        return fail(DbAccess::noConnectionText());
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QString error;
    if (!DbAccess::run(q, u"SELECT * FROM V_LPerson WHERE F_PersonId=:id"_s,
                       QVariantMap{{u"id"_s, personId.trimmed()}}, &error, DbAccess::Quiet))
        return fail(error);
    if (!q.next())
        return false;
    person.PersonId = field(q, u"F_PersonId"_s);
    person.Name_PY = field(q, u"F_Name_PY"_s);
    readCardFields(q, person);
    PersonStore::readRegistration(q, person);
    return true;
}

bool TLPersonOper::Func_GetPersonPhoto(const QString &personId, QImage *picture,
                                       const QString &flag)
{
    return PersonStore::loadPhoto(m_db, m_source, personId, flag, u"L"_s, u"TLPersonOper"_s, picture);
}

bool TLPersonOper::Func_GetPersonInfoByIDCard(const QString &cardType, const QString &cardNum,
                                              TLPersonInfo &person)
{
    auto fail = [&](const QString &error) {
        TFileOper::WriteLog(u"获取证件类型为:"_s + cardType + u";证件号码为:"_s + cardNum
                            + u" 国内人员信息详情时失败,TLPersonOper->Func_GetPersonInfoByIDCard中错误:"_s
                            + error);
        return false;
    };
    if (!m_db.isOpen())
        return fail(DbAccess::noConnectionText());
    const QString columns =
        u"SELECT F_Name,F_Sex,F_Nation,F_BirthDay,F_CardType,F_CardNum,F_Region,F_Address FROM V_LPerson "_s;
    // "11" (the resident ID card) matches the number under any card type.
    const bool byNumberOnly = cardType == u"11"_s;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QVariantMap binds{{u"num"_s, cardNum.trimmed()}};
    if (!byNumberOnly)
        binds.insert(u"type"_s, cardType.trimmed());
    QString error;
    if (!DbAccess::run(q, columns + (byNumberOnly ? u"WHERE F_CardNum=:num"_s
                                                  : u"WHERE F_CardType=:type AND F_CardNum=:num"_s),
                       binds, &error, DbAccess::Quiet))
        return fail(error);
    if (!q.next())
        return false;
    readCardFields(q, person);
    return true;
}
