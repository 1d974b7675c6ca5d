/*
 * Runs statements that carry byte-array values straight through libpq, so those values travel in
 * binary form instead of through the Qt driver's binding. takes tells whether a set of values
 * qualifies. run rewrites ":name" or "?" holders into "$n" with positional or positionalList.
 * runValues then prepares the statement on the session under a generated name and executes it. A
 * per-thread Statements list, keyed by connection name and the caller's SQL, remembers which names
 * are prepared on which session. forgetConnection empties that list for one connection.
 */
#include "PgBinary.h"

#include "DbConnect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <atomic>
#include <list>
#include <vector>

using namespace Qt::StringLiterals;

namespace PgBinary {

namespace {

constexpr Oid ByteaOid = 17;

// The open PostgreSQL session behind db. The driver reads a forward-only result row by row
// and leaves what its reader did not take (a scalar's end, say) on the session until its next
// statement, which throws it away first: `settle` does the same, so that this statement can go.
PGconn *sessionOf(const QSqlDatabase &db, bool settle)
{
    // Only an open connection whose backend is PostgreSQL yields a session; anything else gives
    // nullptr.
    if (!db.isValid() || !db.isOpen() || DbConnect::backendOf(db) != DbConnect::Backend::PostgreSQL)
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver names the handle's type by libpq's struct, not by its typedef.
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0) || !handle.constData())
        return nullptr;
    // The handle's data holds a PGconn pointer, which is read out here.
    auto *conn = *static_cast<PGconn *const *>(handle.constData());
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return nullptr;
    if (settle && PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        while (PGresult *left = PQgetResult(conn))
            PQclear(left);
    }
    const PGTransactionStatusType state = PQtransactionStatus(conn);
    // After settling, a session still busy is refused. Without settling, which is how takesValues
    // asks, a busy session passes, because runValues settles it later.
    return state == PQTRANS_IDLE || state == PQTRANS_INTRANS || state == PQTRANS_INERROR
                   || (!settle && state == PQTRANS_ACTIVE)
               ? conn
               : nullptr;
}

// Any other type (date, double, bool and so on) makes takesValues return false.
bool plainValue(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

template<typename Values>
bool takesValues(const QSqlDatabase &db, const Values &values)
{
    bool bytes = false;
    for (const QVariant &v : values) {
        if (!plainValue(v))
            return false;
        bytes = bytes || (!v.isNull() && v.metaType().id() == QMetaType::QByteArray);
    }
    // At least one non-null byte array is needed. Example: values that are only texts and integers
    // return false even on a PostgreSQL session.
    return bytes && sessionOf(db, false);
}

// Place holders outside quoted texts and identifiers: ":name" (not "::") or "?". Each one
// found is handed to holder(name; empty for "?") and replaced by what it returns.
template<typename Holder>
QString replaceHolders(const QString &sql, Holder holder)
{
    // Example: "a=:id AND b='x:y' AND c::int" calls holder("id") once. The quoted ":y" stays
    // untouched, and "::" is not a holder because neither colon is followed by a letter after a
    // single colon.
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == u'?') {
            out += holder(QString());
            continue;
        }
        const bool named = c == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')
                           && (i == 0 || sql.at(i - 1) != u':');
        if (!named) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == u'_'))
            ++end;
        out += holder(sql.mid(i + 1, end - i - 1));
        // Setting i to end - 1 makes the loop's increment land on the first character after the
        // name.
        i = end - 1;
    }
    return out;
}

QVariant nullForNull(const QVariant &v)
{
    // As the driver binds them: a null text or byte array is NULL.
    const int type = v.metaType().id();
    if ((type == QMetaType::QString && v.toString().isNull())
        || (type == QMetaType::QByteArray && v.toByteArray().isNull()))
        return QVariant();
    return v;
}

