// TDetectAlarmThread: the station program's watcher for new alarms of this terminal.
//
// Created once per run by the main window (GUI thread), which owns it, after its message
// window is registered and TDM_Main::MainFormHandle is set; it starts polling at once and
// runs until its owner stops it. Each cycle it looks at the unshown rows of this
// terminal in T_AlarmInfo and in T_AlarmGWRY and announces at most one of each to the main
// window with a synchronous Win::SendMessage (WM_ALARM_NOTIFY wParam 1/2/3,
// WM_NATION_ALARM_NOTIFY wParam = the alarm type as a number; lParam 0). The pop-up the main
// window opens marks the row shown while this thread still waits, so the next cycle no
// longer sees it. The thread never writes to the database.
//
// Before it announces a row it reads everything the pop-up shows of it (TLoadedAlarm) on its
// own connection; while the main window handles the message it takes that alarm with
// TakeLoadedAlarm, so the window's thread does not wait on the database for the pop-up. A row
// that cannot be read is not announced: the connection is dropped and the next cycle tries
// again. A row gone meanwhile is passed over.
//
// It works on its own connection (a TThreadConnection of run()) and copies what
// it needs from TDM_Main / TDM_Config at construction, so it does not touch the data modules
// while it runs. When the database goes away the failing poll is logged (the same failure
// only once a minute), the connection is dropped and opened again on the next cycle.
//
// A row is announced once per run: a row that the receiver leaves unshown (it could not be
// loaded or marked, or its type has no pop-up) is passed over from then on, so it cannot
// hold back the alarms behind it. T_AlarmInfo rows of a type other than "01", "02", "03" are
// never announced.
//
// Exit, from the GUI thread, before the data modules go: the owner calls Stop(), which asks
// the thread to stop, releases a send it may be blocked in (Win::AbortBlockingSends), wakes
// its sleep and waits a bounded time for the run to end. The thread also leaves its loop once
// TDM_Main::IsClosing is set.
#pragma once

#include "LoadedAlarm.h"
#include "ThreadConnection.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <optional>

class TDetectAlarmThread : public QThread
{
    Q_OBJECT
public:
    // terminalNum: TStationIdentity::TerminalNum() of this station. Starts the thread.
    explicit TDetectAlarmThread(const QString &terminalNum, QObject *parent = nullptr);
    ~TDetectAlarmThread() override;

    QString TerminalNum() const { return m_terminalNum; }
    // Sleep between two cycles in ms (S0030 as loaded, default 500, 200 or less -> 200).
    int Interval() const { return m_interval; }
    // Polls completed so far (both tables looked at once each). Any thread may read it: it
    // is how one sees that the thread has looked again, without waiting on the clock.
    int CycleCount() const { return m_cycles.load(); }

    // Asks this thread to end after its current poll and wakes its sleep. Does not wait.
    void RequestStop();

    // At exit (GUI thread, by the owner): asks the thread to stop, releases a send it may be
    // blocked in (Win::AbortBlockingSends), then waits up to msecs. True when it has ended.
    bool Stop(int msecs = 5000);

    // The log text of a failed poll.
    static QString FailureText(const QString &sql, const QString &error);

    // The alarm of `table` (T_AlarmInfo / T_AlarmGWRY) being announced, read for its pop-up;
    // nothing when no announcement of that table is under way. For the receiver of the
    // message, while it handles it (any thread; each alarm is given out once).
    std::optional<TLoadedAlarm> TakeLoadedAlarm(const QString &table);

signals:
    // One poll failed / a poll succeeded again after failures (queued to the creator's thread).
    void PollFailed(const QString &error);
    void PollRecovered();

protected:
    void run() override;

private:
    void DetectAlarmInfo();
    void DetectNationAlarm();
    bool closing() const;
    // Reads the row about to be announced and keeps it for TakeLoadedAlarm; false when it
    // cannot be announced now (gone, or could not be read).
    bool loadForAnnouncement(int which, const QString &alarmId);
    void announceDone(int which);
    void sleepInterval();
    void logFailure(int which, const QString &sql, const QString &error);
    void noteSuccess(int which);

    const QString m_terminalNum;
    TThreadConnection::Source m_source;
    TThreadConnection *m_connection = nullptr; // run()'s own, while it runs
    qint64 m_mainHandle = 0;
    int m_interval = 500;
    QString m_dutyUnit;

    QMutex m_loadedMutex;
    std::optional<TLoadedAlarm> m_loaded[2];   // per table, while its announcement is under way

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cycles{0};
    QMutex m_sleepMutex;
    QWaitCondition m_sleepWake;

    // Ids announced once already, per table (0 T_AlarmInfo, 1 T_AlarmGWRY); pruned to the
    // rows still unshown on every poll.
    QSet<QString> m_announced[2];
    // Failure throttle per table.
    QString m_lastError[2];
    qint64 m_lastLogged[2] = {0, 0};
    bool m_failing[2] = {false, false};
};
