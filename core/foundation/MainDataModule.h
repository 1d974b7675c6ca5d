// TDM_Main: the station program's data module of database access.
//
// One process-wide instance (TDM_Main::instance()), created by main() before TDM_Config and
// the main window, destroyed at exit after the worker threads have stopped. Tests create and
// destroy their own instance per test (the constructor registers it as instance()).
//
// Connections. Qt SQL connections belong to one thread, so "the main connection" is the
// connection of the thread that owns this module (the GUI thread). GetConnectionDB() opens
// it; called from another thread (the start-up thread while the GUI waits in the modal
// start-up form) it runs in the GUI thread through a blocking queued call. Every worker
// thread opens its own connection from the same template with OpenThreadConnection() at the
// start of run() (named after the thread, closed when the thread finishes). database() is
// the calling thread's connection, so the helpers below can be used from any thread that
// has one.
//
// SQL helpers. ExecuteInfo / GetRecordCount / GetScalarValue run one statement on the calling
// thread's connection through DbAccess (DbAccess.h), which catches every failure and
// logs it together with the statement and the bound values. Anything that comes
// from outside (operator, card, file, another system's rows) is bound, never pasted into
// the text: pass named values (":F_Name" -> QVariantMap) or positional ones ("?" ->
// QVariantList).
//
// Shared fields are public, as forms and threads meet through them. Flags polled across
// threads are atomics; the rest belong to the GUI thread unless said otherwise.
#pragma once

#include "StationIdentity.h"
#include "SoundBuffers.h"

#include <QByteArray>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

class QImage;

class TDM_Main : public QObject
{
    Q_OBJECT
public:
    // exePath: the program folder with its trailing separator; empty = the running
    // program's folder (TSysOper::GetExePath).
    explicit TDM_Main(const QString &exePath = QString(), QObject *parent = nullptr);
    ~TDM_Main() override;

    // The process-wide instance (nullptr before main() created it / after it went).
    static TDM_Main *instance();

    // ---- station identity and program ---------------------------------------------------
    TStationIdentity StationIdentity;   // filled by the start-up thread from the store
    QString TerminalNum() const { return StationIdentity.TerminalNum(); }
    QString ExePath;                    // program folder, trailing separator
    QString Version;                    // "a.b.c.d"
    QString ConfigIniPath() const;      // <ExePath>Config/Config.ini
    QString StationStorePath() const;   // <ExePath>Config/Station.ini

    // ---- connections ---------------------------------------------------------------------
    // Closes the main connection, reads DBConn, puts DBCredential into it and opens the main
    // connection. False (no log line) when DBConn is empty; other failures are logged.
    // A main connection already made from the same template and credential is opened again
    // in place instead: the windows' handles to it stay, and when the database does not answer
    // yet it stays for its next statement to try again.
    bool GetConnectionDB();
    // DBConn of Config/Config.ini ("" when missing), unformatted.
    QString ConnectionTemplate() const;
    // Opens the calling worker thread's own connection (call at the start of run()).
    bool OpenThreadConnection(QString *error = nullptr);
    void CloseThreadConnection();
    // The calling thread's connection: the main connection in the module's thread, else the
    // thread's own one (invalid when it has none).
    QSqlDatabase database() const;
    static QString MainConnectionName();
    // The gate time slots' own connection of the GUI thread (ADOConnection_Upload), from
    // the same template: opened when it is not open yet (failures logged, an invalid
    // connection returned), left open for the next user, closed with the module.
    QSqlDatabase UploadDatabase();
    static QString UploadConnectionName();

    // ---- SQL helpers (log the failing statement with its bound values) --------------------
    bool ExecuteInfo(const QString &sql, const QVariantMap &binds = QVariantMap());
    bool ExecuteInfo(const QString &sql, const QVariantList &binds);
    // Number of rows the query returns; 0 on failure.
    int GetRecordCount(const QString &sql, const QVariantMap &binds = QVariantMap());
    int GetRecordCount(const QString &sql, const QVariantList &binds);
    // First field of the first row as text (not trimmed); "" when no row or on failure;
    // *ran tells the two apart.
    QString GetScalarValue(const QString &sql, const QVariantMap &binds = QVariantMap(), bool *ran = nullptr);
    QString GetScalarValue(const QString &sql, const QVariantList &binds, bool *ran = nullptr);

    // ---- collection counters (T_PersonStat) ----------------------------------------------
    // kind "L" domestic, else foreign; collectType "0" card read, else manual entry.
    void UpdatePersonStat(const QString &kind, const QString &collectType);

