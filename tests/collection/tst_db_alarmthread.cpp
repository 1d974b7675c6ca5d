// The alarm-polling thread against a real database: what it announces to the main window,
// the alarm it reads for the pop-up, what it passes over, how it lives through a database
// outage and how it ends.
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "DetectAlarmThread.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
const QString OwnTerminal = u"R014401000001"_s;
const QString OtherTerminal = u"R014401000002"_s;
const QString Writer = u"alarm_writer"_s;

struct Notice {
    uint msg;
    qintptr w;
    bool operator==(const Notice &o) const { return msg == o.msg && w == o.w; }
};
} // namespace

class TstDbAlarmThread : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    std::unique_ptr<Win::MessageWindow> m_window;
    std::unique_ptr<TDetectAlarmThread> m_thread;   // the test owns its polling thread
    TDetectAlarmThread *startThread()
    {
        m_thread = std::make_unique<TDetectAlarmThread>(OwnTerminal);
        return m_thread.get();
    }
    // Lets the running thread poll `cycles` more times (serving its notices meanwhile), so a
    // test can show that looking again announces nothing new.
    void waitCycles(int cycles)
    {
        const int target = m_thread->CycleCount() + cycles;
        QTRY_VERIFY_WITH_TIMEOUT(m_thread->CycleCount() >= target, 10000);
    }
    QList<Notice> m_notices;
    // What the stand-in main window does on a notice (the pop-up would mark the row).
    std::function<void(uint, qintptr)> m_react;
    // What the stand-in main window answers (the real one answers "retry later" when it
    // cannot reach the database to show the alarm).
    std::function<Win::LRESULT(uint, qintptr)> m_answer;

    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Writer, sql, binds, OrvoTest::Unprepared::WithoutValues);
    }
    static bool addAlarm(const QString &table, const QString &id, const QString &type,
                         const QString &terminal, const QString &time)
    {
        return exec(u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime) "
                    "VALUES (?, ?, '0', ?, ?)"_s.arg(table),
                    {id, type, terminal, time});
    }
    // Marks the first unshown row of the type as the pop-up does.
    static void markFirst(const QString &table, const QString &type)
    {
        exec(u"UPDATE %1 SET F_IsShow = '1' WHERE F_AlarmId = (SELECT MIN(F_AlarmId) FROM %1 "
             "WHERE F_IsShow = '0' AND F_AlarmType = ? AND F_TerminalNum = ?)"_s.arg(table),
             {type, OwnTerminal});
    }
    static QString typeText(qintptr w) { return w < 10 ? u"0"_s + QString::number(w) : QString::number(w); }
    int count(uint msg, qintptr w) const { return int(m_notices.count(Notice{msg, w})); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void intervalFromConfiguration();
    void announcesOwnUnshownAlarmsOnce();
    void rowsLeftUnshownDoNotBlockLaterAlarms();
    void retryLaterAnnouncesTheRowAgain();
    void readAlarmGoesWithItsNotice();
    void resumesAfterDatabaseOutage();
    void cleanExitWhileBlockedInSend();
};

void TstDbAlarmThread::initTestCase()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbAlarmThread::init()
{
    QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(OwnTerminal)}), qPrintable(fixtureError()));
    QCOMPARE(m_dm->TerminalNum(), OwnTerminal);
    m_cfg->AlarmInterval = 200;

    m_notices.clear();
    m_react = {};
    m_answer = {};
    m_window = std::make_unique<Win::MessageWindow>(
        [this](uint msg, Win::WPARAM w, Win::LPARAM) -> Win::LRESULT {
            m_notices.append({msg, w});
            if (m_react)
                m_react(msg, w);
            return m_answer ? m_answer(msg, w) : 0;
        },
        u"TFrm_Main"_s);
    m_dm->MainFormHandle = m_window->handle();

    QVERIFY(OrvoTest::openConnection(m_db, Writer));
    QVERIFY(exec(u"DELETE FROM T_AlarmInfo"_s));
    QVERIFY(exec(u"DELETE FROM T_AlarmGWRY"_s));
}

void TstDbAlarmThread::cleanup()
{
    QVERIFY(!m_thread || m_thread->Stop(10000));
    Win::AbortBlockingSends(false);
    m_thread.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window.reset();
    QSqlDatabase::removeDatabase(Writer);
    tearDownStation();
}

