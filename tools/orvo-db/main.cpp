// orvo-db: creates a site database from the schema shipped in Lib/db.
//
//   orvo-db create --template "<DBConn>" [--seed] [--demo] [--v0 FILE] [--create-database NAME]
//                  [--db-dir DIR] [--if-missing]
//
// The credential for the template's %s is read from the environment variable
// ORVO_DB_CREDENTIAL (never from the command line, where other users could see it).
// --create-database: the template names the PostgreSQL maintenance database; NAME is
// created there first and the schema loaded into it.
// --if-missing: an SQLite file that already holds the schema is left alone (exit 0).
//
//   orvo-db identity --demo [--program-dir DIR] [--db-dir DIR] [--if-missing]
//
// Writes the station identity store (Config/Station.ini of the program folder) from the
// demo station file <db-dir>/demo/station.ini (UTF-8 "key=value" lines, the keys of the
// store). The super administrator's password is taken from ORVO_ADMIN_PASSWORD when that is
// set, else from the demo file; it is stored only as a salted hash. --if-missing leaves an
// existing store alone.
#include "DbConnect.h"
#include "DbSchema.h"
#include "StationIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Prints the message to standard error with the tool's prefix and returns 1, so a command can end
// with return fail(...) and exit with status 1.
int fail(const QString &message)
{
    std::fprintf(stderr, "orvo-db: %s\n", qPrintable(message));
    return 1;
}

// Reads the "key=value" lines of the demo station file (blank lines and ';' or '#'
// comments skipped, an optional [Station] header ignored).
bool readDemoStation(const QString &path, TStationIdentity *identity, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"cannot read the demo station file "_s + path + u": "_s + file.errorString();
        return false;
    }
    // Maps each accepted key to the QString member of TStationIdentity that it fills, so one
    // lookup both checks the key and picks the field. Keys must match exactly, including case.
    const QHash<QString, QString TStationIdentity::*> members = {
        {u"SerialNo"_s, &TStationIdentity::SerialNo},       {u"CompanyId"_s, &TStationIdentity::CompanyId},
        {u"CompanyName"_s, &TStationIdentity::CompanyName}, {u"CustomerId"_s, &TStationIdentity::CustomerId},
        {u"CompanyType"_s, &TStationIdentity::CompanyType}, {u"DutyUnit"_s, &TStationIdentity::DutyUnit},
        {u"ServerHost"_s, &TStationIdentity::ServerHost},   {u"ServerPort"_s, &TStationIdentity::ServerPort},
        {u"ServerPath"_s, &TStationIdentity::ServerPath},   {u"ReaderType"_s, &TStationIdentity::ReaderType},
        {u"AdminName"_s, &TStationIdentity::AdminName},     {u"AdminPass"_s, &TStationIdentity::AdminPass},
        {u"DBCredential"_s, &TStationIdentity::DBCredential}, {u"OtherInfo"_s, &TStationIdentity::OtherInfo},
        {u"UploadUser"_s, &TStationIdentity::UploadUser},
    };
    // Values are collected in a local copy and copied to *identity only after the whole file has
    // been read, so on any error the caller's identity stays unchanged.
    TStationIdentity read;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Any line that starts with '[' is skipped, not only a [Station] header.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') || line.startsWith(u'['))
            continue;
        // With no '=', indexOf gives -1 and left(-1) returns the whole line, so a bare key such as
        // SerialNo can still be found in the table. The eq <= 0 test below rejects that line, and
        // also lines that start with '='.
        const qsizetype eq = line.indexOf(u'=');
        const auto member = members.value(line.left(eq).trimmed());
        if (eq <= 0 || !member) {
            *error = u"%1:%2: unknown line"_s.arg(path).arg(lineNo);
            return false;
        }
        // The value is everything after the first '=', trimmed: for "ServerPort = 8080" the field
        // ServerPort gets "8080". A repeated key overwrites the earlier value, and a key absent
        // from the file keeps its default.
        read.*member = line.mid(eq + 1).trimmed();
    }
    *identity = read;
    return true;
}

