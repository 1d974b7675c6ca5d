// The grid piece on a real query: every row counted past the driver's first batch, field and
// calculated columns with their colours, bound filter values, a failing statement (with and
// without the rows kept), and the wheel moving the current row.
#include "QueryGrid.h"
#include "TestDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each slot puts a TQueryGrid on a fresh QTableView over the "grid" connection. One 600-row table
// is built in initTestCase and shared by every slot.
class TstDbQueryGrid : public QObject
{
    Q_OBJECT
private:
    OrvoTest::TestDatabase m_db;
    // The named connection opened in initTestCase and removed in cleanupTestCase.
    QSqlDatabase db() const { return QSqlDatabase::database(u"grid"_s); }

    // Sends one wheel event to the viewport at (10, 10) with an angle delta of dy. A positive
    // value scrolls up, a negative one down.
    static void wheel(QTableView &view, int dy)
    {
        const QPointF pos(10, 10);
        QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        m_db = OrvoTest::createDatabase(false);
        QVERIFY2(m_db.isValid(), qPrintable(m_db.error));
        QString error;
        QVERIFY2(OrvoTest::openConnection(m_db, u"grid"_s, &error), qPrintable(error));
        QSqlQuery q(db());
        // Rows have F_Id 0 to 599. Row 7 holds the name "O'Brien" and every other row "name<id>".
        // Odd ids get kind "01", even ids "02".
        QVERIFY(q.exec(u"CREATE TABLE T_GridTest (F_Id INTEGER, F_Name VARCHAR(30), F_Kind VARCHAR(2))"_s));
        QVERIFY(db().transaction());
        QVERIFY(q.prepare(u"INSERT INTO T_GridTest (F_Id, F_Name, F_Kind) VALUES (?, ?, ?)"_s));
        // All 600 inserts run in one transaction.
        for (int i = 0; i < 600; ++i) {
            q.addBindValue(i);
            q.addBindValue(i == 7 ? u"O'Brien"_s : u"name%1"_s.arg(i));
            q.addBindValue(i % 2 ? u"01"_s : u"02"_s);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db().commit());
    }

    void cleanupTestCase()
    {
        QSqlDatabase::removeDatabase(u"grid"_s);
        m_db = {};
    }

    void countsEveryRowAndShowsColumns()
    {
        QTableView view;
        auto *grid = new TQueryGrid(&view);
        // addField returns the new column's index, here 0, with a width of 99. applyColumnWidths
        // passes the widths on to the view.
        QCOMPARE(grid->columns()->addField(u"名字"_s, u"F_Name"_s, 99), 0);
        // A calculated column gets its text from the record of each row. Its index is kept in kind
        // for the checks below.
        const int kind = grid->columns()->addCalculated(u"类型"_s, 48, [](const QSqlRecord &r) {
            return r.value(u"F_Kind"_s).toString() == u"01" ? u"在逃"_s : u"其他"_s;
        });
        grid->columns()->setColour(kind, [](const QString &text) {
            return text == u"在逃" ? QColor(Qt::red) : QColor(Qt::blue);
        });
        grid->applyColumnWidths();
        QCOMPARE(view.columnWidth(0), 99);

        QString error;
        // F_Id >= 100 leaves ids 100 to 599, which is 500 rows.
        QVERIFY2(grid->open(u"SELECT * FROM T_GridTest WHERE F_Id >= ? ORDER BY F_Id"_s,
                            QVariantList{100}, db(), &error), qPrintable(error));
        // More than one lazy batch (SQLite hands out 256 rows at a time).
        QCOMPARE(grid->rowCount(), 500);
        QCOMPARE(view.model()->rowCount(), 500);
        QCOMPARE(grid->currentRow(), 0);
        // The current row starts at the first row, id 100.
        QCOMPARE(grid->currentValue(u"F_Name"_s), u"name100"_s);
        QCOMPARE(view.model()->headerData(1, Qt::Horizontal).toString(), u"类型"_s);
        // Model row 1 is id 101, which is odd, so its kind is "01" and its text is shown in red.
        const QModelIndex odd = view.model()->index(1, kind);
        QCOMPARE(odd.data().toString(), u"在逃"_s);
        QCOMPARE(odd.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(view.model()->index(0, kind).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
        // A field column has no colour function, so the model gives no foreground value.
        QVERIFY(!view.model()->index(0, 0).data(Qt::ForegroundRole).isValid());
        // Row 499 is id 599, beyond the first lazy batch.
        QCOMPARE(view.model()->index(499, 0).data().toString(), u"name599"_s);
        // The grid's model is read-only.
        QVERIFY(!(view.model()->flags(view.model()->index(0, 0)) & Qt::ItemIsEditable));

        // Running again forgets the calculated texts of the old rows.
        QVERIFY(grid->open(u"SELECT * FROM T_GridTest WHERE F_Kind = :k ORDER BY F_Id"_s,
                           QVariantMap{{u"k"_s, u"02"_s}}, db(), &error));
        // Even ids make up 300 of the 600 rows. In the new row 1 (id 2) the calculated text must
        // not keep the old "在逃".
        QCOMPARE(grid->rowCount(), 300);
        QCOMPARE(view.model()->index(1, kind).data().toString(), u"其他"_s);
    }

    void boundValuesAreData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::newRow("apostrophe") << u"O'Brien"_s << 1;
        // The statement text is bound as one value, so nothing is deleted. The count check below
        // confirms that all 600 rows remain.
        QTest::newRow("injection") << u"';DELETE FROM T_GridTest;--"_s << 0;
        QTest::newRow("or-true") << u"x' OR '1'='1"_s << 0;
    }
    void boundValuesAreData()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QTableView view;
        TQueryGrid grid(&view);
        grid.columns()->addField(u"名字"_s, u"F_Name"_s);
        QVERIFY(grid.open(u"SELECT * FROM T_GridTest WHERE F_Name = ?"_s, QVariantList{name}, db()));
        QCOMPARE(grid.rowCount(), rows);
        QSqlQuery q(db());
        // The table still holds all 600 rows after each bound filter.
        QVERIFY(q.exec(u"SELECT COUNT(*) FROM T_GridTest"_s) && q.next());
        QCOMPARE(q.value(0).toInt(), 600);
    }

