// orvo-db: creates a site database from the schema shipped in Lib/db.
//
//   orvo-db create --template "<DBConn>" [--seed] [--demo] [--v0] [--create-database NAME]
//                  [--db-dir DIR] [--if-missing]
//
// The credential for the template's %s is read from the environment variable
// ORVO_DB_CREDENTIAL (never from the command line, where other users could see it).
// --create-database: the template names the PostgreSQL maintenance database; NAME is
// created there first and the schema loaded into it.
// --if-missing: an SQLite file that already holds the schema is left alone (exit 0).
#include "DbConnect.h"
#include "DbSchema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "orvo-db: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"orvo-db"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Creates an Orvo site database (credential from ORVO_DB_CREDENTIAL)."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"command"_s, u"create"_s);
    const QCommandLineOption tmplOpt(u"template"_s, u"Connection template (DBConn form)."_s, u"text"_s);
    const QCommandLineOption seedOpt(u"seed"_s, u"Load the seed data (codes, regions, configuration)."_s);
    const QCommandLineOption demoOpt(u"demo"_s, u"Load the seed and the demo data."_s);
    const QCommandLineOption v0Opt(u"v0"_s, u"Leave the database at schema version 0 (upgrade tests)."_s);
    const QCommandLineOption createOpt(u"create-database"_s, u"PostgreSQL: create this database first."_s, u"name"_s);
    const QCommandLineOption dirOpt(u"db-dir"_s, u"Folder holding pg/, sqlite/, seed/, demo/."_s, u"dir"_s);
    const QCommandLineOption missingOpt(u"if-missing"_s, u"Do nothing when the database already has the schema."_s);
    parser.addOptions({tmplOpt, seedOpt, demoOpt, v0Opt, createOpt, dirOpt, missingOpt});
    parser.process(app);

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
    const DbConnect::Backend backend = DbConnect::backendOfTemplate(tmpl);

    if (parser.isSet(createOpt)) {
        if (backend != DbConnect::Backend::PostgreSQL)
            return fail(u"--create-database is for PostgreSQL templates"_s);
        const QString name = parser.value(createOpt);
        if (!DbSchema::createPgDatabase(tmpl, credential, name, &error))
            return fail(u"cannot create database %1: %2"_s.arg(name, error));
        tmpl = DbSchema::withDatabase(tmpl, name);
    }
    if (backend == DbConnect::Backend::SQLite) {
        const QString file = DbConnect::sqliteFilePath(tmpl);
        if (!file.isEmpty())
            QDir().mkpath(QFileInfo(file).path());
    }

    const QString connection = u"orvo_db_tool"_s;
    if (!DbConnect::open(connection, tmpl, credential, &error))
        return fail(u"cannot open %1: %2"_s.arg(DbConnect::maskedTemplate(tmpl), error));
    int rc = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (DbSchema::hasSchema(db)) {
            if (parser.isSet(missingOpt)) {
                std::printf("orvo-db: %s already holds the schema\n", qPrintable(DbConnect::maskedTemplate(tmpl)));
            } else {
                rc = fail(u"the database already holds the schema"_s);
            }
        } else if (!DbSchema::createSchema(db, dbDir, parser.isSet(seedOpt) || parser.isSet(demoOpt),
                                           parser.isSet(demoOpt), &error)) {
            rc = fail(error);
        } else if (parser.isSet(v0Opt) && !DbSchema::makeVersion0(db, dbDir, &error)) {
            rc = fail(error);
        } else {
            std::printf("orvo-db: created %s\n", qPrintable(DbConnect::maskedTemplate(tmpl)));
        }
    }
    DbConnect::close(connection);
    return rc;
}
