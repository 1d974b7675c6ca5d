// TLPersonOper: the store of domestic persons (T_LPerson and their photos in T_PersonPhoto).
//
// Create one per task on the thread whose connection it uses (one stored person, one detail
// view) and let it go afterwards. Calling order when collecting (the station's storing
// thread, TCardSave):
//   TLPersonOper oper(source);                  // the thread's own connection
//   person.PersonId = oper.NextGuestNum();      // no look-up: a taken id is skipped below
//   ... fill person ...
//   oper.CountStoredPersons(terminalNum, person.CollectType);
//   if (oper.Func_AddPersionInfo(person, cardPhoto, scenePhoto))
//       lastPersonId = person.PersonId;         // the id it was stored under
// Func_GetNewGuestNum() is NextGuestNum() with the look-up (the manual terminal shows the id
// before it stores). Func_AddPersionInfo may give the person a fresh id when the one handed
// out was already taken (see there): always keep person.PersonId after the call, not the id
// handed out. After the call, MaybeStored() and CompareFailed() say what the operator has to
// be told beyond the answer.
//
// Round trips: where the database chains writes (PostgreSQL), the person, its photos and
// the day's count are one statement, and the comparison looks up every list in one more; a
// card on no list costs two. Whatever goes wrong there (a taken id, a refused row, a lost
// connection) is sorted out the long way: the rows one transaction, then one by one.
//
// Every operation catches its own failures, writes one daily-log line and answers false or
// "". All values are bound; nothing the caller passes ends up in SQL text.
#pragma once

#include "LPersonInfo.h"
#include "PersonStoreSource.h"

#include <QSqlDatabase>
#include <QString>

class QImage;

class TLPersonOper
{
public:
    // Station build on TDM_Main's main connection (opened when closed).
    TLPersonOper();
    // Station build on the given connection (opened when closed).
    explicit TLPersonOper(const QSqlDatabase &db);
    // Any build, from a source (OrvoManual passes its own with program = Manual).
    explicit TLPersonOper(const TPersonStoreSource &source);
    ~TLPersonOper();

    TLPersonOper(const TLPersonOper &) = delete;
    TLPersonOper &operator=(const TLPersonOper &) = delete;

    // New id: TerminalNum + now "yyyyMMddHHmmss" + "L" (manual terminal "M") + counter. The
    // counter follows the last id when that was handed out in the same second on this
    // terminal, else starts at "01"; an id already stored is never handed out again.
    // "" on failure (logged).
    QString Func_GetNewGuestNum();

    // The id the next person gets: Func_GetNewGuestNum without its look-up. The store skips
    // an id that turns out to be taken when it stores the person.
    QString NextGuestNum() const;

    // From now on a person stored whole (with every photo) is counted in T_PersonStat for
    // the terminal as PersonStat::count does (kind "L"), in the same statement as the person
    // where the database allows. Counted() tells whether the last person was.
    void CountStoredPersons(const QString &terminalNum, const QString &collectType);
    bool Counted() const { return m_counted; }

    // Station build: inserts the person, its card photo (flag "0") and scene photo (flag
    // "1") when their paths are set, then compares it with the watch lists unless S0041 is
    // "NNN". Texts are first cleaned of NUL and cut to their columns (in the record too, so
    // the alarm rows carry what was stored). When the person's id turns out to be held by
    // another person, the person is stored under the next free id, written back into
    // person.PersonId. The person and its photos are one transaction; when a row of it is
    // refused they are written again one by one, so that a photo that cannot be stored never
    // costs the person. False when the person or a photo could not be stored. The comparison runs whenever the card number is known and the database
    // answers, also when the person could not be stored: a hit must never go unseen.
    bool Func_AddPersionInfo(TLPersonInfo &person, const QString &cardPhotoPath,
                             const QString &scenePhotoPath);
    // Manual terminal build: one photo, stored as card photo.
    bool Func_AddPersionInfo(TLPersonInfo &person, const QString &photoPath);

    // After a false Func_AddPersionInfo: the person row may be in the database all the same
    // (it was stored but a photo failed, or the database could not say whether the insert
    // went through). Placing the card again may then store the person twice.
    bool MaybeStored() const { return m_maybeStored; }
    // After Func_AddPersionInfo: a watch-list check that was to run could not (after
    // reconnecting and trying again), so a hit may be missing.
    bool CompareFailed() const { return m_compareFailed; }

    // Fills 18 fields of person from V_LPerson (trimmed; CollectType and OrderId are not
    // read). True when found.
    bool Func_GetPersonDetail(const QString &personId, TLPersonInfo &person);

    // The person's photo of that flag ("0" card, "1" scene) as an image (the forms show it);
    // true when there is one, picture unchanged otherwise.
    bool Func_GetPersonPhoto(const QString &personId, QImage *picture, const QString &flag);

    // Manual terminal: an earlier entry by card. Card type "11" matches the number alone,
    // any other type matches type and number. Fills Name, Sex, Nation, BirthDay, CardType,
    // CardNum, Region and Address (trimmed); true when found, record unchanged otherwise.
    bool Func_GetPersonInfoByIDCard(const QString &cardType, const QString &cardNum,
                                    TLPersonInfo &person);

private:
    bool addPerson(TLPersonInfo &person, const QString &cardPhotoPath,
                   const QString &scenePhotoPath);
    bool insertPerson(const TLPersonInfo &person, const QString &orderId, QString *error);
    QList<QPair<QString, QString>> personColumns(const TLPersonInfo &person, const QString &orderId) const;
    struct Photo {
        QString flag;
        QByteArray bytes;
    };
    enum class OneStatement { Stored, Taken, NotStored, Unknown };
    OneStatement storeInOneStatement(TLPersonInfo &person, const QString &orderId,
                                     const QList<Photo> &photos, const QString &photoTime,
                                     bool count, QString *error);
    QDateTime now() const;

    TPersonStoreSource m_source;
    QSqlDatabase m_db;
    bool m_maybeStored = false;
    bool m_compareFailed = false;
    bool m_count = false;
    bool m_counted = false;
    QString m_countTerminal;
    QString m_countType;
};
