#include "DbConnect.h"

#include "DbAccess.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace DbConnect {

namespace {

const QString CredentialSlot = u"%s"_s;

bool isSecretKey(const QString &key)
{
    return key == u"password"_s || key == u"pwd"_s;
}

// Option names are words of letters, digits and '_'; anything else could carry a further
// option into the driver's connection text.
bool isPlainKey(const QString &key)
{
    if (key.isEmpty() || key.at(0).isDigit())
        return false;
    return std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// A libpq connection value in single quotes (backslash and quote escaped), so that blanks
// or '=' inside it cannot start another option. Qt quotes host, user, password and
// database itself but hands the other options on as written.
QString quotedConnectValue(QString value)
{
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\'', u"\\'"_s);
    return u'\'' + value + u'\'';
}

// The SQLite database holds password hashes and enciphered service passwords: the file is
// created owner-only, and a file (or its -wal/-shm companions) that others could read is
// made owner-only. SQLite gives -wal and -shm the mode of the database file.
bool makeOwnerOnly(const QString &dbFile, QString *error)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!QFileInfo::exists(dbFile)) {
        QFile file(dbFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !QFileInfo::exists(dbFile)) {
            // A missing folder and the like: the driver's own error says it better.
            return true;
        }
    }
    for (const QString &name : QStringList{dbFile, dbFile + u"-wal"_s, dbFile + u"-shm"_s}) {
        QFile file(name);
        if (!file.exists() || !(file.permissions() & others))
            continue;
        if (!file.setPermissions(file.permissions() & ~others)) {
            if (error)
                *error = u"cannot make %1 owner-only: %2"_s.arg(name, file.errorString());
            return false;
        }
    }
    return true;
}

QString resolveSqlitePath(const QString &path, const QString &baseDir)
{
    if (path == u":memory:"_s || QDir::isAbsolutePath(path))
        return path;
    const QString base = baseDir.isEmpty() ? QCoreApplication::applicationDirPath() : baseDir;
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

} // namespace

QString backendName(Backend backend)
{
    switch (backend) {
    case Backend::SQLite: return u"sqlite"_s;
    case Backend::PostgreSQL: return u"pg"_s;
    case Backend::Unknown: break;
    }
    return QString();
}

QString Template::value(const QString &key) const
{
    for (const auto &option : options) {
        if (option.first == key)
            return option.second;
    }
    return QString();
}

bool parseTemplate(const QString &text, Template *out, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    Template result;
    const QStringList fields = text.split(u';');
    result.driver = fields.value(0).trimmed().toUpper();
    if (result.driver.isEmpty())
        return fail(u"empty connection template"_s);
    if (result.driver != u"QPSQL"_s && result.driver != u"QSQLITE"_s)
        return fail(u"unknown database driver \"%1\" (QPSQL or QSQLITE)"_s.arg(result.driver));
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QString field = fields.at(i).trimmed();
        if (field.isEmpty())
            continue;
        const qsizetype eq = field.indexOf(u'=');
        if (eq <= 0)
            return fail(u"option \"%1\" of the connection template has no \"key=value\" form"_s
                            .arg(field.contains(CredentialSlot) ? u"%s"_s : field));
        const QString key = field.left(eq).trimmed().toLower();
        const QString value = field.mid(eq + 1).trimmed();
        if (!isPlainKey(key))
            return fail(u"option name \"%1\" of the connection template is not a plain name"_s.arg(key));
        result.credentialSlots += int(value.count(CredentialSlot));
        result.options.append({key, value});
    }
    if (result.credentialSlots > 1)
        return fail(u"the connection template holds \"%s\" more than once"_s);
    if (result.driver == u"QSQLITE"_s && result.value(u"database"_s).isEmpty())
        return fail(u"the SQLite connection template names no database"_s);
    if (out)
        *out = result;
    return true;
}

bool isValidTemplate(const QString &text, QString *error)
{
    return parseTemplate(text, nullptr, error);
}

Backend backendOfTemplate(const QString &text)
{
    Template t;
    if (!parseTemplate(text, &t))
        return Backend::Unknown;
    return t.driver == u"QPSQL"_s ? Backend::PostgreSQL : Backend::SQLite;
}

