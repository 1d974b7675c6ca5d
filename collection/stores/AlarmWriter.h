// TAlarmWriter: the one place an alarm is written, for every kind of hit (the list
// comparison, the online key-person query, the nation/region scheme).
//
// One alarm is:
//   1. its id: terminal number + today "yyyyMMdd" + the next SEQ_ALARMINFO_ALARMID value
//      padded to 4 digits (SqlDialect::nextAlarmSequence);
//   2. its row of the person in T_AlarmInfo (last column F_PERSONTYPE) or T_AlarmGWRY
//      (last column F_CompareType);
//   3. the copy of the list entry: made by the database from the list (INSERT ... SELECT by
//      the bound key, so the copy keeps the list's own encoding byte for byte), or from the
//      given values (an online answer); none for the nation/region scheme;
//   4. one T_AlarmPhoto row per photo path that is set (F_ID = id + flag, flag "0" card
//      photo, "1" scene photo).
//
// The rule for an id that cannot be drawn: nothing of the alarm is written (a row without
// an id would collide with the next one and could never be shown apart); the draw's failure
// is logged ("重新生成报警编号失败,错误原因:...") and Write gives false with NoAlarmIdText
// for the caller's own line, which names the person and the list key.
// The alarm row, its copy and its photos are written in one transaction. When one of them is
// refused, they are written again one by one: once the alarm row stands, the copy and each
// photo are tried on their own, and a failing one is reported (Write gives false, error
// "报警编号:<id>;<what failed>") and does not keep the others from the operator.
//
// Inside a transaction of the caller, where the database chains writes (PostgreSQL), the id,
// the row, the copy and the photos are one statement; a failure of it leaves nothing and the
// caller gives its transaction up. Everywhere else they go as above.
//
// Every value reaches SQL as a bound parameter; table and column names are the callers'
// constants. Runs on the calling thread, on the connection it is given.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

struct TLPersonInfo;

struct TAlarm {
    const TLPersonInfo *Person = nullptr;   // the person the alarm is about (not owned)
    QString Table = QStringLiteral("T_AlarmInfo"); // or "T_AlarmGWRY"
    QString AlarmType;                       // F_AlarmType
    QString LastColumn = QStringLiteral("F_PERSONTYPE"); // or "F_CompareType"
    QString LastValue;                       // its value

    // The copy: from a list (CopyFromList set) or from values (CopyValues not empty).
    QString CopyTable;                       // "" = no copy
    QString ListTable;
    QString KeyColumn;
    QStringList Columns;                     // taken over from the list, in order
    QString Key;
    QVariantMap CopyValues;                  // column -> value, F_ALARMID added by the writer
    bool CopyFromList() const { return !ListTable.isEmpty(); }

    QString CardPhotoFile;                   // flag "0"; "" = none
    QString ScenePhotoFile;                  // flag "1"; "" = none
};

class TAlarmWriter
{
public:
    // The text of an alarm that was not written for want of an id.
    static inline const QString NoAlarmIdText = QStringLiteral("报警编号为空,未写入报警");

    TAlarmWriter(QSqlDatabase db, const QString &terminalNum);

    // Where the writer's own log line goes (the daily log unless set).
    void SetLog(std::function<void(const QString &line)> log) { m_log = std::move(log); }

    // Writes the whole alarm. False with the error when any part failed (see above);
    // *alarmId is the id drawn ("" when none could be).
    bool Write(const TAlarm &alarm, QString *error, QString *alarmId = nullptr);

    // The next alarm id; "" when the sequence gave nothing (logged).
    QString DrawAlarmId();

    // terminalNum + today + the value padded to 4 digits (longer values whole).
    static QString FormatAlarmId(const QString &terminalNum, qint64 sequenceValue);
    // The id drawn from the connection's sequence; "" with *error when it gave nothing.
    static QString MakeAlarmId(QSqlDatabase db, const QString &terminalNum, QString *error = nullptr);
    // One T_AlarmPhoto row (F_PersonType "L", the file's bytes). False with *error when the
    // file cannot be read or the insert fails.
    static bool InsertAlarmPhoto(QSqlDatabase db, const QString &alarmId, const QString &flag,
                                 const QString &photoFile, QString *error = nullptr);

private:
    bool insertAlarmRow(const TAlarm &alarm, const QString &alarmId, QString *error);
    // The alarm row's columns and values, F_AlarmId first.
    QList<QPair<QString, QVariant>> alarmRow(const TAlarm &alarm, const QString &alarmId) const;
    enum class OneStatement { NotTried, Whole, CopyMissing, Failed };
    // Inside the caller's transaction where the database chains writes: the id, the row, the
    // copy and the photos in one statement.
    OneStatement writeInOneStatement(const TAlarm &alarm, QString *alarmId, QString *error);
    bool insertCopy(const TAlarm &alarm, const QString &alarmId, QString *error);

    QSqlDatabase m_db;
    QString m_terminalNum;
    std::function<void(const QString &line)> m_log;
};
