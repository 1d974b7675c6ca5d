// The restore of a terminal from its backup zip against crafted zips (fixtures/restore/, made
// by fixtures/make_archives.py): whatever the zip holds, a refused one leaves the program
// folder as it was, byte for byte, and creates nothing outside it, also when the disk
// refuses a write part-way; a good one comes in whole. The program folder holds the things a hostile zip aims at: a file to replace, a
// folder, a link to a folder outside and a link to a file outside.
#include "CompanionPrograms.h"
#include "TestSupport.h"
#include "UnZipUpgrade.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"qvlm7394"_s;

// Where a restore that runs out of room writes: the sandbox's own disk, or a small file
// system of the test's own, filled up or left empty.
enum Disk { SandboxDisk, FullDisk, SmallDisk };

QString fixture(const QString &name)
{
    return OrvoTest::sourceDir() + u"/tests/shell/fixtures/restore/"_s + name;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Every path below the folder (links not followed) with its kind, permissions and content
// or link target.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString kind = info.isSymLink() ? u"link "_s + info.symLinkTarget()
                             : info.isDir()   ? u"folder"_s
                                              : u"file"_s;
        QByteArray value = kind.toUtf8() + ' ' + QByteArray::number(int(info.permissions()), 16);
        if (info.isFile() && !info.isSymLink())
            value += ' ' + readFile(info.filePath());
        out.insert(QDir(folder).relativeFilePath(info.filePath()), value);
    }
    return out;
}

// What this process has handed to write() so far, to every file (the daily log included).
qint64 bytesWritten()
{
    QFile io(u"/proc/self/io"_s);
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("wchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// The process's file-size limit, from construction to destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved {};
};

} // namespace

