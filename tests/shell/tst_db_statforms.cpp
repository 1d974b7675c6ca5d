// The collection statistics and the log viewer on a real database, shown offscreen: the
// statistics' sums, gate lines and totals over several stations and types and date ranges;
// the log viewer's time bounds, types, calculated columns, detail text and status line; both
// saying that a query failed when the database does not answer.
#include "DatabaseOutage.h"
#include "ConfigDataModule.h"
#include "Frm_LogQuery.h"
#include "Frm_PersonStat.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString Station = u"R014401000001"_s;
const QString Other = u"R014401000002"_s;

QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(u"yyyyMMdd"_s);
}

using Line = QStringList;   // the five cells of one statistics line

} // namespace

class TstDbStatForms : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    void exec(const QString &sql, const QVariantMap &binds = {})
    {
        QString error;
        QVERIFY2(DbAccess::execute(m_dm->database(), sql, binds, &error), qPrintable(error + u" / "_s + sql));
    }
    void addStat(const QString &client, const QString &type, const QString &date, int l, int f,
                 const QString &updated = QString())
    {
        exec(u"INSERT INTO T_PersonStat(F_ClientId,F_CollectType,F_CollectDate,F_CollectLNum,"
             "F_CollectFNum,F_CollectNum,F_UpdateTime) VALUES(:c,:t,:d,:l,:f,:n,:u)"_s,
             {{u"c"_s, client}, {u"t"_s, type}, {u"d"_s, date}, {u"l"_s, l}, {u"f"_s, f},
              {u"n"_s, l + f}, {u"u"_s, updated.isEmpty() ? QVariant() : QVariant(updated)}});
    }
    // A row that leaves the counters to their defaults: it sums as 0.
    void addEmptyStat(const QString &client, const QString &type, const QString &date)
    {
        exec(u"INSERT INTO T_PersonStat(F_ClientId,F_CollectType,F_CollectDate) VALUES(:c,:t,:d)"_s,
             {{u"c"_s, client}, {u"t"_s, type}, {u"d"_s, date}});
    }
    void addLog(const QString &id, const QString &type, const QString &time, const QString &content)
    {
        exec(u"INSERT INTO T_USER_LOG(F_ID,F_LOGTYPE,F_LOGTIME,F_LOGCONTENT) VALUES(:i,:t,:m,:c)"_s,
             {{u"i"_s, id}, {u"t"_s, type}, {u"m"_s, time}, {u"c"_s, content}});
    }

    static QList<Line> lines(const TFrm_PersonStat &form)
    {
        QList<Line> out;
        for (int i = 0; i < form.lineCount(); ++i) {
            Line line;
            for (int c = 0; c < 5; ++c)
                line << form.cell(i, c);
            out << line;
        }
        return out;
    }
    // The gate lines come in the order the database groups them: compare them sorted.
    static QList<Line> sortedGates(QList<Line> all, int from, int count)
    {
        QList<Line> gates = all.mid(from, count);
        std::sort(gates.begin(), gates.end());
        return all.mid(0, from) + gates + all.mid(from + count);
    }

    static QStringList column(const TFrm_LogQuery &form, int col)
    {
        QStringList out;
        for (int r = 0; r < form.grid()->rowCount(); ++r)
            out << form.grid()->columns()->text(r, col);
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
    void init()
    {
        QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(Station)}), qPrintable(fixtureError()));
        m_cfg->ClearDays = 5;
        exec(u"DELETE FROM T_PersonStat"_s);
        exec(u"DELETE FROM T_USER_LOG"_s);
        // This station: card reads in and out of the 5-day range, no manual entries.
        addStat(Station, u"0"_s, day(0), 2, 0, u"20260101120000"_s);
        addStat(Station, u"0"_s, day(-5), 3, 1, u"202601011300"_s);
        addStat(Station, u"0"_s, day(-6), 10, 10, u"20260101140000"_s);
        addEmptyStat(Station, u"0"_s, day(-1));
        // Another station's card reads and manual entries: never in this station's lines.
        addStat(Other, u"0"_s, day(0), 50, 50, u"20270101000000"_s);
        addStat(Other, u"1"_s, day(0), 7, 7);
        // Two gates, one of them also outside the range.
        addStat(u"G01"_s, u"2"_s, day(0), 4, 2, u"20260102080000"_s);
        addStat(u"G01"_s, u"2"_s, day(-30), 100, 0, u"20250101080000"_s);
        addStat(u"G02"_s, u"2"_s, day(-2), 1, 1);
    }
    void cleanup() { tearDownStation(); }

    void statistics_data()
    {
        QTest::addColumn<int>("type");         // item of the type list
        QTest::addColumn<QString>("from");     // "" = as opened (today - 5)
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("gateLines");    // gate lines to sort (their order is the database's)
        QTest::addColumn<QList<Line>>("expected");
        const QString cardLast = u"2026-01-01 14:00:00"_s;   // all days, not the range
        const QString g1Last = u"2026-01-02 08:00:00"_s;
        QTest::newRow("all types, opened range")
            << 0 << QString() << QString() << 2
            << QList<Line>{{u"二代证读卡采集"_s, u"5"_s, u"1"_s, u"6"_s, cardLast},
                           {u"手工采集"_s, u"0"_s, u"0"_s, u"0"_s, QString()},
                           {u"G01号闸机采集"_s, u"4"_s, u"2"_s, u"6"_s, g1Last},
                           {u"G02号闸机采集"_s, u"1"_s, u"1"_s, u"2"_s, QString()},
                           {u"合    计"_s, u"10"_s, u"4"_s, u"14"_s, QString()}};
        QTest::newRow("all days")
            << 0 << u"-"_s << u"-"_s << 2
            << QList<Line>{{u"二代证读卡采集"_s, u"15"_s, u"11"_s, u"26"_s, cardLast},
                           {u"手工采集"_s, u"0"_s, u"0"_s, u"0"_s, QString()},
                           {u"G01号闸机采集"_s, u"104"_s, u"2"_s, u"106"_s, g1Last},
                           {u"G02号闸机采集"_s, u"1"_s, u"1"_s, u"2"_s, QString()},
                           {u"合    计"_s, u"120"_s, u"14"_s, u"134"_s, QString()}};
        QTest::newRow("start after end")
            << 0 << day(0) << day(-1) << 0
            << QList<Line>{{u"二代证读卡采集"_s, u"0"_s, u"0"_s, u"0"_s, QString()},
                           {u"手工采集"_s, u"0"_s, u"0"_s, u"0"_s, QString()},
                           {u"闸机采集"_s, u"0"_s, u"0"_s, u"0"_s, QString()},
                           {u"合    计"_s, u"0"_s, u"0"_s, u"0"_s, QString()}};
        QTest::newRow("gates only, one day")
            << 3 << day(-2) << day(-2) << 1
            << QList<Line>{{u"G02号闸机采集"_s, u"1"_s, u"1"_s, u"2"_s, QString()},
                           {u"合    计"_s, u"1"_s, u"1"_s, u"2"_s, QString()}};
        QTest::newRow("card reads, end only")
            << 1 << u"-"_s << day(-6) << 0
            << QList<Line>{{u"二代证读卡采集"_s, u"10"_s, u"10"_s, u"20"_s, cardLast},
                           {u"合    计"_s, u"10"_s, u"10"_s, u"20"_s, QString()}};
    }
    void statistics()
    {
        QFETCH(int, type);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, gateLines);
        QFETCH(QList<Line>, expected);
        TFrm_PersonStat form;
        form.show();   // opens on today - S0018 .. today and runs at once
        QCOMPARE(form.MEd_StartDate->text(), QDate::currentDate().addDays(-5).toString(u"yyyy-MM-dd"_s));
        QCOMPARE(form.MEd_EndDate->text(), QDate::currentDate().toString(u"yyyy-MM-dd"_s));
        auto dashed = [](const QString &d) {
            return d.size() == 8 ? d.left(4) + u'-' + d.mid(4, 2) + u'-' + d.mid(6) : QString();
        };
        if (!from.isEmpty()) {
            form.Btn_ClearClick();
            QCOMPARE(form.Cb_TypeList->currentIndex(), 0);
            form.MEd_StartDate->setText(dashed(from));
            form.MEd_EndDate->setText(dashed(to));
        }
        form.Cb_TypeList->setCurrentIndex(type);
        form.Btn_Stat->click();
        const int firstGate = type == 0 ? 2 : 0;
        QCOMPARE(sortedGates(lines(form), firstGate, gateLines), expected);
        QVERIFY(OrvoTest::logMessages(m_dir.path).isEmpty());
    }

    void emptyTypeListIsAnError()
    {
        TVeskPublic::ClearTestBoxes();
        TFrm_PersonStat form;
        form.Cb_TypeList->clear();
        form.Cb_TypeList->addItem(u"9-全部"_s);
        form.StatPersonInfo();
        QCOMPARE(TVeskPublic::LastBox().Text, u"采集类型列表为空,不能统计数据"_s);
    }

    void logViewer()
    {
        const QString today = day(0);
        addLog(u"1"_s, u"01"_s, today + u"000000"_s, u"国内上传 10 条"_s);
        addLog(u"2"_s, u"11"_s, today + u"235959"_s, u"在逃库更新 3 条"_s);
        addLog(u"3"_s, u"07"_s, today + u"1200"_s, u"未知类型"_s);   // 12 digits
        addLog(u"4"_s, u"02"_s, day(-1) + u"235959"_s, u"昨天"_s);
        addLog(u"5"_s, u"12"_s, day(1) + u"000000"_s, u"明天"_s);

        TFrm_LogQuery form;
        form.show();   // opens on today and queries
        const QString dashed = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
        QCOMPARE(form.MEd_StartTime->text(), dashed + u" 00:00"_s);
        QCOMPARE(form.MEd_EndTime->text(), dashed + u" 23:59"_s);
        // 23:59:59 of the end day is in; the day before and after are not. Newest first.
        QCOMPARE(column(form, 1), (QStringList{u"在逃库更新 3 条"_s, u"未知类型"_s, u"国内上传 10 条"_s}));
        QCOMPARE(column(form, 0), (QStringList{u"在逃库更新"_s, u"07"_s, u"国内人员上传"_s}));
        QCOMPARE(column(form, 2), (QStringList{dashed + u" 23:59:59"_s, dashed + u" 12:00"_s, dashed + u" 00:00:00"_s}));
        QCOMPARE(form.statusText(), u"共查询到【3】条记录"_s);
        // The detail follows the current row, the wheel moves it.
        QCOMPARE(form.Me_LogDetail->toPlainText(), u"在逃库更新 3 条"_s);
        QVERIFY(TGridWheelFilter::step(form.DBGrid_Info, true));
        QCOMPARE(form.Me_LogDetail->toPlainText(), u"未知类型"_s);

        // One type.
        form.Cb_Logtype->setCurrentIndex(1);   // 01-国内上传
        form.Btn_QueryAlarm->click();
        QCOMPARE(column(form, 1), QStringList{u"国内上传 10 条"_s});

        // Cleared: every row, newest first; 清空 itself does not query.
        form.Btn_Clear->click();
        QCOMPARE(form.Cb_Logtype->currentIndex(), 0);
        QCOMPARE(form.grid()->rowCount(), 1);
        form.Btn_QueryAlarm->click();
        QCOMPARE(column(form, 1), (QStringList{u"明天"_s, u"在逃库更新 3 条"_s, u"未知类型"_s,
                                               u"国内上传 10 条"_s, u"昨天"_s}));
        QCOMPARE(column(form, 0).last(), u"国外人员上传"_s);
        QCOMPARE(column(form, 0).first(), u"布控库更新"_s);

        // Nothing found: count 0, empty detail.
        form.MEd_StartTime->setText(u"2000-01-01 00:00"_s);
        form.MEd_EndTime->setText(u"2000-01-01 23:59"_s);
        form.Btn_QueryAlarm->click();
        QCOMPARE(form.statusText(), u"共查询到【0】条记录"_s);
        QCOMPARE(form.Me_LogDetail->toPlainText(), QString());
        QVERIFY(!TGridWheelFilter::step(form.DBGrid_Info, true));
        QVERIFY(OrvoTest::logMessages(m_dir.path).isEmpty());
    }

    // Both windows when the database does not answer, at opening or after they counted: the
    // statistics stop at the first type with a line that says the query failed and a total
    // line that says the same; the log viewer's status says so and its list stays closed.
    // Each failure is logged with its own line; once the database is back they count again.
    void failedQuerySaysSo_data()
    {
        QTest::addColumn<bool>("countedBefore");
        QTest::newRow("at opening") << false;
        QTest::newRow("after a count") << true;
    }
    void failedQuerySaysSo()
    {
        QFETCH(bool, countedBefore);
        addLog(u"1"_s, u"01"_s, day(0) + u"080000"_s, u"x"_s);
        const QString keeper = u"keeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        TFrm_PersonStat stat;
        TFrm_LogQuery log;
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false),
                                            {u"T_PersonStat"_s, u"T_USER_LOG"_s});
            if (countedBefore) {
                stat.show();
                log.show();
                QCOMPARE(log.statusText(), u"共查询到【1】条记录"_s);
                QVERIFY2(outage.begin(), qPrintable(outage.error()));
                stat.Btn_Stat->click();
                QVERIFY(!log.QueryLogInfo());
            } else {
                QVERIFY2(outage.begin(), qPrintable(outage.error()));
                stat.show();
                log.show();
            }
            QCOMPARE(lines(stat), (QList<Line>{{u"二代证读卡采集"_s, QueryFailedText, QString(), QString(), QString()},
                                               {u"合    计"_s, QueryFailedText, QString(), QString(), QString()}}));
            QCOMPARE(log.statusText(), QueryFailedText);
            QCOMPARE(log.grid()->rowCount(), 0);
            QCOMPARE(log.Me_LogDetail->toPlainText(), QString());
            const QStringList logged = OrvoTest::logMessages(m_dir.path);
            QCOMPARE(logged.filter(u"向列表中添加统计信息时失败,AddStatInfo中错误:"_s).size(), 1);
            QCOMPARE(logged.filter(u"查询日志信息列表时失败,错误原因:"_s).size(), 1);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        stat.Btn_Stat->click();
        QCOMPARE(lines(stat).last(), (Line{u"合    计"_s, u"10"_s, u"4"_s, u"14"_s, QString()}));
        QVERIFY(log.QueryLogInfo());
        QCOMPARE(log.statusText(), u"共查询到【1】条记录"_s);
    }

    // The server ends the station's sessions (a restart) while both windows are open: their
    // next run counts and lists again.
    void statisticsAndLogAfterRestart()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        addLog(u"1"_s, u"01"_s, day(0) + u"080000"_s, u"x"_s);
        TFrm_PersonStat stat;
        stat.show();
        const QList<Line> counted = lines(stat);
        TFrm_LogQuery log;
        log.show();
        QCOMPARE(log.statusText(), u"共查询到【1】条记录"_s);
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        stat.Btn_Stat->click();
        QCOMPARE(lines(stat), counted);
        QVERIFY(log.QueryLogInfo());
        QCOMPARE(log.statusText(), u"共查询到【1】条记录"_s);
    }
};

QTEST_MAIN(TstDbStatForms)
#include "tst_db_statforms.moc"
