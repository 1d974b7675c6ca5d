// DbAccess on a real database: statements with values are kept prepared per connection and
// run again with only their new values, never with a stale connection's statement; the
// transaction of rows that belong together; a connection the server ended comes back at the
// next statement; bound texts with a NUL.
#include "ConnectionRelay.h"
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "TestDb.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstDbDbAccess : public QObject
{
    Q_OBJECT
private:
    static inline const QString Conn = u"dbaccess"_s;
    QSqlDatabase db() const { return QSqlDatabase::database(Conn, false); }
    bool pg() const { return OrvoTest::backend() == DbConnect::Backend::PostgreSQL; }
    QString rowsOf(const QString &key) const
    {
        QList<QVariantList> rows;
        DbAccess::rows(db(), u"SELECT F_Value FROM T_Kept WHERE F_Key=?"_s, {key}, &rows);
        QStringList values;
        for (const QVariantList &r : rows)
            values << (r.value(0).isNull() ? u"NULL"_s : r.value(0).toString());
        values.sort();
        return values.join(u',');
    }

    // The server ends the connection's session from another one; waitMs 0: without waiting
    // for the end.
    bool endSession(QSqlDatabase conn, int waitMs = 5000)
    {
        const QString killer = u"dbaccess-killer"_s;
        if (!DbConnect::open(killer, m_db.connectionTemplate, m_db.credential))
            return false;
        const QVariant pid = DbAccess::scalar(conn, u"SELECT pg_backend_pid()"_s);
        const QString sql = waitMs > 0 ? u"SELECT pg_terminate_backend(?::int, %1)"_s.arg(waitMs)
                                       : u"SELECT pg_terminate_backend(?::int)"_s;
        const bool ended = DbAccess::execute(QSqlDatabase::database(killer, false), sql, {pid});
        DbConnect::close(killer);
        return ended;
    }

    OrvoTest::TestDatabase m_db;

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        m_db = OrvoTest::createDatabase(false);
        QVERIFY2(m_db.isValid(), qPrintable(m_db.error));
    }
    void init()
    {
        QString error;
        QVERIFY2(DbConnect::open(Conn, m_db.connectionTemplate, m_db.credential, &error), qPrintable(error));
        QVERIFY(DbAccess::execute(db(), u"CREATE TABLE T_Kept (F_Key VARCHAR(10), F_Value VARCHAR(10))"_s));
    }
    void cleanup()
    {
        DbAccess::execute(db(), u"DROP TABLE T_Kept"_s);
        DbConnect::close(Conn);
        QCOMPARE(DbAccess::keptStatements(Conn), 0);
    }
    void cleanupTestCase() { m_db = {}; }

    void keptStatementTakesOnlyTheNewValues();
    void statementOfAnEarlierOpeningIsNeverRun_data();
    void statementOfAnEarlierOpeningIsNeverRun();
    void keptSelectHoldsNothingAfterItsRows();
    void transactionKeepsAllOrNothing();
    void failedTransactionDropsKeptStatementsQuietly();
    void nulInBoundTextNeverFailsTheStatement();
    void endedSessionComesBackAtTheNextStatement_data();
    void endedSessionComesBackAtTheNextStatement();
    void transactionGoesWithItsLostConnection();
    void connectionCutMidStatement_data();
    void connectionCutMidStatement();
    void photoStatementsCarryTheirBytesWhole();
};

// Named and positional values alike: a value missing from the next run is NULL, never the
// value of the run before.
void TstDbDbAccess::keptStatementTakesOnlyTheNewValues()
{
    const QString named = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (:key,:value)"_s;
    QVERIFY(DbAccess::execute(db(), named, QVariantMap{{u"key"_s, u"n"_s}, {u"value"_s, u"v1"_s}}));
    QVERIFY(DbAccess::execute(db(), named, QVariantMap{{u"key"_s, u"n"_s}}));
    QCOMPARE(rowsOf(u"n"_s), u"NULL,v1"_s);

    const QString positional = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    QVERIFY(DbAccess::execute(db(), positional, QVariantList{u"p"_s, u"v2"_s}));
    QVERIFY(DbAccess::execute(db(), positional, QVariantList{u"p"_s}));
    QCOMPARE(rowsOf(u"p"_s), u"NULL,v2"_s);

    // Both inserts and the look-up are kept once each.
    QCOMPARE(DbAccess::keptStatements(Conn), 3);
    // A failing statement is logged and answered as before, and the next run works again.
    QString error;
    QVERIFY(!DbAccess::execute(db(), u"INSERT INTO T_Missing (F_Key) VALUES (?)"_s, {u"x"_s}, &error,
                               DbAccess::Quiet));
    QVERIFY(!error.isEmpty());
    QVERIFY(DbAccess::execute(db(), positional, QVariantList{u"p"_s, u"v3"_s}));
    QCOMPARE(rowsOf(u"p"_s), u"NULL,v2,v3"_s);
}

