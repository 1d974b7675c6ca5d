// The manual entry terminal's shell: the run parameters and the start's failure boxes, the
// messages with the station and a second start, and the window's place; the registration
// and a second start also between real processes of the built program.
#include "ManualCheckRunning.h"
#include "ManualFixture.h"
#include "OrvoMessages.h"
#include "WinMessage.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test starts the terminal inside this process through the fixture, except the last two,
// which also run a copy of the built program; all of them share one database made once in
// initTestCase.
class TstDbManualShell : public QObject, protected OrvoTest::ManualFixture
{
    Q_OBJECT
private:
    // Lives for the whole test case, so the runtime folder named in ORVO_RUNTIME_DIR stays the
    // same for this process and for the child processes given
    // programEnvironment(m_runtime.path()).
    QTemporaryDir m_runtime;
    QString m_opened; // what the connection dialog was opened on


private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // Set before the database is made and before any terminal starts, so every start in this
        // run uses the temporary folder.
        qputenv("ORVO_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
        // The opener only records the path, so a failed connection opens no dialog and
        // startFailures can check whether it was asked for.
        TFrm_Manual::SetDBConnectOpener([this](const QString &exePath) { m_opened = exePath; });
    }
    void init()
    {
        // Cleared so that a test sees only the opening caused by its own start.
        m_opened.clear();
        QVERIFY2(setUpTerminalFolder(), qPrintable(fixtureError()));
        // Items a failing start may have spoilt (the database is shared by the tests).
        QVERIFY(setItem(u"S0048"_s, u"10000"_s));
        // Emptied again because the "account of two parts" row stores "a,b" here.
        QVERIFY(setItem(u"S0050"_s, QString()));
    }
    void cleanup() { tearDownTerminal(); }

    void startFailures_data();
    void startFailures();
    void fewerWordsRun();
    void repliesAndBringToFront();
    void registersWithTheStation();
    void windowPlace();
    void registrationBetweenProcesses();
    void secondStartRaisesTheFirst();
};

// A row gives the start words, an optional "id=value" item, what to break, the one box text
// expected and a log prefix; an empty prefix means the log is not checked.
void TstDbManualShell::startFailures_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("item");     // "id=value" stored before the start
    QTest::addColumn<QString>("breakWhat"); // "dbconn" / "identity"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    const QString params = u"没有足够的运行参数,请先运行【Orvo】"_s;
    const QString db = u"连接数据库失败,请配置数据库连接"_s;
    const QString items = u"获取系统配置信息失败,无法登录系统"_s;
    QStringList badHandle = words();
    // Word 0 is the station's window handle (the registration tests put a real handle there), so
    // "abc" cannot be read as a number.
    badHandle[0] = u"abc"_s;
    QTest::newRow("no word") << QStringList() << u""_s << u""_s << params << u""_s;
    QTest::newRow("handle not a number") << badHandle << u""_s << u""_s << params
                                         << u"读取运行参数失败,程序无法运行,错误原因:"_s;
    QTest::newRow("no DBConn") << words() << u""_s << u"dbconn"_s << db << u""_s;
    QTest::newRow("no identity store") << words() << u""_s << u"identity"_s << db
                                       << u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s;
    QTest::newRow("limit of letters") << words() << u"S0048=abc"_s << u""_s << items
                                      << u"获取本地配置信息失败,DM_Main->Func_GetLocalConfigInfo中错误:"_s;
    QTest::newRow("account of two parts") << words() << u"S0050=a,b"_s << u""_s << items
                                          << u"获取本地配置信息失败,DM_Main->Func_GetLocalConfigInfo中错误:"_s;
}

