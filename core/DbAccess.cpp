#include "DbAccess.h"

#include "DbConnect.h"
#include "ZARNPublic.h"

#include <QHash>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>

#include <algorithm>
#include <list>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void bindAll(QSqlQuery &q, const QVariantMap &binds)
{
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key().startsWith(u':') ? it.key() : u":"_s + it.key(), it.value());
}

void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (const QVariant &v : binds)
        q.addBindValue(v);
}

// The format with %1 and %2 put in, in one pass (neither the statement nor the error can
// hold a placeholder that is filled again; a format may use either alone).
QString fill(const QString &format, const QString &statement, const QString &error)
{
    QString line;
    line.reserve(format.size() + statement.size() + error.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size()
            && (format.at(i + 1) == u'1' || format.at(i + 1) == u'2')) {
            line += format.at(i + 1) == u'1' ? statement : error;
            ++i;
        } else {
            line += format.at(i);
        }
    }
    return line;
}

QString errorText(const QSqlQuery &q)
{
    const QString text = q.lastError().text();
    return text.isEmpty() ? u"语句执行失败"_s : text;
}

template<typename Binds>
bool runImpl(QSqlQuery &q, const QString &sql, const Binds &binds, QString *error,
             const QString &logFormat)
{
    // Without values the text runs as it is: the server cannot prepare DDL.
    bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !binds.isEmpty()) {
        bindAll(q, binds);
        ok = q.exec();
    }
    if (ok)
        return true;
    const QString why = errorText(q);
    DbAccess::logFailure(sql, binds, why, logFormat);
    if (error)
        *error = why;
    return false;
}

// ---- statements kept prepared ---------------------------------------------------------
//
// Qt's PostgreSQL driver prepares a statement with PREPARE, runs it with EXECUTE and drops it
// with DEALLOCATE: three round trips for every QSqlQuery::prepare. The statements with values
// are therefore kept prepared, per thread (a connection belongs to one thread) and per
// connection, and only bound and run again. A statement is kept only while it belongs to the
// connection as it is open now: DbConnect forgets a connection's statements before it closes
// or reopens it, and a statement whose driver or server session changed behind its back is
// prepared afresh.

const void *rawHandle(const QVariant &handle)
{
    return handle.isValid() && handle.constData() ? *static_cast<const void *const *>(handle.constData())
                                                  : nullptr;
}

struct KeptStatement {
    QString connection;
    QString sql;
    QPointer<QSqlDriver> driver;
    const void *session = nullptr;   // the driver's connection handle when it was prepared
    std::unique_ptr<QSqlQuery> query;
};

class StatementCache
{
public:
    // Enough for every statement a station runs over and over; others fall out, oldest first.
    static constexpr int Limit = 96;

    // The prepared query of the statement on db (prepared now when needed); nullptr with the
    // driver's message when it cannot be prepared.
    QSqlQuery *get(QSqlDatabase &db, const QString &sql, QString *why)
    {
        const QString key = keyOf(db.connectionName(), sql);
        QSqlDriver *driver = db.driver();
        const void *session = rawHandle(driver ? driver->handle() : QVariant());
        if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
            const auto it = *found;
            // SQLite's driver finalizes every statement when it closes: a kept one without its
            // own handle belongs to an earlier opening.
            const bool current = it->driver == driver && it->session == session
                                 && (DbConnect::backendOf(db) != DbConnect::Backend::SQLite
                                     || rawHandle(it->query->result() ? it->query->result()->handle() : QVariant()));
            if (current) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->query.get();
            }
            drop(it);
        }
        auto query = std::make_unique<QSqlQuery>(db);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            *why = errorText(*query);
            return nullptr;
        }
        m_entries.push_front(KeptStatement{db.connectionName(), sql, driver, session, std::move(query)});
        m_index.insert(key, m_entries.begin());
        while (m_entries.size() > size_t(Limit))
            drop(std::prev(m_entries.end()));
        return m_entries.front().query.get();
    }

    void forget(const QString &connection, const QString &sql)
    {
        if (const auto found = m_index.constFind(keyOf(connection, sql)); found != m_index.constEnd())
            drop(*found);
    }

    void forgetConnection(const QString &connection)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const auto next = std::next(it);
            if (it->connection == connection)
                drop(it);
            it = next;
        }
    }

    int size(const QString &connection) const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(),
                                 [&](const KeptStatement &e) { return e.connection == connection; }));
    }

private:
    using Entries = std::list<KeptStatement>;
    static QString keyOf(const QString &connection, const QString &sql) { return connection + u'\n' + sql; }
    void drop(Entries::iterator it)
    {
        m_index.remove(keyOf(it->connection, it->sql));
        m_entries.erase(it);
    }

    Entries m_entries;   // the most recently used first
    QHash<QString, Entries::iterator> m_index;
};