// The connection closed and opened again under the kept statement: through DbConnect (which
// forgets them), behind its back (the driver's own close), or replaced by the server.
void TstDbDbAccess::statementOfAnEarlierOpeningIsNeverRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("revived") << u"revive"_s;
    QTest::newRow("closed and opened directly") << u"direct"_s;
    QTest::newRow("session ended by the server") << u"server"_s;
}

void TstDbDbAccess::statementOfAnEarlierOpeningIsNeverRun()
{
    QFETCH(QString, how);
    const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    QVERIFY(DbAccess::execute(db(), insert, {u"k"_s, u"before"_s}));
    QCOMPARE(DbAccess::keptStatements(Conn), 1);

    QSqlDatabase conn = db();
    if (how == u"revive"_s) {
        conn.close();
        QVERIFY(DbConnect::revive(conn));
        QCOMPARE(DbAccess::keptStatements(Conn), 0);
    } else if (how == u"direct"_s) {
        conn.close();
        QVERIFY(conn.open());
    } else {
        if (!pg())
            QSKIP("only a server ends sessions");
        // Waits until the session is over: the next statement opens the connection again.
        QVERIFY(endSession(conn));
    }
    QVERIFY(DbAccess::execute(conn, insert, {u"k"_s, u"after"_s}));
    QVERIFY(DbAccess::execute(conn, insert, {u"k"_s, u"again"_s}));
    QCOMPARE(rowsOf(u"k"_s), u"after,again,before"_s);
}

// A kept look-up is done with its rows when it answers: the table can go at once (a pending
// SQLite statement would keep it locked), and closing forgets it without a warning.
void TstDbDbAccess::keptSelectHoldsNothingAfterItsRows()
{
    QVERIFY(DbAccess::execute(db(), u"INSERT INTO T_Kept (F_Key,F_Value) VALUES ('a','1'),('a','2')"_s));
    QCOMPARE(DbAccess::scalar(db(), u"SELECT F_Value FROM T_Kept WHERE F_Key=? ORDER BY F_Value"_s, {u"a"_s})
                 .toString(),
             u"1"_s);
    QVERIFY(DbAccess::execute(db(), u"DROP TABLE T_Kept"_s));
    QVERIFY(DbAccess::execute(db(), u"CREATE TABLE T_Kept (F_Key VARCHAR(10), F_Value VARCHAR(10))"_s));
    QTest::failOnWarning(QRegularExpression(u"still in use"_s));
    DbConnect::close(Conn);
    QCOMPARE(DbAccess::keptStatements(Conn), 0);
    QVERIFY(DbConnect::open(Conn, m_db.connectionTemplate, m_db.credential));
}

void TstDbDbAccess::transactionKeepsAllOrNothing()
{
    const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    {
        DbAccess::Transaction t(db());
        QVERIFY(t.begun());
        QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"1"_s}));
        QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"2"_s}));
        QVERIFY(t.commit());
    }
    {
        DbAccess::Transaction t(db());
        QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"3"_s}));
        // A refused row ends it without commit: the row before it goes too.
        QVERIFY(!DbAccess::execute(db(), u"INSERT INTO T_Missing (F_Key) VALUES (?)"_s, {u"x"_s}, nullptr,
                                   DbAccess::Quiet));
    }
    QCOMPARE(rowsOf(u"t"_s), u"1,2"_s);
    // The connection is usable again after the rollback.
    QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"4"_s}));
    QCOMPARE(rowsOf(u"t"_s), u"1,2,4"_s);

    // No transaction on a closed connection: nothing to commit.
    db().close();
    DbAccess::Transaction closed(db());
    QVERIFY(!closed.begun());
    QVERIFY(!closed.commit());
    QVERIFY(db().open());
}

