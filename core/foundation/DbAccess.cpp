#include "DbAccess.h"

#include "DailyLog.h"
#include "DbConnect.h"
#include "PgBinary.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>

#include <algorithm>
#include <type_traits>
#include <list>
#include <memory>

#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// A text value as it may be bound: PostgreSQL's driver cuts a value at a NUL and the server
// then refuses the whole statement, so no bound text carries one (on either backend, so both
// store the same). Byte arrays (photos) go as they are.
QVariant boundValue(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.contains(QChar(0)))
        return value;
    return QString(text).remove(QChar(0));
}

void bindAll(QSqlQuery &q, const QVariantMap &binds)
{
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key().startsWith(u':') ? it.key() : u":"_s + it.key(), boundValue(it.value()));
}

void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (const QVariant &v : binds)
        q.addBindValue(boundValue(v));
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

QString errorText(const QSqlError &e)
{
    const QString text = e.text();
    return text.isEmpty() ? u"语句执行失败"_s : text;
}

// ---- connections the server ended ---------------------------------------------------------
//
// A server restart, an administrator or a broken network ends a session; Qt SQL neither
// notices nor recovers. Every statement of this unit therefore first looks whether the
// server already ended the session (without a round trip) and opens the connection again in
// place; a statement that fails because the connection went opens it again too and, when it
// only reads, runs once more. A write is never repeated here (it may have been done before
// the answer was lost); it only ever goes out on a session that was alive when it was sent.
// Inside a transaction a lost connection has taken the transaction with it: its statements
// fail until it ends, and it never commits (the caller redoes the unit or reports it).

// The connections DbConnect opened in the calling thread: a statement run on the caller's own
// query is traced back to its connection through them.
thread_local QStringList t_known;
// Known connections that a failed reopening left closed: the next statement tries again.
thread_local QSet<QString> t_closedByLoss;

struct OpenTransaction {
    QString connection;
    bool lost = false;   // the connection was opened again since BEGIN
};
// The connections the thread holds an open transaction on.
thread_local QList<OpenTransaction> t_transactions;
// The error of the thread's last statement that failed (DbAccess::lastFailure()).
thread_local QSqlError t_lastFailure;

// The failure of a statement that could not be sent: its connection is not there.
QSqlError notSent(const QString &why)
{
    return QSqlError(QString(), why, QSqlError::ConnectionError);
}

OpenTransaction *transactionOn(const QString &connection)
{
    for (OpenTransaction &t : t_transactions) {
        if (t.connection == connection)
            return &t;
    }
    return nullptr;
}

QString lostTransactionText()
{
    return u"数据库连接已断开,事务未提交"_s;
}

const void *rawHandle(const QVariant &handle)
{
    return handle.isValid() && handle.constData() ? *static_cast<const void *const *>(handle.constData())
                                                  : nullptr;
}

// The server ended the PostgreSQL session: libpq already knows it, or, while the session was
// idle, its farewell (and then the end of the stream) waits on the socket. An idle session is
// sent nothing unasked but that farewell, save the rest of an answer the driver left unread
// after a failed statement (its error and the "ready" that ends every answer), which a look
// at the first waiting bytes tells apart; it costs no round trip.
bool sessionEnded(const QSqlDatabase &db)
{
    if (DbConnect::backendOf(db) != DbConnect::Backend::PostgreSQL)
        return false;
    QSqlDriver *driver = db.driver();
    auto *conn = static_cast<PGconn *>(const_cast<void *>(rawHandle(driver ? driver->handle() : QVariant())));
    if (!conn)
        return false;
    if (PQstatus(conn) != CONNECTION_OK)
        return true;
    pollfd waiting{PQsocket(conn), POLLIN, 0};
    if (waiting.fd < 0 || ::poll(&waiting, 1, 0) <= 0)
        return false;
    char head[16];
    const ssize_t n = ::recv(waiting.fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0)
        return true;   // the end of the stream, or the socket failed
    // A message is its type, its length (4 bytes), then for an error its fields, the severity
    // first. An encrypted stream starts otherwise and counts as the farewell, as before.
    const bool ready = head[0] == 'Z';
    const bool plainError = head[0] == 'E' && n >= 11 && std::memcmp(head + 5, "SERROR", 6) == 0;
    return !(ready || plainError);
}

