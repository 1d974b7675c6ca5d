// TClearDataThread: one run of the history purge. It deletes this station's old rows of
// T_Old_LPerson and T_Old_FPerson (filled by the upload service) together with their photos
// in T_PersonPhoto, by age or by count as the configuration says.
//
// The main window owns it (GUI thread). Start() copies everything the run needs (mode,
// days, kept number, terminal number) so the running thread never reads the data modules
// and the connection source, connects `done` and starts the thread; the caller keeps the
// returned object. The run opens its own connection (TThreadConnection), runs once, closes
// it and ends; `done` then runs in the GUI thread and the owner frees the object (later, not
// inside `done`). The main window keeps its purge timer off until then, so two runs never
// overlap.
//
// Every statement stands alone (no transaction): a failure is logged and the next statement
// runs. A mode's success line is written only when every one of its statements ran; after a
// failed one its failure line says how many failed, so a purge cut by an outage is never
// reported as done. Person ids are compared byte by byte whatever the server's collation
// (SqlDialect "BinaryText"), so "below the boundary id" means "collected earlier" on every
// backend.
//
// Exit, from the GUI thread, before the data modules go: the owner calls Stop(), which asks
// the run to end after its current statement and waits a bounded time for it. A purge still
// inside one long statement then is released by the owner and left to the end of the
// process; it touches nothing but its own connection and its copied settings. The run never
// calls into the GUI thread, so waiting on it cannot deadlock.
#pragma once

#include "ThreadConnection.h"

#include <QDate>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>

class TClearDataThread : public QThread
{
    Q_OBJECT
public:
    struct Settings {
        QString clearMode;   // S0017: "2" by count, anything else by age
        int clearDays = 0;   // S0018 as loaded (clamped by the run)
        int keepNum = 0;     // S0019
        QString terminalNum; // this station
        // From TDM_Config / TDM_Main (GUI thread); empty values when they are missing.
        static Settings fromDataModules();
    };

    // Creates and starts one run; done() runs in the GUI thread after the run has ended.
    // Returns the running thread for the caller to own, nullptr with *error when it could
    // not be started.
    static std::unique_ptr<TClearDataThread> Start(const Settings &settings, std::function<void()> done,
                                                   QString *error = nullptr);

    // GUI thread, by the owner: asks the run to stop after its current statement and waits
    // up to msecs for it. True when it has ended (or never ran).
    bool Stop(int msecs);

    explicit TClearDataThread(const Settings &settings, QObject *parent = nullptr);
    // Waits for a run still going: the owner frees it only once it has ended or has been
    // released at the exit.
    ~TClearDataThread() override;

    // ---- the steps (run in the thread, on the thread's connection; public for tests) ----
    // Days of the purge by age: S0018, or 5 when it is below 1 or above 30.
    static int ClampedDays(int clearDays);
    // First minute that stays: "yyyyMMdd0000" of the day after (today - days); every row
    // registered before it (on or before 23:59 of today - days) goes.
    static QString KeepFrom(const QDate &today, int days);
    void ClearDataBaseDay(const QDate &today = QDate::currentDate());
    void ClearDataByNum(const QString &kind);
    // Person id of the keptNum-th newest row of the station in table (binary order), "" when
    // there are fewer rows or keptNum is below 1 (logged).
    QString GetClearPersonID(int keptNum, const QString &table);
    // Runs one statement that returns no rows; false (logged) when it failed.
    bool ExecuteInfo(const QString &sql, const QVariantMap &binds);
    // First field of the first row as a number, 0 on failure (logged).
    int GetRecordCount(const QString &sql, const QVariantMap &binds);

    const Settings &settings() const { return m_settings; }

protected:
    void run() override;

private:
    bool stopAsked() const;

    Settings m_settings;
    TThreadConnection::Source m_source;   // read in the creating (GUI) thread
};