int writeIdentity(const QCommandLineParser &parser, const QCommandLineOption &demoOpt,
                  const QCommandLineOption &dirOpt, const QCommandLineOption &programOpt,
                  const QCommandLineOption &missingOpt)
{
    if (!parser.isSet(demoOpt))
        return fail(u"identity: only --demo is supported (a site sets its identity up by hand)"_s);
    const QString programDir = parser.isSet(programOpt) ? parser.value(programOpt)
                                                        : QCoreApplication::applicationDirPath();
    const QString dbDir = parser.isSet(dirOpt) ? parser.value(dirOpt) : DbSchema::defaultDbDir();
    // The folder is made absolute and given a trailing '/' before defaultPath builds the store
    // path from it.
    const QString store = StationIdentityStore::defaultPath(QDir(programDir).absolutePath() + u'/');
    // The store is checked before the demo file is read, so with --if-missing a missing or broken
    // demo file does not matter once a store exists.
    if (QFileInfo::exists(store)) {
        if (parser.isSet(missingOpt)) {
            std::printf("orvo-db: station identity present: %s\n", qPrintable(store));
            return 0;
        }
        return fail(u"the station identity store already exists: "_s + store);
    }
    TStationIdentity identity;
    QString error;
    if (!readDemoStation(QDir(dbDir).filePath(u"demo/station.ini"_s), &identity, &error))
        return fail(error);
    // An empty ORVO_ADMIN_PASSWORD counts as unset, and the demo file's password stays.
    if (const QString pass = qEnvironmentVariable("ORVO_ADMIN_PASSWORD"); !pass.isEmpty())
        identity.AdminPass = pass;
    // These checks run after the override, on the values that will be written. Lengths are counted
    // in UTF-16 code units.
    if (identity.CompanyId.size() != StationIdentityStore::CompanyIdLength
        || identity.CompanyType.size() != StationIdentityStore::CompanyTypeLength)
        return fail(u"the demo station needs a 10-character CompanyId and a 3-character CompanyType"_s);
    if (identity.AdminName.isEmpty() || identity.AdminPass.isEmpty())
        return fail(u"the demo station needs a super administrator name and password"_s);
    if (!StationIdentityStore::write(store, identity, &error))
        return fail(error);
    std::printf("orvo-db: station identity written: %s (terminal %s, administrator %s)\n",
                qPrintable(store), qPrintable(identity.TerminalNum()), qPrintable(identity.AdminName));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"orvo-db"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Creates an Orvo site database (credential from ORVO_DB_CREDENTIAL)."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"command"_s, u"create | identity"_s);
    const QCommandLineOption tmplOpt(u"template"_s, u"Connection template (DBConn form)."_s, u"text"_s);
    const QCommandLineOption seedOpt(u"seed"_s, u"Load the seed data (codes, regions, configuration)."_s);
    const QCommandLineOption demoOpt(u"demo"_s, u"Load the seed and the demo data."_s);
    const QCommandLineOption v0Opt(u"v0"_s, u"Then run this delta file that takes it back to schema version 0 (upgrade tests)."_s,
                                   u"file"_s);
    const QCommandLineOption createOpt(u"create-database"_s, u"PostgreSQL: create this database first."_s, u"name"_s);
    const QCommandLineOption dirOpt(u"db-dir"_s, u"Folder holding schema.sql, seed/, demo/."_s, u"dir"_s);
    const QCommandLineOption missingOpt(u"if-missing"_s, u"Do nothing when the database (or identity store) exists."_s);
    const QCommandLineOption programOpt(u"program-dir"_s, u"identity: the program folder (default: this tool's)."_s, u"dir"_s);
    parser.addOptions({tmplOpt, seedOpt, demoOpt, v0Opt, createOpt, dirOpt, missingOpt, programOpt});
    parser.process(app);

    if (parser.positionalArguments() == QStringList{u"identity"_s})
        return writeIdentity(parser, demoOpt, dirOpt, programOpt, missingOpt);
    // showHelp exits the process with status 2, so the code below runs only for exactly one
    // positional argument, create.
    if (parser.positionalArguments() != QStringList{u"create"_s})
        parser.showHelp(2);
    QString tmpl = parser.value(tmplOpt);
    if (tmpl.isEmpty())
        tmpl = DbConnect::readTemplate(QCoreApplication::applicationDirPath());
    QString error;
    if (!DbConnect::isValidTemplate(tmpl, &error))
        return fail(u"invalid connection template: "_s + error);
    const QString credential = qEnvironmentVariable("ORVO_DB_CREDENTIAL");
    const QString dbDir = parser.isSet(dirOpt) ? parser.value(dirOpt) : DbSchema::defaultDbDir();
    // The backend is taken from the template as given, before --create-database may rewrite the
    // template to name the new database.
    const DbConnect::Backend backend = DbConnect::backendOfTemplate(tmpl);

    // The database is created through the maintenance database named by the template. The template
    // is then switched to the new database, so the schema is loaded there.
    if (parser.isSet(createOpt)) {
        if (backend != DbConnect::Backend::PostgreSQL)
            return fail(u"--create-database is for PostgreSQL templates"_s);
        const QString name = parser.value(createOpt);
        if (!DbSchema::createPgDatabase(tmpl, credential, name, &error))
            return fail(u"cannot create database %1: %2"_s.arg(name, error));
        tmpl = DbSchema::withDatabase(tmpl, name);
    }
    // SQLite cannot create a database file in a folder that does not exist, so the folder is made
    // first. An empty path skips this step.
    if (backend == DbConnect::Backend::SQLite) {
        const QString file = DbConnect::sqliteFilePath(tmpl);
        if (!file.isEmpty())
            QDir().mkpath(QFileInfo(file).path());
    }

    const QString connection = u"orvo_db_tool"_s;
    if (!DbConnect::open(connection, tmpl, credential, &error))
        return fail(u"cannot open %1: %2"_s.arg(DbConnect::maskedTemplate(tmpl), error));
    // rc stays 0 both when the schema is created and when --if-missing finds it already there.
    int rc = 0;
    {
        // The handle lives only in this block, so no QSqlDatabase for the connection is alive when
        // DbConnect::close runs. Passing false means Qt does not try to open it again.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        // An existing schema is never overwritten: it is kept and reported with --if-missing, or
        // it is an error. Otherwise the schema is created, with seed data when --seed or --demo is
        // set, and demo data only with --demo.
        if (DbSchema::hasSchema(db)) {
            if (parser.isSet(missingOpt)) {
                std::printf("orvo-db: %s already holds the schema\n", qPrintable(DbConnect::maskedTemplate(tmpl)));
            } else {
                rc = fail(u"the database already holds the schema"_s);
            }
        } else if (!DbSchema::createSchema(db, dbDir, parser.isSet(seedOpt) || parser.isSet(demoOpt),
                                           parser.isSet(demoOpt), &error)) {
            rc = fail(error);
        } else if (parser.isSet(v0Opt) && !DbSchema::runFile(db, parser.value(v0Opt), &error)) {
            rc = fail(error);
        } else {
            std::printf("orvo-db: created %s\n", qPrintable(DbConnect::maskedTemplate(tmpl)));
        }
    }
    // Reached on every path after a successful open, success or failure.
    DbConnect::close(connection);
    return rc;
}
