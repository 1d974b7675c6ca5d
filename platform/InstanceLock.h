// One running copy per program and user: a lock file in the user's private runtime folder,
// held with flock for as long as the process lives. The kernel drops the lock when the
// process ends, however it ends, so a crashed copy never blocks the next start.
//
// Usage, first thing in main(): `static InstanceLock lock(u"OrvoGate"_s);` and, when
// `!lock.acquired()`, ask the running copy to show itself through the message layer.
#pragma once

#include <QString>

class InstanceLock
{
public:
    // Tries to take the lock for the program name at once (never waits).
    explicit InstanceLock(const QString &programName);
    // Releases the lock (a program that keeps it for its whole life simply never destroys it).
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this process holds the lock.
    bool acquired() const { return m_fd >= 0; }
    // True when another process holds the lock. False when this one holds it and also when
    // the lock could not be checked at all (a failure of the check is not a running copy).
    bool otherInstanceRunning() const { return m_busy; }

    // For a program's single-instance check: takes the lock of programName for the rest of
    // the process's life (a second call in a process that holds it changes nothing). True
    // when another process holds it; false when this one holds it now and also when the
    // lock could not be checked at all (a failure of the check is not a running copy).
    static bool heldByAnother(const QString &programName);

    // The lock file of a program name.
    static QString lockFilePath(const QString &programName);

private:
    int m_fd = -1;
    bool m_busy = false;
};