    // A failing statement leaves the grid closed and empty; a grid that keeps its rows on
    // failure stays open with the rows and the current row of the statement before, and takes
    // the rows of the next statement that runs.
    void failingStatement_data()
    {
        QTest::addColumn<bool>("keepRows");
        QTest::newRow("closes the grid") << false;
        QTest::newRow("keeps the rows") << true;
    }
    void failingStatement()
    {
        QFETCH(bool, keepRows);
        QTableView view;
        TQueryGrid grid(&view);
        grid.columns()->addField(u"名字"_s, u"F_Name"_s);
        grid.setKeepRowsOnFailure(keepRows);
        // Three rows (ids 0 to 2). The current row is set to 1 so the test can show whether it
        // survives the failure.
        QVERIFY(grid.open(u"SELECT * FROM T_GridTest WHERE F_Id < 3 ORDER BY F_Id"_s, QVariantList(), db()));
        grid.setCurrentRow(1);
        QString error;
        QVERIFY(!grid.open(u"SELECT * FROM T_NoSuchTable"_s, QVariantList(), db(), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(grid.isOpen(), keepRows);
        QCOMPARE(grid.rowCount(), keepRows ? 3 : 0);
        QCOMPARE(view.model()->rowCount(), keepRows ? 3 : 0);
        QCOMPARE(grid.currentValue(u"F_Name"_s), keepRows ? u"name1"_s : QString());
        QCOMPARE(view.model()->index(2, 0).data().toString(), keepRows ? u"name2"_s : QString());

        // The next statement that succeeds replaces the kept rows, and its first row becomes
        // current.
        QVERIFY(grid.open(u"SELECT * FROM T_GridTest WHERE F_Id BETWEEN 10 AND 11 ORDER BY F_Id"_s, QVariantList(), db()));
        QCOMPARE(grid.rowCount(), 2);
        QCOMPARE(grid.currentValue(u"F_Name"_s), u"name10"_s);
        // close empties the view's model.
        grid.close();
        QCOMPARE(view.model()->rowCount(), 0);
    }

    void wheelMovesCurrentRow()
    {
        QTableView view;
        TQueryGrid grid(&view);
        grid.columns()->addField(u"名字"_s, u"F_Name"_s);
        view.resize(300, 200);
        view.show();

        // No rows: the wheel is the grid's own.
        QVERIFY(grid.open(u"SELECT * FROM T_GridTest WHERE F_Id < 0"_s, QVariantList(), db()));
        // With no rows, the grid's current row stays -1.
        wheel(view, -120);
        QCOMPARE(grid.currentRow(), -1);

        QVERIFY(grid.open(u"SELECT * FROM T_GridTest WHERE F_Id < 3 ORDER BY F_Id"_s, QVariantList(), db()));
        QCOMPARE(grid.currentRow(), 0);
        wheel(view, 120);                  // up at the first row stays there
        QCOMPARE(grid.currentRow(), 0);
        wheel(view, -120);
        QCOMPARE(grid.currentRow(), 1);
        wheel(view, -15);                  // a fine-grained step is one row as well
        QCOMPARE(grid.currentRow(), 2);
        wheel(view, -120);                 // down at the last row stays there
        QCOMPARE(grid.currentRow(), 2);
        wheel(view, 120);
        QCOMPARE(grid.currentRow(), 1);
        // Moving the current row also selects that row in the view.
        QVERIFY(view.selectionModel()->isRowSelected(1, QModelIndex()));
    }
};

QTEST_MAIN(TstDbQueryGrid)
#include "tst_db_querygrid.moc"
