// TFPersonOper: the store of foreign persons (T_FPerson; photos are read from T_PersonPhoto
// with person type "F"). The manual terminal inserts persons, hands out "F" ids and looks
// earlier entries up by card; the station reads a person and its photo back.
//
// Create one per task on the GUI thread and let it go afterwards. Foreign persons are not
// compared and get no photo row here. Every operation catches its own failures, writes one
// daily-log line and answers false or "". All values are bound.
#pragma once

#include "FPersonInfo.h"
#include "PersonStoreSource.h"

#include <QSqlDatabase>
#include <QString>

class QImage;

class TFPersonOper
{
public:
    // Station build on TDM_Main's main connection (opened when closed).
    TFPersonOper();
    // Station build on the given connection (opened when closed).
    explicit TFPersonOper(const QSqlDatabase &db);
    // Any build, from a source (OrvoManual passes its own).
    explicit TFPersonOper(const TPersonStoreSource &source);
    ~TFPersonOper();

    TFPersonOper(const TFPersonOper &) = delete;
    TFPersonOper &operator=(const TFPersonOper &) = delete;

    // Inserts the person's 23 columns exactly as the record holds them. When its id is
    // already stored, the person is stored under a fresh id written back into
    // person.PersonId (keep that one as the last foreign id). False when not stored.
    bool Func_AddPersonInfo(TFPersonInfo &person);

    // New id: TerminalNum + now "yyyyMMddHHmmss" + "F" + counter, following the last
    // foreign id of the same second; an id already stored is never handed out again.
    // "" on failure (logged).
    QString Func_GetNewGuestNum();

    // Earlier entry by card type and number: fills SurName, EngName, Sex, Birthday and
    // Nationality (trimmed); true when found, record unchanged otherwise.
    bool Func_GetPersonInfoByIDCard(const QString &cardType, const QString &cardNum,
                                    TFPersonInfo &person);

    // Fills the 23 stored fields from V_FPerson (trimmed); true when found.
    bool Func_GetPersonDetail(const QString &personId, TFPersonInfo &person);

    // The person's photo of that flag as an image (the forms show it); true when there is one.
    bool Func_GetPersonPhoto(const QString &personId, QImage *picture, const QString &flag);

private:
    QDateTime now() const;

    TPersonStoreSource m_source;
    QSqlDatabase m_db;
};