void TstDbAlarmThread::intervalFromConfiguration()
{
    const struct { int item; int expected; } cases[] = {{0, 500}, {50, 200}, {200, 200}, {201, 201}, {3000, 3000}};
    m_dm->MainFormHandle = 0; // nothing to announce to
    for (const auto &c : cases) {
        m_cfg->AlarmInterval = c.item;
        TDetectAlarmThread *t = startThread();
        QCOMPARE(t->Interval(), c.expected);
        QCOMPARE(t->TerminalNum(), OwnTerminal);
        QVERIFY(t->Stop(5000));
        Win::AbortBlockingSends(false);
    }
}

void TstDbAlarmThread::announcesOwnUnshownAlarmsOnce()
{
    m_react = [](uint msg, qintptr w) {
        markFirst(msg == OrvoMsg::WM_ALARM_NOTIFY ? u"T_AlarmInfo"_s : u"T_AlarmGWRY"_s, typeText(w));
    };
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"A0"_s, u"01"_s, OwnTerminal, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"S1"_s, u"02"_s, OwnTerminal, u"20240101080000"_s));
    QVERIFY(exec(u"UPDATE T_AlarmInfo SET F_IsShow = '1' WHERE F_AlarmId = 'S1'"_s)); // already shown

    startThread();
    QTRY_COMPARE_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 1), 1, 10000);

    // Rows written by another connection while the thread runs: only this terminal's.
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"O1"_s, u"02"_s, OtherTerminal, u"20240101090000"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"O2"_s, u"01"_s, OtherTerminal, u"20240101090000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"A1"_s, u"03"_s, OwnTerminal, u"20240101090000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"A2"_s, u"02"_s, OwnTerminal, u"20240101090100"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G1"_s, u"11"_s, OwnTerminal, u"20240101090000"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G2"_s, u"01"_s, OwnTerminal, u"20240101090100"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 5, 10000);
    // Give the thread several more cycles: nothing shown is announced again.
    waitCycles(3);
    const QList<Notice> expected{{OrvoMsg::WM_ALARM_NOTIFY, 1},
                                 {OrvoMsg::WM_ALARM_NOTIFY, 3},
                                 {OrvoMsg::WM_NATION_ALARM_NOTIFY, 11},
                                 {OrvoMsg::WM_ALARM_NOTIFY, 2},
                                 {OrvoMsg::WM_NATION_ALARM_NOTIFY, 1}};
    QCOMPARE(m_notices.size(), expected.size());
    for (const Notice &n : expected)
        QVERIFY2(m_notices.contains(n), qPrintable(u"missing %1/%2"_s.arg(n.msg).arg(n.w)));
    // Oldest first within a table.
    QVERIFY(m_notices.indexOf(Notice{OrvoMsg::WM_ALARM_NOTIFY, 3}) < m_notices.indexOf(Notice{OrvoMsg::WM_ALARM_NOTIFY, 2}));
    QVERIFY(m_notices.indexOf(Notice{OrvoMsg::WM_NATION_ALARM_NOTIFY, 11}) < m_notices.indexOf(Notice{OrvoMsg::WM_NATION_ALARM_NOTIFY, 1}));
    // The thread only reads: the other terminal's rows are untouched.
    QSqlQuery q(QSqlDatabase::database(Writer));
    QVERIFY(q.exec(u"SELECT COUNT(*) FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_TerminalNum = 'R014401000002'"_s));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TstDbAlarmThread::rowsLeftUnshownDoNotBlockLaterAlarms()
{
    // The stand-in window leaves "01" alarms unshown (a pop-up that could not load or mark
    // its row); the rows behind them, of unknown types and of known ones, still come through.
    m_react = [](uint msg, qintptr w) {
        if (msg == OrvoMsg::WM_ALARM_NOTIFY && w != 1)
            markFirst(u"T_AlarmInfo"_s, typeText(w));
        if (msg == OrvoMsg::WM_NATION_ALARM_NOTIFY && w == 11)
            markFirst(u"T_AlarmGWRY"_s, u"11"_s);
    };
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"B1"_s, u"07"_s, OwnTerminal, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"B2"_s, u"01"_s, OwnTerminal, u"20240101080100"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"B3"_s, u"03"_s, OwnTerminal, u"20240101080200"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"N1"_s, u"x1"_s, OwnTerminal, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"N2"_s, u"10"_s, OwnTerminal, u"20240101080100"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"N3"_s, u"11"_s, OwnTerminal, u"20240101080200"_s));

    startThread();
    QTRY_VERIFY_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 3) == 1
                                 && count(OrvoMsg::WM_NATION_ALARM_NOTIFY, 11) == 1, 10000);
    waitCycles(3);
    QCOMPARE(count(OrvoMsg::WM_ALARM_NOTIFY, 1), 1);        // announced once, not every cycle
    QCOMPARE(count(OrvoMsg::WM_NATION_ALARM_NOTIFY, 10), 1);
    QCOMPARE(m_notices.size(), 4);                           // nothing for "07" nor "x1"
    QVERIFY(logText().contains(u"DetectAlarmThread中查询报警信息时失败,SQL:"_s)); // the type that is no number
}