// The calling thread's cache; none any more once the thread's locals are gone (a connection
// closed that late runs its statements unkept).
thread_local StatementCache *t_cache = nullptr;
thread_local bool t_cacheGone = false;

struct CacheOwner {
    ~CacheOwner()
    {
        delete t_cache;
        t_cache = nullptr;
        t_cacheGone = true;
    }
};

StatementCache *threadCache()
{
    if (!t_cache && !t_cacheGone) {
        static thread_local CacheOwner owner;
        t_cache = new StatementCache;
    }
    return t_cache;
}

void bindKept(QSqlQuery &q, const QVariantMap &binds)
{
    // A value left over from the last run must never stand in for one not given now.
    const qsizetype holders = q.boundValues().size();
    for (qsizetype i = 0; i < holders; ++i)
        q.bindValue(int(i), QVariant());
    bindAll(q, binds);
}

void bindKept(QSqlQuery &q, const QVariantList &binds)
{
    // Positional places are known only as far as values were bound to them.
    const qsizetype holders = std::max(q.boundValues().size(), binds.size());
    for (qsizetype i = 0; i < holders; ++i)
        q.bindValue(int(i), i < binds.size() ? binds.at(i) : QVariant());
}

// The server no longer knows the prepared statement (its session was replaced).
bool statementUnknown(const QSqlQuery &q)
{
    return q.lastError().nativeErrorCode() == u"26000"_s;
}

// Runs a statement with values through the kept statement of its text; false with the
// driver's message. The query handed back is the kept one (finish() it after reading).
template<typename Binds>
QSqlQuery *runKept(StatementCache &cache, QSqlDatabase &db, const QString &sql, const Binds &binds,
                   QString *why)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery *q = cache.get(db, sql, why);
        if (!q)
            return nullptr;
        bindKept(*q, binds);
        if (q->exec())
            return q;
        *why = errorText(*q);
        // The statement did not run at all when the server does not know it: prepare it again.
        const bool again = attempt == 0 && statementUnknown(*q);
        cache.forget(db.connectionName(), sql);
        if (!again)
            return nullptr;
    }
    return nullptr;
}

// Fails (logged) when the connection is not open; else hands a forward-only query to body.
template<typename Binds, typename Body>
bool onConnection(QSqlDatabase db, const QString &sql, const Binds &binds, QString *error,
                  const QString &logFormat, Body body)
{
    if (!db.isOpen()) {
        DbAccess::logFailure(sql, binds, DbAccess::noConnectionText(), logFormat);
        if (error)
            *error = DbAccess::noConnectionText();
        return false;
    }
    const auto fail = [&](const QString &why) {
        DbAccess::logFailure(sql, binds, why, logFormat);
        if (error)
            *error = why;
        return false;
    };
    StatementCache *cache = binds.isEmpty() ? nullptr : threadCache();
    if (!cache) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!runImpl(q, sql, binds, error, logFormat))
            return false;
        body(q);
        if (q.lastError().isValid()) // a fetch that failed part way
            return fail(errorText(q));
        return true;
    }
    QString why;
    QSqlQuery *q = runKept(*cache, db, sql, binds, &why);
    if (!q)
        return fail(why);
    body(*q);
    const bool fetchFailed = q->lastError().isValid();
    if (fetchFailed)
        why = errorText(*q);
    // Done with its rows: SQLite's read lock and the server's result go now.
    q->finish();
    if (fetchFailed) {
        cache->forget(db.connectionName(), sql);
        return fail(why);
    }
    return true;
}

template<typename Binds>
QVariant scalarImpl(QSqlDatabase db, const QString &sql, const Binds &binds, bool *ok,
                    QString *error, const QString &logFormat)
{
    QVariant value;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        if (q.next())
            value = q.value(0);
    });
    if (ok)
        *ok = ran;
    return ran ? value : QVariant();
}

template<typename Binds>
int countImpl(QSqlDatabase db, const QString &sql, const Binds &binds, bool *ok,
              QString *error, const QString &logFormat)
{
    int n = 0;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        while (q.next())
            ++n;
    });
    if (ok)
        *ok = ran;
    return ran ? n : 0;
}

template<typename Binds>
bool rowsImpl(QSqlDatabase db, const QString &sql, const Binds &binds, QList<QVariantList> *out,
              QString *error, const QString &logFormat)
{
    QList<QVariantList> all;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        const int fields = q.record().count();
        while (q.next()) {
            QVariantList row;
            row.reserve(fields);
            for (int i = 0; i < fields; ++i)
                row << q.value(i);
            all << row;
        }
    });
    if (out)
        *out = ran ? all : QList<QVariantList>();
    return ran;
}

} // namespace

