// The history purge on a real database: by age (the cutoff day's last minute, the clamped
// day count), by count (exactly the newest K stay; K = N, K > N and K = 0 delete nothing),
// only this station's rows, photos with their rows, and a missing photo table that still
// lets the row deletes run. Each run is a real thread on its own connection.
#include "ClearDataThread.h"
#include "DbAccess.h"
#include "MainDataModule.h"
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
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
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

    void missingPhotoTableStillDeletesRows()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        const QString old = QDate::currentDate().addDays(-10).toString(u"yyyyMMdd"_s);
        addPerson(u"L"_s, Station + old + u"120000L01"_s, old + u"1200"_s, Station);
        addPerson(u"F"_s, Station + old + u"120000F01"_s, old + u"1200"_s, Station);
        exec(u"ALTER TABLE T_PersonPhoto RENAME TO T_PersonPhoto_Away"_s);
        purge({.clearMode = u""_s, .clearDays = 5, .keepNum = 0, .terminalNum = Station});
        QCOMPARE(ids(u"T_Old_LPerson"_s), QStringList());
        QCOMPARE(ids(u"T_Old_FPerson"_s), QStringList());
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(u"事务执行非查询语句时失败,错误Sql语句:delete from T_PersonPhoto"_s).size(), 2);
        QCOMPARE(lines.filter(u"系统按天自动清理数据成功！"_s).size(), 1);
        exec(u"ALTER TABLE T_PersonPhoto_Away RENAME TO T_PersonPhoto"_s);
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
