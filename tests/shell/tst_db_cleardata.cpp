// The history purge on a real database: by age (the cutoff day's last minute, the clamped
// day count), by count (exactly the newest K stay; K = N, K > N and K = 0 delete nothing),
// only this station's rows, photos with their rows, a missing photo table that still lets
// the row deletes run, and a purge whose statements fail (a missing table, the database
// gone) that never says it succeeded. Each run is a real thread on its own connection, but
// the one cut by an outage: its steps run in the test on a connection opened before it.
#include "ClearDataThread.h"
#include "ConnectionGuard.h"
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "PrivateServer.h"
#include "StationFixture.h"
#include "TestSupport.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString Station = u"R014401000001"_s;
const QString Other = u"R014401000002"_s;

// The suite's own PostgreSQL server, which a test stops; it outlives the test object, whose
// fixture drops its database there.
OrvoTest::PrivateServer &privateServer()
{
    static OrvoTest::PrivateServer server;
    return server;
}

} // namespace

class TstDbClearData : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QSqlDatabase db() const { return m_dm->database(); }

    void exec(const QString &sql, const QVariantMap &binds = {})
    {
        QString error;
        QVERIFY2(DbAccess::execute(db(), sql, binds, &error), qPrintable(error + u" / "_s + sql));
    }

    // One history row of the kind ("L"/"F") with its card photo.
    void addPerson(const QString &kind, const QString &id, const QString &regTime, const QString &terminal)
    {
        const QString table = kind == u"L"_s ? u"T_Old_LPerson"_s : u"T_Old_FPerson"_s;
        exec(u"INSERT INTO "_s + table + u"(F_PersonId,F_RegTime,F_TerminalNum) VALUES(:id,:reg,:term)"_s,
             {{u"id"_s, id}, {u"reg"_s, regTime}, {u"term"_s, terminal}});
        exec(u"INSERT INTO T_PersonPhoto(F_PersonId,F_PersonType,F_FLAG,F_Photo) VALUES(:id,:kind,'0',:photo)"_s,
             {{u"id"_s, id}, {u"kind"_s, kind}, {u"photo"_s, QByteArray("jpeg")}});
    }

    QStringList ids(const QString &table, const QString &where = QString())
    {
        QStringList out;
        QSqlQuery q(db());
        q.exec(u"SELECT F_PersonId FROM "_s + table + where + u" ORDER BY F_PersonId"_s);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QStringList photoIds(const QString &kind)
    {
        return ids(u"T_PersonPhoto"_s, u" WHERE F_PersonType = '"_s + kind + u"'"_s);
    }

    // Runs one purge to its end.
    void purge(const TClearDataThread::Settings &settings)
    {
        bool done = false;
        QString error;
        const std::unique_ptr<TClearDataThread> thread =
            TClearDataThread::Start(settings, [&done] { done = true; }, &error);
        QVERIFY(thread);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY(thread->isFinished());
    }

    QStringList logLines() const { return OrvoTest::logMessages(m_dir.path); }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        QVERIFY2(privateServer().setUp(), qPrintable(privateServer().error()));
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }
    void init()
    {
        QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(Station), .config = false}),
                 qPrintable(fixtureError()));
        exec(u"DELETE FROM T_Old_LPerson"_s);
        exec(u"DELETE FROM T_Old_FPerson"_s);
        exec(u"DELETE FROM T_PersonPhoto"_s);
    }
    void cleanup()
    {
        tearDownStation();
    }

    void clampedDays_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("used");
        QTest::newRow("0") << 0 << 5;
        QTest::newRow("negative") << -3 << 5;
        QTest::newRow("31") << 31 << 5;
        QTest::newRow("30") << 30 << 30;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("7") << 7 << 7;
    }
    void clampedDays()
    {
        QFETCH(int, configured);
        QFETCH(int, used);
        QCOMPARE(TClearDataThread::ClampedDays(configured), used);
    }

    void byAge_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("days");
        QTest::newRow("5 days") << 5 << 5;
        QTest::newRow("31 purges by 5") << 31 << 5;
        QTest::newRow("30 days") << 30 << 30;
    }
    void byAge()
    {
        QFETCH(int, configured);
        QFETCH(int, days);
        const QDate cutoff = QDate::currentDate().addDays(-days);
        const QString d = cutoff.toString(u"yyyyMMdd"_s);
        const QString next = cutoff.addDays(1).toString(u"yyyyMMdd"_s);
        for (const QString kind : {u"L"_s, u"F"_s}) {
            addPerson(kind, Station + d + u"000000" + kind + u"01", d + u"0000"_s, Station);
            addPerson(kind, Station + d + u"235900" + kind + u"01", d + u"2359"_s, Station);
            addPerson(kind, Station + d + u"235959" + kind + u"01", d + u"235959"_s, Station);   // 14 digits
            addPerson(kind, Station + next + u"000000" + kind + u"01", next + u"0000"_s, Station);
            addPerson(kind, Other + d + u"120000" + kind + u"01", d + u"1200"_s, Other);
        }
        purge({.clearMode = u"1"_s, .clearDays = configured, .keepNum = 1, .terminalNum = Station});
        for (const QString kind : {u"L"_s, u"F"_s}) {
            const QStringList kept{Station + next + u"000000" + kind + u"01", Other + d + u"120000" + kind + u"01"};
            QCOMPARE(ids(kind == u"L" ? u"T_Old_LPerson"_s : u"T_Old_FPerson"_s), kept);
            QCOMPARE(photoIds(kind), kept);
        }
        QCOMPARE(logLines().filter(u"系统按天自动清理数据成功！"_s).size(), 1);
        QVERIFY(logLines().filter(u"失败"_s).isEmpty());
    }

    void byCount_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("kept");          // rows of this station left per table
        QTest::addColumn<QString>("logLine");   // written once per table
        QTest::newRow("keep 3 of 5") << 3 << 3 << u"按数量清理历史数据成功,本次共清理2条历史数据"_s;
        QTest::newRow("keep 1 of 5") << 1 << 1 << u"按数量清理历史数据成功,本次共清理4条历史数据"_s;
        QTest::newRow("K = N") << 5 << 5 << u"按数量清理历史数据成功,本次共清理0条历史数据"_s;
        QTest::newRow("K > N") << 6 << 5 << u"没有可清理的历史数据"_s;
        QTest::newRow("K = 0") << 0 << 5 << u"获取清理数据的最小乘客编号失败,函数GetClearPersonID中错误:"_s;
        QTest::newRow("K < 0") << -2 << 5 << u"获取清理数据的最小乘客编号失败,函数GetClearPersonID中错误:"_s;
    }
    void byCount()
    {
        QFETCH(int, keep);
        QFETCH(int, kept);
        QFETCH(QString, logLine);
        QStringList station[2];
        const QString kinds[2] = {u"L"_s, u"F"_s};
        for (int k = 0; k < 2; ++k) {
            // Inserted out of order; the registration times say nothing (the id decides).
            for (const int n : {3, 1, 5, 2, 4}) {
                const QString id = Station + u"2026010"_s + QString::number(n) + u"120000"_s + kinds[k]
                                   + QString::number(n).rightJustified(2, u'0');
                addPerson(kinds[k], id, u"202601011200"_s, Station);
                station[k] << id;
            }
            addPerson(kinds[k], Other + u"20200101120000"_s + kinds[k] + u"01"_s, u"202001011200"_s, Other);
            station[k].sort();
        }
        purge({.clearMode = u"2"_s, .clearDays = 5, .keepNum = keep, .terminalNum = Station});
        for (int k = 0; k < 2; ++k) {
            const QString table = k == 0 ? u"T_Old_LPerson"_s : u"T_Old_FPerson"_s;
            QStringList expected = station[k].mid(5 - kept) << Other + u"20200101120000"_s + kinds[k] + u"01"_s;
            QCOMPARE(ids(table), expected);
            QCOMPARE(photoIds(kinds[k]), expected);
        }
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(logLine).size(), 2);
        QCOMPARE(lines.size(), 2);
    }

    // Two old rows of this station per table, the first older.
    void addOldRows()
    {
        for (const int age : {11, 10}) {
            const QString day = QDate::currentDate().addDays(-age).toString(u"yyyyMMdd"_s);
            addPerson(u"L"_s, Station + day + u"120000L01"_s, day + u"1200"_s, Station);
            addPerson(u"F"_s, Station + day + u"120000F01"_s, day + u"1200"_s, Station);
        }
    }

    // The photo deletes fail, the row deletes still run; the mode says it failed.
    void missingPhotoTableStillDeletesRows_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("kept");   // rows left per table
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<QString>("successLine");
        QTest::newRow("by age") << u"1"_s << 0 << u"按天清理历史数据时失败,ClearDataBaseDay中错误:4条删除语句中有2条执行失败"_s
                                << u"系统按天自动清理数据成功！"_s;
        QTest::newRow("by count") << u"2"_s << 1
                                  << u"按数量清理历史数据时出错,函数ClearDataByNum中错误:2条删除语句中有1条执行失败"_s
                                  << u"按数量清理历史数据成功"_s;
    }
    void missingPhotoTableStillDeletesRows()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        QFETCH(QString, mode);
        QFETCH(int, kept);
        QFETCH(QString, failureLine);
        QFETCH(QString, successLine);
        addOldRows();
        exec(u"ALTER TABLE T_PersonPhoto RENAME TO T_PersonPhoto_Away"_s);
        purge({.clearMode = mode, .clearDays = 5, .keepNum = 1, .terminalNum = Station});
        exec(u"ALTER TABLE T_PersonPhoto_Away RENAME TO T_PersonPhoto"_s);
        QCOMPARE(ids(u"T_Old_LPerson"_s).size(), kept);
        QCOMPARE(ids(u"T_Old_FPerson"_s).size(), kept);
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(u"事务执行非查询语句时失败,错误Sql语句:delete from T_PersonPhoto"_s).size(), 2);
        QCOMPARE(lines.filter(failureLine).size(), mode == u"2"_s ? 2 : 1);
        QCOMPARE(lines.filter(successLine).size(), 0);
    }

    // The database stops answering under a purge whose connection is open (PostgreSQL: the
    // server stops; SQLite: the tables go): every statement fails and no success is logged
    // (by count the failed count means nothing to purge). Once it is back, the next purge
    // does the work.
    void purgeWhileDatabaseAway_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("kept");   // rows left per table by the purge afterwards
        QTest::addColumn<QString>("outageLine");
        QTest::addColumn<int>("failedStatements");
        QTest::addColumn<QString>("successLine");
        QTest::newRow("by age") << u"1"_s << 0 << u"按天清理历史数据时失败,ClearDataBaseDay中错误:4条删除语句中有4条执行失败"_s
                                << 4 << u"系统按天自动清理数据成功！"_s;
        QTest::newRow("by count") << u"2"_s << 1 << u"没有可清理的历史数据"_s << 0
                                  << u"按数量清理历史数据成功,本次共清理1条历史数据"_s;
    }
    void purgeWhileDatabaseAway()
    {
        QFETCH(QString, mode);
        QFETCH(int, kept);
        QFETCH(QString, outageLine);
        QFETCH(int, failedStatements);
        QFETCH(QString, successLine);
        addOldRows();
        const TClearDataThread::Settings settings{
            .clearMode = mode, .clearDays = 5, .keepNum = 1, .terminalNum = Station};
        {
            // The steps of one run, on a connection of this thread opened before the outage.
            const TThreadConnection connection(TThreadConnection::Source::fromMainModule());
            QVERIFY(connection.isOpen());
            OrvoTest::DatabaseOutage outage(m_db, db(), &privateServer(),
                                            {u"T_Old_LPerson"_s, u"T_Old_FPerson"_s, u"T_PersonPhoto"_s});
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            TClearDataThread run(settings);
            if (mode == u"2"_s) {
                run.ClearDataByNum(u"L"_s);
                run.ClearDataByNum(u"F"_s);
            } else {
                run.ClearDataBaseDay();
            }
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        QVERIFY(ConnectionGuard::Ensure());   // the stopped server dropped the main connection too
        QStringList lines = logLines();
        QCOMPARE(lines.filter(u"事务执行非查询语句时失败,错误Sql语句:"_s).size(), failedStatements);
        QCOMPARE(lines.filter(outageLine).size(), mode == u"2"_s ? 2 : 1);
        QCOMPARE(lines.filter(successLine).size(), 0);
        QCOMPARE(ids(u"T_Old_LPerson"_s).size(), 2);
        QCOMPARE(photoIds(u"F"_s).size(), 2);

        purge(settings);
        QCOMPARE(ids(u"T_Old_LPerson"_s).size(), kept);
        QCOMPARE(ids(u"T_Old_FPerson"_s).size(), kept);
        QCOMPARE(photoIds(u"L"_s).size(), kept);
        lines = logLines();
        QCOMPARE(lines.filter(successLine).size(), mode == u"2"_s ? 2 : 1);
    }

    void stopWhileRunning()
    {
        // The exit asks a running purge to stop: it ends within the wait, and whatever it
        // deleted went photos first.
        const QString old = QDate::currentDate().addDays(-10).toString(u"yyyyMMdd"_s);
        QVERIFY(db().transaction());
        for (int i = 0; i < 2000; ++i)
            addPerson(u"L"_s, Station + old + u"%1L01"_s.arg(i, 6, 10, QChar(u'0')), old + u"1200"_s, Station);
        QVERIFY(db().commit());
        const std::unique_ptr<TClearDataThread> thread = TClearDataThread::Start(
            {.clearMode = u"1"_s, .clearDays = 5, .keepNum = 0, .terminalNum = Station}, {});
        QVERIFY(thread);
        QVERIFY(thread->Stop(30000));
        QVERIFY(thread->isFinished());
        QVERIFY(ids(u"T_Old_LPerson"_s).size() >= photoIds(u"L"_s).size());
    }
};

QTEST_MAIN(TstDbClearData)
#include "tst_db_cleardata.moc"
