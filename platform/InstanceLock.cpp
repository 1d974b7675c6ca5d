#include "InstanceLock.h"

#include "WinMessage.h"

#include <QFile>
#include <QHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString InstanceLock::lockFilePath(const QString &programName)
{
    const QString dir = Win::UserRuntimeDir();
    if (dir.isEmpty() || programName.isEmpty() || programName.contains(u'/'))
        return {};
    return dir + u'/' + programName + u".lock"_s;
}

InstanceLock::InstanceLock(const QString &programName)
{
    const QString path = lockFilePath(programName);
    if (path.isEmpty())
        return;
    // Close-on-exec: a companion program started from here must not inherit the lock and
    // keep it after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_fd = fd;
        return;
    }
    m_busy = (errno == EWOULDBLOCK);
    ::close(fd);
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceLock::heldByAnother(const QString &programName)
{
    // Held until the process ends; the kernel drops it however the process ends.
    static QHash<QString, InstanceLock *> held;
    if (held.contains(programName))
        return false;
    auto *lock = new InstanceLock(programName);
    if (lock->acquired()) {
        held.insert(programName, lock);
        return false;
    }
    const bool busy = lock->otherInstanceRunning();
    delete lock;
    return busy;
}