// Opens the connection again in place: its name, options and every QSqlDatabase handle stay,
// its kept statements go first (while the lost session cannot receive them), so no model or
// window that holds the connection loses it. An open transaction on it is lost.
bool reopen(QSqlDatabase &db, QString *why)
{
    const QString name = db.connectionName();
    bool reopened = false;
    const bool back = DbConnect::revive(db, why, &reopened);
    // A session that still answers keeps its transaction.
    if (OpenTransaction *t = transactionOn(name); t && (reopened || !back))
        t->lost = true;
    if (!back)
        return false;   // DbConnect left it closed, awaiting the next statement
    if (reopened)
        TFileOper::WriteLog(u"数据库连接已断开,已重新连接:"_s + name);
    return true;
}

// The connection is open with a live session (opened again when the server had ended it);
// false with the reason when it is not, or when its transaction was lost.
bool ready(QSqlDatabase &db, QString *why)
{
    if (!db.isValid()) {
        *why = DbAccess::noConnectionText();
        return false;
    }
    const QString name = db.connectionName();
    if (const OpenTransaction *t = transactionOn(name); t && t->lost) {
        *why = lostTransactionText();
        return false;
    }
    if (db.isOpen() && !sessionEnded(db))
        return true;
    // The PostgreSQL driver counts a connection as closed as soon as libpq saw its session end
    // (a statement freed after a restart sees it first); one closed on purpose has no session.
    if (!db.isOpen() && !t_closedByLoss.contains(name) && !sessionEnded(db)) {
        *why = DbAccess::noConnectionText();
        return false;
    }
    if (!reopen(db, why))
        return false;
    if (const OpenTransaction *t = transactionOn(name); t && t->lost) {
        *why = lostTransactionText();
        return false;
    }
    return true;
}

// Running it again can do no harm: it only reads.
bool readsOnly(const QString &sql)
{
    const QString head = sql.trimmed().left(6).toUpper();
    if (head == u"SELECT"_s)
        return true;
    if (!head.startsWith(u"WITH"_s))
        return false;
    const QString upper = sql.toUpper();
    return !upper.contains(u"INSERT"_s) && !upper.contains(u"UPDATE"_s) && !upper.contains(u"DELETE"_s);
}

// After a failure on a lost connection: opens it again and tells whether the statement may
// run once more (it only reads, it has not run again yet, and no transaction depended on
// the lost session).
bool runAgainAfterLoss(QSqlDatabase &db, const QString &sql, int attempt)
{
    QString ignored;
    return reopen(db, &ignored) && attempt == 0 && !transactionOn(db.connectionName()) && readsOnly(sql);
}

QSqlDatabase connectionOf(const QSqlQuery &q)
{
    const QSqlDriver *driver = q.driver();
    if (!driver)
        return QSqlDatabase();
    for (const QString &name : std::as_const(t_known)) {
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.driver() == driver)
            return db;
    }
    return QSqlDatabase();
}

// Runs the statement on the caller's own query of db (invalid: a connection this unit does
// not know, which is not opened again).
template<typename Binds>
bool runImpl(QSqlQuery &q, QSqlDatabase db, const QString &sql, const Binds &binds, QString *error,
             const QString &logFormat)
{
    QString why;
    QSqlError failure;
    for (int attempt = 0;; ++attempt) {
        if (db.isValid() && !ready(db, &why)) {
            failure = notSent(why);
            break;
        }
        // Without values the text runs as it is: the server cannot prepare DDL.
        bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
        if (ok && !binds.isEmpty()) {
            bindAll(q, binds);
            ok = q.exec();
        }
        if (ok)
            return true;
        failure = q.lastError();
        why = errorText(failure);
        if (!db.isValid() || !DbAccess::connectionLost(db, failure))
            break;
        // The lost session's statement goes before the connection opens again, so that
        // dropping it later reaches no other session.
        const bool forwardOnly = q.isForwardOnly();
        const QSql::NumericalPrecisionPolicy precision = q.numericalPrecisionPolicy();
        q.clear();
        q.setForwardOnly(forwardOnly);
        q.setNumericalPrecisionPolicy(precision);
        if (!runAgainAfterLoss(db, sql, attempt))
            break;
    }
    t_lastFailure = failure;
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
// prepared afresh. One dropped while a transaction is open on its connection is dropped only
// when the transaction ends: in a failed transaction the server would refuse the DEALLOCATE.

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
    // driver's error when it cannot be prepared.
    QSqlQuery *get(QSqlDatabase &db, const QString &sql, QSqlError *failure)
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
            *failure = query->lastError();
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

    // Everything of the connection, at once (it is being closed or was lost).
    void forgetConnection(const QString &connection)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const auto next = std::next(it);
            if (it->connection == connection) {
                m_index.remove(keyOf(it->connection, it->sql));
                m_entries.erase(it);
            }
            it = next;
        }
        releaseRetired(connection);
    }

    // The transaction on the connection ended: the statements dropped meanwhile go now.
    void releaseRetired(const QString &connection)
    {
        std::erase_if(m_retired, [&](const Retired &r) { return r.first == connection; });
    }

    int size(const QString &connection) const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(),
                                 [&](const KeptStatement &e) { return e.connection == connection; }));
    }

