// TLoadedAlarm: everything an alarm pop-up shows of one alarm row, read in one go on the
// connection the caller gives.
//
// The alarm polling thread (TDetectAlarmThread) reads the row it is about to announce on its
// own connection and hands it over with the announcement; the pop-up then fills itself from
// these values (TAlarmPopupBase::SetLoadedAlarm), so the window's thread never waits on the
// database for it. A pop-up given none reads its own through the same Load on the main
// connection. A plain value: it may be made in one thread and copied into another (the photo
// is a decoded QImage, which any thread may make).
#pragma once

#include <QImage>
#include <QSqlDatabase>
#include <QString>

class QSqlRecord;

struct TLoadedAlarm
{
    QString Table;         // T_AlarmInfo or T_AlarmGWRY
    QString AlarmId;
    QString AlarmType;     // F_AlarmType
    QString CollectType;   // T_AlarmInfo: "2" for an alarm raised at a gate
    QString ClientId;      // T_AlarmInfo: the gate
    QString CardNum;
    QString Name;
    QString Sex;           // the code ("1", "2", ...)
    QString NationName;    // name of F_Nation (code type "002"); not read for local control
    QString PersonType;    // local control ("03"): F_RYLB of the alarm's T_AlarmLKRY row
    QString ZdryType;      // surveillance ("02"): the key-person type name
    QString CaseText;      // T_AlarmInfo: the case text
    QString RegionName;    // T_AlarmGWRY: the region of F_Region, with its fallbacks
    QImage Photo;          // scene photo, else card photo; null when neither is stored

    enum class Result { Loaded, Missing, Failed };

    // The row of `table` with this id and what is looked up for it. Missing: no such row (any
    // more). Failed: the row could not be read, or a look-up failed and the connection no
    // longer answers (each failure is logged where it happened; *error holds the failure of
    // the row itself); *alarm is left as it was. A look-up that fails while the connection
    // answers leaves its part empty. dutyUnit: TStationIdentity::DutyUnit (the organiser of
    // local-control alarms).
    static Result Load(QSqlDatabase db, const QString &dutyUnit, const QString &table, const QString &alarmId,
                       TLoadedAlarm *alarm, QString *error = nullptr);
    // The same for a row of `table` already read (its columns by name); false when a look-up
    // failed and the connection no longer answers.
    static bool FromRow(QSqlDatabase db, const QString &dutyUnit, const QString &table, const QSqlRecord &row,
                        TLoadedAlarm *alarm);
};
