// bench_cleardata [rows] [--pg <DBConn template> --credential <text>]: fills the two history
// tables with `rows` old rows of this station (default 1,000,000, half domestic, half
// foreign), each with a photo, plus a few recent rows and another station's rows that must
// stay, then runs one history purge by age on its own thread while this (GUI) thread keeps
// a 10 ms timer going. Prints the purge time, the rows left and the longest gap between two
// timer ticks (the event loop's longest stall).
//
// Goal: at most 30 s on PostgreSQL, no stall over 100 ms. Without --pg the database is an
// SQLite file in a temporary folder created from the shipped schema; with --pg the schema is
// created in the named database when it has none.
#include "ClearDataThread.h"
#include "DbConnect.h"
#include "DbSchema.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString Station = u"R014401000001"_s;

// rows of one history table for the station (or another), registered at regTime, ids from
// first on, each with a photo of 1 KiB. One portable statement per table.
bool fill(QSqlDatabase db, const QString &kind, const QString &terminal, qint64 first, qint64 rows,
          const QString &regTime, QString *error)
{
    const QString table = kind == u"L"_s ? u"T_Old_LPerson"_s : u"T_Old_FPerson"_s;
    // Each placeholder once per statement; typed, so the server knows what it gets.
    const QString numbers = u"WITH RECURSIVE n(i) AS (SELECT CAST(:first AS BIGINT) UNION ALL "
                            "SELECT i + 1 FROM n WHERE i < CAST(:last AS BIGINT)) "_s;
    const QString id = u"CAST(:idTerminal AS VARCHAR(20)) || CAST(i AS VARCHAR(20)) || CAST(:idKind AS VARCHAR(1))"_s;
    QSqlQuery q(db);
    const QVariantMap binds{{u":first"_s, first}, {u":last"_s, first + rows - 1}, {u":idTerminal"_s, terminal},
                            {u":idKind"_s, kind}};
    const auto run = [&](const QString &sql, const QVariantMap &extra) {
        if (!q.prepare(sql)) {
            *error = q.lastError().text();
            return false;
        }
        for (auto it = binds.cbegin(); it != binds.cend(); ++it)
            q.bindValue(it.key(), it.value());
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            q.bindValue(it.key(), it.value());
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    };
    return run(u"INSERT INTO "_s + table + u"(F_PersonId,F_RegTime,F_TerminalNum) "_s + numbers
                   + u"SELECT "_s + id + u", :reg, :terminal FROM n"_s,
               {{u":reg"_s, regTime}, {u":terminal"_s, terminal}})
        && run(u"INSERT INTO T_PersonPhoto(F_PersonId,F_PersonType,F_FLAG,F_Photo) "_s + numbers
                   + u"SELECT "_s + id + u", :kind, '0', :photo FROM n"_s,
               {{u":kind"_s, kind}, {u":photo"_s, QByteArray(1024, 'p')}});
}

qint64 count(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    qint64 rows = 1000000;
    QString templateText, credential;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--pg" && i + 1 < args.size())
            templateText = args.at(++i);
        else if (args.at(i) == u"--credential" && i + 1 < args.size())
            credential = args.at(++i);
        else
            rows = qMax<qint64>(2, args.at(i).toLongLong());
    }

    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    QDir().mkpath(base + u"Config"_s);
    QDir().mkpath(base + u"LogFiles"_s);
    if (templateText.isEmpty())
        templateText = u"QSQLITE;database="_s + base + u"orvo.db"_s;
    TFileOper::WriteIniFile(base + u"Config/Config.ini"_s, u"SysInfo"_s, u"DBConn"_s, templateText);
    TSysOper::SetExePath(base);

    TDM_Main dm(base);
    dm.StationIdentity.CompanyType = Station.left(3);
    dm.StationIdentity.CompanyId = Station.mid(3);
    dm.StationIdentity.DBCredential = credential;
    if (!dm.GetConnectionDB()) {
        out << "cannot connect (see " << base << "LogFiles)" << Qt::endl;
        return 1;
    }
    QSqlDatabase db = dm.database();
    QString error;
    if (!DbSchema::hasSchema(db) && !DbSchema::createSchema(db, DbSchema::defaultDbDir(), true, false, &error)) {
        out << "cannot create the schema: " << error << Qt::endl;
        return 1;
    }
    for (const QString &t : {u"T_Old_LPerson"_s, u"T_Old_FPerson"_s, u"T_PersonPhoto"_s})
        QSqlQuery(db).exec(u"DELETE FROM "_s + t);

    QElapsedTimer clock;
    clock.start();
    const QString recent = QDate::currentDate().toString(u"yyyyMMdd"_s) + u"0800"_s;
    const qint64 half = rows / 2;
    const bool filled = fill(db, u"L"_s, Station, 10000000, half, u"202001010800"_s, &error)
        && fill(db, u"F"_s, Station, 10000000, rows - half, u"202001010800"_s, &error)
        && fill(db, u"L"_s, Station, 90000000, 1000, recent, &error)
        && fill(db, u"F"_s, Station, 90000000, 1000, recent, &error)
        && fill(db, u"L"_s, u"R014401000002"_s, 10000000, 1000, u"202001010800"_s, &error);
    if (!filled) {
        out << "cannot fill the history: " << error << Qt::endl;
        return 1;
    }
    if (db.driverName() == u"QPSQL"_s)
        QSqlQuery(db).exec(u"ANALYZE"_s);
    out << rows << " old rows with photos written in " << clock.elapsed() << " ms" << Qt::endl;

    // The event loop's longest gap between two ticks of a 10 ms timer while the purge runs.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = qMax(longestStall, sinceTick.restart() - 10);
    });
    QEventLoop loop;
    clock.restart();
    sinceTick.start();
    ticker.start(10);
    TClearDataThread::Settings settings;
    settings.clearMode = u"1"_s;
    settings.clearDays = 5;
    settings.terminalNum = Station;
    if (!TClearDataThread::Start(settings, [&loop] { loop.quit(); }, &error)) {
        out << "cannot start the purge: " << error << Qt::endl;
        return 1;
    }
    loop.exec();
    const qint64 ms = clock.elapsed();
    ticker.stop();

    const qint64 left = count(db, u"SELECT COUNT(*) FROM T_Old_LPerson"_s) + count(db, u"SELECT COUNT(*) FROM T_Old_FPerson"_s);
    const qint64 photos = count(db, u"SELECT COUNT(*) FROM T_PersonPhoto"_s);
    out << "purge of " << rows << " rows and their photos (" << db.driverName() << "): " << ms << " ms"
        << " (goal 30000 ms on PostgreSQL)" << Qt::endl;
    out << "rows left " << left << " (expected 3000), photos left " << photos << " (expected 3000)" << Qt::endl;
    out << "longest event-loop stall: " << longestStall << " ms (goal at most 100 ms)" << Qt::endl;
    return left == 3000 && photos == 3000 ? 0 : 1;
}