class tst_UnZipUpgrade : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sandbox;
    QTemporaryDir m_program;   // the log's and the settings' folder, apart from the sandbox
    QString m_dest;
    QString m_outside;

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid() && m_program.isValid());
        TSysOper::SetExePath(m_program.path() + u'/');
    }

    void init()
    {
        m_dest = m_sandbox.path() + u"/dest"_s;
        m_outside = m_sandbox.path() + u"/outside"_s;
        QDir(m_dest).removeRecursively();
        QDir(m_outside).removeRecursively();
        QVERIFY(QDir().mkpath(m_dest + u"/Lib"_s) && QDir().mkpath(m_outside));
        QVERIFY(writeFile(m_dest + u"/keep.txt"_s, "old\n"));
        QVERIFY(writeFile(m_dest + u"/OrvoQuery"_s, "old program\n"));
        QVERIFY(writeFile(m_dest + u"/Lib/a.txt"_s, "a\n"));
        QVERIFY(writeFile(m_outside + u"/secret.txt"_s, "secret\n"));
        QVERIFY(QFile::link(u"../outside"_s, m_dest + u"/lnk"_s));
        QVERIFY(QFile::link(u"../outside/secret.txt"_s, m_dest + u"/filelink"_s));
    }

    void cleanup() { TUnZipUpgrade::SetMoveHook({}); }

    void refusedArchives_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint64>("bound");   // 0: the default
        QTest::addColumn<QString>("reason");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("file replaced before a clash") << u"partial_then_folder.zip"_s << QString() << qint64(0)
                                                       << u"同名文件夹已存在:"_s;
        QTest::newRow("a file, then a folder of that name") << u"file_then_folder.zip"_s << QString() << qint64(0)
                                                            << u"压缩包中的文件与文件夹同名:dup"_s;
        QTest::newRow("a folder, then a file of that name") << u"folder_then_file.zip"_s << QString() << qint64(0)
                                                            << u"压缩包中的文件名重复:both"_s;
        QTest::newRow("through a link to outside") << u"through_link.zip"_s << QString() << qint64(0)
                                                   << u"目标文件夹中有链接:"_s;
        QTest::newRow("onto a link, after a replaced file") << u"onto_link.zip"_s << QString() << qint64(0)
                                                            << u"目标文件夹中有链接:"_s;
        QTest::newRow("duplicate name") << u"duplicate.zip"_s << QString() << qint64(0)
                                        << u"压缩包中的文件名重复"_s;
        QTest::newRow("one name spelled twice") << u"duplicate_spelled.zip"_s << QString() << qint64(0)
                                                << u"压缩包中的文件名重复:"_s;
        QTest::newRow("no encryption, password set") << u"unencrypted.zip"_s << kPassword << qint64(0)
                                                     << u"压缩包中的文件未加密:OrvoQuery"_s;
        QTest::newRow("over the bound") << u"big.zip"_s << QString() << mib << u"压缩包解压后超过上限1.0MB"_s;
        QTest::newRow("countless empty files") << u"many_empty.zip"_s << QString() << mib
                                               << u"压缩包解压后超过上限1.0MB"_s;
        QTest::newRow("folders made on the way") << u"deep_folders.zip"_s << QString() << mib
                                                 << u"压缩包解压后超过上限1.0MB"_s;
        QTest::newRow("named like the staging folder") << u"staging_name.zip"_s << QString() << qint64(0)
                                                       << u"压缩包中的文件名与解压临时文件夹冲突:.unzip-AAAAAA/x"_s;
        QTest::newRow("path too long") << u"long_path.zip"_s << QString() << qint64(0) << u"压缩包中的文件名过长:"_s;
        // What comes out is stopped at what the headers claim, long before the bound.
        QTest::newRow("larger than it claims, over the bound") << u"lying_size.zip"_s << QString() << mib
                                                               << u"压缩包中的文件大小与记录不符:lying.bin"_s;
        QTest::newRow("larger than it claims") << u"lying_size.zip"_s << QString() << qint64(0)
                                               << u"压缩包中的文件大小与记录不符:lying.bin"_s;
        QTest::newRow("16 MiB where it claims 10 bytes") << u"past_declared_size.zip"_s << QString() << qint64(0)
                                                         << u"压缩包中的文件大小与记录不符:grows.bin"_s;
    }

    void refusedArchives()
    {
        QFETCH(QString, zip);
        QFETCH(QString, password);
        QFETCH(qint64, bound);
        QFETCH(QString, reason);
        const auto before = snapshot(m_sandbox.path());
        TUnZipUpgrade unzip;
        if (bound > 0)
            unzip.MaxUnpackedBytes = bound;
        QString error;
        const qint64 writtenBefore = bytesWritten();
        QVERIFY(writtenBefore >= 0);
        QVERIFY(!unzip.UnZip(fixture(zip), m_dest, password, &error));
        // None of these zips claims more than a few bytes ahead of its fault: a refusal
        // has written no more than one read buffer, whatever the entries inflate to.
        const qint64 written = bytesWritten() - writtenBefore;
        QVERIFY2(written <= 64 * 1024, qPrintable(QString::number(written) + u" bytes written"_s));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(snapshot(m_sandbox.path()), before);
        QVERIFY(OrvoTest::logMessages(m_program.path()).join(u'\n').contains(u"失败,错误:"_s + error));
    }

    // Without a password configured a plain zip comes in; replaced files get the zip's
    // content, new folders are made, the rest stays.
    void acceptedArchives_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::newRow("program and a new folder") << u"good.zip"_s << u"Lib/Doc/note.txt"_s << qint64(4);
        QTest::newRow("3 MiB, under the default bound") << u"big.zip"_s << u"big.bin"_s << qint64(3 * 1024 * 1024);
    }

    void acceptedArchives()
    {
        QFETCH(QString, zip);
        QFETCH(QString, file);
        QFETCH(qint64, size);
        auto expected = snapshot(m_outside);
        QString error;
        QVERIFY2(TUnZipUpgrade().UnZip(fixture(zip), m_dest, QString(), &error), qPrintable(error));
        QCOMPARE(QFileInfo(m_dest + u'/' + file).size(), size);
        QCOMPARE(readFile(m_dest + u"/keep.txt"_s), QByteArray("old\n"));
        QCOMPARE(readFile(m_dest + u"/OrvoQuery"_s),
                 zip == u"good.zip"_s ? QByteArray("#!/bin/sh\nexit 0\n") : QByteArray("old program\n"));
        QCOMPARE(snapshot(m_outside), expected);
        QCOMPARE(QDir(m_dest).entryList({u".unzip-*"_s}, QDir::AllEntries | QDir::Hidden).size(), 0);
    }

    // The destination changes while the files are moved in: a folder on the way becomes a
    // link to outside, or a folder appears where a file goes. The move stops, the replaced
    // program comes back, and nothing lands outside.
    void changedUnderTheMove_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("folder swapped for a link") << true;
        QTest::newRow("folder where the file goes") << false;
    }

    void changedUnderTheMove()
    {
        QFETCH(bool, link);
        const QString lib = m_dest + u"/Lib"_s;
        TUnZipUpgrade::SetMoveHook([&](const QString &relative) {
            if (relative != u"Lib/Doc/note.txt"_s)
                return;
            if (link) {
                QVERIFY(QDir().rename(lib, m_dest + u"/Lib.moved"_s));
                QVERIFY(QFile::link(u"../outside"_s, lib));
            } else {
                QVERIFY(QDir().mkpath(lib + u"/Doc/note.txt"_s));
            }
        });
        const auto outside = snapshot(m_outside);
        QString error;
        QVERIFY(!TUnZipUpgrade().UnZip(fixture(u"good.zip"_s), m_dest, QString(), &error));
        QVERIFY2(!error.isEmpty(), "no reason");
        QCOMPARE(readFile(m_dest + u"/OrvoQuery"_s), QByteArray("old program\n"));
        QCOMPARE(snapshot(m_outside), outside);
        QCOMPARE(QDir(m_dest).entryList({u".unzip-*"_s}, QDir::AllEntries | QDir::Hidden).size(), 0);
    }

    // The disk takes less than the zip holds: the process's file-size limit (below a file
    // of the zip, or below files small enough to sit in a write buffer), a full disk, or a
    // disk that fills up in the middle of a write (which takes part of it). The restore is
    // refused with the system's reason, and neither the staging folder, nor a partial file,
    // nor the files and folders staged ahead are left. The kernel ends a process that
    // writes past its file-size limit unless the signal is ignored: a child with the signal
    // as the system sets it shows that the restore never does.
    void writeFailsPartWay_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<qint64>("fileSizeLimit");   // 0: none
        QTest::addColumn<bool>("child");
        QTest::addColumn<int>("disk");
        QTest::addColumn<QString>("reason");         // the failing file and the system's words
        const QString large = u"large_after_small.zip"_s;
        const auto says = [](const char *file, int code) -> QString {
            return QString::fromLatin1(file) + u':' + QString::fromLocal8Bit(std::strerror(code));
        };
        QTest::newRow("2 MiB file, 1 MiB limit") << large << qint64(1024 * 1024) << false << int(SandboxDisk)
                                                 << says("large.bin", EFBIG);
        QTest::newRow("2 MiB file, 1 MiB limit, signal as set")
            << large << qint64(1024 * 1024) << true << int(SandboxDisk) << QString();
        QTest::newRow("small files, 8-byte limit") << u"good.zip"_s << qint64(8) << false << int(SandboxDisk)
                                                   << says("OrvoQuery", EFBIG);
        QTest::newRow("disk full") << u"good.zip"_s << qint64(0) << false << int(FullDisk)
                                   << says("OrvoQuery", ENOSPC);
        QTest::newRow("disk fills up within a write") << large << qint64(0) << false << int(SmallDisk)
                                                      << says("large.bin", ENOSPC);
    }

    void writeFailsPartWay()
    {
        QFETCH(QString, zip);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(bool, child);
        QFETCH(int, disk);
        QFETCH(QString, reason);
        const bool smallFileSystem = disk != SandboxDisk;
        QString dest = m_dest;
        QString watched = m_sandbox.path();
        const QString full = m_sandbox.path() + u"/full"_s;
        const auto unmount = qScopeGuard([&] {
            if (smallFileSystem) {
                ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
                QDir().rmdir(full);
            }
        });
        if (smallFileSystem) {
            // A small file system of its own with the program folder in it, and for a full
            // disk the rest filled up.
            QVERIFY(QDir().mkpath(full));
            if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=256k") != 0)
                QSKIP("mounting a small file system needs root");
            dest = full + u"/dest"_s;
            watched = full;
            QVERIFY(QDir().mkpath(dest + u"/Lib"_s));
            QVERIFY(writeFile(dest + u"/keep.txt"_s, "old\n") && writeFile(dest + u"/OrvoQuery"_s, "old program\n"));
            QFile filler(full + u"/filler"_s);
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'x');
            while (disk == FullDisk && filler.write(page) == page.size()) {
            }
        }
        const auto before = snapshot(watched);
        const QString path = fixture(zip);
        if (child) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::signal(SIGXFSZ, SIG_DFL);
                const FileSizeLimit limit {rlim_t(fileSizeLimit)};
                ::_exit(TUnZipUpgrade().UnZip(path, dest, QString()) ? 0 : 1);
            }
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY2(WIFEXITED(status), qPrintable(u"ended by signal "_s + QString::number(WTERMSIG(status))));
            QCOMPARE(WEXITSTATUS(status), 1);
        } else {
            const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
            QString error;
            bool ok = true;
            {
                const FileSizeLimit limit(fileSizeLimit > 0 ? rlim_t(fileSizeLimit) : RLIM_INFINITY);
                ok = TUnZipUpgrade().UnZip(path, dest, QString(), &error);
            }
            ::signal(SIGXFSZ, oldHandler);
            QVERIFY(!ok);
            QCOMPARE(error, reason);
        }
        QCOMPARE(snapshot(watched), before);
    }

    // The last step cannot make a folder (the disk's inodes run out just then): the restore
    // says which folder and the system's reason, and puts everything back.
    void folderThatCannotBeMade()
    {
        const QString full = m_sandbox.path() + u"/fewinodes"_s;
        QVERIFY(QDir().mkpath(full));
        const auto unmount = qScopeGuard([&] {
            ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
            QDir().rmdir(full);
        });
        if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=1m,nr_inodes=64") != 0)
            QSKIP("mounting a small file system needs root");
        const QString dest = full + u"/dest"_s;
        QVERIFY(QDir().mkpath(dest + u"/Lib"_s) && QDir().mkpath(full + u"/filler"_s));
        QVERIFY(writeFile(dest + u"/OrvoQuery"_s, "old program\n"));
        int fillers = 0;
        TUnZipUpgrade::SetMoveHook([&](const QString &) {
            for (; fillers < 1000; ++fillers) {
                const QByteArray name = QFile::encodeName(full + u"/filler/"_s + QString::number(fillers));
                const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0)
                    break;
                ::close(fd);
            }
        });
        const auto before = snapshot(dest);
        QString error;
        QVERIFY(!TUnZipUpgrade().UnZip(fixture(u"good.zip"_s), dest, QString(), &error));
        QVERIFY(fillers > 0 && fillers < 1000);
        QCOMPARE(error, u"无法建立文件夹:"_s + QDir(dest).canonicalPath() + u"/Lib/Doc:"_s
                            + QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(snapshot(dest), before);
    }

    // A restore killed part-way (kill -9) leaves its staging folder behind; the next restore
    // removes it before it starts, but never the staging folder of a restore still running,
    // nor anything that is only named like one.
    void stagingLeftovers()
    {
        const auto staging = [this] {
            return QDir(m_dest).entryList({u".unzip-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        const QString zip = fixture(u"good.zip"_s);
        const pid_t killed = ::fork();
        QVERIFY(killed >= 0);
        if (killed == 0) {
            TUnZipUpgrade::SetMoveHook([](const QString &) { ::raise(SIGKILL); });
            TUnZipUpgrade().UnZip(zip, m_dest, QString());
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(killed, &status, 0), killed);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QStringList left = staging();
        QCOMPARE(left.size(), 1);
        QVERIFY(!QDir(m_dest + u'/' + left.first()).isEmpty());

        // Another restore stops at the same point and waits there.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t running = ::fork();
        QVERIFY(running >= 0);
        if (running == 0) {
            ::close(ready[0]);
            TUnZipUpgrade::SetMoveHook([&](const QString &) {
                (void)!::write(ready[1], "r", 1);
                for (;;)
                    ::pause();
            });
            TUnZipUpgrade().UnZip(zip, m_dest, QString());
            ::_exit(0);
        }
        ::close(ready[1]);
        bool reaped = false;
        const auto stopRunning = [&] {
            if (!std::exchange(reaped, true)) {
                ::kill(running, SIGKILL);
                ::waitpid(running, nullptr, 0);
            }
        };
        const auto atEnd = qScopeGuard([&] {
            stopRunning();
            ::close(ready[0]);
        });
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        // It removed the leftover before it started (the children draw the same random
        // names, so its own folder may carry the same name).
        const QStringList others = staging();
        QCOMPARE(others.size(), 1);

        // Named like staging folders, but not ours: a link to outside, a longer name, a file.
        QVERIFY(QFile::link(u"../outside"_s, m_dest + u"/.unzip-LINKED"_s));
        QVERIFY(QDir().mkpath(m_dest + u"/.unzip-notours/x"_s));
        QVERIFY(writeFile(m_dest + u"/.unzip-AFILE"_s, "f\n"));
        const auto outside = snapshot(m_outside);

        QString error;
        QVERIFY2(TUnZipUpgrade().UnZip(zip, m_dest, QString(), &error), qPrintable(error));
        QStringList expected = others + QStringList{u".unzip-AFILE"_s, u".unzip-LINKED"_s, u".unzip-notours"_s};
        expected.sort();
        QStringList now = staging();
        now.sort();
        QCOMPARE(now, expected);
        QCOMPARE(snapshot(m_outside), outside);

        // Once that restore is gone, its folder goes with the next one.
        stopRunning();
        QVERIFY2(TUnZipUpgrade().UnZip(zip, m_dest, QString(), &error), qPrintable(error));
        QVERIFY(!staging().contains(others.first()));
    }

    // [Security] BackupZipMaxMB: whole megabytes above 0, otherwise the default.
    void boundSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("bytes");
        const qint64 fallback = TUnZipUpgrade::DefaultMaxUnpackedBytes;
        QTest::newRow("absent") << QString() << fallback;
        QTest::newRow("64") << u" 64 "_s << qint64(64) * 1024 * 1024;
        QTest::newRow("zero") << u"0"_s << fallback;
        QTest::newRow("negative") << u"-5"_s << fallback;
        QTest::newRow("not a number") << u"lots"_s << fallback;
        QTest::newRow("beyond any disk") << u"99999999999999999"_s << fallback;
    }

    void boundSetting()
    {
        QFETCH(QString, value);
        QFETCH(qint64, bytes);
        const QString exe = m_program.path() + u'/';
        QVERIFY(QDir().mkpath(exe + u"Config"_s));
        TFileOper::WriteIniFile(exe + u"Config/Config.ini"_s, u"Security"_s, u"BackupZipMaxMB"_s, value);
        QCOMPARE(CompanionPrograms::BackupZipMaxUnpackedBytes(exe), bytes);
    }
};

QTEST_MAIN(tst_UnZipUpgrade)
#include "tst_unzipupgrade.moc"
