// The two alarm queries on a real database, offscreen: the filters and their order with both
// time bounds inclusive, every row of a long list counted, hostile filter texts as plain
// data, the calculated columns and colours, and the view / handle buttons with the reload
// only after a stored handling; a query the database does not answer says so in place of
// a count; both queries working at their next action after a server restart.
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "Frm_AlarmNationQuery.h"
#include "Frm_AlarmPersonInfo.h"
#include "Frm_AlarmQuery.h"
#include "Frm_DealAlarm.h"
#include "Frm_NationAlarmInfo.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Name of the test's own connection, opened in init() and removed in cleanup(); every seed insert,
// delete and row count in this class runs through it.
const QString Writer = u"query_writer"_s;

// One seed row. Brace lists fill members in declaration order, so {id, name, time, type} sets the
// first four. Anything left out keeps the defaults below: type 01, not handled, terminal
// R014401000001 and no handling time.
struct Alarm {
    QString id;
    QString name;
    QString time;
    QString type = u"01"_s;
    QString isDeal = u"0"_s;
    QString terminal = u"R014401000001"_s;
    QString dealTime = QString();
};
} // namespace

class TstDbAlarmQuery : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Runs sql with positional binds on the Writer connection and returns whether it succeeded, so
    // callers can wrap it in QVERIFY.
    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Writer, sql, binds);
    }
    // Inserts a into table with fixed sex, nation and region literals. Only T_AlarmInfo gets the
    // extra F_DealTime column and its bind, through %2 and %3, which stay empty for other tables.
    // The card number is 1101011990 followed by the id's last eight characters, left-padded with
    // zeros. For example, E3 gives 1101011990000000E3, which the card fragment 00000E3 matches.
    static bool add(const QString &table, const Alarm &a)
    {
        const bool info = table == u"T_AlarmInfo"_s;
        return exec(u"INSERT INTO %1 (F_AlarmId, F_Name, F_CardNum, F_Sex, F_Nation, F_Region, "
                    "F_AlarmTime, F_AlarmType, F_IsDeal, F_TerminalNum%2) VALUES "
                    "(?, ?, ?, '1', '03', '110101', ?, ?, ?, ?%3)"_s
                        .arg(table, info ? u", F_DealTime"_s : QString(), info ? u", ?"_s : QString()),
                    info ? QVariantList{a.id, a.name, QString(u"1101011990"_s + a.id.right(8).rightJustified(8, u'0')),
                                        a.time, a.type, a.isDeal, a.terminal, a.dealTime}
                         : QVariantList{a.id, a.name, QString(u"1101011990"_s + a.id.right(8).rightJustified(8, u'0')),
                                        a.time, a.type, a.isDeal, a.terminal});
    }
    // Counts the rows of table through Writer. It returns -1 when the query itself fails, so a
    // broken count can never pass as 0.
    static int tableCount(const QString &table)
    {
        QSqlQuery q(QSqlDatabase::database(Writer));
        return q.exec(u"SELECT COUNT(*) FROM "_s + table) && q.next() ? q.value(0).toInt() : -1;
    }
    // Collects F_AlarmId of every grid row from top to bottom, so comparisons check the sort order
    // as well as which rows are present.
    static QStringList ids(TAlarmQueryForm &form)
    {
        QStringList list;
        for (int r = 0; r < form.grid()->rowCount(); ++r)
            list << form.grid()->columns()->value(r, u"F_AlarmId"_s);
        return list;
    }
    // Five list alarms around one day, on two stations, of all types and states.
    static void addDay()
    {
        // E1 is one second before 5 March and E5 is its first second after; E2 and E4 sit on the
        // day's first and last second. Which ids a time bound returns therefore shows whether each
        // end is inclusive. E2 and E4 are handled, on the second terminal.
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E1"_s, u"张伟"_s, u"20240304235959"_s, u"01"_s}));
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E2"_s, u"李伟"_s, u"20240305000000"_s, u"02"_s, u"1"_s,
                                       u"R014401000002"_s, u"20240305080000"_s}));
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E3"_s, u"王芳"_s, u"20240305101500"_s, u"03"_s}));
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E4"_s, u"O'Brien"_s, u"20240305235959"_s, u"01"_s, u"1"_s,
                                       u"R014401000002"_s, u"20240306090000"_s}));
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E5"_s, u"赵伟"_s, u"20240306000000"_s, u"09"_s}));
    }

