// The restore of a terminal from its backup zip (TUnZipUpgrade::UnZip): any bytes as the zip,
// restored without and with a password into a program folder that holds what a hostile zip
// aims at (a file to replace, a folder, a link to a folder outside, a link to a file
// outside). A refused zip leaves the whole sandbox as it was; an accepted one changes
// nothing outside the program folder, leaves its links as they were, makes no new link
// and stays within the bound.
#include "FuzzSupport.h"
#include "UnZipUpgrade.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

namespace {

constexpr qint64 Bound = 4 * 1024 * 1024;

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ORVO_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size());
}

// Every path below the folder (links not followed): kind, permissions, and the content of a
// file or the target of a link.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QByteArray value = info.isSymLink() ? "link " + QFile::encodeName(info.symLinkTarget())
                           : info.isDir()   ? QByteArray("folder")
                                            : QByteArray("file");
        value += ' ' + QByteArray::number(int(info.permissions()), 16);
        if (info.isFile() && !info.isSymLink()) {
            QFile f(info.filePath());
            value += ' ' + (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
        out.insert(QDir(folder).relativeFilePath(info.filePath()), value);
    }
    return out;
}

qint64 sizeBelow(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// A fresh sandbox: <root>/dest is the program folder, <root>/outside what lies beyond it.
void makeSandbox(const QString &root)
{
    QDir(root).removeRecursively();
    ORVO_FUZZ_CHECK(QDir().mkpath(root + QStringLiteral("/dest/Lib")) && QDir().mkpath(root + QStringLiteral("/outside")));
    writeFile(root + QStringLiteral("/dest/keep.txt"), "old\n");
    writeFile(root + QStringLiteral("/dest/OrvoQuery"), "old program\n");
    writeFile(root + QStringLiteral("/dest/Lib/a.txt"), "a\n");
    writeFile(root + QStringLiteral("/outside/secret.txt"), "secret\n");
    ORVO_FUZZ_CHECK(QFile::link(QStringLiteral("../outside"), root + QStringLiteral("/dest/lnk")));
    ORVO_FUZZ_CHECK(QFile::link(QStringLiteral("../outside/secret.txt"), root + QStringLiteral("/dest/filelink")));
}

void restoreOnce(const QString &work, const QString &zip, const QString &password)
{
    const QString root = work + QStringLiteral("/sandbox");
    const QString dest = root + QStringLiteral("/dest");
    makeSandbox(root);
    const auto before = snapshot(work);
    const qint64 sizeBefore = sizeBelow(dest);
    TUnZipUpgrade unzip;
    unzip.MaxUnpackedBytes = Bound;
    QString error;
    const bool ok = unzip.UnZip(zip, dest, password, &error);
    const auto after = snapshot(work);
    if (!ok) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        ORVO_FUZZ_CHECK(after == before);
        return;
    }
    const QString inDest = QStringLiteral("sandbox/dest/");
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        // Outside the program folder nothing changed; inside, links stay as they were.
        if (!it.key().startsWith(inDest) || it.value().startsWith("link "))
            ORVO_FUZZ_CHECK(after.value(it.key()) == it.value());
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        ORVO_FUZZ_CHECK(before.contains(it.key()) || it.key().startsWith(inDest));
        ORVO_FUZZ_CHECK(!it.value().startsWith("link ") || before.value(it.key()) == it.value());
        ORVO_FUZZ_CHECK(!it.key().startsWith(inDest + QStringLiteral(".unzip-")));
    }
    ORVO_FUZZ_CHECK(sizeBelow(dest) <= sizeBefore + Bound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    static QTemporaryDir work;
    ORVO_FUZZ_CHECK(work.isValid());
    const QString zip = work.path() + QStringLiteral("/input.zip");
    writeFile(zip, OrvoFuzz::bytes(data, size));
    restoreOnce(work.path(), zip, QString());
    restoreOnce(work.path(), zip, QStringLiteral("qvlm7394"));
    return 0;
}
