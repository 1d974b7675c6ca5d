/*
 * Tests the single-instance lock, the matching of program names, finding and stopping processes by
 * name and folder, and starting a detached program with extra environment. Most tests run the
 * msgpeer helper as a second process through MsgPeer, whose start() returns once the helper has
 * printed its first line, so a lock the helper reports is already held when the test goes on.
 * initTestCase sets ORVO_RUNTIME_DIR to a temporary folder and stops the run early if msgpeer has
 * not been built.
 */
#include "InstanceLock.h"
#include "MsgPeer.h"
#include "ProcessList.h"
#include "WinMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondInstanceRefusedWhileFirstLives();
    void lockNotInheritedByStartedPrograms();
    void programNames_data();
    void programNames();
    void findAndTerminate_data();
    void findAndTerminate();
    void startDetachedPassesEnvironment();

private:
    QTemporaryDir m_runtime;
};

void TestProcesses::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // Set before any test runs; helpers started through QProcess inherit it, because QProcess
    // passes the parent's environment by default.
    qputenv("ORVO_RUNTIME_DIR", QFile::encodeName(m_runtime.path() + u"/rt"_s));
    QVERIFY2(QFileInfo::exists(MsgPeer::program()), "msgpeer is not built");
}

void TestProcesses::secondInstanceRefusedWhileFirstLives()
{
    MsgPeer first;
    QVERIFY(first.start({u"lock"_s, u"OrvoGate"_s}));
    QCOMPARE(first.firstLine, u"LOCKED"_s);
    {
        // Scoped so this refused lock is destroyed before the third process tries, which leaves
        // the first process as the only holder.
        InstanceLock second(u"OrvoGate"_s);
        QVERIFY(!second.acquired());
        QVERIFY(second.otherInstanceRunning());
    }
    MsgPeer third;
    QVERIFY(third.start({u"lock"_s, u"OrvoGate"_s}));
    QCOMPARE(third.firstLine, u"BUSY"_s);

    // A crash must not leave the program locked out.
    first.process.kill();
    // QProcess::kill sends SIGKILL on Unix, so the peer cannot release the lock itself. Waiting
    // for the exit ensures it is gone before the lock is tried again.
    QVERIFY(first.process.waitForFinished(5000));
    InstanceLock again(u"OrvoGate"_s);
    QVERIFY(again.acquired());
    QVERIFY(!again.otherInstanceRunning());
    // Another program name is another lock.
    InstanceLock other(u"OrvoManual"_s);
    QVERIFY(other.acquired());
}

// A companion started while the station holds its lock must not keep the station's lock
// after the station has gone.
void TestProcesses::lockNotInheritedByStartedPrograms()
{
    // Held through a unique_ptr so that reset() can release it at a chosen point while the child
    // still runs.
    auto lock = std::make_unique<InstanceLock>(u"OrvoQuery"_s);
    QVERIFY(lock->acquired());
    MsgPeer child;
    // The child starts while the lock is held and stays alive until MsgPeer's destructor at the
    // end. If the child had inherited the lock, acquiring 'next' would fail.
    QVERIFY(child.start({u"serve"_s, u"TestChild"_s}));
    lock.reset();
    InstanceLock next(u"OrvoQuery"_s);
    QVERIFY(next.acquired());
}

void TestProcesses::programNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // Going by these rows, case, a trailing .exe on either side and a leading folder are all
    // ignored.
    QTest::newRow("exe suffix, other case") << u"orvomanual.EXE"_s << u"/opt/orvo/OrvoManual"_s << true;
    QTest::newRow("both with suffix") << u"OrvoAlarm.exe"_s << u"ORVOALARM.exe"_s << true;
    // The names must match whole once the suffix is dropped, so a longer name is another program.
    QTest::newRow("other program") << u"OrvoManual.exe"_s << u"OrvoManualX"_s << false;
    QTest::newRow("prefix only") << u"Orvo"_s << u"OrvoGate"_s << false;
}

void TestProcesses::programNames()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(ProcessList::sameProgramName(a, b), same);
}

void TestProcesses::findAndTerminate_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("ends on request") << QStringList();
    QTest::newRow("ignores the request") << QStringList{u"--ignore-term"_s};
}

void TestProcesses::findAndTerminate()
{
    QFETCH(QStringList, extra);
    const QString folder = OrvoTest::programDir();
    MsgPeer peer;
    QVERIFY(peer.start(QStringList{u"serve"_s, u"TestTerm"_s} + extra));
    const qint64 pid = peer.process.processId();

    // The upper-case name with .exe still finds the peer, by the rules shown in programNames.
    QVERIFY(ProcessList::findProcesses(u"MSGPEER.exe"_s, folder).contains(pid));
    QVERIFY(ProcessList::findProcessId(u"msgpeer"_s, folder) > 0);
    // Same name in another folder is another installation: not ours to stop.
    QVERIFY(ProcessList::findProcesses(u"msgpeer"_s, m_runtime.path()).isEmpty());

    QVERIFY(ProcessList::terminateProcess(pid, 300));
    // Gone means gone: the pid no longer shows and the peer's endpoint no longer answers.
    QVERIFY(!ProcessList::findProcesses(u"msgpeer"_s, folder).contains(pid));
    // A live peer answers message 9000 with the sum of its two parameters, so it would give 2
    // here; 0 means that nothing answered.
    QCOMPARE(Win::SendMessage(peer.handle, 9000, 1, 1), qintptr(0));
    QVERIFY(peer.process.waitForFinished(5000));
    // QProcess reports a process ended by a signal as a crash. In both rows, this shows the peer
    // was ended by a signal and not by a normal exit.
    QCOMPARE(peer.process.exitStatus(), QProcess::CrashExit);
    // Terminating a pid that has already ended still gives true.
    QVERIFY(ProcessList::terminateProcess(pid));
}

// Secrets go to a started program through its environment, never its arguments.
void TestProcesses::startDetachedPassesEnvironment()
{
    const QString out = m_runtime.path() + u"/env.txt"_s;
    qint64 pid = 0;
    // The secret holds a space, a semicolon and a quote, any of which would split or break a shell
    // command line. The shell reads it from its environment instead. It writes to env.tmp and then
    // renames it, so env.txt appears only when complete. The relative names resolve in the working
    // folder passed as the third argument.
    QVERIFY(ProcessList::startDetached(u"/bin/sh"_s, {u"-c"_s, u"printf %s \"$ORVO_TEST_SECRET\" > env.tmp && mv env.tmp env.txt"_s},
                                       m_runtime.path(), {{u"ORVO_TEST_SECRET"_s, u"p w;'x"_s}}, &pid));
    QVERIFY(pid > 0);
    // A detached program leaves no handle to wait on, so the test polls for the file for up to 10
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), u"p w;'x"_s);
}

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