void TstDbAlarmThread::retryLaterAnnouncesTheRowAgain()
{
    // The main window could not show either alarm the first time (its connection was gone):
    // both rows come again on a later cycle, and once shown they are not announced any more.
    int refusals = 2;
    m_answer = [&refusals](uint, qintptr) -> Win::LRESULT {
        return refusals-- > 0 ? OrvoMsg::ALARM_RETRY_LATER : 0;
    };
    m_react = [&refusals](uint msg, qintptr w) {
        if (refusals > 0)
            return;  // refused: the pop-up never opened, the row stays unshown
        if (msg == OrvoMsg::WM_ALARM_NOTIFY)
            markFirst(u"T_AlarmInfo"_s, typeText(w));
        else
            markFirst(u"T_AlarmGWRY"_s, typeText(w));
    };
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"R1"_s, u"02"_s, OwnTerminal, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G1"_s, u"11"_s, OwnTerminal, u"20240101080000"_s));

    startThread();
    QTRY_VERIFY_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 2) == 2
                                 && count(OrvoMsg::WM_NATION_ALARM_NOTIFY, 11) == 2, 10000);
    waitCycles(3);
    QCOMPARE(count(OrvoMsg::WM_ALARM_NOTIFY, 2), 2);
    QCOMPARE(count(OrvoMsg::WM_NATION_ALARM_NOTIFY, 11), 2);
}

void TstDbAlarmThread::readAlarmGoesWithItsNotice()
{
    ORVO_SKIP_ON_ROW_ROLE();
    // While the row cannot be read for its pop-up it is not announced at all; once it can, the
    // notice comes with the row as read, given out once. A look-up that keeps failing (the
    // local-control table gone) leaves its part empty rather than hold the alarm back.
    const QString renameColumn = u"ALTER TABLE T_AlarmInfo RENAME COLUMN %1 TO %2"_s;
    QVERIFY(exec(renameColumn.arg(u"F_CardNum"_s, u"F_CardNum_away"_s)));
    QVERIFY(exec(u"ALTER TABLE T_AlarmLKRY RENAME TO T_AlarmLKRY_away"_s));
    bool columnAway = true;
    const auto putBack = qScopeGuard([&] {
        if (columnAway)
            exec(renameColumn.arg(u"F_CardNum_away"_s, u"F_CardNum"_s));
        exec(u"ALTER TABLE T_AlarmLKRY_away RENAME TO T_AlarmLKRY"_s);
    });
    QVERIFY(exec(u"INSERT INTO T_AlarmInfo (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime, F_Name, "
                 "F_CardNum_away) VALUES ('L1', '03', '0', ?, '20240101080000', ?, '110101199001010011')"_s,
                 {OwnTerminal, u"李四"_s}));
    QList<std::optional<TLoadedAlarm>> taken;
    m_react = [this, &taken](uint msg, qintptr) {
        if (msg != OrvoMsg::WM_ALARM_NOTIFY)
            return;
        taken << m_thread->TakeLoadedAlarm(u"T_AlarmInfo"_s) << m_thread->TakeLoadedAlarm(u"T_AlarmInfo"_s);
        markFirst(u"T_AlarmInfo"_s, u"03"_s);
    };
    startThread();
    waitCycles(3);
    QVERIFY(m_notices.isEmpty());
    QVERIFY(logText().contains(u"查询报警信息失败，错误原因:"_s));

    QVERIFY(exec(renameColumn.arg(u"F_CardNum_away"_s, u"F_CardNum"_s)));
    columnAway = false;
    QTRY_COMPARE_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 3), 1, 10000);
    QCOMPARE(taken.size(), 2);
    QVERIFY(taken[0].has_value());
    QCOMPARE(taken[0]->AlarmId, u"L1"_s);
    QCOMPARE(taken[0]->Name, u"李四"_s);
    QCOMPARE(taken[0]->CardNum, u"110101199001010011"_s);
    QVERIFY(taken[0]->PersonType.isEmpty());
    QVERIFY(!taken[1].has_value());
    QVERIFY(!m_thread->TakeLoadedAlarm(u"T_AlarmInfo"_s).has_value());
}

