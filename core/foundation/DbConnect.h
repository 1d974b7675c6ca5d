// The site database connection: the one definition of the connection template `DBConn`
// (Config/Config.ini, section SysInfo) and the opening and closing of Qt SQL connections.
//
// Template form
//   <Qt driver>;<key>=<value>;<key>=<value>...
//   QPSQL;host=127.0.0.1;port=5432;dbname=orvo;user=orvo;password=%s
//   QSQLITE;database=Data/orvo.db
// - The first field is the Qt driver: QPSQL (PostgreSQL, the site server) or QSQLITE
//   (the embedded database of one station and the demo).
// - "%s" stands for the station's database credential. A template holds it at most once;
//   a template without it is used unchanged (an SQLite template needs none: a "password"
//   or any other option it may carry for symmetry is ignored by SQLite).
//   The template is split into options BEFORE the credential goes in, so a credential
//   holding ';', '=' or blanks cannot add or change an option.
// - QPSQL keys: host, port, dbname (or database), user, password; every other key
//   (connect_timeout, sslmode, application_name ...) is handed to libpq as a connect
//   option. connect_timeout defaults to 10 seconds so that an unreachable server never
//   hangs a program.
// - QSQLITE keys: database (required; ":memory:" allowed). A relative path is relative to
//   the program folder (QCoreApplication::applicationDirPath(), or the base folder given).
//   Other keys are ignored.
// - Option names are plain words (letters, digits, '_'); a template with any other name is
//   refused. Values are taken as written (blanks around keys and values are trimmed); they
//   cannot hold ';'. Every value reaches libpq quoted, so blanks or '=' inside a value
//   ("connect_timeout=3 port=5433") stay part of that value and add no option.
// - SQLite: the database file is created owner-only (0600); an existing file, -wal or -shm
//   that others could read is made owner-only when it is opened.
//
// Connections are per thread (Qt SQL forbids sharing one across threads): every thread
// opens its own, named after the thread (threadConnectionName()), and closes it when it
// ends. openForThread() arranges the closing by itself for QThread workers.
//
// SQLite connections are opened with WAL journal, a 5000 ms busy timeout, foreign keys on
// and case-sensitive LIKE, so that LIKE behaves as on the server. PostgreSQL sessions get a
// 5000 ms lock time-out and a 15 s statement time-out, so that no statement waits forever.
//
// The credential is never logged and never appears in an error text of this unit; use
// maskedTemplate() when a template has to be shown or logged.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlQuery;

namespace DbConnect {

enum class Backend { Unknown, SQLite, PostgreSQL };

// "sqlite", "pg" or "" (for log lines and test names).
QString backendName(Backend backend);

// The template split into driver and options (credential not yet substituted).
struct Template {
    QString driver;                      // "QPSQL" / "QSQLITE"
    QList<QPair<QString, QString>> options; // in the order written, keys lower-cased
    int credentialSlots = 0;             // how many "%s" the template holds (0 or 1 when valid)
    QString value(const QString &key) const; // "" when missing
};

// Splits the template. False with a reason (no credential in it) when it is empty, names an
// unknown driver, holds a field without '=', holds "%s" more than once, or (SQLite) has no
// database.
bool parseTemplate(const QString &text, Template *out, QString *error = nullptr);
bool isValidTemplate(const QString &text, QString *error = nullptr);

// Backend named by a template's driver; Unknown when the template is not valid.
Backend backendOfTemplate(const QString &text);

// Backend of an open (or only added) connection, by its driver.
Backend backendOf(const QSqlDatabase &db);

// Which database the connection reaches (driver, host, port, name): a key for what is kept
// per database, the same for every connection to it.
QString databaseKey(const QSqlDatabase &db);
Backend backendOf(const QString &connectionName);

// The template with the value of every option that holds "%s" or is a password shown as
// "***" (safe to log or show).
QString maskedTemplate(const QString &text);

// Reads `DBConn` of section SysInfo from <programDir>/Config/Config.ini (GBK text).
// "" when the file or the key is missing.
QString readTemplate(const QString &programDir);

// For SQLite templates: the absolute database file (relative paths against baseDir, or the
// program folder when baseDir is empty). "" for other backends or ":memory:".
QString sqliteFilePath(const QString &templateText, const QString &baseDir = QString());

// Adds and opens the connection `connectionName` (replacing one of that name) from the
// template with the credential put in. On failure the connection is removed again and
// false is returned with a message fit for the log (no credential in it).
// baseDir resolves a relative SQLite path (default: the program folder).
bool open(const QString &connectionName, const QString &templateText, const QString &credential,
          QString *error = nullptr, const QString &baseDir = QString());

// Closes and removes the connection (nothing when it does not exist). Call it from the
// thread that opened it, after every QSqlQuery on it is gone.
void close(const QString &connectionName);

// The connection name of the calling thread: its objectName (or "Thread") followed by
// "_" and its address, so that two threads of the same name do not collide.
QString threadConnectionName();

// Opens the calling thread's own connection (threadConnectionName()). When the calling
// thread is a QThread other than the main thread, the connection is closed and removed as
// the thread finishes. Returns the connection; !isOpen() on failure (error set).
QSqlDatabase openForThread(const QString &templateText, const QString &credential,
                           QString *error = nullptr, const QString &baseDir = QString());

// The calling thread's connection if it is open, or closed only because the database was
// away when its lost session was to be opened again (its next statement tries again); else an
// invalid QSqlDatabase.
QSqlDatabase threadConnection();

// Closes the calling thread's own connection.
void closeForThread();

// Applies the session settings to an already open connection: SQLite WAL, busy timeout,
// foreign keys, case-sensitive LIKE; PostgreSQL lock and statement time-outs. open() calls
// it; so must every caller that reopens a connection in place (QSqlDatabase::open()).
bool applySessionSettings(QSqlDatabase &db, QString *error = nullptr);

// True when the connection is open and answers a trivial statement (a connection the server
// ended still looks open).
bool answers(const QSqlDatabase &db);

// True when the connection answers a trivial statement, after closing and opening it again
// in place (same name, options and credential; every handle to it stays valid) when it did
// not: a server restart or an administrator leaves a connection that looks open but never
// works again. Call it with no query of the connection still active. False, with the
// driver's message, when it cannot be brought back.
// *reopened tells whether it had to be opened again. One that could not be opened again stays
// closed, and the next statement through DbAccess on it tries again.
bool revive(QSqlDatabase &db, QString *error = nullptr, bool *reopened = nullptr);

// Busy timeout of SQLite connections, in milliseconds.
constexpr int SqliteBusyTimeoutMs = 5000;
// PostgreSQL sessions: how long a statement waits for a lock another session holds, and how
// long any statement may run, in milliseconds. A statement over either limit fails (with
// "lock timeout" / "statement timeout" in the driver's message) instead of hanging.
constexpr int PgLockTimeoutMs = 5000;
constexpr int PgStatementTimeoutMs = 15000;

} // namespace DbConnect