// A statement refused inside a transaction spoils it on the server: its kept statement is
// dropped only after the rollback, so no DEALLOCATE is refused there.
void TstDbDbAccess::failedTransactionDropsKeptStatementsQuietly()
{
    QVERIFY(DbAccess::execute(db(), u"CREATE UNIQUE INDEX X_Kept ON T_Kept (F_Key)"_s));
    const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    QVERIFY(DbAccess::execute(db(), insert, {u"u"_s, u"1"_s}));
    QTest::failOnWarning(QRegularExpression(u"Unable to free statement"_s));
    {
        DbAccess::Transaction t(db());
        QVERIFY(t.begun());
        QVERIFY(!DbAccess::execute(db(), insert, {u"u"_s, u"2"_s}, nullptr, DbAccess::Quiet));
        // Refused by the server (the transaction is spoilt), taken by SQLite: rolled back alike.
        QCOMPARE(DbAccess::execute(db(), insert, {u"v"_s, u"3"_s}, nullptr, DbAccess::Quiet), !pg());
    }
    QVERIFY(DbAccess::execute(db(), insert, {u"v"_s, u"4"_s}));
    QCOMPARE(rowsOf(u"u"_s) + u'|' + rowsOf(u"v"_s), u"1|4"_s);
}

// The driver would cut the text at the NUL and the server refuse the statement: the text
// goes without it, through every way a value is bound.
void TstDbDbAccess::nulInBoundTextNeverFailsTheStatement()
{
    const QString withNul = u"a"_s + QChar(0) + u"b"_s;
    QVERIFY(DbAccess::execute(db(), u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s, {u"n"_s, withNul}));
    QVERIFY(DbAccess::execute(db(), u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (:k,:v)"_s,
                              QVariantMap{{u"k"_s, u"n"_s}, {u"v"_s, QVariant(QString(QChar(0)) + u"c"_s)}}));
    QSqlQuery q(db());
    QVERIFY(DbAccess::run(q, u"SELECT F_Value FROM T_Kept WHERE F_Key=? AND F_Value=?"_s,
                          QVariantList{QVariant(u"n"_s + QChar(0)), withNul}));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"ab"_s);
    QCOMPARE(rowsOf(u"n"_s), u"ab,c"_s);
}

// The server ends every session (a restart) while the connection is idle, or while it is
// away a statement already failed: the next statement opens the connection again in place
// and runs once, a write included (it went out on no session).
void TstDbDbAccess::endedSessionComesBackAtTheNextStatement_data()
{
    QTest::addColumn<bool>("failedWhileAway");
    QTest::newRow("idle through the restart") << false;
    QTest::newRow("a statement failed while away") << true;
}

void TstDbDbAccess::endedSessionComesBackAtTheNextStatement()
{
    if (!pg())
        QSKIP("only a server ends sessions");
    QFETCH(bool, failedWhileAway);
    const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    QVERIFY(DbAccess::execute(db(), insert, {u"r"_s, u"before"_s}));
    QVERIFY(OrvoTest::openConnection(m_db, u"keeper"_s));
    {
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false));
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        if (failedWhileAway) {
            QString error;
            QVERIFY(!DbAccess::execute(db(), insert, {u"r"_s, u"away"_s}, &error, DbAccess::Quiet));
            QVERIFY(!DbAccess::rows(db(), u"SELECT F_Value FROM T_Kept WHERE F_Key=?"_s, {u"r"_s}, nullptr,
                                    &error, DbAccess::Quiet));
        }
        QVERIFY2(outage.end(), qPrintable(outage.error()));
    }
    QSqlDatabase::removeDatabase(u"keeper"_s);

    // A write first: it must go through once, on the new session.
    QString error;
    QVERIFY2(DbAccess::execute(db(), insert, {u"r"_s, u"after"_s}, &error), qPrintable(error));
    QCOMPARE(rowsOf(u"r"_s), u"after,before"_s);
    // The caller's own query and an unprepared statement as well.
    QSqlQuery q(db());
    QVERIFY2(DbAccess::run(q, u"SELECT COUNT(*) FROM T_Kept WHERE F_Key=?"_s, QVariantList{u"r"_s}, &error),
             qPrintable(error));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(DbAccess::scalar(db(), u"SELECT COUNT(*) FROM T_Kept"_s).toInt(), 2);

    // A session ended without waiting for it: the read meets the end before it goes out or
    // in its answer, and runs on the connection opened again either way.
    QVERIFY(endSession(db(), 0));
    QVERIFY2(DbAccess::rows(db(), u"SELECT F_Value FROM T_Kept WHERE F_Key=?"_s, {u"r"_s}, nullptr, &error),
             qPrintable(error));
}