private:
    using Entries = std::list<KeptStatement>;
    using Retired = std::pair<QString, std::unique_ptr<QSqlQuery>>;
    static QString keyOf(const QString &connection, const QString &sql) { return connection + u'\n' + sql; }
    void drop(Entries::iterator it)
    {
        m_index.remove(keyOf(it->connection, it->sql));
        if (transactionOn(it->connection))
            m_retired.emplace_back(it->connection, std::move(it->query));
        m_entries.erase(it);
    }

    Entries m_entries;   // the most recently used first
    QHash<QString, Entries::iterator> m_index;
    std::vector<Retired> m_retired;   // dropped while their connection is in a transaction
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

StatementCache *existingCache()
{
    return t_cacheGone ? nullptr : t_cache;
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
        q.bindValue(int(i), i < binds.size() ? boundValue(binds.at(i)) : QVariant());
}

// The server no longer knows the prepared statement (its session was replaced).
bool statementUnknown(const QSqlError &e)
{
    return e.nativeErrorCode() == u"26000"_s;
}

// Runs a statement with values through the kept statement of its text; nullptr with the
// driver's error. The query handed back is the kept one (finish() it after reading).
template<typename Binds>
QSqlQuery *runKept(StatementCache &cache, QSqlDatabase &db, const QString &sql, const Binds &binds,
                   QSqlError *failure)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery *q = cache.get(db, sql, failure);
        if (!q)
            return nullptr;
        bindKept(*q, binds);
        if (q->exec())
            return q;
        *failure = q->lastError();
        // The statement did not run at all when the server does not know it: prepare it again.
        const bool again = attempt == 0 && statementUnknown(*failure);
        cache.forget(db.connectionName(), sql);
        if (!again)
            return nullptr;
    }
    return nullptr;
}

enum class Step { Done, NotRun, ReadFailed };

// A body for the driver's query and for the values PgBinary hands back.
template<typename... Fs>
struct Both : Fs... {
    using Fs::operator()...;
};
template<typename... Fs>
Both(Fs...) -> Both<Fs...>;

// One run of the statement: its forward-only query goes to body.
template<typename Binds, typename Body>
Step runOnce(QSqlDatabase &db, const QString &sql, const Binds &binds, Body &body, QSqlError *failure)
{
    // A body that can take the rows as values lets a statement with photos go through libpq.
    if constexpr (std::is_invocable_v<Body &, const PgBinary::Result &>) {
        if (PgBinary::takes(db, binds)) {
            PgBinary::Result result;
            if (!PgBinary::run(db, sql, binds, &result, failure))
                return Step::NotRun;
            body(result);
            return Step::Done;
        }
    }
    StatementCache *cache = binds.isEmpty() ? nullptr : threadCache();
    if (!cache) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql)) {   // without values: runs as it is (the server cannot prepare DDL)
            *failure = q.lastError();
            return Step::NotRun;
        }
        body(q);
        *failure = q.lastError();
        return failure->isValid() ? Step::ReadFailed : Step::Done;   // a fetch that failed part way
    }
    QSqlQuery *q = runKept(*cache, db, sql, binds, failure);
    if (!q)
        return Step::NotRun;
    body(*q);
    const bool fetchFailed = q->lastError().isValid();
    if (fetchFailed)
        *failure = q->lastError();
    // Done with its rows: SQLite's read lock and the server's result go now.
    q->finish();
    if (!fetchFailed)
        return Step::Done;
    cache->forget(db.connectionName(), sql);
    return Step::ReadFailed;
}

// Fails (logged) when the connection is not open; else hands a forward-only query to body.
// A read that found its connection lost runs once more on the connection opened again.
template<typename Binds, typename Body>
bool onConnection(QSqlDatabase db, const QString &sql, const Binds &binds, QString *error,
                  const QString &logFormat, Body body)
{
    QString why;
    QSqlError failure;
    for (int attempt = 0;; ++attempt) {
        if (!ready(db, &why)) {
            failure = notSent(why);
            break;
        }
        failure = QSqlError();
        const Step step = runOnce(db, sql, binds, body, &failure);
        if (step == Step::Done)
            return true;
        why = errorText(failure);
        if (!DbAccess::connectionLost(db, failure) || !runAgainAfterLoss(db, sql, attempt)
            || step != Step::NotRun)
            break;
    }
    t_lastFailure = failure;
    DbAccess::logFailure(sql, binds, why, logFormat);
    if (error)
        *error = why;
    return false;
}

