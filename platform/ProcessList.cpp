/*
 * Finds this user's processes by scanning /proc. A process matches when its executable's name
 * passes the shared name rule and the executable lies in the canonical program folder. Stopping
 * first opens a pidfd and only then re-checks owner or name, so the signal reaches the process
 * that was checked even if its id is later reused. stop sends SIGTERM, waits graceMs, then sends
 * SIGKILL and waits again. Starting goes through QProcess::startDetached, with the system
 * environment plus the extra entries when there are any.
 */
#include "ProcessList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ProcessList {
namespace {

QString baseName(const QString &name)
{
    // "/opt/x/Tool.EXE" becomes "Tool".
    QString n = QFileInfo(name).fileName();
    if (n.endsWith(u".exe"_s, Qt::CaseInsensitive))
        n.chop(4);
    return n;
}

QString asciiUpper(const QString &s)
{
    QString out = s;
    // Only a to z change, so non-ASCII letters must match exactly.
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

// The real uid of a process, -1 when it cannot be read (gone).
qint64 processUid(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The first number on the Uid line is the real uid.
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qint64 uid = parts.value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// The executable of a process of this user; empty for others, kernel threads and zombies.
QString processExe(qint64 pid)
{
    // The uid test limits matches to this user; an unreadable status gives -1 and fails it as
    // well.
    if (processUid(pid) != qint64(::getuid()))
        return {};
    QString exe = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    // The kernel appends " (deleted)" once the executable file was replaced or removed; chopping
    // it keeps name and folder comparable.
    if (exe.endsWith(u" (deleted)"_s))
        exe.chop(10);
    return exe;
}

QString folderOf(const QString &programDir)
{
    const QString dir = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    // Canonical, so a folder reached through a symlink matches the resolved /proc exe path;
    // cleanPath is used when the folder cannot be resolved.
    const QString canonical = QDir(dir).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(dir) : canonical;
}

int pidfdOpen(qint64 pid)
{
    // -1 with errno set on failure; ESRCH means no such process.
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

bool pidfdSignal(int fd, int sig)
{
    // ESRCH counts as sent, because the process has already ended.
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0 || errno == ESRCH;
}

// Waits until the process behind the descriptor has ended.
bool pidfdWait(int fd, int ms)
{
    // A pidfd becomes readable when its process exits, so true only then; timeouts and errors give
    // false.
    struct pollfd p { fd, POLLIN, 0 };
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool stop(int fd, int graceMs)
{
    if (!pidfdSignal(fd, SIGTERM))
        return false;
    if (pidfdWait(fd, graceMs))
        return true;
    pidfdSignal(fd, SIGKILL);
    return pidfdWait(fd, 5000);
}

} // namespace

bool sameProgramName(const QString &a, const QString &b)
{
    return asciiUpper(baseName(a)) == asciiUpper(baseName(b));
}

QList<qint64> findProcesses(const QString &exeName, const QString &programDir)
{
    QList<qint64> found;
    // A name that is empty, or only ".exe", matches nothing.
    if (baseName(exeName).isEmpty())
        return found;
    const QString folder = folderOf(programDir);
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString exe = processExe(pid);
        if (exe.isEmpty() || !sameProgramName(exe, exeName) || QFileInfo(exe).absolutePath() != folder)
            continue;
        found.append(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

qint64 findProcessId(const QString &exeName, const QString &programDir)
{
    const QList<qint64> pids = findProcesses(exeName, programDir);
    return pids.isEmpty() ? 0 : pids.first();
}

bool terminateProcess(qint64 pid, int graceMs)
{
    if (pid <= 0 || pid == qint64(::getpid()))
        return false;
    const int fd = pidfdOpen(pid);
    // A process that is already gone counts as stopped; other open failures give false.
    if (fd < 0)
        return errno == ESRCH;
    // Checked after the descriptor is open: from here on it cannot name a recycled id.
    const qint64 uid = processUid(pid);
    // An unreadable status means the process has ended already.
    const bool gone = uid < 0 || (uid == qint64(::getuid()) && stop(fd, graceMs));
    ::close(fd);
    return gone;
}

bool terminateFirst(const QString &exeName, const QString &programDir, int graceMs)
{
    const qint64 pid = findProcessId(exeName, programDir);
    if (pid == 0)
        return true;
    const int fd = pidfdOpen(pid);
    // As in terminateProcess, the name and folder are re-checked only after the descriptor pins
    // the process.
    if (fd < 0)
        return errno == ESRCH;
    const QString exe = processExe(pid);
    // The id no longer names that program (it ended in between): nothing to stop.
    const bool gone = exe.isEmpty() || !sameProgramName(exe, exeName)
        || QFileInfo(exe).absolutePath() != folderOf(programDir) || stop(fd, graceMs);
    ::close(fd);
    return gone;
}

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDir,
                   const QMap<QString, QString> &extraEnv, qint64 *pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    if (!extraEnv.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    // insert replaces a variable of the same name, so extraEnv wins over the inherited value; the
    // child's id is stored in *pid when pid is given.
    return process.startDetached(pid);
}

} // namespace ProcessList
