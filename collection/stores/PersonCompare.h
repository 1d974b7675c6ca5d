// TPersonCompare: compares one freshly stored domestic person against the watch lists and
// writes an alarm for every hit.
//
// The domestic person store owns one comparer and calls Func_CompareAlarmAPI right after it
// stored the person and its photos (when the card number is not empty and S0041 is not
// "NNN"). The checks run in this order, each only when switched on:
//   1. local control list T_LKRY_JBXX (plain text)            S0041 character 1 == 'Y'
//   2. surveillance list T_BKRY_JBXX (Base64 of GBK texts)     S0041 character 2 == 'Y',
//      or, when S0049 is anything but "0", the online key-person query instead
//   3. fugitive list T_ZTRY_JBXX (Base64 of GBK texts)         S0041 character 3 == 'Y'
//   4. the nation/region scheme of S0044 (PersonCompare_NationRegion.cpp), whenever S0044
//      is not empty, whatever S0041 holds
// Only an upper-case 'Y' switches a check on; a missing character counts as off.
//
// A list hit becomes one alarm written by TAlarmWriter (AlarmWriter.h): one T_AlarmInfo row,
// a copy of the list entry made by the database (INSERT ... SELECT by the bound key) in
// T_AlarmLKRY / T_AlarmBKRY / T_AlarmZTRY, and one T_AlarmPhoto row per photo path that is
// set; no alarm is written without an id. Every value reaches SQL as a bound
// parameter, the configured type filter of S0043 and the copied list keys included.
//
// A hit is never dropped quietly: every step of an alarm that fails is logged with the
// person id and the list key, and the other steps and the further alarms of the same
// comparison still run (a failing copy or photo does not stop the photos or the next
// surveillance entry).
//
// The lists switched on are first looked up together, in one statement and outside any
// transaction: a card on none of them is done after that one round trip (unless the
// nation/region scheme runs). The alarms of one comparison commit together in one
// transaction (without the online query), alarming what that look-up found. When anything in it fails, nothing of it stays and the checks run again one by one,
// each alarm written on its own (TAlarmWriter) with the retries above, so that a failing
// step never costs the other alarms; the log lines of the given-up pass are dropped.
//
// Runs on the thread that stores the person, on that thread's connection
// (TDM_Main::database() unless a connection is given). No locks.
#pragma once

#include "AlarmWriter.h"

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

struct TLPersonInfo;

// What one comparison takes from its program's configuration.
struct TCompareSettings {
    QString CompareFlags;       // S0041
    QString BKTypeFilter;       // S0043: "@" every type, else a "," list; "" admits none
    QString NationScheme;       // S0044
    QString OnlineCompareMode;  // S0049: "0" reads T_BKRY_JBXX, anything else asks online
    QString TerminalNum;        // prefix of the alarm ids (CompanyType + CompanyId)
    // OrvoManual's build: one photo path (the card-photo part) and its own log texts.
    bool ManualBuild = false;

    // The station program's values: TDM_Config::instance() and TDM_Main::instance().
    static TCompareSettings fromStation();
    // List i (0 local, 1 surveillance, 2 fugitive) is switched on: character i of S0041 is 'Y'.
    bool ListOn(int i) const { return CompareFlags.size() > i && CompareFlags.at(i) == u'Y'; }
    // The surveillance check asks the online key-person query instead of its list.
    bool AsksOnline() const { return ListOn(1) && OnlineCompareMode != QStringLiteral("0"); }
};

class TPersonCompare
{
public:
    // db: the connection to use; invalid = the calling thread's connection of TDM_Main,
    // opened with GetConnectionDB() when closed. Without fixed settings each comparison
    // reads the station's current configuration (TCompareSettings::fromStation()).
    explicit TPersonCompare(const QSqlDatabase &db = QSqlDatabase());
    TPersonCompare(const QSqlDatabase &db, const TCompareSettings &settings);
    ~TPersonCompare();

    TPersonCompare(const TPersonCompare &) = delete;
    TPersonCompare &operator=(const TPersonCompare &) = delete;

    // Fixes the settings used by later comparisons (OrvoManual's data module, tests).
    void SetSettings(const TCompareSettings &settings);

    // The online query called in place of the surveillance list. Unset = TOnlineCompare.
    // Gives true when an online hit was processed.
    using OnlineCompareFunc = std::function<bool(const TLPersonInfo &person,
                                                 const QString &cardPhotoFile,
                                                 const QString &scenePhotoFile)>;
    void SetOnlineCompare(OnlineCompareFunc func);

    // Runs the checks for a stored person. scenePhotoFile is ignored in the manual build.
    // True when every check that was switched on ran to its end: its look-up answered and
    // each hit has its alarm row. A check that could not (the list table briefly missing
    // while it is refreshed, a failing statement, a dropped connection) is tried again after
    // a short pause, with the connection opened afresh when it no longer answers; false
    // when it still could not, so that the caller can tell the operator that a hit may be
    // missing. A retry never alarms the same hit twice. The online key-person query keeps
    // its own failures (logged) and is not retried.
    bool Func_CompareAlarmAPI(const TLPersonInfo &person, const QString &cardPhotoFile,
                              const QString &scenePhotoFile = QString());

