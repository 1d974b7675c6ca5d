// The station's main window, offscreen and without a database: the title-button row from
// the configuration, the login states, creation and first show, the message protocol, the
// alarm pop-up stack and its looping sound, and the exit (also with a worker blocked in a
// send to the window).
#include "AlarmPopupStack.h"
#include "ClearDataThread.h"
#include "ConfigDataModule.h"
#include "DetectAlarmThread.h"
#include "Frm_LockScreen.h"
#include "Frm_Login.h"
#include "Frm_NationAlarm.h"
#include "Frm_PopupAlarm.h"
#include "Main.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SoundPlayer.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One message as a Recorder received it: the message number and both parameters, stored as qintptr
// so tests compare them directly with expected values.
struct Sent {
    uint msg;
    qintptr w;
    qintptr l;
};

// A message target standing in for the collection form or the manual terminal.
class Recorder
{
public:
    // The callback appends every incoming message to got, in arrival order, and answers each with
    // 0; tests read got right after each send.
    Recorder()
        : window([this](uint m, Win::WPARAM w, Win::LPARAM l) { got.append({m, w, l}); return 0; })
    {
    }
    // Tests clear it between steps, so indexes count from the latest step.
    QList<Sent> got;
    // Its handle() is what tests put into CollectFormHandle or pass as the manual terminal's
    // handle in a registration.
    Win::MessageWindow window;
};

// The title-row buttons in the order buttonRow walks them from the right edge leftwards: Sbt_Exit
// takes the rightmost place and each later placed button sits left of the previous one. All 16
// must exist on the window, shown or not.
const QStringList kOrder = {u"Sbt_Exit"_s, u"Sbt_About"_s, u"Sbt_MidfiyPwd"_s, u"Sbt_Lock"_s,
                            u"Sbt_Login"_s, u"Sbt_SoftWareRepair"_s, u"Sbt_StatPerson"_s,
                            u"Sbt_QueryInfo"_s, u"Sbt_AlarmQuery"_s, u"Sbt_OtherAlarm"_s,
                            u"Sbt_BlankManage"_s, u"Sbt_UserInfo"_s, u"Sbt_Manual"_s,
                            u"Sbt_TimeQuery"_s, u"Sbt_LogQuery"_s, u"Sbt_SysConjfig"_s};

} // namespace