template<typename Binds>
QVariant scalarImpl(QSqlDatabase db, const QString &sql, const Binds &binds, bool *ok,
                    QString *error, const QString &logFormat)
{
    QVariant value;
    const bool ran = onConnection(db, sql, binds, error, logFormat,
                                  Both{[&](QSqlQuery &q) {
                                           if (q.next())
                                               value = q.value(0);
                                       },
                                       [&](const PgBinary::Result &r) {
                                           if (!r.rows.isEmpty())
                                               value = r.rows.first().value(0);
                                       }});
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
    const bool ran = onConnection(db, sql, binds, error, logFormat,
                                  Both{[&](QSqlQuery &q) {
                                           const int fields = q.record().count();
                                           while (q.next()) {
                                               QVariantList row;
                                               row.reserve(fields);
                                               for (int i = 0; i < fields; ++i)
                                                   row << q.value(i);
                                               all << row;
                                           }
                                       },
                                       [&](const PgBinary::Result &r) { all = r.rows; }});
    if (out)
        *out = ran ? all : QList<QVariantList>();
    return ran;
}

template<typename Binds>
bool modelImpl(QSqlQueryModel *model, QSqlDatabase db, const QString &sql, const Binds &binds,
               QString *error, const QString &logFormat)
{
    model->clear();
    QString why;
    if (!db.isValid()) {
        why = DbAccess::noConnectionText();
        t_lastFailure = notSent(why);
        DbAccess::logFailure(sql, binds, why, logFormat);
    } else {
        QSqlQuery q(db);
        q.setForwardOnly(false);   // the model moves back and forth in it
        if (runImpl(q, db, sql, binds, &why, logFormat)) {
            model->setQuery(std::move(q));
            if (!model->lastError().isValid()) {
                while (model->canFetchMore())
                    model->fetchMore();
                return true;
            }
            t_lastFailure = model->lastError();
            why = errorText(t_lastFailure);
            DbAccess::logFailure(sql, binds, why, logFormat);
        }
    }
    model->clear();
    if (error)
        *error = why;
    return false;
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
    return runImpl(q, connectionOf(q), sql, binds, error, logFormat);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error,
         const QString &logFormat)
{
    return runImpl(q, connectionOf(q), sql, binds, error, logFormat);
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat,
                        Both{[](QSqlQuery &) {}, [](const PgBinary::Result &) {}});
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantList &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat,
                        Both{[](QSqlQuery &) {}, [](const PgBinary::Result &) {}});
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

bool model(QSqlQueryModel *model, QSqlDatabase db, const QString &sql, const QVariantMap &binds,
           QString *error, const QString &logFormat)
{
    return modelImpl(model, db, sql, binds, error, logFormat);
}

bool model(QSqlQueryModel *model, QSqlDatabase db, const QString &sql, const QVariantList &binds,
           QString *error, const QString &logFormat)
{
    return modelImpl(model, db, sql, binds, error, logFormat);
}

