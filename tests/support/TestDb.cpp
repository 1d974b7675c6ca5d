/*
 * Creates throwaway test databases on the backend ORVO_TEST_DB names: an SQLite file in a
 * temporary folder, or a uniquely named PostgreSQL database on the ORVO_PG_* cluster.
 * createDatabase() makes the database, loads the schema through DbSchema and, in the pgrole run,
 * grants a row-rights role and rewrites the connection template to log in as it. Cleanup rests on
 * a shared TestDatabaseState: the folder is removed, or the PostgreSQL database dropped, when the
 * last TestDatabase copy holding it goes. The rest are environment checks, a per-backend rerun of
 * the program, statement helpers and temporary program folders.
 */
#include "TestDb.h"

#include "DbSchema.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace OrvoTest {

// Lives behind a QSharedPointer, so this destructor runs once, when the last handle copy is
// released; dir is removed after the body.
struct TestDatabaseState {
    QTemporaryDir dir;                // SQLite file lives here
    QString pgMaintenanceTemplate;    // set for PostgreSQL: drop on destruction
    QString pgName;
    ~TestDatabaseState()
    {
        // Only the PostgreSQL branch sets pgName, and only after the database exists, so SQLite
        // and failed creations drop nothing.
        if (!pgName.isEmpty())
            DbSchema::dropPgDatabase(pgMaintenanceTemplate, QString(), pgName);
    }
};

namespace {

QString dbDir()
{
    // The schema files are taken from the source tree's db folder when sourceDir() knows it, else
    // from DbSchema's default.
    const QString source = sourceDir();
    if (!source.isEmpty())
        return QDir(source).filePath(u"db"_s);
    return DbSchema::defaultDbDir();
}

QString pgMaintenanceTemplate()
{
    const QString host = qEnvironmentVariable("ORVO_PG_HOST");
    const QString port = qEnvironmentVariable("ORVO_PG_PORT", u"5432"_s);
    const QString user = qEnvironmentVariable("ORVO_PG_USER", u"postgres"_s);
    const QString db = qEnvironmentVariable("ORVO_PG_DB", u"postgres"_s);
    return u"QPSQL;host=%1;port=%2;dbname=%3;user=%4;password=%s"_s.arg(host, port, db, user);
}

// What a site's administrator gives a station: rows to read and write, sequences to draw
// from, no right to change the schema. The role itself is made by the test script.
void grantRowRights(QSqlDatabase &db, TestDatabase *result)
{
    const QString role = qEnvironmentVariable("ORVO_PG_ROW_ROLE");
    const QString statements[] = {
        u"GRANT CONNECT ON DATABASE %1 TO %2"_s.arg(result->name, role),
        u"GRANT USAGE ON SCHEMA public TO %1"_s.arg(role),
        u"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1"_s.arg(role),
        u"GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %1"_s.arg(role),
    };
    // The first failing grant stops here with error set and connectionTemplate unchanged.
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            result->error = sql + u": "_s + q.lastError().text();
            return;
        }
    }
    DbConnect::Template t;
    // Rebuilds the template with the driver first and every option in its order, swapping only the
    // user value for the role; for example "…;user=postgres;password=%s" becomes
    // "…;user=<role>;password=%s".
    if (!DbConnect::parseTemplate(result->connectionTemplate, &t)) {
        result->error = u"cannot read the template "_s + result->connectionTemplate;
        return;
    }
    QStringList fields{t.driver};
    for (const auto &option : t.options)
        fields.append(option.first + u'=' + (option.first == u"user"_s ? role : option.second));
    result->connectionTemplate = fields.join(u';');
}

} // namespace

DbConnect::Backend backend()
{
    const QString asked = qEnvironmentVariable("ORVO_TEST_DB").trimmed().toLower();
    // "pgrole" also means PostgreSQL; unset or any other value means SQLite.
    return asked == u"pg"_s || asked == u"pgrole"_s ? DbConnect::Backend::PostgreSQL
                                                     : DbConnect::Backend::SQLite;
}

bool rowRightsRole()
{
    return qEnvironmentVariable("ORVO_TEST_DB").trimmed().toLower() == u"pgrole"_s;
}

bool backendAvailable()
{
    if (backend() == DbConnect::Backend::SQLite)
        return true;
    // pg needs a host; pgrole also needs the role name.
    return !qEnvironmentVariable("ORVO_PG_HOST").isEmpty()
           && (!rowRightsRole() || !qEnvironmentVariable("ORVO_PG_ROW_ROLE").isEmpty());
}

void requireBackendOrSkip()
{
    if (backendAvailable())
        return;
    std::fprintf(stderr, "SKIP: PostgreSQL test database not available (ORVO_PG_HOST or ORVO_PG_ROW_ROLE is not set)\n");
    std::exit(77);
}

