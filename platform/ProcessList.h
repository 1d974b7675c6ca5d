// Finding, stopping and starting the companion programs of this user.
//
// Only processes of the same user whose executable lies in the given program folder are
// seen, so another user's or another installation's program of the same name is never
// touched. Names are compared like file names on the programs' first platform: ASCII case
// ignored and a trailing ".exe" ignored, so "orvomanual.EXE" finds the executable
// "OrvoManual".
//
// Any thread; terminateProcess blocks until the process is gone or the waits ran out.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ProcessList {

// Running processes named exeName (ascending process id, i.e. roughly start order).
// programDir empty: the folder of the running program.
QList<qint64> findProcesses(const QString &exeName, const QString &programDir = {});
// The first of them, 0 when none.
qint64 findProcessId(const QString &exeName, const QString &programDir = {});

// Asks the process to end (SIGTERM), kills it (SIGKILL) when it is still there after
// graceMs, and waits until it is gone. Only a process of this user is touched. True when
// it is gone (also when it was gone already).
bool terminateProcess(qint64 pid, int graceMs = 3000);

// Stops the first process named exeName in programDir, checking that the process id still
// names that program when it is signalled. True when none runs any more or none ran.
bool terminateFirst(const QString &exeName, const QString &programDir = {}, int graceMs = 3000);

// Starts a program detached from this one, with its argument list (never through a shell).
// extraEnv is added to this process's environment: the way to hand a secret to a child,
// which must never appear among the arguments (other users can read those).
bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDir,
                   const QMap<QString, QString> &extraEnv = {}, qint64 *pid = nullptr);

// The name rule above, for callers that compare names themselves.
bool sameProgramName(const QString &a, const QString &b);

} // namespace ProcessList
