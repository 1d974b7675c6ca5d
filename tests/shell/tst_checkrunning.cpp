// One copy of the station program per user: the check itself in this process, and a second
// start of the built OrvoGate while this test plays the running copy (holds its lock and
// has a "TFrm_Main" window).
#include "CheckOutInfo.h"
#include "InstanceLock.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestCheckRunning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartInProcess_data();
    void secondStartInProcess();
    void firstStartAfterTheOtherEnded();
    void secondStartOfTheProgram();

private:
    QTemporaryDir m_runtime;
};

void TestCheckRunning::initTestCase()
{
    // Locks and message endpoints of this test only, shared with the program it starts.
    QVERIFY(m_runtime.isValid());
    qputenv("ORVO_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestCheckRunning::secondStartInProcess_data()
{
    QTest::addColumn<bool>("windowThere");
    QTest::newRow("main window found") << true;
    // The running copy may still be in its start-up: the notice shows all the same.
    QTest::newRow("no main window yet") << false;
}

void TestCheckRunning::secondStartInProcess()
{
    QFETCH(bool, windowThere);
    InstanceLock running(OrvoGateLockName);
    QVERIFY(running.acquired());
    QList<uint> received;
    std::unique_ptr<Win::MessageWindow> window;
    if (windowThere) {
        window = std::make_unique<Win::MessageWindow>(
            [&](uint msg, Win::WPARAM, Win::LPARAM) {
                received << msg;
                return Win::LRESULT(0);
            },
            OrvoGateMainWindowClass, u"Orvo(V 1.0.0.1)--测试站【3201000001】"_s);
    }
    TVeskPublic::ClearTestBoxes();

    QVERIFY(CheckRunning());

    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, u"Orvo已经运行..."_s);
    QCOMPARE(boxes.at(0).Caption, u"提示"_s);
    QCOMPARE(boxes.at(0).Icon, QMessageBox::Warning);
    QCOMPARE(boxes.at(0).Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!boxes.at(0).TopMost);
    if (windowThere)
        QTRY_COMPARE(received, QList<uint>{Win::WM_SHOWWINDOW_MAXIMIZED});
}

void TestCheckRunning::firstStartAfterTheOtherEnded()
{
    // The lock died with its holder: this process is the first copy now, and stays so.
    TVeskPublic::ClearTestBoxes();
    QVERIFY(!CheckRunning());
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    InstanceLock other(OrvoGateLockName);
    QVERIFY(!other.acquired());
    QVERIFY(other.otherInstanceRunning());
}

void TestCheckRunning::secondStartOfTheProgram()
{
    if (!QFile::exists(OrvoTest::programDir() + u"/OrvoGate"_s))
        QSKIP("OrvoGate is not built");
    // A program folder of its own, so that anything the second copy wrote would show.
    const OrvoTest::ProgramDir dir = OrvoTest::makeProgramDir();
    QVERIFY(dir.isValid());
    const QString exe = OrvoTest::copyBuiltProgram(u"OrvoGate"_s, dir.path);
    QVERIFY(!exe.isEmpty());

    // This process is the running copy: it holds the lock (taken here unless it already
    // has it) and has the main window.
    QVERIFY(!CheckRunning());
    QList<uint> received;
    Win::MessageWindow window(
        [&](uint msg, Win::WPARAM, Win::LPARAM) {
            received << msg;
            return Win::LRESULT(0);
        },
        OrvoGateMainWindowClass, u"Orvo"_s);

    QProcess second;
    second.setProcessEnvironment(OrvoTest::programEnvironment(m_runtime.path()));
    second.start(exe, {});
    QVERIFY(second.waitForStarted());
    // Serve this side's messages while the second copy looks for the window.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);

    const QString err = QString::fromUtf8(second.readAllStandardError());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(err.contains(u"notice shown: Orvo已经运行..."_s), qPrintable(err));
    QTRY_COMPARE(received, QList<uint>{Win::WM_SHOWWINDOW_MAXIMIZED});
    // No data module ran: no daily log, no database file.
    QCOMPARE(QDir(dir.path + u"/LogFiles"_s).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(dir.path + u"/Data"_s).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestCheckRunning)
#include "tst_checkrunning.moc"