int runOncePerBackend(const QStringList &arguments)
{
    int rc = 0;
    // SQLite always runs, PostgreSQL only when a host is set; the pgrole run is never started
    // here.
    QStringList backends{u"sqlite"_s};
    if (!qEnvironmentVariableIsEmpty("ORVO_PG_HOST"))
        backends << u"pg"_s;
    for (const QString &backend : backends) {
        QProcess child;
        // Forwarded channels let each child's output appear directly in this process's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ORVO_TEST_DB"_s, backend);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // Waits without a time limit; the result is the worst exit code, for example 0 and 1 give
        // 1.
        child.waitForFinished(-1);
        rc = qMax(rc, child.exitCode());
    }
    return rc;
}

TestDatabase createDatabase(bool seed, bool demo)
{
    TestDatabase result;
    // Created first, so on SQLite the temporary folder already exists and even a failed result
    // carries its state.
    result.state = QSharedPointer<TestDatabaseState>::create();
    if (backend() == DbConnect::Backend::SQLite) {
        if (!result.state->dir.isValid()) {
            result.error = u"cannot create a temporary folder"_s;
            return result;
        }
        result.name = result.state->dir.filePath(u"orvo.db"_s);
        result.connectionTemplate = u"QSQLITE;database="_s + result.name;
    } else {
        if (qEnvironmentVariable("ORVO_PG_HOST").isEmpty()) {
            result.error = u"ORVO_PG_HOST is not set"_s;
            return result;
        }
        const QString maintenance = pgMaintenanceTemplate();
        // The uuid's 32 lowercase hex digits cut to 20 give a 30-character name unique to this
        // run.
        const QString name = u"orvo_test_"_s + QUuid::createUuid().toString(QUuid::Id128).left(20);
        if (!DbSchema::createPgDatabase(maintenance, QString(), name, &result.error))
            return result;
        // Recorded only after creation succeeded, so the state drops only a database that was
        // made.
        result.state->pgMaintenanceTemplate = maintenance;
        result.state->pgName = name;
        result.name = name;
        result.connectionTemplate = DbSchema::withDatabase(maintenance, name);
    }

    // Copied before grantRowRights() can rewrite connectionTemplate, so ownerTemplate keeps the
    // schema owner's login.
    result.ownerTemplate = result.connectionTemplate;
    const QString connection = u"orvo_testdb_setup_"_s + QUuid::createUuid().toString(QUuid::Id128);
    if (!DbConnect::open(connection, result.connectionTemplate, result.credential, &result.error))
        return result;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        // Grants run only after the schema loaded; a schema failure leaves its own error.
        if (DbSchema::createSchema(db, dbDir(), seed, demo, &result.error) && rowRightsRole())
            grantRowRights(db, &result);
    }
    DbConnect::close(connection);
    return result;
}

bool makeVersion0(QSqlDatabase &db, QString *error)
{
    return DbSchema::runFile(db, sourceDir() + u"/tests/support/schema_v0_delta.sql"_s, error);
}

bool openConnection(const TestDatabase &db, const QString &connectionName, QString *error)
{
    return DbConnect::open(connectionName, db.connectionTemplate, db.credential, error);
}

bool execOn(const QString &connectionName, const QString &sql, const QVariantList &binds, Unprepared unprepared)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    bool ok = false;
    // A plain exec happens only with no values and WithoutValues; otherwise the statement is
    // prepared even without values.
    if (binds.isEmpty() && unprepared == Unprepared::WithoutValues) {
        ok = q.exec(sql);
    } else {
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        ok = q.exec();
    }
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return ok;
}

ProgramDir makeProgramDir()
{
    ProgramDir result;
    // Shared, so every copy of the returned handle keeps the folder alive.
    auto dir = QSharedPointer<QTemporaryDir>::create();
    if (!dir->isValid())
        return result;
    const QDir root(dir->path());
    for (const QString &sub : {u"Config"_s, u"LogFiles"_s, u"Temp"_s, u"Image"_s, u"AlarmSound"_s,
                               u"Report"_s, u"RepairConfig"_s, u"Lib"_s, u"Data"_s})
        root.mkpath(sub);
    // Copy the shipped configuration templates.
    const QString source = sourceDir();
    // Without a source folder, Config/ stays empty.
    if (!source.isEmpty()) {
        const QDir config(QDir(source).filePath(u"assets/Config"_s));
        QDirIterator it(config.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Keeps each file's path below assets/Config, making any subfolders first.
            const QString target = root.filePath(u"Config/"_s + config.relativeFilePath(file));
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    }
    // path is set only on success, so isValid() is false when the folder could not be made;
    // cleanPath drops any trailing slash.
    result.path = QDir::cleanPath(dir->path());
    result.dir = dir;
    return result;
}

} // namespace OrvoTest