// The connection goes while a transaction is open: every further statement of it and its
// commit fail, nothing of it stands, and the next unit works on the connection opened again.
void TstDbDbAccess::transactionGoesWithItsLostConnection()
{
    if (!pg())
        QSKIP("only a server ends sessions");
    const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s;
    QVERIFY(OrvoTest::openConnection(m_db, u"keeper"_s));
    {
        DbAccess::Transaction t(db());
        QVERIFY(t.begun());
        QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"1"_s}));
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false));
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        QVERIFY2(outage.end(), qPrintable(outage.error()));
        QVERIFY(!DbAccess::execute(db(), insert, {u"t"_s, u"2"_s}, nullptr, DbAccess::Quiet));
        // Not run on the new session outside the transaction.
        QVERIFY(!DbAccess::execute(db(), insert, {u"t"_s, u"3"_s}, nullptr, DbAccess::Quiet));
        QString error;
        QVERIFY(!t.commit(&error));
        QVERIFY(!error.isEmpty());
    }
    QCOMPARE(rowsOf(u"t"_s), QString());

    // Ended while idle before the unit began: it begins on the connection opened again.
    {
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false));
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        QVERIFY2(outage.end(), qPrintable(outage.error()));
    }
    QSqlDatabase::removeDatabase(u"keeper"_s);
    DbAccess::Transaction t(db());
    QVERIFY(t.begun());
    QVERIFY(DbAccess::execute(db(), insert, {u"t"_s, u"4"_s}));
    QVERIFY(t.commit());
    QCOMPARE(rowsOf(u"t"_s), u"4"_s);
}

// The network drops the connection in the middle of a statement while the server stays up:
// no word comes from the server, libpq says so in the desktop's language (the suite also runs
// with LANGUAGE=zh_CN). A read runs again on the connection opened again; a write is never
// sent twice, and the next statement works.
void TstDbDbAccess::connectionCutMidStatement_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
}