// Each holder, named or "?", takes the next list value in order, and missing values become NULL.
// Example: "? , ?" with one value gives "$1 , $2" and [value, NULL].
QString positionalList(const QString &sql, const QVariantList &binds, QVariantList *values)
{
    values->clear();
    return replaceHolders(sql, [&](const QString &) -> QString {
        const qsizetype k = values->size();
        values->append(k < binds.size() ? nullForNull(binds.at(k)) : QVariant());
        return u"$"_s + QString::number(k + 1);
    });
}

// A statement prepared on a session, under its own name.
struct Kept {
    QString connection;
    QString sql;                 // as the caller wrote it
    const PGconn *session = nullptr;
    QByteArray name;
};

class Statements
{
public:
    // Limit is how many prepared statements each thread remembers.
    static constexpr int Limit = 32;

    // The name of the statement on this session; empty when it was never prepared there.
    QByteArray find(const QString &connection, const QString &sql, const PGconn *session)
    {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->connection == connection && it->sql == sql) {
                // Same connection name and SQL on a different PGconn means the connection was
                // reopened. The entry is dropped, so the caller prepares again on the new session.
                if (it->session != session) {
                    m_kept.erase(it);
                    return QByteArray();
                }
                // splice moves the entry to the front without invalidating it, keeping the most
                // recent first.
                m_kept.splice(m_kept.begin(), m_kept, it);
                return it->name;
            }
        }
        return QByteArray();
    }

    void keep(const QString &connection, const QString &sql, const PGconn *session, const QByteArray &name)
    {
        // Newest first; entries beyond Limit are dropped from the least recently used end.
        m_kept.push_front(Kept{connection, sql, session, name});
        // One left out stays prepared on its session (dropping it could fail a transaction);
        // the statements with photos are few, so that never adds up.
        while (m_kept.size() > size_t(Limit))
            m_kept.pop_back();
    }

    void forget(const QString &connection, const QString &sql)
    {
        m_kept.remove_if([&](const Kept &k) { return k.connection == connection && k.sql == sql; });
    }

    void forgetConnection(const QString &connection)
    {
        m_kept.remove_if([&](const Kept &k) { return k.connection == connection; });
    }

private:
    std::list<Kept> m_kept;   // the most recently used first
};

// Each thread has its own list, while the counter is shared and atomic. Generated names therefore
// never repeat within the process: orvo_bin_1, orvo_bin_2, and so on.
thread_local Statements t_statements;
std::atomic<quint64> s_names{0};

// Uses the result's message if there is one, else the connection's. The error is marked
// ConnectionError once the session is no longer OK, and the SQLSTATE becomes the native error
// code.
QSqlError errorOf(PGconn *conn, const PGresult *res)
{
    QString text = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : QString();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const bool gone = PQstatus(conn) != CONNECTION_OK;
    return QSqlError(u"QPSQL: Unable to create query"_s, text,
                     gone ? QSqlError::ConnectionError : QSqlError::StatementError,
                     state ? QString::fromLatin1(state) : QString());
}

// Frees the libpq result when the holder goes out of scope, on every return path.
struct PqResult {
    PGresult *res = nullptr;
    ~PqResult() { PQclear(res); }
};