    // ---- counters the collection form shows ----------------------------------------------
    // Each is the figure as the database gives it ("" when the statement failed, which is
    // logged, or gave no row); the form decides how to show it.
    // SUM(F_CollectNum) of today's T_PersonStat rows and of all of them, in one statement;
    // false when it failed (logged).
    bool GetCollectedCounts(QString *today, QString *total);
    // Rows of both person stores (T_LPerson + T_FPerson); false when either count failed.
    // Every station counts them every few seconds and the stores grow while uploads lag:
    // each store is counted up to StoredCountBound rows, *more tells that one holds more.
    static constexpr qint64 StoredCountBound = 10000;
    bool GetStoredPersonCount(qint64 *count, bool *more = nullptr);
    QString GetFugitiveListCount(bool *ran = nullptr);   // rows of the fugitive list T_ZTRY_JBXX
    // Rows of the surveillance list T_BKRY_JBXX by key-person type code '0'..'9'; false
    // (logged "获取比对人员最后更新时间和条数失败,错误原因:...") when the statement failed.
    bool GetSurveillanceCounts(qint64 (&byType)[10]);
    // Distinct card numbers among today's nation/region alarms.
    QString GetHighRiskAlarmCountToday(bool *ran = nullptr);

    // ---- photos and alarm texts ----------------------------------------------------------
    // Saves the person's photo to <ExePath>Temp/ShowImage.jpg; its path, "" when none.
    QString GetPersonPhoto(const QString &personId, const QString &personType, const QString &flag);
    // The alarm photo as an image; true when there is one (the forms show it). No temporary
    // file is left.
    bool Func_GetPersonPhoto(const QString &alarmId, QImage *image, const QString &flag);
    // alarmType "01" fugitive, "02" surveillance, "03" local control.
    QString GetAlarmCaseInfo(const QString &alarmId, const QString &alarmType);
    QString GetAlarmZdryType(const QString &alarmId);
    // The person category (F_RYLB) of a local-control alarm, as stored; "" when none.
    QString GetAlarmPersonType(const QString &alarmId);
    QString GetOrgName(const QString &orgId);
    // The same alarm look-ups on a connection of the caller's, without this module (the
    // alarm polling thread loads what a pop-up shows on its own connection). Each logs its
    // failure as the member does; *ok (when given) is false when a statement failed, so a
    // caller can tell "none stored" from "could not be read". dutyUnit: the station's
    // TStationIdentity::DutyUnit, the organiser of local-control alarms.
    static QString AlarmCaseInfoOn(QSqlDatabase db, const QString &dutyUnit, const QString &alarmId,
                                   const QString &alarmType, bool *ok = nullptr);
    static QString AlarmZdryTypeOn(QSqlDatabase db, const QString &alarmId, bool *ok = nullptr);
    static QString AlarmPersonTypeOn(QSqlDatabase db, const QString &alarmId, bool *ok = nullptr);
    static QString OrgNameOn(QSqlDatabase db, const QString &orgId, bool *ok = nullptr);
    // Func_GetPersonPhoto on the connection given.
    static bool AlarmPhotoOn(QSqlDatabase db, const QString &alarmId, QImage *image, const QString &flag,
                             bool *ok = nullptr);
    // Stores how a list alarm of T_AlarmInfo was handled: F_IsDeal '1', the result ("1"
    // caught, "0" not), the time (14 digits), the note and the operator. True when it changed
    // the alarm's row; else false with the reason in *error (nothing logged here).
    bool DealAlarmInfo(const QString &alarmId, const QString &result, const QString &dealTime,
                       const QString &note, const QString &person, QString *error);
    // Alarm person type of a key-person type code from Config/ZdryType.ini; "01" when none.
    QString GetZdryTypeName(const QString &typeCode);
    // The same for the program folder given (OrvoManual's data module).
    static QString ZdryTypeNameIn(const QString &exePath, const QString &typeCode);

    // ---- handles, flags and counters through which forms and threads meet ----------------
    // Window handles are endpoint numbers of the platform message layer (0 = none).
    std::atomic<qint64> MainFormHandle{0};
    std::atomic<qint64> CollectFormHandle{0};
    std::atomic<qint64> ManualHandle{0};
    std::atomic<qint64> PeerValue{0};
    // Kept by the collection form, which owns the reader thread: reading asked for and not
    // given up / a reader of the form holds the port. Others only read them.
    std::atomic<bool> IsReading{false};
    std::atomic<bool> ReaderRunning{false};
    std::atomic<bool> ReaderReady{false};
    std::atomic<bool> IsClosing{false};
    QString LastPersonId;               // GUI thread

    // ---- sounds ----------------------------------------------------------------------
    // Built-in success/failure resources and AlarmSound/Succeed.WAV, Faild.WAV, loaded at
    // creation and registered with TVeskPublic::SetSoundBuffers (removed again at the end).
    TSoundBuffers Sounds;

private:
    Q_INVOKABLE bool openMainConnection();
    QString m_mainOpenedFrom;   // template and credential the main connection was made from
};
