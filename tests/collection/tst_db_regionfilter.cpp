// The region picker on a real database, offscreen: the initials column and its upgrade for
// an existing database, the client-side filter by code, name and initials, the keys, and
// the show/close rules (a borderless top-most window that does not grab the input), and both
// pickers listing again after a server restart.
#include "CodeFilter.h"
#include "DataBaseUpdate.h"
#include "DatabaseOutage.h"
#include "Frm_RegionFilter.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstDbRegionFilter : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QString scalar(const QString &sql) const
    {
        QSqlQuery q(m_dm->database());
        return q.exec(sql) && q.next() ? q.value(0).toString() : u"<none>"_s;
    }

private slots:
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
    void init()
    {
        QVERIFY2(setUpStation(), qPrintable(fixtureError()));
        // The database serves every test: back to the seed's regions, initials made afresh.
        QSqlQuery q(m_dm->database());
        q.exec(u"DELETE FROM T_REGION WHERE F_CODE LIKE '9999%'"_s);
        q.exec(u"UPDATE T_REGION SET F_NAME_PY = NULL"_s);
        QVERIFY(TDataBaseUpdate(m_dm, m_cfg).UpdateRegionPy());
    }
    void cleanup() { tearDownStation(); }

    // A database made before the column existed gets it, filled from the names; rows that
    // another system adds later without initials get them at the next start.
    void upgradeAddsInitials()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        QSqlQuery q(m_dm->database());
        QVERIFY(q.exec(u"ALTER TABLE T_REGION DROP COLUMN F_NAME_PY"_s));
        TDataBaseUpdate update(m_dm, m_cfg);
        QVERIFY(!update.FieldExists(u"T_REGION"_s, u"F_NAME_PY"_s));
        QVERIFY(update.UpdateRegionPy());
        QVERIFY(update.FieldExists(u"T_REGION"_s, u"F_NAME_PY"_s));
        QCOMPARE(scalar(u"SELECT F_NAME_PY FROM T_REGION WHERE F_CODE='440304'"_s), u"GDSSZSFTQ"_s);
        QVERIFY(OrvoTest::logMessages(exePath()).contains(u"在T_REGION表中新增F_NAME_PY字段成功"_s));

        QVERIFY(q.exec(u"INSERT INTO T_REGION (F_CODE, F_NAME) VALUES ('999901', '测试区')"_s));
        QVERIFY(q.exec(u"UPDATE T_REGION SET F_NAME_PY = 'KEEP' WHERE F_CODE = '110101'"_s));
        QVERIFY(update.UpdateRegionPy());
        QCOMPARE(scalar(u"SELECT F_NAME_PY FROM T_REGION WHERE F_CODE='999901'"_s), u"CSQ"_s);
        QCOMPARE(scalar(u"SELECT F_NAME_PY FROM T_REGION WHERE F_CODE='110101'"_s), u"KEEP"_s);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("code") << u"1501"_s << QStringList{u"150100"_s, u"150102"_s};
        QTest::newRow("name") << u"深圳"_s << QStringList{u"440300"_s, u"440303"_s, u"440304"_s, u"440306"_s};
        QTest::newRow("initials, typed lower") << u"bjsdc"_s << QStringList{u"110101"_s};
        QTest::newRow("nothing") << u"QQQQ"_s << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        QLineEdit target;
        target.resize(200, 24);
        target.show();
        TFrm_RegionFilter picker;
        picker.ShowUnder(&target);
        QVERIFY(picker.IsShowing);
        QVERIFY(picker.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(picker.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(picker.windowType(), Qt::Tool);   // not a Qt::Popup, which would grab the input
        QCOMPARE(picker.width(), target.width() + 2);
        const int all = picker.RowCount();
        QCOMPARE(all, scalar(u"SELECT COUNT(*) FROM T_REGION"_s).toInt());
        QCOMPARE(picker.CodeAt(0), u"110000"_s);   // ordered by code

        // (QTest types ASCII only; a name goes in as the input method would put it.)
        if (typed.front().unicode() < 0x80)
            QTest::keyClicks(picker.Ed_QueryFilter, typed);
        else
            picker.Ed_QueryFilter->setText(typed);
        QCOMPARE(picker.Ed_QueryFilter->text(), typed.toUpper());
        QStringList listed;
        for (int i = 0; i < picker.RowCount(); ++i)
            listed << picker.CodeAt(i);
        QCOMPARE(listed, codes);

        // Enter moves to the grid only when something is listed; Enter there picks.
        picker.activateWindow();
        picker.Ed_QueryFilter->setFocus();
        QTest::keyClick(picker.Ed_QueryFilter, Qt::Key_Return);
        if (codes.isEmpty()) {
            QVERIFY(!picker.DBGrid_Code->hasFocus() || !picker.isActiveWindow());
            QTest::keyClick(picker.DBGrid_Code, Qt::Key_Return);
            QVERIFY(picker.isVisible());
            QVERIFY(target.text().isEmpty());
            picker.Ed_QueryFilter->clear();
            QCOMPARE(picker.RowCount(), all);
            return;
        }
        QTest::keyClick(picker.DBGrid_Code, Qt::Key_Return);
        QVERIFY(!picker.isVisible());
        QVERIFY(!picker.IsShowing);
        QCOMPARE(target.text(), scalar(u"SELECT F_NAME FROM T_REGION WHERE F_CODE='"_s + codes.first() + u"'"_s));
        QVERIFY(picker.Ed_QueryFilter->text().isEmpty());
        QCOMPARE(picker.RowCount(), 0);
    }

    void showAndClose()
    {
        TFrm_RegionFilter picker;
        picker.show();   // no target: nothing loaded
        QVERIFY(!picker.IsShowing);
        QCOMPARE(picker.RowCount(), 0);
        picker.close();

        QLineEdit target;
        target.show();
        picker.ShowUnder(&target);
        QTest::keyClicks(picker.Ed_QueryFilter, u"440"_s);
        QCOMPARE(picker.RowCount(), 5);
        QTest::keyClick(picker.Ed_QueryFilter, Qt::Key_Escape);
        QVERIFY(!picker.isVisible());
        QVERIFY(target.text().isEmpty());

        // A new opening loads the list again with an empty filter; a double click picks.
        QSqlQuery(m_dm->database()).exec(u"INSERT INTO T_REGION (F_CODE, F_NAME, F_NAME_PY) VALUES ('999902', '新区', 'XQ')"_s);
        picker.ShowUnder(&target);
        QVERIFY(picker.Ed_QueryFilter->text().isEmpty());
        QCOMPARE(picker.RowCount(), scalar(u"SELECT COUNT(*) FROM T_REGION"_s).toInt());
        QTest::keyClicks(picker.Ed_QueryFilter, u"999902"_s);
        QCOMPARE(picker.RowCount(), 1);
        const QRect cell = picker.DBGrid_Code->visualRect(picker.DBGrid_Code->currentIndex());
        QTest::mouseClick(picker.DBGrid_Code->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(picker.DBGrid_Code->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(target.text(), u"新区"_s);
        QVERIFY(!picker.isVisible());

        // The close button.
        picker.ShowUnder(&target);
        picker.Btn_Close->click();
        QVERIFY(!picker.IsShowing);
    }

    void failingQueryIsLogged()
    {
        QLineEdit target;
        TFrm_RegionFilter picker;
        picker.SetConnection([] { return QSqlDatabase(); });
        picker.ShowUnder(&target);
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.RowCount(), 0);
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"查询地区代码信息时出错,TFrm_RegionFilter->QueryCodeInfo中错误:"_s));
        QVERIFY(!picker.SelectCodeInfo());
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"选择地区代码时失败,TFrm_RegionFilter->SelectCodeInfo中错误:"_s));
    }

    // The server restarted while a picker was open: its next opening lists the rows again.
    void pickersListAfterRestart()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        QLineEdit target;
        target.setToolTip(u"002"_s);   // the seed's nations
        target.show();
        TFrm_RegionFilter regions;
        TFrm_CodeFilter codes;
        const QList<std::pair<TCodePickerBase *, std::function<void()>>> pickers{
            {&regions, [&] { regions.ShowUnder(&target); }},
            {&codes, [&] { codes.OpenUnder(&target); }},
        };
        for (const auto &[picker, open] : pickers) {
            open();
            const int listed = picker->RowCount();
            QVERIFY(listed > 0);
            QString error;
            QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
            picker->close();
            open();
            QVERIFY(picker->IsShowing);
            QCOMPARE(picker->RowCount(), listed);
            picker->close();
        }
    }
};

QTEST_MAIN(TstDbRegionFilter)
#include "tst_db_regionfilter.moc"