    // The one look-up of every list switched on in these settings, for a caller that runs it
    // inside a statement of its own (the person store: a card on no list is then one round
    // trip): a query of three text columns (list, key, type code) with its values. Empty sql
    // when the lists are not looked up this way (the online query, or no list switched on).
    // The rows go back through UseLookedUp() before Func_CompareAlarmAPI, which then alarms
    // what they hold instead of looking the lists up itself (once: the next comparison looks
    // up again).
    struct LookUp {
        QString sql;
        QVariantMap binds;
    };
    LookUp LookUpStatement(const TLPersonInfo &person) const;
    void UseLookedUp(const QList<QVariantList> &rows);

    // The person's region or nation code could not be looked up (the database did not
    // answer; the code is then empty). The nation/region scheme still alarms the entries it
    // can decide without it, but an entry that depends on it is neither a hit nor a miss: the
    // next comparison then does not count as run to its end (logged). For the next
    // comparison only, like UseLookedUp().
    void SetCodesUnanswered(bool region, bool nation);

    // ---- the steps (public for the nation/region scheme, the online query and tests) ----
    bool CompareLKPerson(QString &listId);
    // ids and codes stay aligned entry by entry (a code may be empty).
    bool CompareBKPerson(QStringList &ids, QStringList &codes);
    bool CompanyTFPerson(QString &fugitiveId);
    bool InsertLKAlarmInfo(const QString &listId);
    // One alarm per id; true when at least one was written whole.
    bool InsertBKAlarmInfo(const QStringList &ids, const QStringList &codes);
    bool InsertTFAlarmInfo(const QString &fugitiveId);
    bool CallOnlineCompare();
    bool CompareNationRegion();
    // Whether the nation/region scheme has anything to do for the person: an entry it
    // matches, or a scheme without entries (whose log line is due).
    bool NationSchemeHasWork() const;
    // Whether an entry of the scheme cannot be decided for the person, its region or nation
    // code being unanswered (SetCodesUnanswered).
    bool NationSchemeUndecided() const;
    bool InsertGWAlarmInfo(const QString &alarmType, const QString &schemeEntry);

    // The comparison's state, as the steps see it.
    const TLPersonInfo *Person = nullptr;   // not owned; valid during Func_CompareAlarmAPI
    QString CardPhotoFile;
    QString ScenePhotoFile;
    TCompareSettings Settings;              // of the running comparison

private:
    QSqlDatabase db() const;
    bool surveillanceCondition(const QString &card, QString *sql, QVariantMap *binds) const;
    // Every list switched on looked up in one statement, into m_found; false when it failed.
    bool lookUpAll();
    // The alarm of the person under comparison with its photos (TAlarmWriter).
    TAlarm alarmOfPerson(const QString &alarmType) const;
    TAlarmWriter writer();
    bool writeListAlarm(const QString &alarmType, const QString &personType,
                        const QString &copyTable, const QString &listTable,
                        const QString &keyColumn, const QStringList &columns,
                        const QString &key, QString *error);

    // The checks switched on (on(i): character i of S0041), each through runCheck.
    bool runChecks(const std::function<bool(int)> &on);
    // Runs one check until it ran to its end or the tries are used up; false then. In the
    // first pass (one transaction) a check is tried once.
    bool runCheck(const QString &name, const std::function<bool()> &attempt);
    // A log line, held back during the first pass until its transaction commits.
    void log(const QString &line);
    // Some alarm drawn in the first pass has its row (after a commit whose answer was lost).
    bool alarmsStand();
    // Between two tries of a check: a pause, and the connection opened afresh when it no
    // longer answers. False when it cannot be brought back (no further tries then).
    bool recover(int round);
    // Alarm rows are written at most once per hit and comparison (retries skip them).
    static QString alarmKey(const QString &table, const QString &key);
    // TAlarmWriter::Write, noting in m_rowStood whether the alarm row stands (also when a
    // copy or a photo of it failed).
    bool writeAlarm(const TAlarm &alarm, QString *error);

    QSqlDatabase m_db;
    bool m_fixedSettings = false;
    OnlineCompareFunc m_online;
    // The comparison under way: a look-up or an alarm row that failed in the current try,
    // the hits that have their alarm row, and a connection that could not be brought back.
    bool m_stepFailed = false;
    QSet<QString> m_alarmed;
    bool m_rowStood = false;
    bool m_connectionGone = false;
    // The first pass: every check once inside one transaction; a failure gives it up.
    bool m_firstPass = false;
    bool m_passFailed = false;
    QStringList m_heldLog;
    QStringList m_drawnIds;
    // The hits of the one look-up of all lists, which the first pass alarms.
    struct Found {
        QString local;
        QStringList surveillance;
        QStringList surveillanceCodes;
        QString fugitive;
        bool none() const { return local.isEmpty() && surveillance.isEmpty() && fugitive.isEmpty(); }
    };
    Found m_found;
    bool m_useFound = false;
    // The rows of LookUpStatement() run by the caller, for the next comparison.
    std::optional<QList<QVariantList>> m_lookedUp;
    // Codes of the person that went unanswered: for the next comparison (set), and for the
    // one under way.
    struct Unanswered {
        bool region = false;
        bool nation = false;
    };
    Unanswered m_nextUnanswered;
    Unanswered m_unanswered;
    // The log line of a check that could not run to its end.
    QString notRunLine(const QString &check) const;
    static Found foundOf(const QList<QVariantList> &rows);
};