void TstDbDbAccess::connectionCutMidStatement()
{
    if (!pg())
        QSKIP("only a server connection can be cut");
    QFETCH(bool, write);
    OrvoTest::ConnectionRelay relay;
    QVERIFY2(relay.start(qEnvironmentVariable("ORVO_PG_HOST"), qEnvironmentVariableIntValue("ORVO_PG_PORT")),
             qPrintable(relay.error()));
    QString tpl = m_db.connectionTemplate;
    tpl.replace(QRegularExpression(u"port=\\d+"_s), u"port="_s + QString::number(relay.port()));
    const QString cut = u"dbaccess-cut"_s;
    QString error;
    QVERIFY2(DbConnect::open(cut, tpl, m_db.credential, &error), qPrintable(error));
    const auto closing = qScopeGuard([&] { DbConnect::close(cut); });
    QSqlDatabase db = QSqlDatabase::database(cut, false);

    relay.cutAfter(300);
    if (write) {
        const QString insert = u"INSERT INTO T_Kept (F_Key,F_Value) SELECT ?, 'slow' FROM pg_sleep(1.5)"_s;
        QVERIFY(!DbAccess::execute(db, insert, {u"w"_s}, &error, DbAccess::Quiet));
        QCOMPARE(relay.cuts(), 1);
        if (qEnvironmentVariable("LANGUAGE").startsWith(u"zh"_s))
            QVERIFY2(!error.contains(u"server"_s), qPrintable(u"not in Chinese: "_s + error));
        QVERIFY2(DbAccess::execute(db, u"INSERT INTO T_Kept (F_Key,F_Value) VALUES (?,?)"_s, {u"w"_s, u"next"_s},
                                   &error),
                 qPrintable(error));
        // The cut statement may still have done its work on the server, but only once.
        QTest::qWait(2000);
        const QString stood = rowsOf(u"w"_s);
        QVERIFY2(stood == u"next"_s || stood == u"next,slow"_s, qPrintable(stood));
    } else {
        QVariant value = DbAccess::scalar(db, u"SELECT CAST(? AS VARCHAR) || (SELECT '' FROM pg_sleep(1.5))"_s, {u"read"_s}, nullptr,
                                          &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(value.toString(), u"read"_s);
        QCOMPARE(relay.cuts(), 1);
    }
}

// Statements with byte arrays: on PostgreSQL they go through libpq with the bytes as a binary
// parameter. The bytes arrive whole, texts and NULLs as through the driver, the place holders
// are found where the driver finds them, and a session the server replaced is prepared again.
void TstDbDbAccess::photoStatementsCarryTheirBytesWhole()
{
    QVERIFY(DbAccess::execute(db(), u"CREATE TABLE T_Photo (F_Key VARCHAR(10), F_Text VARCHAR(20), F_Note VARCHAR(20), F_Photo "_s
                                        + (pg() ? u"BYTEA)"_s : u"BLOB)"_s)));
    QByteArray every(256, '\0');
    for (int i = 0; i < 256; ++i)
        every[i] = char(i);
    const QByteArray photo = every.repeated(124);   // 31 KB, every byte value, NULs included
    const QString insert = u"INSERT INTO T_Photo (F_Key,F_Text,F_Note,F_Photo) "
                           "SELECT :key,:text,'a :literal ?'||CAST(:again AS VARCHAR),:photo"_s;
    auto store = [&](const QString &key, const QVariant &text, const QVariant &bytes) {
        QString error;
        const bool ok = DbAccess::execute(db(), insert, QVariantMap{{u"key"_s, key}, {u"again"_s, key}, {u"text"_s, text}, {u"photo"_s, bytes}},
                                          &error);
        if (!ok)
            qWarning() << error;
        return ok;
    };
    // A kept look-up read only to its first row leaves the end of its answer on the session;
    // the photo statement still goes as binary.
    QVERIFY(DbAccess::execute(db(), u"INSERT INTO T_Kept (F_Key,F_Value) VALUES ('x','1'),('x','2')"_s));
    QCOMPARE(DbAccess::scalar(db(), u"SELECT F_Value FROM T_Kept WHERE F_Key=? ORDER BY F_Value"_s, {u"x"_s}).toString(),
             u"1"_s);
    QVERIFY(store(u"a"_s, u"文本"_s, photo));
    const QString binaryStatements = u"SELECT COUNT(*) FROM pg_prepared_statements WHERE name LIKE 'orvo_bin_%' "
                                     "AND 'bytea' = ANY(parameter_types::text[])"_s;
    if (pg())
        QCOMPARE(DbAccess::scalar(db(), binaryStatements).toInt(), 1);
    QVERIFY(store(u"b"_s, QString(), QByteArray("x", 1)));
    QVERIFY(store(u"c"_s, u""_s, QByteArray()));
    QList<QVariantList> rows;
    QVERIFY(DbAccess::rows(db(), u"SELECT F_Key,F_Text,F_Note,F_Photo FROM T_Photo ORDER BY F_Key"_s, QVariantMap(),
                           &rows));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].value(1).toString(), u"文本"_s);
    QCOMPARE(rows[0].value(2).toString(), u"a :literal ?a"_s);
    QCOMPARE(rows[0].value(3).toByteArray(), photo);
    QVERIFY(rows[1].value(1).isNull());   // a null text is NULL
    QCOMPARE(rows[1].value(3).toByteArray(), QByteArray("x", 1));
    QVERIFY(!rows[2].value(1).isNull());   // an empty one is not
    QVERIFY(rows[2].value(3).isNull());

    // A value back from a statement with bytes, positional place holders and a cast.
    QCOMPARE(DbAccess::scalar(db(), u"SELECT LENGTH(?) + CAST(? AS INTEGER)"_s, QVariantList{photo, 1}).toInt(),
             photo.size() + 1);

    // A transaction given up takes the photo row with it.
    {
        DbAccess::Transaction t(db());
        QVERIFY(t.begun());
        QVERIFY(store(u"e"_s, u"t"_s, photo));
    }
    QCOMPARE(DbAccess::scalar(db(), u"SELECT COUNT(*) FROM T_Photo WHERE F_Key='e'"_s).toInt(), 0);

    if (pg()) {
        QCOMPARE(DbAccess::scalar(db(), binaryStatements).toInt(), 2);
        // The server ends the session: the next photo statement is prepared on the new one.
        QVERIFY(endSession(db()));
        QVERIFY(store(u"f"_s, u"after"_s, photo));
        QCOMPARE(DbAccess::scalar(db(), u"SELECT COUNT(*) FROM T_Photo WHERE F_Key='f'"_s).toInt(), 1);
    }
    QVERIFY(DbAccess::execute(db(), u"DROP TABLE T_Photo"_s));
}

QTEST_GUILESS_MAIN(TstDbDbAccess)
#include "tst_db_dbaccess.moc"
