/*
 * Finds the program the desktop associates with a file's MIME type, and opens files through the
 * desktop. DefaultProgram calls a hook when one is set; otherwise it runs xdg-mime. Through asked
 * it tells whether an answer could be obtained. OpenFile refuses only when the desktop was asked
 * and named no program; when it could not ask, it still tries to open the file.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace DesktopOpener {

namespace {

QMutex &hookMutex()
{
    static QMutex m;
    return m;
}

std::function<QString(const QString &)> &queryHook()
{
    static std::function<QString(const QString &)> f;
    return f;
}

// xdg-mime answers from the desktop files at once; a hung one must not hold the window.
constexpr int QueryTimeoutMs = 5000;

} // namespace

QString DefaultProgram(const QString &mimeType, bool *asked)
{
    std::function<QString(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex());
        // The hook is copied under the lock and called outside it, so a hook that blocks or
        // replaces itself does not hold the mutex.
        hook = queryHook();
    }
    if (asked)
        *asked = true;
    if (hook)
        return hook(mimeType).trimmed();

    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (xdgMime.isEmpty()) {
        if (asked)
            *asked = false;
        return QString();
    }
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(xdgMime, {u"query"_s, u"default"_s, mimeType});
    // On time-out the process is killed and asked becomes false, the same result as when xdg-mime
    // is missing.
    if (!query.waitForFinished(QueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        if (asked)
            *asked = false;
        return QString();
    }
    // A failing xdg-mime still counts as asked, so OpenFile refuses the file.
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return QString();
    // One line: the desktop file's name; nothing when no program is associated.
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

QString MimeTypeOf(const QString &file)
{
    // The type is matched by file extension only; the file's content is not read.
    return QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
}

bool OpenFile(const QString &file)
{
    bool asked = false;
    const QString program = DefaultProgram(MimeTypeOf(file), &asked);
    if (asked && program.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void SetDefaultProgramQuery(std::function<QString(const QString &mimeType)> query)
{
    QMutexLocker lock(&hookMutex());
    queryHook() = std::move(query);
}

} // namespace DesktopOpener