private slots:
    void initTestCase()
    {
        // Creates the database once for the whole class; init() then sets up a fresh station on it
        // for each test and each data row.
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }
    void init()
    {
        QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(u"R014401000001"_s)}), qPrintable(fixtureError()));
        m_cfg->UserInfo.UserName = u"演示操作员"_s;
        QVERIFY(OrvoTest::openConnection(m_db, Writer));
        // Empties all three alarm tables, so each test and each data row sees only the rows it
        // seeds itself.
        for (const char *table : {"T_AlarmInfo", "T_AlarmGWRY", "T_AlarmBKRY"})
            QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(table)));
        // Resets the recorded message boxes, so AskedBoxes() and LastBox() only report boxes
        // raised by the current test.
        TVeskPublic::ClearTestBoxes();
    }
    void cleanup()
    {
        // Deletes objects queued with deleteLater, such as closed dialogs, before the Writer
        // connection and the station are torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // By this point every QSqlDatabase copy taken inside the test functions has gone out of
        // scope, which Qt requires before a connection can be removed without warning.
        QSqlDatabase::removeDatabase(Writer);
        tearDownStation();
    }

    void firstListHasNoLimitAndCountsEveryRow()
    {
        // More rows than one lazy batch of the driver, on two stations.
        QSqlDatabase db = QSqlDatabase::database(Writer);
        // The rows become visible outside the Writer session only after the commit, so the commit
        // must happen before the form opens and runs its first query.
        QVERIFY(db.transaction());
        // Times grow with i, so L299 is the newest row. Rows where i is a multiple of three get
        // type 03 and the rest get 01. Odd rows are handled and sit on R014401000001; even rows
        // are not handled and sit on R099901000009.
        for (int i = 0; i < 300; ++i)
            QVERIFY(add(u"T_AlarmInfo"_s, {u"L%1"_s.arg(i, 3, 10, QChar(u'0')), u"甲"_s,
                                           u"20240101%1"_s.arg(i, 6, 10, QChar(u'0')), i % 3 ? u"01"_s : u"03"_s,
                                           i % 2 ? u"1"_s : u"0"_s, i % 2 ? u"R014401000001"_s : u"R099901000009"_s}));
        QVERIFY(db.commit());
        TFrm_AlarmQuery form;
        form.show();
        // All 300 rows come back, including the 150 from the other terminal. So opening the list
        // applies no row limit and no terminal filter, and the status counts every row, not just
        // the first fetched batch.
        QCOMPARE(form.grid()->rowCount(), 300);
        QCOMPARE(form.statusText(), u"共查询到【300】条记录"_s);
        QCOMPARE(form.grid()->currentValue(u"F_AlarmId"_s), u"L299"_s);   // newest first
        // The start field still holds unfilled mask characters, so no start bound applies even
        // though the date pickers show today.
        QVERIFY(form.startTimeText().contains(u'_'));                    // no time limit
        QVERIFY(form.Rbt_AllAlarm->isChecked() && form.Rbt_All->isChecked());
        QCOMPARE(form.Dtp_StartTime->date(), QDate::currentDate());
        QCOMPARE(form.DTP_EndTime->date(), QDate::currentDate());
    }

    void filtersSelectAlarms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The type and state numbers index the radio-button lists built in filtersSelectAlarms().
        QTest::addColumn<int>("type");      // 0 all, 1 fugitive, 2 surveillance, 3 local
        QTest::addColumn<int>("state");     // 0 all, 1 handled, 2 not handled
        QTest::addColumn<QStringList>("ids");
        // With no filter all five rows come back, sorted newest alarm time first.
        QTest::newRow("everything") << QString() << QString() << QString() << QString() << 0 << 0
            << QStringList{u"E5"_s, u"E4"_s, u"E3"_s, u"E2"_s, u"E1"_s};
        // The surrounding spaces are ignored, and the character matches anywhere in the name. 王芳
        // and O'Brien do not contain it.
        QTest::newRow("one Chinese character anywhere in the name") << u" 伟 "_s << QString() << QString()
            << QString() << 0 << 0 << QStringList{u"E5"_s, u"E2"_s, u"E1"_s};
        QTest::newRow("part of the card number") << QString() << u"00000E3"_s << QString() << QString()
            << 0 << 0 << QStringList{u"E3"_s};
        // Midnight to 23:59 keeps E2 at 00:00:00 and E4 at 23:59:59 but drops E1 and E5, one
        // second outside. So the end minute reaches to second 59.
        QTest::newRow("whole day, both ends included") << QString() << QString() << u"2024-03-05 00:00"_s
            << u"2024-03-05 23:59"_s << 0 << 0 << QStringList{u"E4"_s, u"E3"_s, u"E2"_s};
        // E3 at exactly 10:15:00 is kept, so the start bound begins at the minute's first second.
        QTest::newRow("start minute from its first second") << QString() << QString() << u"2024-03-05 10:15"_s
            << QString() << 0 << 0 << QStringList{u"E5"_s, u"E4"_s, u"E3"_s};
        QTest::newRow("end minute to its last second") << QString() << QString() << QString()
            << u"2024-03-05 10:15"_s << 0 << 0 << QStringList{u"E3"_s, u"E2"_s, u"E1"_s};
        // The incomplete end text adds no bound, so the result equals a start-only query.
        QTest::newRow("half-typed end is no bound") << QString() << QString() << u"2024-03-05 10:15"_s
            << u"2024-03-0"_s << 0 << 0 << QStringList{u"E5"_s, u"E4"_s, u"E3"_s};
        // 30 February is not a date, so only the type filter applies and leaves E3.
        QTest::newRow("impossible start is no bound") << QString() << QString() << u"2024-02-30 10:15"_s
            << QString() << 3 << 0 << QStringList{u"E3"_s};
        // Type filters pick single type codes. E5's code appears only under "all".
        QTest::newRow("fugitive") << QString() << QString() << QString() << QString() << 1 << 0
            << QStringList{u"E4"_s, u"E1"_s};
        QTest::newRow("surveillance") << QString() << QString() << QString() << QString() << 2 << 0
            << QStringList{u"E2"_s};
        QTest::newRow("fugitive, handled") << QString() << QString() << QString() << QString() << 1 << 1
            << QStringList{u"E4"_s};
        // Only rows whose handled flag is 0 remain.
        QTest::newRow("not handled") << QString() << QString() << QString() << QString() << 0 << 2
            << QStringList{u"E5"_s, u"E3"_s, u"E1"_s};
        QTest::newRow("apostrophe is a name") << u"O'Brien"_s << QString() << QString() << QString() << 0 << 0
            << QStringList{u"E4"_s};
        // The text is matched as a name and finds nothing; the test then checks that all five rows
        // are still in the table.
        QTest::newRow("statement in the name") << u"';DELETE FROM T_AlarmInfo;--"_s << QString() << QString()
            << QString() << 0 << 0 << QStringList{};
        QTest::newRow("always-true in the card") << QString() << u"' OR '1'='1"_s << QString() << QString()
            << 0 << 0 << QStringList{};
    }
    void filtersSelectAlarms()
    {
        QFETCH(QString, name);
        QFETCH(QString, card);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, type);
        QFETCH(int, state);
        QFETCH(QStringList, ids);
        addDay();
        TFrm_AlarmQuery form;
        form.Ed_Name->setText(name);
        form.Ed_CardNum->setText(card);
        form.MEd_StartTime->setText(start);
        form.MEd_EndTime->setText(end);
        const QList<QRadioButton *> types{form.Rbt_AllAlarm, form.Rbt_ZtryAlarm, form.Rbt_BkryAlarm, form.Rbt_LKRYAlarm};
        const QList<QRadioButton *> states{form.Rbt_All, form.Rbt_Yes, form.Rbt_Not};
        // Each radio button is picked by its index in the lists above, following the type and
        // state columns.
        types.at(type)->setChecked(true);
        states.at(state)->setChecked(true);
        // The query is called directly instead of through the button; it returns false when the
        // database fails to answer.
        QVERIFY(form.QueryAlarmInfo());
        QCOMPARE(TstDbAlarmQuery::ids(form), ids);
        QCOMPARE(form.statusText(), u"共查询到【%1】条记录"_s.arg(ids.size()));
        // Five rows remain, so no filter text ran as a statement.
        QCOMPARE(tableCount(u"T_AlarmInfo"_s), 5);

        // 清 空 puts every filter back without querying.
        form.Btn_ClearClick();
        QCOMPARE(form.Ed_Name->text(), QString());
        // IsDateStr fails on both fields, meaning the time bounds are empty again after clearing.
        QVERIFY(!TDateOper::IsDateStr(form.startTimeText(), true));
        QVERIFY(!TDateOper::IsDateStr(form.endTimeText(), true));
        QVERIFY(form.Rbt_AllAlarm->isChecked() && form.Rbt_All->isChecked());
        // The grid still shows the last result, because clearing does not query.
        QCOMPARE(TstDbAlarmQuery::ids(form), ids);
    }

    void pickedDaysCoverWholeDays()
    {
        addDay();
        TFrm_AlarmQuery form;
        form.show();
        // Choosing dates in the pickers fills the time fields with the whole day, from 00:00 to
        // 23:59, as the next two checks show.
        form.Dtp_StartTime->setDate(QDate(2024, 3, 5));
        form.DTP_EndTime->setDate(QDate(2024, 3, 5));
        QCOMPARE(form.startTimeText(), u"2024-03-05 00:00"_s);
        QCOMPARE(form.endTimeText(), u"2024-03-05 23:59"_s);
        // A real click on the query button must give the same inclusive whole-day result as the
        // typed bounds did.
        QTest::mouseClick(form.Btn_QueryAlarm, Qt::LeftButton);
        QCOMPARE(ids(form), (QStringList{u"E4"_s, u"E3"_s, u"E2"_s}));
    }

    void calculatedColumnsAndColours()
    {
        addDay();
        // E6 is the oldest row and has type 02; together with E2 it tests how the surveillance
        // type is shown.
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E6"_s, u"钱"_s, u"20240301000000"_s, u"02"_s}));
        // E2's category is stored Base64-encoded and must appear decoded as 涉毒人员. E6's empty
        // category shows the generic label 布控 instead.
        QVERIFY(exec(u"INSERT INTO T_AlarmBKRY (F_AlarmId, F_ZDRYLX) VALUES ('E2', ?), ('E6', '')"_s,
                     {TStrOper::EncodeBase64(u"涉毒人员"_s)}));
        TFrm_AlarmQuery form;
        form.show();
        QAbstractItemModel *m = form.DBGrid_Info->model();
        const QStringList titles{u"人员姓名"_s, u"证件号码"_s, u"性别"_s, u"户籍地区"_s, u"预警类型"_s,
                                 u"预警时间"_s, u"处理时间"_s};
        for (int c = 0; c < titles.size(); ++c)
            QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles.at(c));
        // Exactly these seven columns are shown; the alarm id is not among them.
        QCOMPARE(m->columnCount(), titles.size());
        QCOMPARE(form.DBGrid_Info->columnWidth(3), 210);
        // rows: E5 other, E4 fugitive handled, E3 local, E2 surveillance handled, E1, E6
        const QList<QStringList> expected{
            {u"赵伟"_s, u"男性"_s, u"北京市东城区"_s, u"其他"_s, u"2024-03-06 00:00:00"_s, u"未处理"_s},
            {u"O'Brien"_s, u"男性"_s, u"北京市东城区"_s, u"在逃"_s, u"2024-03-05 23:59:59"_s, u"2024-03-06 09:00:00"_s},
            {u"王芳"_s, u"男性"_s, u"北京市东城区"_s, u"本地临控"_s, u"2024-03-05 10:15:00"_s, u"未处理"_s},
            {u"李伟"_s, u"男性"_s, u"北京市东城区"_s, u"涉毒人员"_s, u"2024-03-05 00:00:00"_s, u"2024-03-05 08:00:00"_s},
            {u"张伟"_s, u"男性"_s, u"北京市东城区"_s, u"在逃"_s, u"2024-03-04 23:59:59"_s, u"未处理"_s},
            {u"钱"_s, u"男性"_s, u"北京市东城区"_s, u"布控"_s, u"2024-03-01 00:00:00"_s, u"未处理"_s}};
        QCOMPARE(m->rowCount(), expected.size());
        for (int r = 0; r < expected.size(); ++r) {
            const QStringList &e = expected.at(r);
            QCOMPARE(m->index(r, 0).data().toString(), e.at(0));
            // Column 1, the card number, is skipped. The expected lists omit it, hence the e.at(c
            // - 1) shift.
            for (int c = 2; c < 7; ++c)
                QCOMPARE(m->index(r, c).data().toString(), e.at(c - 1));
            const QColor colour = m->index(r, TFrm_AlarmQuery::TypeColumn).data(Qt::ForegroundRole).value<QColor>();
            // Only 在逃 is drawn red; every other type label, including both surveillance labels, is
            // blue.
            QCOMPARE(colour, e.at(3) == u"在逃" ? QColor(Qt::red) : QColor(Qt::blue));
        }
    }

    void nationQuery()
    {
        // The three nation alarms differ in type code. Every seed gets the same fixed nation and
        // region codes from add().
        QVERIFY(add(u"T_AlarmGWRY"_s, {u"G1"_s, u"买买提"_s, u"20240305000000"_s, u"01"_s}));
        QVERIFY(add(u"T_AlarmGWRY"_s, {u"G2"_s, u"阿依"_s, u"20240305235959"_s, u"11"_s}));
        QVERIFY(add(u"T_AlarmGWRY"_s, {u"G3"_s, u"O'Brien"_s, u"20240306000000"_s, u"07"_s}));
        TFrm_AlarmNationQuery form;
        form.show();
        QCOMPARE(ids(form), (QStringList{u"G3"_s, u"G2"_s, u"G1"_s}));
        QAbstractItemModel *m = form.DBGrid_Info->model();
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), u"人员民族"_s);
        // The fixed nation code is shown as a name, and column 4 holds the region name.
        QCOMPARE(m->index(0, 3).data().toString(), u"回族"_s);
        QCOMPARE(m->index(0, 4).data().toString(), u"北京市东城区"_s);
        // Expected type labels in grid order G3, G2, G1. Here only 民族预警 is blue, the reverse of
        // the list query's colouring.
        const QStringList types{u"其他"_s, u"民族+地区预警"_s, u"民族预警"_s};
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(m->index(r, TFrm_AlarmNationQuery::TypeColumn).data().toString(), types.at(r));
            QCOMPARE(m->index(r, TFrm_AlarmNationQuery::TypeColumn).data(Qt::ForegroundRole).value<QColor>(),
                     types.at(r) == u"民族预警" ? QColor(Qt::blue) : QColor(Qt::red));
        }
        // Row 2 is G1, whose stored 20240305000000 is shown formatted.
        QCOMPARE(m->index(2, 6).data().toString(), u"2024-03-05 00:00:00"_s);

        // A one-minute range at 23:59 still finds G2 at 23:59:59, because both ends include their
        // whole minute.
        form.Rbt_Alarm11->setChecked(true);
        form.MEd_StartTime->setText(u"2024-03-05 23:59"_s);
        form.MEd_EndTime->setText(u"2024-03-05 23:59"_s);
        QVERIFY(form.QueryAlarmInfo());
        QCOMPARE(ids(form), QStringList{u"G2"_s});
        form.Rbt_Alarm01->setChecked(true);
        // Switching back to the 01 type and using a statement as the name must find nothing and
        // leave all three rows in the table.
        form.Ed_Name->setText(u"';DELETE FROM T_AlarmGWRY;--"_s);
        QVERIFY(form.QueryAlarmInfo());
        QCOMPARE(form.statusText(), u"共查询到【0】条记录"_s);
        QCOMPARE(tableCount(u"T_AlarmGWRY"_s), 3);

        // With an empty result, the view button shows a message and returns no dialog.
        QVERIFY(!form.Btn_ViewAlarmClick());
        QCOMPARE(TVeskPublic::LastBox().Text, u"没有预警信息"_s);
        // Clearing and querying lists all three rows again, so row 1 is G2.
        form.Btn_ClearClick();
        QVERIFY(form.QueryAlarmInfo());
        form.grid()->setCurrentRow(1);
        QPointer<QDialog> detail = form.Btn_ViewAlarmClick();
        auto *nation = qobject_cast<TFrm_NationAlarmInfo *>(detail.data());
        QVERIFY(nation);
        QCOMPARE(nation->AlarmId, u"G2"_s);
        // The detail opens window-modal over the query form and carries the selected alarm's id.
        QCOMPARE(nation->windowModality(), Qt::WindowModal);
        QTest::keyClick(nation, Qt::Key_Escape);
        // Escape closes the detail. QTRY_VERIFY keeps processing events until the deferred
        // deletion clears the QPointer.
        QTRY_VERIFY(!detail);
        QTest::keyClick(&form, Qt::Key_Escape);
        // Escape on the form itself closes it as well.
        QVERIFY(!form.isVisible());
    }

    void buttonsRefuseWhatTheyCannotDo()
    {
        TFrm_AlarmQuery form;
        form.show();
        // With no rows, both buttons refuse: two boxes are recorded, and the last one is a
        // warning.
        QVERIFY(!form.Btn_ViewAlarmClick());
        QVERIFY(!form.Btn_DealAlarmClick());
        QCOMPARE(TVeskPublic::AskedBoxes().size(), 2);
        QCOMPARE(TVeskPublic::AskedBoxes().at(0).Text, u"没有预警信息"_s);
        QCOMPARE(TVeskPublic::AskedBoxes().at(1).Text, u"没有要处理的预警信息"_s);
        QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);

        addDay();
        QVERIFY(form.QueryAlarmInfo());
        form.grid()->setCurrentRow(1);                      // E4, handled
        // A row that is already handled cannot be handled again; the box says so.
        QVERIFY(!form.Btn_DealAlarmClick());
        QCOMPARE(TVeskPublic::LastBox().Text, u"该警情已经处理"_s);
    }

    void handlingFromTheListReloadsOnlyWhenStored()
    {
        addDay();
        TFrm_AlarmQuery form;
        form.show();
        form.grid()->setCurrentRow(2);                      // E3, not handled
        // A new alarm arrives meanwhile: it shows only when the list runs again.
        QVERIFY(add(u"T_AlarmInfo"_s, {u"E9"_s, u"新"_s, u"20240101000000"_s}));

        QPointer<TFrm_DealAlarm> dialog = form.Btn_DealAlarmClick();
        QVERIFY(dialog);
        QCOMPARE(dialog->AlarmId, u"E3"_s);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Cancel stores nothing, so the list is not reloaded: there are still 5 rows, E9 is not
        // shown and E3 stays current.
        QTest::mouseClick(dialog->Btn_Cancel, Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(form.grid()->rowCount(), 5);
        QCOMPARE(form.grid()->currentValue(u"F_AlarmId"_s), u"E3"_s);

        dialog = form.Btn_DealAlarmClick();
        dialog->Rbt_Yes->setChecked(true);
        // A stored handling closes the dialog and reloads the list. The new row count of 6
        // includes E9, and the current row goes back to the top.
        QVERIFY(dialog->Btn_DealClick());
        QTRY_VERIFY(!dialog);
        QCOMPARE(form.grid()->rowCount(), 6);
        QCOMPARE(form.grid()->currentRow(), 0);
        // E3's handling-time column now starts with today's date, written when the handling was
        // stored.
        const int e3 = ids(form).indexOf(u"E3"_s);
        QVERIFY(form.DBGrid_Info->model()->index(e3, 6).data().toString().startsWith(
            QDate::currentDate().toString(u"yyyy-MM-dd"_s)));
    }

    void handlingFromTheDetailsReloadsWhenItCloses()
    {
        addDay();
        TFrm_AlarmQuery form;
        form.show();
        form.grid()->setCurrentRow(4);                      // E1
        QPointer<QDialog> view = form.Btn_ViewAlarmClick();
        auto *detail = qobject_cast<TFrm_AlarmPersonInfo *>(view.data());
        QVERIFY(detail);
        QCOMPARE(detail->AlarmId, u"E1"_s);
        QCOMPARE(detail->windowModality(), Qt::WindowModal);
        // Handling is started from inside the detail dialog rather than from the list.
        QPointer<TFrm_DealAlarm> dialog = detail->Btn_DealAlarmClick();
        dialog->Rbt_Not->setChecked(true);
        QVERIFY(dialog->Btn_DealClick());
        QTRY_VERIFY(!dialog);
        QCOMPARE(form.grid()->currentValue(u"F_AlarmId"_s), u"E1"_s);   // not yet
        // Only closing the detail reloads the list, so the current row returns to the top.
        QTest::mouseClick(detail->Btn_Close, Qt::LeftButton);
        QTRY_VERIFY(!view);
        QCOMPARE(form.grid()->currentRow(), 0);
        // After the handling stored with Rbt_Not, E1 is listed among the handled alarms together
        // with E4 and E2.
        form.Rbt_Yes->setChecked(true);
        QVERIFY(form.QueryAlarmInfo());
        QCOMPARE(ids(form), (QStringList{u"E4"_s, u"E2"_s, u"E1"_s}));
    }

    // A query the database does not answer, at opening or after a list was counted: the
    // status says it failed (never a count of 0), the list stays closed and the failure is
    // logged; once the database is back the next query counts again.
    void failedQuerySaysSo_data()
    {
        // Selects which of the two query forms is tested.
        QTest::addColumn<bool>("nation");
        // Whether the outage starts after a successful count or before the form opens.
        QTest::addColumn<bool>("countedBefore");
        QTest::newRow("list alarms, at opening") << false << false;
        QTest::newRow("list alarms, after a count") << false << true;
        QTest::newRow("nation alarms, at opening") << true << false;
        QTest::newRow("nation alarms, after a count") << true << true;
    }
    void failedQuerySaysSo()
    {
        QFETCH(bool, nation);
        QFETCH(bool, countedBefore);
        ORVO_STEP(addDay());
        QVERIFY(add(u"T_AlarmGWRY"_s, {u"G1"_s, u"买买提"_s, u"20240305000000"_s, u"01"_s}));
        // Both forms are held through their common base, which provides statusText(), grid() and
        // QueryAlarmInfo().
        std::unique_ptr<TAlarmQueryForm> form;
        if (nation)
            form.reset(new TFrm_AlarmNationQuery);
        else
            form.reset(new TFrm_AlarmQuery);
        // The expected count is the five list alarms from addDay(), or the single nation alarm G1.
        const QString counted = nation ? u"共查询到【1】条记录"_s : u"共查询到【5】条记录"_s;
        // Between begin() and end(), the database does not answer the forms' queries; both errors
        // are reported through error().
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(Writer));
        // With a prior count, the status shows it first, then an explicit query fails. Otherwise
        // the query run at opening is the one that fails.
        if (countedBefore) {
            form->show();
            QCOMPARE(form->statusText(), counted);
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            QVERIFY(!form->QueryAlarmInfo());
        } else {
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            form->show();
        }
        // The status shows the failure text instead of any count, including 0.
        QCOMPARE(form->statusText(), QueryFailedText);
        QCOMPARE(form->grid()->rowCount(), 0);
        // Exactly one log line records the failed query, whichever path led to it.
        QCOMPARE(OrvoTest::logMessages(exePath()).filter(u"查询预警信息列表时失败,错误原因:"_s).size(), 1);
        QVERIFY2(outage.end(), qPrintable(outage.error()));
        // Once the database answers again, the next query succeeds and restores the count.
        QVERIFY(form->QueryAlarmInfo());
        QCOMPARE(form->statusText(), counted);
    }

    // The server restarted while a query was open: its next query lists the rows again.
    void queriesAfterRestart()
    {
        // Only the PostgreSQL backend has a server that can end sessions; other backends skip this
        // test.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        ORVO_STEP(addDay());
        QVERIFY(add(u"T_AlarmGWRY"_s, {u"G1"_s, u"买买提"_s, u"20240305000000"_s, u"01"_s}));
        TFrm_AlarmQuery list;
        TFrm_AlarmNationQuery nation;
        // Each form lists its rows, then the server is restarted, and the form's next query must
        // list the same ids in the same order.
        for (TAlarmQueryForm *form : {static_cast<TAlarmQueryForm *>(&list), static_cast<TAlarmQueryForm *>(&nation)}) {
            form->show();
            const QStringList before = ids(*form);
            QVERIFY(!before.isEmpty());
            QString error;
            QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
            QVERIFY(form->QueryAlarmInfo());
            QCOMPARE(ids(*form), before);
        }
    }
};

QTEST_MAIN(TstDbAlarmQuery)
#include "tst_db_alarmquery.moc"