void TstDbManualShell::startFailures()
{
    QFETCH(QStringList, words);
    QFETCH(QString, item);
    QFETCH(QString, breakWhat);
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    // For "S0050=a,b", section 0 gives "S0050" and section(1) gives "a,b", so a comma in the value
    // is kept.
    if (!item.isEmpty())
        QVERIFY(setItem(item.section(u'=', 0, 0), item.section(u'=', 1)));
    // An empty DBConn and a missing Station.ini both give the database box, but only the missing
    // store is expected to leave the DM_Main log line.
    if (breakWhat == u"dbconn")
        QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s, QString()));
    if (breakWhat == u"identity")
        QVERIFY(QFile::remove(exePath() + u"Config/Station.ini"_s));

    QVERIFY(!startTerminal(words));
    QCOMPARE(boxTexts(), QStringList{message});
    QCOMPARE(TVeskPublic::LastBox().Caption, u"错误"_s);
    // The opener is expected to have run exactly when the box is the database one: for the two
    // database rows m_opened is filled, for every other row it stays empty.
    QCOMPARE(m_opened.isEmpty(), message != u"连接数据库失败,请配置数据库连接");
    // Starts true when no line is expected; otherwise any line beginning with the prefix is
    // enough, and on failure the whole log is shown.
    bool logged = logLine.isEmpty();
    for (const QString &line : log())
        logged = logged || line.startsWith(logLine);
    QVERIFY2(logged, qPrintable(log().join(u'\n')));
}

void TstDbManualShell::fewerWordsRun()
{
    // Missing words are empty texts; without a credential word the store's is used.
    QVERIFY(startTerminal(words().mid(0, 4)));
    QCOMPARE(m_manual->CompanyId, u"6501000001"_s);
    QCOMPARE(m_manual->UserName, QString());
    QCOMPARE(m_form->StatusUser->text(), u" 当前用户："_s);
    QCOMPARE(m_manual->LastPersonId.left(13), terminal());
    QVERIFY(m_manual->LastPersonId.endsWith(u"M01"_s));
}

void TstDbManualShell::repliesAndBringToFront()
{
    QVERIFY(startTerminal());
    const Win::HWND hwnd = m_form->Handle();
    // Only WM_MANUAL_REPLY with its own wParam is taken: 41 is kept, and the same message with
    // wParam 10027 leaves it at 41.
    Win::SendMessage(hwnd, OrvoMsg::WM_MANUAL_REPLY, OrvoMsg::WM_MANUAL_REPLY_WPARAM, 41);
    QCOMPARE(m_manual->PeerValue, 41);
    Win::SendMessage(hwnd, OrvoMsg::WM_MANUAL_REPLY, 10027, 99);
    QCOMPARE(m_manual->PeerValue, 41);

    // Unchecking first makes the later check meaningful: WM_BRING_TO_FRONT must tick the box again
    // and set the stay-on-top flag.
    m_form->Chb_TopShow->click();
    QVERIFY(!(m_form->windowFlags() & Qt::WindowStaysOnTopHint));
    Win::SendMessage(hwnd, OrvoMsg::WM_BRING_TO_FRONT, 0, 0);
    QVERIFY(m_form->Chb_TopShow->isChecked());
    QVERIFY(m_form->windowFlags() & Qt::WindowStaysOnTopHint);
}

void TstDbManualShell::registersWithTheStation()
{
    // The station's main window answers the registration while the terminal's send waits.
    QList<Win::LPARAM> registered;
    // The handler answers from inside the registration, so the reply reaches the terminal before
    // its send returns; registered must hold the form's handle exactly once.
    Win::MessageWindow station([&](uint msg, Win::WPARAM w, Win::LPARAM l) -> Win::LRESULT {
        if (msg == OrvoMsg::WM_MANUAL_REGISTER && w == OrvoMsg::WM_MANUAL_REGISTER_WPARAM) {
            registered << l;
            Win::SendMessage(l, OrvoMsg::WM_MANUAL_REPLY, OrvoMsg::WM_MANUAL_REPLY_WPARAM, 4711);
        }
        return 0;
    }, u"TFrm_Main"_s);
    QStringList w = words();
    w[0] = QString::number(station.handle());
    QVERIFY(startTerminal(w));
    QTRY_COMPARE(registered, QList<Win::LPARAM>{Win::LPARAM(m_form->Handle())});
    QCOMPARE(m_manual->PeerValue, 4711);
}