void TstDbAlarmThread::resumesAfterDatabaseOutage()
{
    m_react = [](uint msg, qintptr w) {
        markFirst(msg == OrvoMsg::WM_ALARM_NOTIFY ? u"T_AlarmInfo"_s : u"T_AlarmGWRY"_s, typeText(w));
    };
    TDetectAlarmThread *thread = startThread();
    int failures = 0;
    int recoveries = 0;
    connect(thread, &TDetectAlarmThread::PollFailed, this, [&failures] { ++failures; });
    connect(thread, &TDetectAlarmThread::PollRecovered, this, [&recoveries] { ++recoveries; });
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"C1"_s, u"01"_s, OwnTerminal, u"20240101080000"_s));
    QTRY_COMPARE_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 1), 1, 10000);

    // PostgreSQL: the server refuses new sessions and ends the running ones, our writer
    // aside. SQLite: the alarm tables go away under the thread's open connection.
    const bool pg = OrvoTest::backend() == DbConnect::Backend::PostgreSQL;
    OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(Writer));
    QVERIFY2(outage.begin(), qPrintable(outage.error()));
    QTRY_VERIFY_WITH_TIMEOUT(failures >= 10, 15000);
    // Alarms raised while the station could not poll are not lost.
    QVERIFY(addAlarm(outage.table(u"T_AlarmInfo"_s), u"C2"_s, u"02"_s, OwnTerminal, u"20240101090000"_s));
    QVERIFY(addAlarm(outage.table(u"T_AlarmGWRY"_s), u"D1"_s, u"11"_s, OwnTerminal, u"20240101090000"_s));
    QVERIFY(failures >= 10);

    QVERIFY2(outage.end(), qPrintable(outage.error()));
    if (pg)
        QVERIFY(m_dm->GetConnectionDB()); // the stand-in window's own session was ended too
    QTRY_VERIFY_WITH_TIMEOUT(count(OrvoMsg::WM_ALARM_NOTIFY, 2) == 1
                                 && count(OrvoMsg::WM_NATION_ALARM_NOTIFY, 11) == 1, 15000);
    // The thread's signal comes queued and may trail the messages it sent before it.
    QTRY_VERIFY_WITH_TIMEOUT(recoveries >= 1, 5000);
    QCOMPARE(count(OrvoMsg::WM_ALARM_NOTIFY, 1), 1);

    // Every failed poll was noticed, but the log holds the same failure once, not per poll.
    const int lines = int(logText().count(u"DetectAlarmThread中查询报警信息时失败,SQL:"_s));
    QVERIFY2(lines >= 1 && lines <= 6, qPrintable(u"%1 log lines for %2 failures"_s.arg(lines).arg(failures)));
}

void TstDbAlarmThread::cleanExitWhileBlockedInSend()
{
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"E1"_s, u"01"_s, OwnTerminal, u"20240101080000"_s));
    startThread();
    // The GUI thread is busy and serves no message, so the thread sits in its send.
    QThread::msleep(800);
    QVERIFY(m_thread->isRunning());
    QVERIFY(m_thread->Stop(5000));
    QVERIFY(m_thread->isFinished());
    QCoreApplication::processEvents();
    QVERIFY(m_notices.isEmpty()); // the aborted send never reached the window
    // Its owner lets it go once its run ended.
    m_thread.reset();
}

QTEST_GUILESS_MAIN(TstDbAlarmThread)
#include "tst_db_alarmthread.moc"