QString databaseKey(const QSqlDatabase &db)
{
    return db.driverName() + u'|' + db.hostName() + u'|' + QString::number(db.port()) + u'|' + db.databaseName();
}

Backend backendOf(const QSqlDatabase &db)
{
    const QString driver = db.driverName().toUpper();
    if (driver.startsWith(u"QSQLITE"_s))
        return Backend::SQLite;
    if (driver.startsWith(u"QPSQL"_s))
        return Backend::PostgreSQL;
    return Backend::Unknown;
}

Backend backendOf(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return Backend::Unknown;
    return backendOf(QSqlDatabase::database(connectionName, false));
}

QString maskedTemplate(const QString &text)
{
    QStringList fields = text.split(u';');
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const qsizetype eq = fields.at(i).indexOf(u'=');
        const QString key = fields.at(i).left(eq).trimmed().toLower();
        if (fields.at(i).contains(CredentialSlot) || (eq > 0 && isSecretKey(key)))
            fields[i] = (eq > 0 ? fields.at(i).left(eq + 1) : QString()) + u"***"_s;
    }
    return fields.join(u';');
}

QString readTemplate(const QString &programDir)
{
    GbkIniFile ini(QDir(programDir).filePath(u"Config/Config.ini"_s));
    if (!ini.load())
        return QString();
    return ini.value(u"SysInfo"_s, u"DBConn"_s);
}

QString sqliteFilePath(const QString &templateText, const QString &baseDir)
{
    Template t;
    if (!parseTemplate(templateText, &t) || t.driver != u"QSQLITE"_s)
        return QString();
    const QString path = t.value(u"database"_s);
    if (path == u":memory:"_s)
        return QString();
    return resolveSqlitePath(path, baseDir);
}

bool applySessionSettings(QSqlDatabase &db, QString *error)
{
    QStringList pragmas;
    switch (backendOf(db)) {
    case Backend::SQLite:
        // WAL lets the alarm thread read while the collection form writes; the busy timeout
        // makes a writer wait for another program instead of failing at once; LIKE must
        // compare case as the server does.
        pragmas = QStringList{
            u"PRAGMA busy_timeout = %1"_s.arg(SqliteBusyTimeoutMs),
            u"PRAGMA journal_mode = WAL"_s,
            u"PRAGMA foreign_keys = ON"_s,
            u"PRAGMA case_sensitive_like = ON"_s,
            u"PRAGMA synchronous = NORMAL"_s,
        };
        break;
    case Backend::PostgreSQL:
        // Without limits a statement waits as long as another session holds its lock, and
        // the window that runs it freezes for as long. Give up as SQLite does after its busy
        // time-out; the caller's failure line then names the time-out.
        pragmas = QStringList{
            u"SET lock_timeout = %1"_s.arg(PgLockTimeoutMs),
            u"SET statement_timeout = %1"_s.arg(PgStatementTimeoutMs),
        };
        break;
    case Backend::Unknown:
        return true;
    }
    QSqlQuery query(db);
    for (const QString &pragma : pragmas) {
        if (!query.exec(pragma)) {
            if (error)
                *error = pragma + u": "_s + query.lastError().text();
            return false;
        }
    }
    return true;
}

bool answers(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return false;
    QSqlQuery probe(db);
    return probe.exec(u"SELECT 1"_s);
}

bool revive(QSqlDatabase &db, QString *error, bool *reopened)
{
    if (reopened)
        *reopened = false;
    if (answers(db))
        return true;
    if (reopened)
        *reopened = true;
    if (!db.isValid()) {
        if (error)
            *error = u"no such database connection"_s;
        return false;
    }
    DbAccess::forgetStatements(db.connectionName());
    db.close();
    QString why;
    if (!db.open())
        why = db.lastError().text();
    else if (!applySessionSettings(db, &why))
        db.close();
    else if (!answers(db))
        why = u"the database does not answer"_s;
    // Left closed, the connection keeps its name and handles; its next statement tries again.
    DbAccess::connectionAwaitsReopen(db.connectionName(), !why.isEmpty());
    if (why.isEmpty())
        return true;
    if (!db.password().isEmpty())
        why.replace(db.password(), u"***"_s);
    if (error)
        *error = why;
    return false;
}

