/*
 * Builds and maintains the database schema from SQL files: each file is read as UTF-8, split into
 * statements, expanded for the connection's backend by SqlDialect and run, with all files of one
 * call inside a single transaction. It also looks up index statements in the schema text compiled
 * into the library. PostgreSQL databases are created or dropped through a short-lived connection
 * opened from a maintenance template, and a template can be rewritten to name another database.
 */
#include "DbSchema.h"

#include "SqlDialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

// The schema text compiled into the core library (core/DbSchema.qrc); a static library's
// resources have to be registered by hand.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(DbSchema);
}

namespace DbSchema {

namespace {

bool readText(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// The error text names the file and the first 120 characters of the failing statement, so a long
// statement does not flood the log.
bool runStatements(QSqlDatabase &db, const QString &path, QString *error)
{
    QString text;
    if (!readText(path, &text, error))
        return false;
    // Comments are gone before the backend's texts go in, so a comment may name a macro.
    const DbConnect::Backend backend = DbConnect::backendOf(db);
    QSqlQuery query(db);
    // One written statement may expand into several, so the expanded text is split again. An empty
    // expansion counts as a failure and carries SqlDialect's reason.
    for (const QString &written : splitStatements(text)) {
        QString why;
        const QString expanded = SqlDialect::expand(backend, written, &why);
        if (expanded.isEmpty()) {
            if (error)
                *error = u"%1: %2 [%3]"_s.arg(QFileInfo(path).fileName(), why, written.left(120));
            return false;
        }
        for (const QString &statement : splitStatements(expanded)) {
            if (!query.exec(statement)) {
                if (error)
                    *error = u"%1: %2 [%3]"_s.arg(QFileInfo(path).fileName(), query.lastError().text(),
                                                 statement.left(120));
                return false;
            }
        }
    }
    return true;
}

QStringList sqlFiles(const QString &dir)
{
    QStringList files;
    const QDir d(dir);
    // Sorted by name, so "01_base.sql" runs before "02_more.sql"; the numbering of the files sets
    // their order.
    for (const QString &name : d.entryList({u"*.sql"_s}, QDir::Files, QDir::Name))
        files.append(d.filePath(name));
    return files;
}

// One transaction for all files: a failure in any file also rolls back every file that ran before
// it.
bool inTransaction(QSqlDatabase &db, const QStringList &files, QString *error)
{
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    for (const QString &file : files) {
        if (!runStatements(db, file, error)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool isPlainIdentifier(const QString &name)
{
    // A lower-case letter or '_' first, then at most 62 more, so at most 63 characters. The name
    // goes into the statement unquoted, so nothing else is let through.
    static const QRegularExpression re(u"^[a-z_][a-z0-9_]{0,62}$"_s);
    return re.match(name).hasMatch();
}

bool runOnMaintenance(const QString &maintenanceTemplate, const QString &credential,
                      const QString &sql, QString *error)
{
    // A fresh name on every call, so this connection never replaces another open one through
    // DbConnect::open().
    const QString connection = u"orvo_maintenance_"_s + QUuid::createUuid().toString(QUuid::Id128);
    if (!DbConnect::open(connection, maintenanceTemplate, credential, error))
        return false;
    bool ok = true;
    {
        // The query lives in its own block so that it is gone before DbConnect::close(), which
        // needs every query on the connection destroyed.
        QSqlQuery query(QSqlDatabase::database(connection, false));
        if (!query.exec(sql)) {
            ok = false;
            if (error)
                *error = query.lastError().text();
        }
    }
    DbConnect::close(connection);
    return ok;
}

} // namespace

QString defaultDbDir()
{
    // Order of precedence: the ORVO_DB_DIR variable, then Lib/db beside the program, then ../../db
    // from the program folder (that last one is not checked for existence).
    const QString env = qEnvironmentVariable("ORVO_DB_DIR");
    if (!env.isEmpty())
        return env;
    const QString app = QCoreApplication::applicationDirPath();
    const QString lib = QDir(app).filePath(u"Lib/db"_s);
    if (QFileInfo::exists(lib))
        return lib;
    return QDir::cleanPath(QDir(app).filePath(u"../../db"_s));
}

QStringList splitStatements(const QString &sql)
{
    QStringList statements;
    QString current;
    bool inQuote = false;
    // Quotes are tracked so that a ';' inside a string literal stays in its statement. In 'it''s'
    // the second quote ends the literal and the third opens it again at once, so the literal stays
    // whole.
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (inQuote) {
            current.append(c);
            if (c == u'\'')
                inQuote = false; // a doubled quote re-enters at the next character
            continue;
        }
        // A "--" comment outside quotes is dropped up to the end of its line. The loop stops on
        // the '\n' and the outer ++i steps past it, so the appended '\n' takes its place.
        if (c == u'-' && i + 1 < sql.size() && sql.at(i + 1) == u'-') {
            while (i < sql.size() && sql.at(i) != u'\n')
                ++i;
            current.append(u'\n');
            continue;
        }
        if (c == u'\'') {
            inQuote = true;
            current.append(c);
        } else if (c == u';') {
            // Statements are trimmed and empty ones dropped, so ";;" yields none. A last statement
            // without ';' is still kept.
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

bool runFile(QSqlDatabase &db, const QString &path, QString *error)
{
    return inTransaction(db, {path}, error);
}

bool createSchema(QSqlDatabase &db, const QString &dbDir, bool seed, bool demo, QString *error)
{
    const QDir dir(dbDir);
    const QString schema = dir.filePath(u"schema.sql"_s);
    if (!QFileInfo::exists(schema)) {
        if (error)
            *error = u"schema file not found: %1"_s.arg(schema);
        return false;
    }
    QStringList files{schema};
    if (seed || demo)
        files += sqlFiles(dir.filePath(u"seed"_s));
    if (demo)
        files += sqlFiles(dir.filePath(u"demo"_s));
    return inTransaction(db, files, error);
}

QString indexStatement(const QString &name)
{
    // Built once, on the first call. The keys are lower-cased index names mapped to their
    // statement as written, not expanded. If the resource cannot be read, the map stays empty and
    // every name gives "".
    static const QHash<QString, QString> indexes = [] {
        initSchemaResource();
        QHash<QString, QString> found;
        QString text;
        if (!readText(u":/db/schema.sql"_s, &text, nullptr))
            return found;
        static const QRegularExpression head(u"^CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+(\\w+)\\s"_s,
                                             QRegularExpression::CaseInsensitiveOption);
        for (const QString &statement : splitStatements(text)) {
            const QRegularExpressionMatch m = head.match(statement);
            if (m.hasMatch())
                found.insert(m.captured(1).toLower(), statement);
        }
        return found;
    }();
    return indexes.value(name.toLower());
}

bool hasSchema(QSqlDatabase &db)
{
    return db.tables(QSql::Tables).contains(u"t_sysconfig"_s, Qt::CaseInsensitive);
}

bool createPgDatabase(const QString &maintenanceTemplate, const QString &credential,
                      const QString &name, QString *error)
{
    if (!isPlainIdentifier(name)) {
        if (error)
            *error = u"not a plain database name: %1"_s.arg(name);
        return false;
    }
    // The name is checked first because it is pasted in unquoted.
    return runOnMaintenance(maintenanceTemplate, credential,
                            u"CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0"_s.arg(name), error);
}

bool dropPgDatabase(const QString &maintenanceTemplate, const QString &credential,
                    const QString &name, QString *error)
{
    if (!isPlainIdentifier(name)) {
        if (error)
            *error = u"not a plain database name: %1"_s.arg(name);
        return false;
    }
    return runOnMaintenance(maintenanceTemplate, credential,
                            u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(name), error);
}

// Invalid templates come back unchanged. For QPSQL both "dbname" and "database" are replaced by
// one "dbname" at the place of the first, for example "QPSQL;host=h;database=a;dbname=b" with "c"
// gives "QPSQL;host=h;dbname=c". Other options keep their order, with keys lower-cased, values
// trimmed and "%s" left unfilled.
QString withDatabase(const QString &templateText, const QString &database)
{
    DbConnect::Template t;
    if (!DbConnect::parseTemplate(templateText, &t))
        return templateText;
    const QString key = t.driver == u"QPSQL"_s ? u"dbname"_s : u"database"_s;
    QStringList fields{t.driver};
    bool replaced = false;
    for (const auto &option : t.options) {
        if (option.first == key || (key == u"dbname"_s && option.first == u"database"_s)) {
            if (!replaced)
                fields.append(key + u'=' + database);
            replaced = true;
        } else {
            fields.append(option.first + u'=' + option.second);
        }
    }
    if (!replaced)
        fields.append(key + u'=' + database);
    return fields.join(u';');
}

} // namespace DbSchema