bool runValues(const QSqlDatabase &db, const QString &sql, const QString &text, const QVariantList &values,
               Result *result, QSqlError *failure)
{
    PGconn *conn = sessionOf(db, true);
    if (!conn) {
        *failure = QSqlError(u"QPSQL: Unable to create query"_s, u"no connection to the server"_s,
                             QSqlError::ConnectionError);
        return false;
    }
    const int count = int(values.size());
    const size_t places = size_t(count);
    std::vector<QByteArray> held(places);
    std::vector<const char *> data(places, nullptr);
    std::vector<int> lengths(places, 0), formats(places, 0);
    std::vector<Oid> types(places, 0);
    // A null value leaves a null pointer, which libpq sends as NULL. Byte arrays go in binary
    // format with the bytea type. Texts and integers go as UTF-8 text with type 0, so the server
    // infers their type. held keeps the bytes alive until the call runs.
    for (size_t i = 0; i < places; ++i) {
        const QVariant &v = values.at(qsizetype(i));
        if (v.isNull())
            continue;
        if (v.metaType().id() == QMetaType::QByteArray) {
            held[i] = v.toByteArray();
            formats[i] = 1;
            types[i] = ByteaOid;
        } else {
            // A NUL cannot stand in a text; the driver's way drops it too.
            held[i] = v.toString().remove(QChar(0)).toUtf8();
        }
        data[i] = held[i].constData();
        lengths[i] = int(held[i].size());
    }

    const QString connection = db.connectionName();
    // At most two passes: the second pass only prepares again after the server no longer knows a
    // cached name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray name = t_statements.find(connection, sql, conn);
        if (name.isEmpty()) {
            name = "orvo_bin_" + QByteArray::number(++s_names);
            PqResult prepared{PQprepare(conn, name.constData(), text.toUtf8().constData(), count, types.data())};
            if (PQresultStatus(prepared.res) != PGRES_COMMAND_OK) {
                *failure = errorOf(conn, prepared.res);
                return false;
            }
            t_statements.keep(connection, sql, conn, name);
        }
        // The final 0 asks for results in text format, so every field below is read as a UTF-8
        // string.
        PqResult ran{PQexecPrepared(conn, name.constData(), count, data.data(), lengths.data(), formats.data(), 0)};
        const ExecStatusType status = PQresultStatus(ran.res);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            result->rows.clear();
            const int rows = PQntuples(ran.res), fields = PQnfields(ran.res);
            for (int r = 0; r < rows; ++r) {
                QVariantList row;
                row.reserve(fields);
                for (int f = 0; f < fields; ++f)
                    row << (PQgetisnull(ran.res, r, f) ? QVariant()
                                                       : QVariant(QString::fromUtf8(PQgetvalue(ran.res, r, f),
                                                                                    PQgetlength(ran.res, r, f))));
                result->rows << row;
            }
            // A command without a row count leaves PQcmdTuples empty, which gives 0.
            result->affected = QByteArray(PQcmdTuples(ran.res)).toInt();
            return true;
        }
        *failure = errorOf(conn, ran.res);
        // Any failure drops the cache entry, so a later call prepares afresh.
        t_statements.forget(connection, sql);
        // The session does not know the statement (it was replaced): prepare it again, once.
        if (attempt > 0 || failure->nativeErrorCode() != u"26000"_s)
            return false;
    }
    return false;
}

} // namespace

bool takes(const QSqlDatabase &db, const QVariantMap &binds)
{
    return takesValues(db, binds);
}

bool takes(const QSqlDatabase &db, const QVariantList &binds)
{
    return takesValues(db, binds);
}

// A name used twice keeps its first number. Example: ":a, :b, :a" gives "$1, $2, $1" with values
// [a, b]. A name missing from the map binds NULL.
QString positional(const QString &sql, const QVariantMap &binds, QVariantList *values)
{
    values->clear();
    QHash<QString, int> numbers;
    return replaceHolders(sql, [&](const QString &name) -> QString {
        if (name.isEmpty()) {   // "?" among names: the driver would not bind it either
            values->append(QVariant());
            return u"$"_s + QString::number(values->size());
        }
        int k = numbers.value(name, 0);
        if (k == 0) {
            values->append(nullForNull(binds.value(name)));
            k = int(values->size());
            numbers.insert(name, k);
        }
        return u"$"_s + QString::number(k);
    });
}

// The cache key is the caller's SQL, not the rewritten text.
bool run(const QSqlDatabase &db, const QString &sql, const QVariantMap &binds, Result *result, QSqlError *failure)
{
    QVariantList values;
    const QString text = positional(sql, binds, &values);
    return runValues(db, sql, text, values, result, failure);
}

bool run(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, Result *result,
         QSqlError *failure)
{
    QVariantList values;
    const QString text = positionalList(sql, binds, &values);
    return runValues(db, sql, text, values, result, failure);
}

void forgetConnection(const QString &connectionName)
{
    t_statements.forgetConnection(connectionName);
}

} // namespace PgBinary
