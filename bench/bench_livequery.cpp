// The live query terminal's refresh: every terminal reads the ten newest persons of
// V_LPerson once a second. With 10,000,000 persons it must stay under 20 ms per refresh on
// PostgreSQL; the indexes on F_OrderId of T_LPerson and T_Old_LPerson serve the order
// (the view's two halves are merged newest first and stopped after ten rows).
//
//   bench_livequery [persons] [refreshes]
//     ORVO_BENCH_DBCONN     connection template (default: a PostgreSQL database
//                           "orvo_bench" on $ORVO_PG_HOST:$ORVO_PG_PORT as $ORVO_PG_USER)
//     ORVO_BENCH_CREDENTIAL what goes into its %s
// The database gets the schema when it has none and is filled up to the number of persons
// (default 10,000,000; 90 % history, 10 % not yet uploaded; card reads, manual entries and
// 20 gates). Prints the median and the worst refresh (list statement plus the two counts).
#include "DbConnect.h"
#include "DbSchema.h"
#include "Frm_QueryMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

bool exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        out << "failed: " << sql.left(120) << "\n  " << q.lastError().text() << Qt::endl;
        return false;
    }
    return true;
}

qint64 count(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    return q.exec(u"SELECT COUNT(*) FROM "_s + table) && q.next() ? q.value(0).toLongLong() : -1;
}

// Rows of T_LPerson / T_Old_LPerson numbered from..to-1; the order id is a date stamp that
// grows with the number.
QString fillStatement(bool pg, const QString &table, qint64 from, qint64 to)
{
    const QString n = pg ? u"g"_s : u"x"_s;
    const QString rows = pg ? u"generate_series(%1, %2) AS g"_s.arg(from).arg(to - 1)
                            : u"(WITH RECURSIVE s(x) AS (SELECT %1 UNION ALL SELECT x + 1 FROM s WHERE x < %2) SELECT x FROM s)"_s
                                  .arg(from).arg(to - 1);
    const QString text = u"CAST(%1 AS TEXT)"_s.arg(n);
    return u"INSERT INTO "_s + table
        + u" (F_PersonId,F_Name,F_Sex,F_BirthDay,F_Nation,F_CardNum,F_Address,F_OrderId,F_RegTime,F_CollectType,F_ClientId)"
          " SELECT 'P' || "_s + text + u", 'N' || "_s + text + u", '1', '19800101', '01', 'C' || "_s + text
        + u", 'A', CAST(20200000000000000 + "_s + n + u" AS TEXT), '20200101000000',"
          " CAST("_s + n + u" % 3 AS TEXT), CASE WHEN "_s + n + u" % 3 = 2 THEN CAST("_s + n
        + u" % 20 AS TEXT) ELSE 'R014401000001' END FROM "_s + rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 persons = args.size() > 1 ? args.at(1).toLongLong() : 10'000'000;
    const int refreshes = args.size() > 2 ? args.at(2).toInt() : 200;

    QString tpl = qEnvironmentVariable("ORVO_BENCH_DBCONN");
    if (tpl.isEmpty())
        tpl = u"QPSQL;host=%1;port=%2;dbname=orvo_bench;user=%3;password=%s"_s.arg(
            qEnvironmentVariable("ORVO_PG_HOST", u"127.0.0.1"_s), qEnvironmentVariable("ORVO_PG_PORT", u"5432"_s),
            qEnvironmentVariable("ORVO_PG_USER", u"postgres"_s));
    QString error;
    if (!DbConnect::open(u"bench"_s, tpl, qEnvironmentVariable("ORVO_BENCH_CREDENTIAL"), &error)) {
        out << "cannot connect: " << error << Qt::endl;
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(u"bench"_s);
    const DbConnect::Backend backend = DbConnect::backendOf(db);
    const bool pg = backend == DbConnect::Backend::PostgreSQL;
    if (!DbSchema::hasSchema(db) && !DbSchema::createSchema(db, DbSchema::defaultDbDir(), false, false, &error)) {
        out << "cannot create the schema: " << error << Qt::endl;
        return 1;
    }

    // Fill up in steps of a million: 90 % history, 10 % current.
    const qint64 have = count(db, u"V_LPerson"_s);
    for (qint64 from = have; from < persons; from += 1'000'000) {
        const qint64 to = std::min(persons, from + 1'000'000);
        const QString table = from >= persons * 9 / 10 ? u"T_LPerson"_s : u"T_Old_LPerson"_s;
        if (!exec(db, fillStatement(pg, table, from, to)))
            return 1;
        out << "filled " << to << " persons" << Qt::endl;
    }
    exec(db, u"ANALYZE"_s);

    struct Choice {
        const char *name;
        bool cardReads, manual;
        QStringList gates;
    };
    const Choice choices[] = {{"card reads", true, false, {}},
                              {"card reads + manual", true, true, {}},
                              {"sources + 2 gates", true, true, {u"1"_s, u"12"_s}},
                              {"one gate", false, false, {u"7"_s}}};
    bool fast = true;
    for (const Choice &c : choices) {
        const TQueryStatement s = TDM::ListStatement(c.cardReads, c.manual, c.gates, backend);
        QList<double> ms;
        for (int i = 0; i < refreshes; ++i) {
            QElapsedTimer t;
            t.start();
            QSqlQuery q(db);
            q.prepare(s.sql);
            for (auto it = s.binds.cbegin(); it != s.binds.cend(); ++it)
                q.bindValue(u':' + it.key(), it.value());
            int rows = 0;
            if (!q.exec()) {
                out << "failed: " << q.lastError().text() << Qt::endl;
                return 1;
            }
            while (q.next())
                ++rows;
            QSqlQuery stat(db);
            stat.exec(u"SELECT SUM(F_CollectNum) AS F_CollectNum FROM T_PersonStat WHERE F_CollectDate='20261214'"_s);
            stat.exec(u"SELECT SUM(F_CollectNum) AS F_CollectNum FROM T_PersonStat"_s);
            ms << t.nsecsElapsed() / 1e6;
            if (rows != 10 && i == 0)
                out << c.name << ": " << rows << " rows" << Qt::endl;
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms.at(ms.size() / 2);
        out << DbConnect::backendName(backend) << " " << persons << " persons, " << c.name << ": median "
            << median << " ms, worst " << ms.last() << " ms" << Qt::endl;
        fast = fast && median < 20.0;
    }
    out << (fast ? "under 20 ms per refresh" : "SLOWER than 20 ms per refresh") << Qt::endl;
    return fast ? 0 : 2;
}