// Each test builds a fresh TFrm_Main from a TMainParts whose hooks are lambdas writing into the
// members below, so what the window asked of its parts is checked through m_calls, m_popupTypes,
// m_stopped and the sound events. init resets all of it; cleanup deletes what is left.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    // Temporary program directory; its path with a trailing slash becomes the executable path that
    // sound files are resolved against.
    OrvoTest::ProgramDir m_dir;
    // Ends in "/", so m_exe + "AlarmSound/Alarm.wav" is the full path the window is expected to
    // report.
    QString m_exe;
    // Rebuilt in init before m_cfg, which is created with a pointer to it; cleanup releases them
    // in the reverse order.
    std::unique_ptr<TDM_Main> m_dm;
    std::unique_ptr<TDM_Config> m_cfg;
    // Every event the sound player reports through the recorder installed in initTestCase; count()
    // tallies them by kind.
    QList<Orvo::SoundPlayer::Event> m_sounds;

    // What the parts saw.
    QStringList m_calls;
    // Types passed to createPopupAlarm, one entry per pop-up the window asked for, e.g. "01" for a
    // fugitive notice.
    QStringList m_popupTypes;
    QStringList m_nationTypes;
    QStringList m_stopped;
    // Guarded pointers to every pop-up the doubles made; an entry turns null once its widget is
    // deleted, so cleanup can delete the rest without a double delete.
    QList<QPointer<QWidget>> m_popups;
    // Counts calls of the terminate part, which replaces ending the process so the test keeps
    // running.
    int m_terminates = 0;
    // Decides the user the login double installs: true gives IsAdmin 1, false an operator.
    bool m_isAdmin = false;
    // When false the login double requests termination and reports failure, as a cancelled login
    // would.
    bool m_loginOk = true;
    // Returned by the workArea part; popupStack replaces it to test a work area that does not
    // start at the origin.
    QRect m_workArea{0, 0, 1920, 1040};

    // Items as the configuration load would leave them; tests change them before FormCreate.
    QVariantMap m_items;

    // Copies m_items into the configuration as the real load would, falling back to the defaults
    // below for any item a test left out. It runs inside the loadConfig part, so values set before
    // FormCreate take effect and later changes to m_items do not.
    void applyItems()
    {
        // Default "YYNNN": the defaults row of buttonRow shows it adds Sbt_StatPerson and
        // Sbt_QueryInfo to the always-shown buttons.
        m_cfg->ButtonFlags = m_items.value(u"S0027"_s, u"YYNNN"_s).toString();
        m_cfg->ManualEnabled = m_items.value(u"S0039"_s, u"N"_s).toString();
        m_cfg->ManualAutoStart = m_items.value(u"S0037"_s, u"N"_s).toString();
        m_cfg->ManualAutoClose = m_items.value(u"S0038"_s, u"Y"_s).toString();
        m_cfg->BlankFlags = m_items.value(u"S0040"_s, u"NN"_s).toString();
        // No default: an empty scheme keeps Sbt_OtherAlarm hidden, while a non-empty value such as
        // "01" or "1" shows it in the buttonRow cases.
        m_cfg->NationScheme = m_items.value(u"S0044"_s).toString();
        m_cfg->AlarmQueryButton = m_items.value(u"S0034"_s, u"N"_s).toString();
        // Kept as text: queryItemNotANumber puts "abc" here and expects no query client and a
        // hidden Sbt_TimeQuery.
        m_cfg->QueryClientNum = m_items.value(u"S0042"_s, u"0"_s).toString();
        // Hours between purges; purgeInterval shows 1 to 12 used as given and anything else
        // falling back to 2 hours.
        m_cfg->ClearInterval = m_items.value(u"S0020"_s, 2).toInt();
        // Only file names; the window is expected to join them with the AlarmSound folder under
        // m_exe.
        m_cfg->TFAlarmSound = u"Alarm.wav"_s;
        m_cfg->OtherAlarmSound = u"OtherAlarm.wav"_s;
    }

    // Builds the hooks the window runs instead of the real start-up, configuration, login, child
    // forms, processes and worker threads. Each records its call so a test can compare the order,
    // e.g. startup, config, login for a normal start. Tests take a copy and replace single hooks
    // before constructing the window.
    TMainParts parts()
    {
        TMainParts p;
        // Start-up always succeeds here; formCreateFailures replaces it to return false.
        p.runStartup = [this] { m_calls << u"startup"_s; return true; };
        p.loadConfig = [this] { m_calls << u"config"_s; applyItems(); return true; };
        // Stands in for the login dialog and does what a successful login leaves behind: the user,
        // the label text and the user state, which for an operator with manual auto-start also
        // runs the manual client.
        p.loginSystem = [this](TFrm_Main &main) {
            m_calls << u"login"_s;
            if (!m_loginOk) {
                // The window is told to end first; the false return then stops the caller from
                // continuing.
                main.RequestTerminate();
                return false;
            }
            m_cfg->UserInfo.IsAdmin = m_isAdmin ? 1 : 0;
            m_cfg->UserInfo.UserName = m_isAdmin ? u"系统管理员"_s : u"张三"_s;
            // LoginLabelText produces the label checked in userStates, 当前用户:【张三】 for the operator.
            main.SetLoginLabel(TMainSession::LoginLabelText(m_cfg->UserInfo.UserName));
            main.SetUserState();
            return true;
        };
        // Created as a child of the parent the window passes in; formShowAfterLogin checks that
        // parent is the main panel.
        p.createCollectForm = [this](QWidget *parent) {
            m_calls << u"collect"_s;
            auto *w = new QWidget(parent);
            w->setObjectName(u"collectDouble"_s);
            return w;
        };
        // A pop-up double: the size of the real one, counts nothing itself, never stops the
        // sound, so the window's own stacking and sound rules are what the tests see.
        p.createPopupAlarm = [this](const QString &type) {
            m_popupTypes << type;
            // Top-level and frameless like the real pop-up; the fixed 480 by 320 size is what the
            // stack's expected positions are computed from.
            auto *w = new QWidget(nullptr, Qt::FramelessWindowHint);
            w->resize(480, 320);
            // Deleted on close, so its m_popups entry turns null and cleanup skips it.
            w->setAttribute(Qt::WA_DeleteOnClose);
            m_popups << w;
            return w;
        };
        // Nation pop-ups go into the same m_popups list, so indexes in a test count both kinds in
        // creation order.
        p.createNationAlarm = [this](const QString &type) {
            m_nationTypes << type;
            auto *w = new QWidget(nullptr, Qt::FramelessWindowHint);
            w->setAttribute(Qt::WA_DeleteOnClose);
            m_popups << w;
            return w;
        };
        // The terminal string is the station's company type followed by its id, "101" +
        // "6501000001" = "1016501000001" from init; an empty pointer is returned, so no detection
        // thread runs.
        p.startAlarmThread = [this](const QString &terminal) {
            m_calls << u"alarmThread:"_s + terminal;
            return std::unique_ptr<TDetectAlarmThread>();
        };
        p.runManualClient = [this](TFrm_Main &) { m_calls << u"runManual"_s; };
        p.runQueryClient = [this](TFrm_Main &) { m_calls << u"runQuery"_s; };
        // Records each program the window stops, e.g. OrvoManual.exe before the manual client is
        // started again.
        p.stopProgram = [this](const QString &exe) { m_stopped << exe; };
        p.workArea = [this] { return m_workArea; };
        // Tests read m_terminates and TerminateRequested instead of a real process end.
        p.terminate = [this] { ++m_terminates; };
        p.stopWorkers = [this] { m_calls << u"stopWorkers"_s; };
        // No pause before the alarm sound restarts, so Played is reported during the send itself;
        // soundAfterPause sets a pause to test the timer path.
        p.soundRestartPauseMs = 0;
        return p;
    }

    // Created, shown and logged in as the current items and user say.
    std::unique_ptr<TFrm_Main> startedMain(TMainParts p)
    {
        // A width of 1280 gives the title panel its width; buttonRow lays the buttons out from
        // that right edge.
        auto main = std::make_unique<TFrm_Main>(std::move(p));
        main->resize(1280, 800);
        // A failed creation returns the window unshown so the test can still inspect it.
        if (!main->FormCreate())
            return main;
        main->show();
        // FormShow after show() runs the first-show work: login, child forms, clients and alarm
        // thread, in the order formShowAfterLogin checks.
        main->FormShow();
        return main;
    }
    std::unique_ptr<TFrm_Main> startedMain() { return startedMain(parts()); }

    // "A covers B" for the first two visible title buttons that overlap, else empty.
    static QString coveredButton(const TFrm_Main &main)
    {
        // findChildren also returns tool buttons outside the title row, so only names starting
        // with Sbt_ are compared.
        const QList<QToolButton *> row = main.findChildren<QToolButton *>();
        for (const QToolButton *a : row) {
            for (const QToolButton *b : row) {
                // Hidden buttons are skipped, since a hidden button sharing a visible one's place
                // is allowed.
                if (a != b && !a->isHidden() && !b->isHidden() && a->objectName().startsWith(u"Sbt_"_s)
                    && b->objectName().startsWith(u"Sbt_"_s) && a->geometry().intersects(b->geometry()))
                    return a->objectName() + u" covers "_s + b->objectName();
            }
        }
        // Empty means no overlap; tests pass the text to QVERIFY2 so a failure names the pair.
        return {};
    }

    // Counts recorded sound events of one kind since m_sounds was last cleared.
    int count(Orvo::SoundPlayer::Event::Kind kind) const
    {
        int n = 0;
        for (const auto &e : m_sounds)
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    // Closes the i-th pop-up made in this test; value(i) yields a null pointer for a deleted or
    // missing entry, which fails the check instead of crashing.
    void closePopup(int i)
    {
        QVERIFY(m_popups.value(i));
        m_popups[i]->close();
        // Lets the window handle the close and its follow-up events before the test checks counts
        // and sound.
        QCoreApplication::processEvents();
    }

private slots:
    // Runs once for all tests: puts the shared code in test mode, builds the program directory and
    // points the executable path at it.
    void initTestCase()
    {
        TVeskPublic::SetTestMode(true);
        m_dir = OrvoTest::makeProgramDir();
        QVERIFY(m_dir.isValid());
        m_exe = m_dir.path + u"/"_s;
        TSysOper::SetExePath(m_exe);
        // The wav files are copied into AlarmSound under the program directory so the sound paths
        // the window builds name existing files.
        for (const QString &f : {u"Alarm.wav"_s, u"OtherAlarm.wav"_s})
            QVERIFY(QFile::copy(OrvoTest::sourceDir() + u"/assets/AlarmSound/"_s + f, m_exe + u"AlarmSound/"_s + f));
        // Audio output is off; the recorder still receives each Played and Stopped event, which is
        // what the tests count.
        Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
        Orvo::SoundPlayer::instance().setRecorder([this](const Orvo::SoundPlayer::Event &e) { m_sounds << e; });
    }

    void cleanupTestCase()
    {
        // Removes the recorder before the test object, whose m_sounds the lambda writes to, goes
        // away.
        Orvo::SoundPlayer::instance().setRecorder({});
        TSysOper::SetExePath(QString());
    }

    void init()
    {
        // Clears the send-abort flag, which exitWhileWorkerBlocked leaves set, so each test's
        // sends reach the window again.
        Win::AbortBlockingSends(false);
        TVeskPublic::ClearTestBoxes();
        m_dm = std::make_unique<TDM_Main>(m_exe);
        // Type and id together form the terminal "1016501000001" expected in alarmThread calls;
        // the name and id also appear in the window title.
        m_dm->StationIdentity.CompanyType = u"101"_s;
        m_dm->StationIdentity.CompanyId = u"6501000001"_s;
        m_dm->StationIdentity.CompanyName = u"测试检查站"_s;
        m_cfg = std::make_unique<TDM_Config>(m_dm.get());
        m_items.clear();
        m_calls.clear();
        m_popupTypes.clear();
        m_nationTypes.clear();
        m_stopped.clear();
        m_popups.clear();
        m_sounds.clear();
        m_terminates = 0;
        m_isAdmin = false;
        m_loginOk = true;
        m_workArea = QRect(0, 0, 1920, 1040);
        // Stopping a sound left playing by the previous test may itself record an event, so
        // m_sounds is cleared again after the stop.
        Orvo::SoundPlayer::instance().stop();
        m_sounds.clear();
    }

    void cleanup()
    {
        // A null QPointer gives delete nullptr, which does nothing, so pop-ups already deleted on
        // close are skipped.
        for (const QPointer<QWidget> &w : std::as_const(m_popups))
            delete w.data();
        Orvo::SoundPlayer::instance().stop();
        // m_cfg goes first because it was built with a pointer to m_dm.
        m_cfg.reset();
        m_dm.reset();
        Win::AbortBlockingSends(false);
    }

    // ---- the title-button row ----------------------------------------------------------

    void buttonRow_data()
    {
        // Each row gives the configuration items, the login role, the buttons expected visible and
        // the buttons expected to take a place in the row, which can differ from the visible ones.
        QTest::addColumn<QVariantMap>("items");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("placed");   // buttons that take a place in the row

        // Shown in every row whatever the items.
        const QStringList always = {u"Sbt_Exit"_s, u"Sbt_About"_s, u"Sbt_MidfiyPwd"_s, u"Sbt_LogQuery"_s,
                                    u"Sbt_SysConjfig"_s};
        const QStringList defaults = always + QStringList{u"Sbt_StatPerson"_s, u"Sbt_QueryInfo"_s};
        QTest::newRow("defaults YYNNN, hidden ones leave no gap")
            << QVariantMap{} << false << defaults << defaults;

        // With everything configured an operator sees 15 of the 16 buttons; only user management
        // stays hidden.
        QStringList allShown = kOrder;
        allShown.removeOne(u"Sbt_UserInfo"_s);
        QTest::newRow("everything on, operator")
            << QVariantMap{{u"S0027"_s, u"YYYYY"_s}, {u"S0039"_s, u"Y"_s}, {u"S0040"_s, u"YN"_s},
                           {u"S0044"_s, u"01"_s}, {u"S0034"_s, u"Y"_s}, {u"S0042"_s, u"2"_s}}
            << false << allShown << allShown;

        // The super administrator: the lock button is hidden but keeps its place, user
        // management is shown and placed.
        QTest::newRow("lock configured, super administrator")
            << QVariantMap{{u"S0027"_s, u"NNNNY"_s}} << true
            << (always + QStringList{u"Sbt_UserInfo"_s})
            << (always + QStringList{u"Sbt_Lock"_s, u"Sbt_UserInfo"_s});

        // S0040 "NY" leaves Sbt_BlankManage hidden while "YN" in the everything-on row shows it; a
        // one-character scheme "1" is enough to show Sbt_OtherAlarm.
        QTest::newRow("single items: repair, shift, list, scheme; S0040 NY is off")
            << QVariantMap{{u"S0027"_s, u"NNYYN"_s}, {u"S0040"_s, u"NY"_s}, {u"S0044"_s, u"1"_s}} << false
            << (always + QStringList{u"Sbt_SoftWareRepair"_s, u"Sbt_Login"_s, u"Sbt_OtherAlarm"_s})
            << (always + QStringList{u"Sbt_SoftWareRepair"_s, u"Sbt_Login"_s, u"Sbt_OtherAlarm"_s});

    }

    // Walks kOrder from the right edge: a placed button moves the expected x left by its width
    // plus 1, an unplaced one must sit at the x of the last placed one. With Sbt_Exit 73 wide in a
    // 1280 row, it is expected at 1280 - 74 = 1206.
    void buttonRow()
    {
        QFETCH(QVariantMap, items);
        QFETCH(bool, admin);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, placed);
        m_items = items;
        m_isAdmin = admin;
        auto main = startedMain();

        // The title panel spans the whole window, so its width is the row's right edge.
        const int right = main->findChild<QWidget *>(u"Pnl_Title"_s)->width();
        QCOMPARE(right, main->width());
        int left = right;
        for (const QString &name : kOrder) {
            QToolButton *b = main->button(name);
            QVERIFY2(b, qPrintable(name));
            // isHidden reads the button's own hidden state, independent of its ancestors.
            QCOMPARE(!b->isHidden(), shown.contains(name));
            if (placed.contains(name))
                left -= b->width() + 1;
            QVERIFY2(b->x() == left, qPrintable(name + u" at "_s + QString::number(b->x())
                                                + u", expected "_s + QString::number(left)));
        }
        // Fixed sizes: the alarm query button is 70 wide, exit 73 by 57.
        QCOMPARE(main->button(u"Sbt_AlarmQuery"_s)->width(), 70);
        QCOMPARE(main->button(u"Sbt_Exit"_s)->width(), 73);
        QCOMPARE(main->button(u"Sbt_Exit"_s)->height(), 57);
    }

    void rowBeforeTheFirstLogin()
    {
        // Behind the login dialog the title row is not laid out yet; its buttons must still
        // not lie on one another.
        m_items = {{u"S0027"_s, u"YYNYY"_s}, {u"S0039"_s, u"Y"_s}};
        // Only the login hook is replaced; it inspects the row while the window is in its login
        // step.
        TMainParts p = parts();
        // Starts non-empty so the test also fails if the login hook is never called.
        QString duringLogin = u"no login"_s;
        // Returns true without setting a user, since only the row at this moment is checked.
        p.loginSystem = [&duringLogin](TFrm_Main &main) {
            duringLogin = coveredButton(main);
            return true;
        };
        auto main = startedMain(std::move(p));
        QVERIFY2(duringLogin.isEmpty(), qPrintable(duringLogin));
    }

    // ---- logins -----------------------------------------------------------------------

    void userStates()
    {
        // Operator with lock, manual enabled and manual auto-start; the role is then changed
        // directly in m_cfg and SetUserState called, as a shift change would.
        m_items = {{u"S0027"_s, u"YYNNY"_s}, {u"S0039"_s, u"Y"_s}, {u"S0037"_s, u"Y"_s}};
        Recorder collect;
        auto main = startedMain();
        // The collection form handle is set after start so only messages from the later role
        // changes are recorded.
        m_dm->CollectFormHandle = collect.window.handle();
        QCOMPARE(main->loginLabel()->text(), u"当前用户:【张三】"_s);
        QVERIFY(!main->mainPanel()->isHidden());
        QVERIFY(!main->button(u"Sbt_Lock"_s)->isHidden());
        // Kept to show that the role changes move neither button.
        const int lockX = main->button(u"Sbt_Lock"_s)->x();
        const int manualX = main->button(u"Sbt_Manual"_s)->x();

        // Shift change to the super administrator: the collection form is asked to stop
        // reading.
        m_cfg->UserInfo.IsAdmin = 1;
        // Changing the role only in the configuration has no effect until SetUserState reads it.
        main->SetUserState();
        QVERIFY(main->mainPanel()->isHidden());
        QVERIFY(!main->findChild<QWidget *>(u"Pnl_Notices"_s)->isHidden());
        QVERIFY(!main->button(u"Sbt_UserInfo"_s)->isHidden());
        QVERIFY(main->button(u"Sbt_Lock"_s)->isHidden());
        // Exactly one message reaches the collection form for this change.
        QCOMPARE(collect.got.size(), 1);
        QCOMPARE(collect.got[0].msg, OrvoMsg::WM_COLLECT_STOP_READER);
        collect.got.clear();
        // "用户管理" gets a place of its own: no visible button covers another, and the hidden
        // lock button keeps its slot.
        QCOMPARE(main->button(u"Sbt_Lock"_s)->x(), lockX);
        QVERIFY2(coveredButton(*main).isEmpty(), qPrintable(coveredButton(*main)));

        // Back to an operator: panel, lock button, manual terminal, reader restart.
        m_calls.clear();
        // m_calls was cleared just before, so the check below sees only what the switch back
        // started.
        m_cfg->UserInfo.IsAdmin = 0;
        main->SetUserState();
        QVERIFY(!main->mainPanel()->isHidden());
        QVERIFY(main->findChild<QWidget *>(u"Pnl_Notices"_s)->isHidden());
        QVERIFY(main->button(u"Sbt_UserInfo"_s)->isHidden());
        QVERIFY(!main->button(u"Sbt_Lock"_s)->isHidden());
        // An operator with manual auto-start gets the manual client run again, and nothing else is
        // called.
        QCOMPARE(m_calls, QStringList{u"runManual"_s});
        QCOMPARE(collect.got.size(), 1);
        QCOMPARE(collect.got.first().msg, OrvoMsg::WM_COLLECT_RESTART_READER);
        // Back to the operator's row.
        QCOMPARE(main->button(u"Sbt_Lock"_s)->x(), lockX);
        QCOMPARE(main->button(u"Sbt_Manual"_s)->x(), manualX);
    }

    // ---- creation and first show --------------------------------------------------------

    void formCreateFailures_data()
    {
        // Start-up failing stops before the configuration load and shows no box; a failed
        // configuration shows the text below. Both rows end with one termination.
        QTest::addColumn<bool>("startupOk");
        QTest::addColumn<bool>("configOk");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("box");
        QTest::newRow("start-up fails") << false << true << QStringList{u"startup"_s} << QString();
        QTest::newRow("configuration fails") << true << false << QStringList{u"startup"_s, u"config"_s}
                                             << u"获取系统配置信息失败,无法登录系统"_s;
    }

    void formCreateFailures()
    {
        QFETCH(bool, startupOk);
        QFETCH(bool, configOk);
        QFETCH(QStringList, calls);
        QFETCH(QString, box);
        TMainParts p = parts();
        // Captured by reference so the hooks return this row's values.
        p.runStartup = [&] { m_calls << u"startup"_s; return startupOk; };
        p.loadConfig = [&] { m_calls << u"config"_s; return configOk; };
        // Not started through startedMain, since FormCreate is expected to return false.
        TFrm_Main main(p);
        QVERIFY(!main.FormCreate());
        QCOMPARE(m_calls, calls);
        QCOMPARE(m_terminates, 1);
        QVERIFY(main.TerminateRequested());
        QVERIFY(m_dm->IsClosing);
        // An empty expected text means no box was recorded after a failed start-up.
        QCOMPARE(TVeskPublic::LastBox().Text, box);
        // Clears the send-abort flag before the next row, as init and cleanup also do.
        Win::AbortBlockingSends(false);
    }

    void formShowAfterLogin()
    {
        // Manual on with auto-start, three query terminals, alarm query on and a 12-hour purge
        // interval.
        m_items = {{u"S0039"_s, u"Y"_s}, {u"S0037"_s, u"Y"_s}, {u"S0042"_s, u"3"_s}, {u"S0034"_s, u"Y"_s},
                   {u"S0020"_s, 12}};
        m_dm->Version = u"1.0.0.1"_s;
        auto main = startedMain();
        // The title joins the version set above with the station name and id from init.
        QCOMPARE(main->windowTitle(), u"Orvo(V 1.0.0.1)--测试检查站【6501000001】"_s);
        QCOMPARE(Win::FindWindow(u"TFrm_Main"_s), main->handle());
        QCOMPARE(m_dm->MainFormHandle.load(), main->handle());
        // runManual appears twice: once from the login's SetUserState and again later in the first
        // show, after the collection form; the alarm thread starts last, for terminal "101" +
        // "6501000001".
        QCOMPARE(m_calls, (QStringList{u"startup"_s, u"config"_s, u"login"_s, u"runManual"_s, u"collect"_s,
                                       u"runManual"_s, u"runQuery"_s, u"alarmThread:1016501000001"_s}));
        QCOMPARE(m_stopped, QStringList{u"OrvoManual.exe"_s});   // stopped before the new start
        QWidget *collect = main->collectForm();
        QVERIFY(collect);
        QCOMPARE(collect->parentWidget(), main->mainPanel());
        QVERIFY(!main->button(u"Sbt_AlarmQuery"_s)->isHidden());
        QVERIFY(!main->button(u"Sbt_TimeQuery"_s)->isHidden());
        // The first purge ran (nothing to purge in this build), the timer counts the next.
        QCOMPARE(main->timerClear()->interval(), 43200000);
        QVERIFY(main->timerClear()->isActive());
    }

    void purgeInterval_data()
    {
        // hours is the configured interval, ms the expected timer interval: 1 hour gives 3600000
        // and 12 gives 43200000, while 0, 13 and -1 fall back to 7200000, two hours.
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("ms");
        QTest::newRow("0") << 0 << 7200000;
        QTest::newRow("13") << 13 << 7200000;
        QTest::newRow("-1") << -1 << 7200000;
        QTest::newRow("1") << 1 << 3600000;
        QTest::newRow("12") << 12 << 43200000;
    }

    void purgeInterval()
    {
        QFETCH(int, hours);
        QFETCH(int, ms);
        // A window that was never created: CheckClearSetting sets the interval but does not start
        // the timer.
        TFrm_Main main(parts());
        m_cfg->ClearInterval = hours;
        main.CheckClearSetting();
        QCOMPARE(main.timerClear()->interval(), ms);
        QVERIFY(!main.timerClear()->isActive());
    }

    void purgeRuns()
    {
        // Holds the completion callback the window hands to startPurge; calling it plays the
        // purge's end.
        std::function<void()> done;
        bool startOk = true;
        TMainParts p = parts();
        // Records each start, keeps the callback and either returns a thread object or fails with
        // an error text and an empty pointer.
        p.startPurge = [&](std::function<void()> d, QString *error) {
            m_calls << u"purge"_s;
            done = std::move(d);
            if (!startOk) {
                *error = u"no thread"_s;
                return std::unique_ptr<TClearDataThread>();
            }
            return std::make_unique<TClearDataThread>(TClearDataThread::Settings{});
        };
        auto main = startedMain(p);
        // The first show starts exactly one purge.
        QCOMPARE(m_calls.count(u"purge"_s), 1);
        // One purge at a time: the timer waits until the running one reports its end.
        QVERIFY(!main->timerClear()->isActive());
        // Reporting the end re-arms the timer for the next purge.
        done();
        QVERIFY(main->timerClear()->isActive());
        // A purge that cannot start leaves the timer off.
        startOk = false;
        // The timer stays off when the purge cannot start, so no later purge is scheduled.
        main->ClearDataBase();
        QVERIFY(!main->timerClear()->isActive());
    }

    void cancelledLogin()
    {
        // The login double then requests termination and returns false.
        m_loginOk = false;
        auto main = startedMain();
        QCOMPARE(m_terminates, 1);
        QVERIFY(!main->collectForm());
        QVERIFY(!m_calls.contains(u"alarmThread:1016501000001"_s));   // the program is ending
        // The title row is laid out even though the start ends, Sbt_Exit having a positive x.
        QVERIFY(main->button(u"Sbt_Exit"_s)->x() > 0);                  // the row is laid out
    }

    void queryItemNotANumber()
    {
        // A query-terminal count that is not a number counts as none, while the rest of the start
        // goes on.
        m_items = {{u"S0042"_s, u"abc"_s}};
        auto main = startedMain();
        QVERIFY(!m_calls.contains(u"runQuery"_s));
        QVERIFY(main->button(u"Sbt_TimeQuery"_s)->isHidden());
        QVERIFY(m_calls.contains(u"alarmThread:1016501000001"_s));
    }

    // ---- messages -----------------------------------------------------------------------

    void alarmNotify_data()
    {
        // wParam is the alarm kind in the notice, type the pop-up type created and sound the file
        // looped: 1 uses Alarm.wav, 2 and 3 OtherAlarm.wav, and 7 is handled like 3.
        QTest::addColumn<int>("wParam");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sound");
        QTest::newRow("1 fugitive") << 1 << u"01"_s << u"Alarm.wav"_s;
        QTest::newRow("2 surveillance") << 2 << u"02"_s << u"OtherAlarm.wav"_s;
        QTest::newRow("3 local control") << 3 << u"03"_s << u"OtherAlarm.wav"_s;
        QTest::newRow("7 counts as local control") << 7 << u"03"_s << u"OtherAlarm.wav"_s;
    }

    void alarmNotify()
    {
        QFETCH(int, wParam);
        QFETCH(QString, type);
        QFETCH(QString, sound);
        auto main = startedMain();
        // Sent on the test's own thread; the pop-up and sound are checked right after it returns.
        Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, wParam, 0);
        QCOMPARE(m_popupTypes, QStringList{type});
        QCOMPARE(main->AlarmSoundFile(), m_exe + u"AlarmSound/"_s + sound);
        QCOMPARE(m_sounds.last().kind, Orvo::SoundPlayer::Event::Played);
        QCOMPARE(m_sounds.last().source, main->AlarmSoundFile());
        QVERIFY(m_sounds.last().loop);
    }

    void peerAndRelayMessages()
    {
        auto main = startedMain();
        const Win::HWND h = main->handle();
        Recorder collect;
        Recorder manual;
        // The relay and refresh messages below are sent to this handle.
        m_dm->CollectFormHandle = collect.window.handle();

        // Registration before any heartbeat is answered with 0.
        Win::SendMessage(h, OrvoMsg::WM_MANUAL_REGISTER, OrvoMsg::WM_MANUAL_REGISTER_WPARAM, manual.window.handle());
        // The registration stores lParam as the manual terminal's handle and replies to it at once
        // with the current peer value, 0 here.
        QCOMPARE(m_dm->ManualHandle.load(), manual.window.handle());
        QCOMPARE(manual.got.size(), 1);
        QCOMPARE(manual.got[0].msg, OrvoMsg::WM_MANUAL_REPLY);
        QCOMPARE(manual.got[0].w, qintptr(OrvoMsg::WM_MANUAL_REPLY_WPARAM));
        QCOMPARE(manual.got[0].l, qintptr(0));

        // A heartbeat with the wrong tag changes nothing; the right one is kept and passed on.
        Win::SendMessage(h, OrvoMsg::WM_PEER_HEARTBEAT, 1, 55);
        QCOMPARE(m_dm->PeerValue.load(), 0);
        Win::SendMessage(h, OrvoMsg::WM_PEER_HEARTBEAT, OrvoMsg::WM_PEER_HEARTBEAT_WPARAM, 77);
        QCOMPARE(m_dm->PeerValue.load(), 77);
        // A second registration is answered with the stored heartbeat value 77.
        Win::SendMessage(h, OrvoMsg::WM_MANUAL_REGISTER, OrvoMsg::WM_MANUAL_REGISTER_WPARAM, manual.window.handle());
        QCOMPARE(manual.got.size(), 2);
        QCOMPARE(manual.got[1].l, qintptr(77));
        // A registration with the wrong tag is ignored.
        Win::SendMessage(h, OrvoMsg::WM_MANUAL_REGISTER, 1, 12345);
        QCOMPARE(m_dm->ManualHandle.load(), manual.window.handle());
        // No reply and the stored handle unchanged.
        QCOMPARE(manual.got.size(), 2);

        // Relay to the collection form.
        Win::SendMessage(h, OrvoMsg::WM_COLLECT_RELAY, 0, 0);
        QCOMPARE(collect.got.size(), 1);
        // The relay reaches the collection form as a request to refresh its lists.
        QCOMPARE(collect.got[0].msg, OrvoMsg::WM_COLLECT_REFRESH_LISTS);

        // Nation/region alarms: 1 and 11 open a pop-up and refresh the high-risk count, 2
        // does nothing.
        Win::SendMessage(h, OrvoMsg::WM_NATION_ALARM_NOTIFY, 2, 0);
        QVERIFY(m_nationTypes.isEmpty());
        Win::SendMessage(h, OrvoMsg::WM_NATION_ALARM_NOTIFY, 1, 0);
        Win::SendMessage(h, OrvoMsg::WM_NATION_ALARM_NOTIFY, 11, 0);
        QCOMPARE(m_nationTypes, (QStringList{u"01"_s, u"11"_s}));
        // Two more messages reach the collection form, one for each nation alarm that opened.
        QCOMPARE(collect.got.size(), 3);
        QCOMPARE(collect.got[1].msg, OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK);
        QCOMPARE(collect.got[2].msg, OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK);
        QVERIFY(m_popupTypes.isEmpty());
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 0);   // no sound for nation alarms

        // Without a collection form the relay goes nowhere.
        m_dm->CollectFormHandle = 0;
        // With the handle 0 the relay is dropped and the count stays at 3.
        Win::SendMessage(h, OrvoMsg::WM_COLLECT_RELAY, 0, 0);
        QCOMPARE(collect.got.size(), 3);

        // A second start asks for the window maximised.
        main->showNormal();
        Win::SendMessage(h, Win::WM_SHOWWINDOW_MAXIMIZED, 0, 0);
        // The window answers by maximising itself out of the normal state set just before.
        QVERIFY(main->windowState() & Qt::WindowMaximized);
    }

    // ---- pop-up stack and sound -----------------------------------------------------------

    void popupStack_data()
    {
        // area is the work area returned by the workArea part; tops the expected top edges of the
        // four pop-ups.
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QList<int>>("tops");   // of pop-ups 1..4; the first is closed after the second
        // Each pop-up is 320 high and starts from the work-area bottom: 1040 - 320 = 720, then 400
        // and 80; the fourth would be at 80 - 320 = -240, above the area, so it starts again at
        // 720.
        QTest::newRow("work area at the origin") << QRect(0, 0, 1920, 1040) << QList<int>{720, 400, 80, 720};
        // The third would end above the work area: it starts again at the bottom.
        QTest::newRow("work area below a bar") << QRect(200, 100, 1720, 940) << QList<int>{720, 400, 720, 400};
    }

    // In the second area the bottom is 100 + 940 = 1040, giving 720 and 400; the third at 80 would
    // be above the area's top at 100.
    void popupStack()
    {
        QFETCH(QRect, area);
        QFETCH(QList<int>, tops);
        m_workArea = area;
        auto main = startedMain();
        QList<int> seen;
        // Every notice is fugitive type 1, and each call records the new pop-up's top edge.
        auto notify = [&] {
            Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
            seen << m_popups.last()->geometry().top();
        };

        notify();
        notify();
        // Pop-ups are right-aligned 10 pixels inside the work area: 0 + 1920 - 480 - 10 = 1430 for
        // the first row.
        QCOMPARE(m_popups.at(0)->geometry().left(), area.x() + area.width() - 480 - 10);
        // Closing one while another is open does not start the stack again.
        ORVO_STEP(closePopup(0));
        notify();
        notify();
        QCOMPARE(seen, tops);
        // The stack's Top is the top edge of the latest pop-up.
        QCOMPARE(main->popupStack()->Top(), tops.at(3));
        // Once none is open, the next one starts at the bottom again.
        ORVO_STEP(closePopup(1));
        ORVO_STEP(closePopup(2));
        // The stack keeps its count while a pop-up is still open.
        QVERIFY(main->popupStack()->StackCount() != 0);
        ORVO_STEP(closePopup(3));
        // After the last close the window counts no open pop-ups and the stack is empty.
        QCOMPARE(main->openPopupCount(), 0);
        QCOMPARE(main->popupStack()->StackCount(), 0);
        seen.clear();
        notify();
        notify();
        QCOMPARE(seen, (QList<int>{720, 400}));
    }

    void soundUntilLastPopupCloses()
    {
        // Each of the three notices reports a Played event; closing pop-ups stops the sound only
        // once the last one is closed, whatever the order.
        auto main = startedMain();
        for (int w : {1, 2, 3})
            Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, w, 0);
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 3);
        QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
        // Cleared so only events from the closes are counted.
        m_sounds.clear();
        ORVO_STEP(closePopup(1));
        ORVO_STEP(closePopup(0));
        QCOMPARE(count(Orvo::SoundPlayer::Event::Stopped), 0);
        QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
        ORVO_STEP(closePopup(2));
        QCOMPARE(count(Orvo::SoundPlayer::Event::Stopped), 1);
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
    }

    // The pause before the alarm sound restarts runs on a timer: the notice returns with the
    // sound stopped, the latest notice's sound loops after the pause, a newer notice starts
    // the pause again, and closing the last pop-up during the pause leaves it silent.
    void soundAfterPause()
    {
        TMainParts p = parts();
        // A 300 ms pause before the sound restarts, so the restart runs on a timer.
        p.soundRestartPauseMs = 300;
        auto main = startedMain(p);
        const Win::HWND h = main->handle();

        Win::SendMessage(h, OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
        // The notice stops the playing sound before returning and leaves the restart pending.
        QCOMPARE(m_sounds.last().kind, Orvo::SoundPlayer::Event::Stopped);
        QVERIFY(main->popupStack()->SoundPending());
        Win::SendMessage(h, OrvoMsg::WM_ALARM_NOTIFY, 2, 0);
        // The second notice, within the pause, plays nothing itself.
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 0);
        // QTRY_VERIFY lets the event loop run until the pause timer fires and the sound plays.
        QTRY_VERIFY(Orvo::SoundPlayer::instance().isPlaying());
        // Only one Played: the pause started again by the second notice took the place of the
        // first notice's restart.
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 1);
        // The sound is that of the latest notice, type 2.
        QCOMPARE(m_sounds.last().source, m_exe + u"AlarmSound/OtherAlarm.wav"_s);
        QVERIFY(m_sounds.last().loop);

        // Closing one of two pop-ups during a pause does not cut the pause short.
        Win::SendMessage(h, OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
        ORVO_STEP(closePopup(0));
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
        QTRY_VERIFY(Orvo::SoundPlayer::instance().isPlaying());
        // The sound after this pause is the type 1 notice's Alarm.wav.
        QCOMPARE(m_sounds.last().source, m_exe + u"AlarmSound/Alarm.wav"_s);

        Win::SendMessage(h, OrvoMsg::WM_ALARM_NOTIFY, 3, 0);
        // Cleared so only events after the last notice are counted.
        m_sounds.clear();
        ORVO_STEP(closePopup(1));
        ORVO_STEP(closePopup(2));
        ORVO_STEP(closePopup(3));
        // Closing the last pop-up cancels the pending restart.
        QVERIFY(!main->popupStack()->SoundPending());
        // Twice the pause, long enough for a restart that was not cancelled to have fired.
        QTest::qWait(600);
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 0);
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
    }

    // The real pop-ups without a database: neither loads its alarm. No empty pop-up stays on
    // screen (the next one of its type would show this alarm in place of its own), nothing
    // sounds, and the poller is told to announce the alarm again.
    void popupThatCannotLoadIsAnnouncedAgain()
    {
        TMainParts p = parts();
        // The real pop-up classes instead of the doubles; without a database neither can load its
        // alarm.
        p.createPopupAlarm = [this](const QString &type) {
            auto *popup = new TFrm_PopupAlarm();
            popup->AlarmType = type;
            m_popups << popup;
            return popup;
        };
        p.createNationAlarm = [this](const QString &type) {
            auto *popup = new TFrm_NationAlarm();
            popup->AlarmType = type;
            m_popups << popup;
            return popup;
        };
        auto main = startedMain(p);
        // The send's return value tells the poller to announce the alarm again.
        QCOMPARE(Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 1, 0), OrvoMsg::ALARM_RETRY_LATER);
        QCOMPARE(Win::SendMessage(main->handle(), OrvoMsg::WM_NATION_ALARM_NOTIFY, 11, 0), OrvoMsg::ALARM_RETRY_LATER);
        // Lets closes and deletions queued by the failed pop-ups run before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(m_popups.size(), 2);
        for (const QPointer<QWidget> &popup : std::as_const(m_popups))
            QVERIFY(!popup || !popup->isVisible());
        QCOMPARE(main->openPopupCount(), 0);
        QCOMPARE(main->popupStack()->StackCount(), 0);
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
    }

    // ---- forms, pop-ups and a second start -----------------------------------------------

    // While any modal form of the main window is open, the main window waits but an alarm
    // pop-up can still be clicked (closed, opened); only the screen lock leaves it no click.
    void popupsUsableUnderModalForms_data()
    {
        // button opens the form; admin is needed only for user management, which only the
        // administrator sees; popupClicks is how many clicks the pop-up's close button should get,
        // 0 under the lock.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("popupClicks");
        QTest::newRow("关于系统") << u"Sbt_About"_s << false << 1;
        QTest::newRow("修改密码") << u"Sbt_MidfiyPwd"_s << false << 1;
        QTest::newRow("用户管理") << u"Sbt_UserInfo"_s << true << 1;
        QTest::newRow("交接班") << u"Sbt_Login"_s << false << 1;
        QTest::newRow("锁屏离开") << u"Sbt_Lock"_s << false << 0;
    }
    void popupsUsableUnderModalForms()
    {
        QFETCH(QString, button);
        QFETCH(bool, admin);
        QFETCH(int, popupClicks);
        // Keeps Sbt_Login and Sbt_Lock visible among others, as checked before the click.
        m_items = {{u"S0027"_s, u"YYNYY"_s}};
        m_isAdmin = admin;
        auto main = startedMain();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        // A top-most frameless window with a close button, standing in for an alarm pop-up; its
        // click counter shows whether clicks reach it while the form is open.
        QWidget popup(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        popup.resize(480, 320);
        auto *close = new QPushButton(u"关闭"_s, &popup);
        close->setGeometry(400, 4, 60, 26);
        int clicks = 0;
        connect(close, &QPushButton::clicked, [&clicks] { ++clicks; });
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));

        bool formOpen = false;
        // The hook sees each dialog the window opens; the work is queued with a zero timer so it
        // runs inside the dialog's own event loop, once the dialog is shown.
        main->session().SetDialogHook([&](QWidget *w) {
            QPointer<QDialog> d = qobject_cast<QDialog *>(w);
            QTimer::singleShot(0, [&, d] {
                // Records whether the form really was open when the clicks were made.
                formOpen = d && d->isVisible();
                // The main window waits for the form ...
                QToolButton *exit = main->button(u"Sbt_Exit"_s);
                QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, exit->mapTo(main.get(), exit->rect().center()));
                // ... the pop-up does not (but for the lock).
                QTest::mouseClick(popup.windowHandle(), Qt::LeftButton, {}, close->geometry().center());
                // The guarded pointer is null if the dialog went away; otherwise it is dismissed
                // so click() returns.
                if (d)
                    d->done(QDialog::Rejected);
            });
        });
        QVERIFY(main->button(button)->isVisible());
        main->button(button)->click();
        QVERIFY(formOpen);
        QCOMPARE(clicks, popupClicks);
        // No question was recorded, so the click on Sbt_Exit did not reach the main window while
        // the form was open.
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    // A second start brings the station to the front: the alarm pop-ups and an open modal form
    // go back above the main window (top-most ones above the others), so none is hidden.
    void bringToFrontKeepsTopMostAbove_data()
    {
        // button is the title button whose form is open at the second start, empty for none;
        // formTopMost says whether that form is expected to be raised last, above the pop-ups.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("formTopMost");
        QTest::newRow("关于系统 open") << u"Sbt_About"_s << false;
        QTest::newRow("shift-change login open") << u"Sbt_Login"_s << true;
        QTest::newRow("nothing open") << QString() << false;
    }
    void bringToFrontKeepsTopMostAbove()
    {
        QFETCH(QString, button);
        QFETCH(bool, formTopMost);
        m_items = {{u"S0027"_s, u"YYNYN"_s}};
        QList<QWidget *> raised;
        TMainParts p = parts();
        // Records every window raised, in order, instead of raising it.
        p.raiseWindow = [&raised](QWidget *w) { raised << w; };
        // Top-most pop-ups without deletion on close; cleanup deletes them.
        p.createPopupAlarm = [this](const QString &) {
            auto *w = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            w->resize(480, 320);
            m_popups << w;
            return w;
        };
        auto main = startedMain(p);
        Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
        Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 2, 0);
        // A set, since the order between the two pop-ups is not checked.
        const QSet<QWidget *> popups{m_popups.at(0).data(), m_popups.at(1).data()};

        QWidget *form = nullptr;
        // Sending the maximise message plays a second start.
        auto secondStart = [&] { Win::SendMessage(main->handle(), Win::WM_SHOWWINDOW_MAXIMIZED, 0, 0); };
        if (button.isEmpty()) {
            secondStart();
        } else {
            // The second start is sent from inside the form's event loop, then the form is
            // dismissed: the login through its cancel handler, any other dialog rejected.
            main->session().SetDialogHook([&](QWidget *w) {
                QPointer<QDialog> d = qobject_cast<QDialog *>(w);
                form = w;
                QTimer::singleShot(0, [&, d] {
                    secondStart();
                    if (auto *login = qobject_cast<TFrm_Login *>(d.data()))
                        login->Img_QXClick();
                    else if (d)
                        d->done(QDialog::Rejected);
                });
            });
            main->button(button)->click();
        }
        // Raising always begins with the main window; what follows depends on the form.
        QVERIFY(main->windowState() & Qt::WindowMaximized);
        QVERIFY(!raised.isEmpty());
        QCOMPARE(raised.first(), main.get());
        // Without a form the two pop-ups follow the main window.
        if (!form) {
            QCOMPARE(raised.size(), 3);
            QCOMPARE(QSet<QWidget *>(raised.begin() + 1, raised.end()), popups);
        } else if (formTopMost) {
            QCOMPARE(raised.size(), 4);
            QCOMPARE(QSet<QWidget *>(raised.begin() + 1, raised.begin() + 3), popups);
            QCOMPARE(raised.last(), form);
        } else {
            QCOMPARE(raised.size(), 4);
            QCOMPARE(raised.at(1), form);
            QCOMPARE(QSet<QWidget *>(raised.begin() + 2, raised.end()), popups);
        }
    }

    // 预警查询 and 高危人员 open their queries beside the station (not modal), one of each; the
    // pop-ups' 查看详情 opens the details as a window of their own.
    void alarmQueriesAndDetailsStayModeless()
    {
        // Alarm query on and a nation scheme, so both query buttons are shown.
        m_items = {{u"S0034"_s, u"Y"_s}, {u"S0044"_s, u"6501|01"_s}};
        auto main = startedMain();
        // Finds visible top-level widgets by object name.
        auto windows = [](const QString &name) {
            QList<QWidget *> found;
            const QList<QWidget *> all = QApplication::topLevelWidgets();
            for (QWidget *w : all)
                if (w->objectName() == name && w->isVisible())
                    found << w;
            return found;
        };
        for (const auto &[button, form] : {std::pair{u"Sbt_AlarmQuery"_s, u"Frm_AlarmQuery"_s},
                                           std::pair{u"Sbt_OtherAlarm"_s, u"Frm_AlarmNationQuery"_s}}) {
            QVERIFY(!main->button(button)->isHidden());
            main->button(button)->click();
            // A second click must not open a second window.
            main->button(button)->click();
            QCOMPARE(windows(form).size(), 1);
            QCOMPARE(windows(form).first()->windowModality(), Qt::NonModal);
            // No modal widget is active while the query window is open.
            QVERIFY(!QApplication::activeModalWidget());
            windows(form).first()->close();
        }

        // The real parts, for the real pop-ups and their detail handlers.
        const TMainParts real = DefaultParts();
        QWidget *popup = real.createPopupAlarm(u"01"_s);
        QWidget *nation = real.createNationAlarm(u"01"_s);
        // Called by name through the meta-object system; invokeMethod returns false when no such
        // invokable member exists.
        QVERIFY(QMetaObject::invokeMethod(popup, "Lb_ViewPersonClick"));
        QVERIFY(QMetaObject::invokeMethod(nation, "Lb_ViewPersonClick"));
        for (const QString &form : {u"Frm_AlarmPersonInfo"_s, u"Frm_NationAlarmInfo"_s}) {
            QCOMPARE(windows(form).size(), 1);
            QCOMPARE(windows(form).first()->windowModality(), Qt::NonModal);
            windows(form).first()->close();
        }
        delete popup;
        delete nation;
        // Flushes pending deferred deletions before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // 信息统计, 日志查询 and 人员查询 open their forms modal to the main window only: the alarm pop-ups
    // (windows of their own) stay usable.
    void statisticsAndLogsModalToMainOnly()
    {
        // Default items: YYNNN shows Sbt_StatPerson and Sbt_QueryInfo, and Sbt_LogQuery is always
        // shown.
        auto main = startedMain();
        for (const auto &[button, form] : {std::pair{u"Sbt_StatPerson"_s, u"Frm_PersonStat"_s},
                                           std::pair{u"Sbt_LogQuery"_s, u"Frm_LogQuery"_s},
                                           std::pair{u"Sbt_QueryInfo"_s, u"Frm_PersonQuery"_s}}) {
            QVERIFY(!main->button(button)->isHidden());
            QString seen;
            Qt::WindowModality modality = Qt::NonModal;
            // Queued with a zero timer before the click, so it fires inside the form's modal loop,
            // records the active modal widget and closes it so click() returns.
            QTimer::singleShot(0, [&] {
                if (QWidget *w = QApplication::activeModalWidget()) {
                    seen = w->objectName();
                    modality = w->windowModality();
                    w->close();
                }
            });
            main->button(button)->click();
            QCOMPARE(seen, form);
            // WindowModal blocks only the main window and its ancestors, leaving other top-level
            // windows such as pop-ups usable.
            QCOMPARE(modality, Qt::WindowModal);
        }
    }

    // ---- exit ---------------------------------------------------------------------------------

    void exitConfirmation_data()
    {
        // answer is given to the exit question; stopped lists the programs expected to be stopped
        // afterwards.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QVariantMap>("items");
        QTest::addColumn<QStringList>("stopped");
        QTest::newRow("no keeps running") << QMessageBox::No << QVariantMap{} << QStringList{};
        // With defaults the alarm program and the manual client are stopped, manual auto-close
        // defaulting to Y.
        QTest::newRow("yes, defaults") << QMessageBox::Yes << QVariantMap{}
                                       << QStringList{u"OrvoAlarm.exe"_s, u"OrvoManual.exe"_s};
        // S0038 "N" keeps the manual client running; two query terminals add the query program.
        QTest::newRow("yes, manual kept, query terminals")
            << QMessageBox::Yes << QVariantMap{{u"S0038"_s, u"N"_s}, {u"S0042"_s, u"2"_s}}
            << QStringList{u"OrvoAlarm.exe"_s, u"OrvoQuery.exe"_s};
    }

    void exitConfirmation()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QVariantMap, items);
        QFETCH(QStringList, stopped);
        m_items = items;
        auto main = startedMain();
        // Stops recorded during start-up are cleared so only those of the exit are compared.
        m_stopped.clear();
        TVeskPublic::SetNextAnswer(answer);
        main->button(u"Sbt_Exit"_s)->click();
        const TMessageBoxRecord box = TVeskPublic::LastBox();
        QCOMPARE(box.Text, u"是否确认退出本系统?"_s);
        // Yes is the default button of the exit question.
        QCOMPARE(box.DefaultButton, QMessageBox::Yes);
        const bool yes = answer == QMessageBox::Yes;
        // A yes hides the window, marks it closing, terminates once and stops the workers; a no
        // changes none of these.
        QCOMPARE(main->isVisible(), !yes);
        QCOMPARE(m_dm->IsClosing.load(), yes);
        QCOMPARE(m_terminates, yes ? 1 : 0);
        QCOMPARE(m_calls.contains(u"stopWorkers"_s), yes);
        QCOMPARE(m_stopped, stopped);
    }

    // Every way the program ends by itself ends the event loop at once, without asking the exit
    // question again (a "no" there would leave the station running with its reader and alarm
    // thread stopped, and the lock open); a confirmed exit ends it too, pop-ups open or not.
    void programEndsWithoutASecondQuestion_data()
    {
        // path names how the end is reached: a login cancelled at start, a title button, or the
        // exit confirmed.
        QTest::addColumn<QString>("path");
        QTest::newRow("login cancelled at start") << u"start"_s;
        QTest::newRow("shift change cancelled") << u"Sbt_Login"_s;
        QTest::newRow("强行退出 on the lock") << u"Sbt_Lock"_s;
        QTest::newRow("退出系统 confirmed") << u"Sbt_Exit"_s;
    }
    void programEndsWithoutASecondQuestion()
    {
        QFETCH(QString, path);
        m_items = {{u"S0027"_s, u"YYNYY"_s}};
        TMainParts p = parts();
        // Left empty, so the window ends the real way; exec below returns only then.
        p.terminate = nullptr;   // the real end: the event loop is left
        if (path == u"start"_s)
            p.loginSystem = nullptr;
        const QString exitQuestion = u"是否确认退出本系统?"_s;
        auto main = std::make_unique<TFrm_Main>(std::move(p));
        QVERIFY(main->FormCreate());
        // Each dialog the window opens is handled from a zero timer inside its own loop: a login
        // is cancelled, and the lock screen is closed through its close handler.
        main->session().SetDialogHook([](QWidget *w) {
            QPointer<QWidget> d = w;
            QTimer::singleShot(0, [d] {
                if (auto *login = qobject_cast<TFrm_Login *>(d.data())) {
                    login->Img_QXClick();
                } else if (auto *lock = qobject_cast<TFrm_LockScreen *>(d.data())) {
                    TVeskPublic::SetNextAnswer(QMessageBox::Yes);   // 确实要退出吗?
                    TVeskPublic::SetNextAnswer(QMessageBox::No);    // a second question, if asked
                    lock->Bt_CloseClick();
                }
            });
        });
        main->show();
        if (path == u"start"_s) {
            // A no is queued in case the exit question is asked; the program would then keep
            // running and the watchdog end it with 99.
            TVeskPublic::SetNextAnswer(QMessageBox::No);
        } else {
            main->FormShow();
            // Two pop-ups are open when the end comes.
            Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
            Win::SendMessage(main->handle(), OrvoMsg::WM_ALARM_NOTIFY, 2, 0);
            // A confirmed exit gets a yes; the shift change gets a no for a question it must not
            // ask.
            if (path == u"Sbt_Exit"_s)
                TVeskPublic::SetNextAnswer(QMessageBox::Yes);
            else if (path == u"Sbt_Login"_s)
                TVeskPublic::SetNextAnswer(QMessageBox::No);
            // Clicked from the event loop, once exec has started.
            QTimer::singleShot(0, main.get(), [&main, path] { main->button(path)->click(); });
        }
        // Ends the loop with 99 after 5 seconds if the program never ends by itself, failing the
        // exec comparison instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(5000);
        // 0 means the window itself left the event loop.
        QCOMPARE(QCoreApplication::exec(), 0);
        QStringList asked;
        for (const TMessageBoxRecord &b : TVeskPublic::AskedBoxes())
            asked << b.Text;
        // The exit question is asked once for a confirmed exit and never on the other paths.
        QCOMPARE(asked.count(exitQuestion), path == u"Sbt_Exit"_s ? 1 : 0);
        QVERIFY(!main->isVisible());
        QVERIFY(m_dm->IsClosing);
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
    }

    // A worker blocked in a send to the window when the exit is confirmed: the send returns
    // and the message is not handled any more.
    void exitWhileWorkerBlocked()
    {
        auto main = startedMain();
        std::atomic<bool> returned{false};
        const Win::HWND h = main->handle();
        // The worker sends a notice to the window from another thread, so the send waits on the
        // main thread, which is busy in this test function.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            Win::SendMessage(h, OrvoMsg::WM_ALARM_NOTIFY, 1, 0);
            returned = true;
        }));
        worker->start();
        QThread::msleep(200);   // the worker now waits for this thread
        QVERIFY(!returned);
        TVeskPublic::SetNextAnswer(QMessageBox::Yes);
        // With the yes queued, FormClose confirms the exit and returns true.
        QVERIFY(main->FormClose());
        // The blocked send returns after the confirmed exit; 5 seconds bound the wait.
        QVERIFY(worker->wait(5000));
        QVERIFY(returned);
        // Gives any message still queued a chance to run; none may open a pop-up or play a sound.
        QCoreApplication::processEvents();
        QVERIFY(m_popupTypes.isEmpty());
        QCOMPARE(count(Orvo::SoundPlayer::Event::Played), 0);
        // The window leaves blocking sends aborted; init clears the flag for the next test.
        QVERIFY(Win::BlockingSendsAborted());
    }
};

// Generates main(), creating the application object and running every private slot as a test
// function.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