void TstDbManualShell::windowPlace()
{
    // A left of 300 with a top of 0 still counts as a saved place; only both at 0 falls back to
    // the corner.
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"FormLeft"_s, u"300"_s));
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"FormTop"_s, u"0"_s));
    QVERIFY(startTerminal());
    QCOMPARE(m_form->pos(), QPoint(300, 0));

    // A move is written and comes back at the next start.
    m_form->move(120, 80);
    // QTRY because the new place may be written a little after the move.
    QTRY_COMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"FormLeft"_s), u"120"_s);
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"FormTop"_s), u"80"_s);
    QVERIFY(startTerminal());
    QCOMPARE(m_form->pos(), QPoint(120, 80));

    // No saved place: the bottom right corner of the work area, 20 pixels in.
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"FormLeft"_s, u"0"_s));
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"FormTop"_s, u"0"_s));
    QVERIFY(startTerminal());
    const QRect area = m_form->screen()->availableGeometry();
    const QRect frame = m_form->frameGeometry();
    // Frame edges are inclusive, hence the +1; the right side is taken from the area's width, so
    // with a 1920-wide area starting at 0 the frame ends at 1900.
    QCOMPARE(frame.right() + 1, area.width() - 20);
    QCOMPARE(frame.bottom() + 1, area.bottom() + 1 - 20);
}

void TstDbManualShell::registrationBetweenProcesses()
{
    if (!QFile::exists(OrvoTest::programDir() + u"/OrvoManual"_s))
        QSKIP("OrvoManual is not built");
    // The copy goes into the fixture's terminal folder, which is also the working directory of the
    // child.
    const QString exe = OrvoTest::copyBuiltProgram(u"OrvoManual"_s, m_dir.path);
    QVERIFY(!exe.isEmpty());
    Win::HWND terminalWindow = 0;
    Win::MessageWindow station([&](uint msg, Win::WPARAM w, Win::LPARAM l) -> Win::LRESULT {
        if (msg == OrvoMsg::WM_MANUAL_REGISTER && w == OrvoMsg::WM_MANUAL_REGISTER_WPARAM) {
            terminalWindow = l;
            // Nested: the terminal still waits in its send.
            Win::SendMessage(l, OrvoMsg::WM_MANUAL_REPLY, OrvoMsg::WM_MANUAL_REPLY_WPARAM, 7);
        }
        return 0;
    }, u"TFrm_Main"_s);
    QStringList w = words();
    w[0] = QString::number(station.handle());

    QProcess terminal;
    terminal.setProcessEnvironment(OrvoTest::programEnvironment(m_runtime.path()));
    terminal.setWorkingDirectory(m_dir.path);
    terminal.start(exe, w);
    QVERIFY(terminal.waitForStarted());
    // Up to 30 seconds for the child to start and register; the handler has already sent it the
    // reply 7.
    QTRY_VERIFY_WITH_TIMEOUT(terminalWindow != 0, 30000);
    // The terminal came out of its send and answers again.
    bool delivered = false;
    // A delivered send proves the child's window answers again after its registration returned,
    // and FindWindow finds that same window by class and caption.
    Win::SendMessageEx(terminalWindow, OrvoMsg::WM_BRING_TO_FRONT, 0, 0, &delivered);
    QVERIFY(delivered);
    QCOMPARE(Win::FindWindow(TFrm_Manual::WindowClass(), TFrm_Manual::Caption()), terminalWindow);
    // The child is ended here and given 10 seconds to finish, so it does not outlive the test.
    terminal.terminate();
    QVERIFY(terminal.waitForFinished(10000));
}

void TstDbManualShell::secondStartRaisesTheFirst()
{
    if (!QFile::exists(OrvoTest::programDir() + u"/OrvoManual"_s))
        QSKIP("OrvoManual is not built");
    const QString exe = OrvoTest::copyBuiltProgram(u"OrvoManual"_s, m_dir.path);
    QVERIFY(!exe.isEmpty());
    // This process is the running terminal: it holds the lock and shows the window.
    QVERIFY(!Manual::CheckRunning());
    QVERIFY(startTerminal());
    m_form->Chb_TopShow->click();
    QVERIFY(!m_form->Chb_TopShow->isChecked());
    // The log size is kept so that it can be shown that the second copy added no line.
    const qsizetype logLines = log().size();

    QProcess second;
    second.setProcessEnvironment(OrvoTest::programEnvironment(m_runtime.path()));
    second.start(exe, words());
    QVERIFY(second.waitForStarted());
    // The second copy must leave by itself with code 0 after raising the first, whose box is
    // ticked again and whose window stays on top.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitCode(), 0);
    // Raised, then told to stay in front; the second copy wrote nothing.
    QVERIFY(m_form->Chb_TopShow->isChecked());
    QVERIFY(m_form->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(log().size(), logLines);
}

QTEST_MAIN(TstDbManualShell)
#include "tst_db_manualshell.moc"
