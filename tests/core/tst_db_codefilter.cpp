// The code picker on a real database, offscreen: one code type listed whole in its order
// (F_OrderId descending, then code) whatever F_ISSHOW says, the type bound as a value, the
// empty-type rule, an empty type's keys doing nothing, and every opening reloading the list
// with an empty filter. The keys and the filter the picker shares with the region picker
// are tested there.
#include "CodeFilter.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstDbCodeFilter : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_dm->database());
        return q.exec(sql);
    }
    static QStringList codes(const TFrm_CodeFilter &picker)
    {
        QStringList list;
        for (int i = 0; i < picker.RowCount(); ++i)
            list << picker.CodeAt(i);
        return list;
    }

private slots:
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
    void init()
    {
        QVERIFY2(setUpStation(), qPrintable(fixtureError()));
        QVERIFY(exec(u"DELETE FROM T_CODE WHERE F_CODETYPE IN ('099', '098')"_s));
        // Order ties broken by the code; a hidden code is listed too; another type is not.
        QVERIFY(exec(u"INSERT INTO T_CODE (F_CODETYPE, F_CODE, F_NAME, F_NAME_PY, F_ISSHOW, F_ORDERID) VALUES "
                     "('099', 'B2', '乙国', 'YG', 'Y', 5), ('099', 'A1', '甲国', 'JG', 'Y', 5), "
                     "('099', 'C3', '丙国', 'BG', 'N', 9), ('099', 'D4', '丁国', 'DG', 'Y', 1), "
                     "('098', 'A1', '别类', 'BL', 'Y', 99)"_s));
    }
    void cleanup() { tearDownStation(); }

    void listsTheEditsCodeType()
    {
        QLineEdit target;
        target.setToolTip(u"099"_s);
        target.show();
        TFrm_CodeFilter picker;
        picker.OpenUnder(&target);
        QVERIFY(picker.IsShowing);
        QCOMPARE(picker.windowTitle(), u"代码过滤"_s);
        QCOMPARE(picker.CodeType, u"099"_s);
        QCOMPARE(codes(picker), (QStringList{u"C3"_s, u"A1"_s, u"B2"_s, u"D4"_s}));

        // Narrowed by initials, then picked with Enter: the name goes into the edit.
        QTest::keyClicks(picker.Ed_QueryFilter, u"jg"_s);
        QCOMPARE(codes(picker), QStringList{u"A1"_s});
        picker.activateWindow();
        QTest::keyClick(picker.Ed_QueryFilter, Qt::Key_Down);
        QTest::keyClick(picker.DBGrid_Code, Qt::Key_Return);
        QCOMPARE(target.text(), u"甲国"_s);
        QVERIFY(!picker.isVisible());
        QVERIFY(!picker.IsShowing);
    }

    // Every opening, also of an open picker, loads the list again and empties the filter.
    void everyOpeningReloads()
    {
        QLineEdit target;
        target.setToolTip(u"099"_s);
        target.show();
        TFrm_CodeFilter picker;
        picker.OpenUnder(&target);
        QTest::keyClicks(picker.Ed_QueryFilter, u"D4"_s);
        QCOMPARE(picker.RowCount(), 1);
        QVERIFY(exec(u"INSERT INTO T_CODE (F_CODETYPE, F_CODE, F_NAME, F_ORDERID) VALUES ('099', 'E5', '戊国', 7)"_s));
        picker.OpenUnder(&target);
        QVERIFY(picker.Ed_QueryFilter->text().isEmpty());
        QCOMPARE(codes(picker), (QStringList{u"C3"_s, u"E5"_s, u"A1"_s, u"B2"_s, u"D4"_s}));
    }

    void emptyOrUnknownType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("showing");
        QTest::newRow("empty type: empty, still showing") << QString() << true;
        QTest::newRow("type without rows") << u"097"_s << true;
        QTest::newRow("quote in the type is a value") << u"099' OR '1'='1"_s << true;
    }
    void emptyOrUnknownType()
    {
        QFETCH(QString, type);
        QFETCH(bool, showing);
        QLineEdit target;
        target.setToolTip(type);
        target.setText(u"原值"_s);
        target.show();
        TFrm_CodeFilter picker;
        picker.OpenUnder(&target);
        QCOMPARE(picker.IsShowing, showing);
        QCOMPARE(picker.RowCount(), 0);
        // Enter, Down and a double click do nothing.
        picker.activateWindow();
        QTest::keyClick(picker.Ed_QueryFilter, Qt::Key_Down);
        QTest::keyClick(picker.Ed_QueryFilter, Qt::Key_Return);
        QTest::keyClick(picker.DBGrid_Code, Qt::Key_Return);
        QTest::mouseDClick(picker.DBGrid_Code->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(picker.isVisible());
        QCOMPARE(target.text(), u"原值"_s);
    }

    void failingQueryIsLogged()
    {
        QLineEdit target;
        target.setToolTip(u"099"_s);
        TFrm_CodeFilter picker;
        picker.SetConnection([] { return QSqlDatabase(); });
        picker.OpenUnder(&target);
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.RowCount(), 0);
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"根据类型查询代码信息时出错,TFrm_CodeFilter->QueryCodeInfo中错误:"_s));
    }
};

QTEST_MAIN(TstDbCodeFilter)
#include "tst_db_codefilter.moc"
