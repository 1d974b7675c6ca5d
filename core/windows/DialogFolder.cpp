/*
 * Keeps, for each dialog kind, the folder of the operator's last choice in a process-wide map
 * guarded by one mutex. The start folder comes from that map, falling back to the cleaned program
 * folder.
 */
#include "DialogFolder.h"

#include "ZARNPublic.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace DialogFolder {

namespace {

QMutex &lock()
{
    static QMutex m;
    return m;
}

QHash<QString, QString> &chosen()
{
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

QString Start(const QString &kind)
{
    {
        QMutexLocker hold(&lock());
        const QString folder = chosen().value(kind);
        // A remembered folder that no longer exists is passed over, so the dialog opens in the
        // program folder.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::cleanPath(TSysOper::GetExePath());
}

void Remember(const QString &kind, const QString &chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    const QFileInfo info(chosenPath);
    // A file is remembered by its folder (C:/data/a.csv gives C:/data); a folder is kept as
    // itself.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QMutexLocker hold(&lock());
    chosen().insert(kind, QDir::cleanPath(folder));
}

} // namespace DialogFolder
