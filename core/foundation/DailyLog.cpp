#include "DailyLog.h"

#include "Gbk.h"
#include "IniFile.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString TFileOper::ReadIniFile(const QString &filePath, const QString &section, const QString &key)
{
    GbkIniFile ini(filePath);
    QString error;
    if (!ini.load(&error)) {
        if (!TSysOper::ProgramProfile().iniErrorsReachCaller)
            WriteLog(u"读取ini文件失败,TFileOper->ReadIniFile中错误:"_s + error);
        return QString();
    }
    return ini.value(section, key);
}

bool TFileOper::WriteIniFile(const QString &filePath, const QString &section, const QString &key,
                             const QString &value)
{
    GbkIniFile ini(filePath);
    QString error;
    if (!ini.load(&error)) {
        WriteLog(u"写入ini文件时失败,TFileOper->WriteIniFile中错误:"_s + error);
        return false;
    }
    if (!ini.setValue(section, key, value)) {
        WriteLog(u"写入ini文件时失败,TFileOper->WriteIniFile中错误:"_s
                 + u"节名、键名或值含有换行符,或键名为空"_s);
        return false;
    }
    if (!ini.save(&error)) {
        WriteLog(u"写入ini文件时失败,TFileOper->WriteIniFile中错误:"_s + error);
        return false;
    }
    return true;
}

void TFileOper::WriteLog(const QString &message)
{
    // Threads of one process take turns here; other processes are kept apart by O_APPEND
    // and one write() per line, so whole lines interleave and none is lost.
    static QMutex appendMutex;

    const TProgramProfile profile = TSysOper::ProgramProfile();
    const QString exePath = TSysOper::GetExePath();
    if (exePath.isEmpty())
        return;
    const QString folder = exePath + u"LogFiles/"_s;
    const QString fileName = folder + profile.logFilePrefix + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s;
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);

    QString line;
    if (profile.encipherHttpLines && message.toUpper().contains(u"HTTP"_s)) {
        QString hex;
        if (!ZarndesLib::EncryptToHexWithKey(message, profile.httpLineKeyText, hex))
            return; // e.g. a message ending in NUL: the line is lost
        QString tag = profile.logTag;
        while (tag.endsWith(u' '))
            tag.chop(1);
        line = stamp + tag + hex.toUpper();
    } else {
        // One event, one line: a card number, an id or a server's multi-line error text
        // must not start lines of its own.
        line = stamp + profile.logTag + TStrOper::EscapeControlChars(message);
    }
    const QByteArray bytes = Gbk::encode(line) + QByteArrayLiteral("\r\n");
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeFile = QFile::encodeName(fileName);

    QMutexLocker lock(&appendMutex);
    if (::access(nativeFolder.constData(), F_OK) != 0)
        ::mkdir(nativeFolder.constData(), 0755); // one level only, as the folder is meant to be
    const int fd = ::open(nativeFile.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
}