bool open(const QString &connectionName, const QString &templateText, const QString &credential,
          QString *error, const QString &baseDir)
{
    Template t;
    QString why;
    if (!parseTemplate(templateText, &t, &why)) {
        if (error)
            *error = why;
        return false;
    }
    close(connectionName);

    // The credential goes into the option values only after the split, so it can hold any
    // character without changing the options.
    auto filled = [&credential](QString value) { return value.replace(CredentialSlot, credential); };

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(t.driver, connectionName);
        if (!db.isValid()) {
            why = u"the Qt SQL driver %1 is not available"_s.arg(t.driver);
        } else if (t.driver == u"QSQLITE"_s) {
            const QString file = resolveSqlitePath(t.value(u"database"_s), baseDir);
            if (file != u":memory:"_s)
                makeOwnerOnly(file, &why);
            db.setDatabaseName(file);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(SqliteBusyTimeoutMs));
        } else {
            QStringList connectOptions;
            bool hasTimeout = false;
            for (const auto &option : t.options) {
                const QString value = filled(option.second);
                if (option.first == u"host"_s || option.first == u"hostaddr"_s)
                    db.setHostName(value);
                else if (option.first == u"port"_s)
                    db.setPort(value.toInt());
                else if (option.first == u"dbname"_s || option.first == u"database"_s)
                    db.setDatabaseName(value);
                else if (option.first == u"user"_s || option.first == u"uid"_s)
                    db.setUserName(value);
                else if (isSecretKey(option.first))
                    db.setPassword(value);
                else if (value.contains(u';')) {
                    // Only the credential can bring one in; the driver would read it as a blank.
                    why = u"option \"%1\" of the connection template cannot hold ';'"_s.arg(option.first);
                } else {
                    if (option.first == u"connect_timeout"_s)
                        hasTimeout = true;
                    connectOptions.append(option.first + u'=' + quotedConnectValue(value));
                }
            }
            if (!hasTimeout)
                connectOptions.append(u"connect_timeout=10"_s);
            db.setConnectOptions(connectOptions.join(u';'));
        }
        if (why.isEmpty() && !db.open())
            why = db.lastError().text();
        if (why.isEmpty() && !applySessionSettings(db, &why))
            db.close();
        if (!why.isEmpty() && !credential.isEmpty())
            why.replace(credential, u"***"_s); // a driver message must not carry it
    }
    if (!why.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
        if (error)
            *error = why;
        return false;
    }
    DbAccess::connectionOpened(connectionName);
    return true;
}

void close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    DbAccess::connectionClosed(connectionName);
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QString threadConnectionName()
{
    QThread *thread = QThread::currentThread();
    QString name = thread->objectName();
    if (name.isEmpty())
        name = (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
                   ? u"MainThread"_s
                   : u"Thread"_s;
    return name + u'_' + QString::number(quintptr(thread), 16);
}

QSqlDatabase openForThread(const QString &templateText, const QString &credential, QString *error,
                           const QString &baseDir)
{
    const QString name = threadConnectionName();
    if (!open(name, templateText, credential, error, baseDir))
        return QSqlDatabase();
    QThread *thread = QThread::currentThread();
    const bool isMain = QCoreApplication::instance() && thread == QCoreApplication::instance()->thread();
    if (!isMain) {
        // finished is emitted in the ending thread itself: a direct connection closes the
        // connection in the thread that owns it.
        QObject::connect(thread, &QThread::finished, thread, [name] { close(name); },
                         Qt::DirectConnection);
    }
    return QSqlDatabase::database(name, false);
}

QSqlDatabase threadConnection()
{
    const QString name = threadConnectionName();
    if (!QSqlDatabase::contains(name))
        return QSqlDatabase();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // One whose reopening failed after its session was lost is handed on closed: the next
    // statement on it opens it again, however long the database was away.
    return db.isOpen() || DbAccess::awaitsReopen(name) ? db : QSqlDatabase();
}

void closeForThread()
{
    close(threadConnectionName());
}

} // namespace DbConnect