bool connectionLost(const QSqlDatabase &db, const QSqlError &error)
{
    // Only a server ends a session; SQLite's failures are never a lost connection (and Qt's
    // SQLite driver reports every failed step, a refused row included, as a connection error).
    if (!error.isValid() || DbConnect::backendOf(db) != DbConnect::Backend::PostgreSQL)
        return false;
    // The server said so: SQLSTATE class 08 (connection exception), or the server shutting
    // down or ending the session.
    const QString state = error.nativeErrorCode();
    if (state.startsWith(u"08"_s) || state == u"57P01"_s || state == u"57P02"_s || state == u"57P03"_s)
        return true;
    // A session cut without a word from the server (a dropped network, a crashed server
    // process) carries no SQLSTATE, and libpq's message comes in the desktop's language: what
    // counts is the state libpq left the connection in. A driver that closed the connection
    // itself has already seen it go.
    if (!db.isOpen())
        return true;
    QSqlDriver *driver = db.driver();
    auto *conn = static_cast<PGconn *>(const_cast<void *>(rawHandle(driver ? driver->handle() : QVariant())));
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

QSqlError lastFailure()
{
    return t_lastFailure;
}

bool databaseAway(const QSqlDatabase &db, const QSqlError &error)
{
    if (DbConnect::backendOf(db) == DbConnect::Backend::PostgreSQL)
        return connectionLost(db, error) || !DbConnect::answers(db);
    // SQLite's primary result codes: BUSY, LOCKED, IOERR, FULL, CANTOPEN.
    switch (error.nativeErrorCode().toInt()) {
    case 5:
    case 6:
    case 10:
    case 13:
    case 14:
        return true;
    default:
        return !db.isOpen();
    }
}

bool timedOut(const QSqlDatabase &db, const QSqlError &error)
{
    if (!error.isValid() || DbConnect::backendOf(db) != DbConnect::Backend::PostgreSQL)
        return false;
    const QString state = error.nativeErrorCode();
    return state == u"55P03"_s || state == u"57014"_s;
}

void connectionOpened(const QString &connectionName)
{
    if (!t_known.contains(connectionName))
        t_known.append(connectionName);
    t_closedByLoss.remove(connectionName);
}

void connectionAwaitsReopen(const QString &connectionName, bool awaits)
{
    if (!awaits)
        t_closedByLoss.remove(connectionName);
    else if (t_known.contains(connectionName))
        t_closedByLoss.insert(connectionName);
}

bool awaitsReopen(const QString &connectionName)
{
    return t_closedByLoss.contains(connectionName);
}

void connectionClosed(const QString &connectionName)
{
    forgetStatements(connectionName);
    t_known.removeOne(connectionName);
    t_closedByLoss.remove(connectionName);
}

void forgetStatements(const QString &connectionName)
{
    if (StatementCache *cache = existingCache())
        cache->forgetConnection(connectionName);
    PgBinary::forgetConnection(connectionName);
}

int keptStatements(const QString &connectionName)
{
    const StatementCache *cache = existingCache();
    return cache ? cache->size(connectionName) : 0;
}

namespace {
// Ends the thread's record of the transaction; true when its connection was lost meanwhile.
bool endTransaction(const QString &connection)
{
    bool lost = false;
    for (qsizetype i = 0; i < t_transactions.size(); ++i) {
        if (t_transactions.at(i).connection == connection) {
            lost = t_transactions.at(i).lost;
            t_transactions.removeAt(i);
            break;
        }
    }
    return lost;
}

void releaseRetired(const QString &connection)
{
    if (StatementCache *cache = existingCache())
        cache->releaseRetired(connection);
}
} // namespace

Transaction::Transaction(QSqlDatabase db)
    : m_db(db)
{
    if (isOpenOn(m_db)) {
        m_open = m_joined = true;
        return;
    }
    // BEGIN on a session the server ended fails without harm: open it again and begin there.
    for (int attempt = 0; attempt < 2 && !m_open; ++attempt) {
        QString why;
        if (!ready(m_db, &why))
            return;
        m_open = m_db.transaction();
        if (!m_open && !(connectionLost(m_db, m_db.lastError()) && reopen(m_db, &why)))
            return;
    }
    if (m_open)
        t_transactions.append(OpenTransaction{m_db.connectionName()});
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::isOpenOn(const QSqlDatabase &db)
{
    return transactionOn(db.connectionName()) != nullptr;
}

bool Transaction::commit(QString *error)
{
    if (!m_open) {
        if (error)
            *error = u"事务未开始"_s;
        return false;
    }
    m_open = false;
    const QString name = m_db.connectionName();
    if (m_joined) {
        const OpenTransaction *outer = transactionOn(name);
        if (outer && outer->lost) {
            if (error)
                *error = lostTransactionText();
            return false;
        }
        return true;
    }
    // The rows went with the lost session: nothing to commit on the new one.
    if (endTransaction(name)) {
        releaseRetired(name);
        if (error)
            *error = lostTransactionText();
        return false;
    }
    const bool committed = m_db.commit();
    const QSqlError failure = m_db.lastError();
    if (!committed) {
        if (error)
            *error = failure.text();
        QString ignored;
        if (connectionLost(m_db, failure))
            reopen(m_db, &ignored);   // the answer was lost: the caller looks whether the rows stand
        else
            m_db.rollback();          // a refused commit leaves the transaction open on some servers
    }
    releaseRetired(name);
    return committed;
}

void Transaction::rollback()
{
    if (m_open && !m_joined) {
        const QString name = m_db.connectionName();
        if (!endTransaction(name))
            m_db.rollback();
        releaseRetired(name);
    }
    m_open = false;
}

} // namespace DbAccess