namespace DbAccess {

QString noConnectionText()
{
    return u"当前线程没有打开的数据库连接"_s;
}

QString describeValue(const QString &name, const QVariant &value)
{
    const QString lower = name.toLower();
    if (lower.contains(u"pass") || lower.contains(u"pwd"))
        return u"***"_s;
    if (value.isNull())
        return u"NULL"_s;
    if (value.metaType().id() == QMetaType::QByteArray)
        return u"<"_s + QString::number(value.toByteArray().size()) + u" bytes>"_s;
    return u"'"_s + value.toString() + u"'"_s;
}

QString describeBinds(const QVariantMap &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        parts << it.key() + u"="_s + describeValue(it.key(), it.value());
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

QString describeBinds(const QVariantList &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (const QVariant &v : binds)
        parts << describeValue(QString(), v);
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

void logFailure(const QString &sql, const QVariantMap &binds, const QString &error,
                const QString &format)
{
    if (!format.isEmpty())
        TFileOper::WriteLog(fill(format, sql + describeBinds(binds), error));
}

void logFailure(const QString &sql, const QVariantList &binds, const QString &error,
                const QString &format)
{
    if (!format.isEmpty())
        TFileOper::WriteLog(fill(format, sql + describeBinds(binds), error));
}

bool run(QSqlQuery &q, const QString &sql, const QVariantMap &binds, QString *error,
         const QString &logFormat)
{
    return runImpl(q, sql, binds, error, logFormat);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error,
         const QString &logFormat)
{
    return runImpl(q, sql, binds, error, logFormat);
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [](QSqlQuery &) {});
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantList &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [](QSqlQuery &) {});
}

bool insert(QSqlDatabase db, const QString &table, const QVariantMap &values, QString *error,
            const QString &logFormat)
{
    QStringList holders;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        holders << u":"_s + it.key();
    return execute(db,
                   u"INSERT INTO "_s + table + u"("_s + values.keys().join(u',') + u")VALUES("_s
                       + holders.join(u',') + u")"_s,
                   values, error, logFormat);
}

QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantMap &binds, bool *ok,
                QString *error, const QString &logFormat)
{
    return scalarImpl(db, sql, binds, ok, error, logFormat);
}

QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &binds, bool *ok,
                QString *error, const QString &logFormat)
{
    return scalarImpl(db, sql, binds, ok, error, logFormat);
}

int rowCount(QSqlDatabase db, const QString &sql, const QVariantMap &binds, bool *ok,
             QString *error, const QString &logFormat)
{
    return countImpl(db, sql, binds, ok, error, logFormat);
}

int rowCount(QSqlDatabase db, const QString &sql, const QVariantList &binds, bool *ok,
             QString *error, const QString &logFormat)
{
    return countImpl(db, sql, binds, ok, error, logFormat);
}

bool rows(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QList<QVariantList> *out,
          QString *error, const QString &logFormat)
{
    return rowsImpl(db, sql, binds, out, error, logFormat);
}

bool rows(QSqlDatabase db, const QString &sql, const QVariantList &binds, QList<QVariantList> *out,
          QString *error, const QString &logFormat)
{
    return rowsImpl(db, sql, binds, out, error, logFormat);
}

bool query(QSqlDatabase db, const QString &sql, const QVariantMap &binds,
           const std::function<void(QSqlQuery &)> &read, QString *error, const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [&read](QSqlQuery &q) { read(q); });
}

bool query(QSqlDatabase db, const QString &sql, const QVariantList &binds,
           const std::function<void(QSqlQuery &)> &read, QString *error, const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [&read](QSqlQuery &q) { read(q); });
}

void forgetStatements(const QString &connectionName)
{
    if (StatementCache *cache = t_cacheGone ? nullptr : t_cache)
        cache->forgetConnection(connectionName);
}

int keptStatements(const QString &connectionName)
{
    const StatementCache *cache = t_cacheGone ? nullptr : t_cache;
    return cache ? cache->size(connectionName) : 0;
}

namespace {
// The connections the thread holds an open transaction on.
thread_local QStringList t_openTransactions;
}

Transaction::Transaction(QSqlDatabase db)
    : m_db(db)
{
    if (isOpenOn(m_db)) {
        m_open = m_joined = true;
        return;
    }
    m_open = m_db.isOpen() && m_db.transaction();
    if (m_open)
        t_openTransactions.append(m_db.connectionName());
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::isOpenOn(const QSqlDatabase &db)
{
    return t_openTransactions.contains(db.connectionName());
}

bool Transaction::commit(QString *error)
{
    if (!m_open) {
        if (error)
            *error = u"事务未开始"_s;
        return false;
    }
    m_open = false;
    if (m_joined)
        return true;
    t_openTransactions.removeOne(m_db.connectionName());
    if (m_db.commit())
        return true;
    if (error)
        *error = m_db.lastError().text();
    // A refused commit leaves the transaction open on some servers: end it.
    m_db.rollback();
    return false;
}

void Transaction::rollback()
{
    if (m_open && !m_joined) {
        t_openTransactions.removeOne(m_db.connectionName());
        m_db.rollback();
    }
    m_open = false;
}

} // namespace DbAccess
