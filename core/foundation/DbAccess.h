// DbAccess: the one way this system runs an SQL statement.
//
// Every data module, store and thread runs its statements through here: the statement is
// prepared, the values are bound (named ":F_Name" -> QVariantMap, with or without the colon
// in the key; positional "?" -> QVariantList; without values the text runs unprepared, as
// DDL must on the server), it runs, and a failure is written to the daily
// log (TFileOper::WriteLog) together with the statement and its bound values. In that line
// a value whose name holds "pass" or "pwd" is "***" and a byte array is "<n bytes>", so no
// secret and no photo ever reaches the log. The caller gets false (or an empty value) and
// the driver's message.
//
// Anything that comes from outside (operator, card, file, another system's rows) is bound,
// never pasted into the text.
//
// The log line. By default a failure is logged as DefaultLogFormat; a caller that has its
// own established line passes its format (%1 = the statement with its bound values,
// %2 = the error); a caller that writes its own line (or throttles it) passes Quiet.
//
// Kept statements. Qt's PostgreSQL driver spends three round trips on every prepared
// statement (PREPARE, EXECUTE, DEALLOCATE). Every statement with values that runs through the
// functions below taking a connection (execute, insert, scalar, rowCount, rows, query) is
// therefore prepared once per connection and kept for the next run (at most a few dozen per
// thread, the least used dropped first); a statement without values runs as it is. DbConnect
// forgets a connection's statements before it closes or reopens it; code that closes a
// connection another way calls forgetStatements() first. run() works on the caller's own
// query and keeps nothing.
//
// A connection the server ended (a restart, an administrator, a broken network) is opened
// again by the next statement, in place: the QSqlDatabase, its name and every window's handle
// stay. Before it runs, a statement looks whether the server already ended the session and
// reopens it; a statement that fails because its connection was lost reopens it and, when it
// only reads and no transaction depended on the lost session, runs once more. A write is
// never run twice. A transaction whose connection was lost fails every further statement and
// its commit (the caller redoes the unit or reports it); when the answer to a commit was
// lost the caller looks whether its rows stand, as after any failed commit.
//
// Bound texts never carry a NUL character (it is removed): the server would refuse the whole
// statement for it.
//
// Thread: use the functions on the calling thread's own connection (TDM_Main::database(),
// TThreadConnection::database()); the kept statements belong to the calling thread.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QSqlError;
class QSqlQuery;
class QSqlQueryModel;

namespace DbAccess {

// "数据库语句执行失败:<error> SQL语句:<statement> [参数:...]"
inline const QString DefaultLogFormat = QStringLiteral("数据库语句执行失败:%2 SQL语句:%1");
// Write no log line (the caller logs or throttles its own).
inline const QString Quiet = QString();

// The one text for "this thread has no open connection".
QString noConnectionText();

// One bound value as it goes into a log line: "***" for secrets (name holds pass/pwd),
// "<n bytes>" for byte arrays, NULL, else the value in single quotes.
QString describeValue(const QString &name, const QVariant &value);
// " [参数:name='v', ...]" ("" without values).
QString describeBinds(const QVariantMap &binds);
QString describeBinds(const QVariantList &binds);

// Writes the failure line in the given format (nothing for Quiet).
void logFailure(const QString &sql, const QVariantMap &binds, const QString &error,
                const QString &format = DefaultLogFormat);
void logFailure(const QString &sql, const QVariantList &binds, const QString &error,
                const QString &format = DefaultLogFormat);

// Prepares, binds and runs the statement on the query's connection. False with the
// driver's message (logged) on failure.
bool run(QSqlQuery &q, const QString &sql, const QVariantMap &binds = QVariantMap(),
         QString *error = nullptr, const QString &logFormat = DefaultLogFormat);
bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds,
         QString *error = nullptr, const QString &logFormat = DefaultLogFormat);

// Runs a statement that returns no rows. False (logged) when the connection is not open or
// the statement fails; a change that matches nothing is a success.
bool execute(QSqlDatabase db, const QString &sql, const QVariantMap &binds = QVariantMap(),
             QString *error = nullptr, const QString &logFormat = DefaultLogFormat);
bool execute(QSqlDatabase db, const QString &sql, const QVariantList &binds,
             QString *error = nullptr, const QString &logFormat = DefaultLogFormat);

// INSERT INTO table(<the keys>) VALUES(<their values, bound>). The table and the keys are
// the caller's constants, never outside input.
bool insert(QSqlDatabase db, const QString &table, const QVariantMap &values,
            QString *error = nullptr, const QString &logFormat = DefaultLogFormat);

// The first field of the first row. An invalid QVariant when there is no row or on failure;
// *ok tells the two apart (true: the statement ran).
QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantMap &binds = QVariantMap(),
                bool *ok = nullptr, QString *error = nullptr,
                const QString &logFormat = DefaultLogFormat);
QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &binds,
                bool *ok = nullptr, QString *error = nullptr,
                const QString &logFormat = DefaultLogFormat);

// The number of rows the query returns (all fetched); 0 on failure (*ok false).
int rowCount(QSqlDatabase db, const QString &sql, const QVariantMap &binds = QVariantMap(),
             bool *ok = nullptr, QString *error = nullptr,
             const QString &logFormat = DefaultLogFormat);
int rowCount(QSqlDatabase db, const QString &sql, const QVariantList &binds,
             bool *ok = nullptr, QString *error = nullptr,
             const QString &logFormat = DefaultLogFormat);

// Every row of the query, each as its fields in order; false (logged) on failure, when
// the rows gathered so far are dropped.
bool rows(QSqlDatabase db, const QString &sql, const QVariantMap &binds,
          QList<QVariantList> *out, QString *error = nullptr,
          const QString &logFormat = DefaultLogFormat);
bool rows(QSqlDatabase db, const QString &sql, const QVariantList &binds,
          QList<QVariantList> *out, QString *error = nullptr,
          const QString &logFormat = DefaultLogFormat);

// Runs the statement and hands its query to read (positioned before the first row) to take
// what it needs: rows as they come, numRowsAffected(). False (logged) when it did not run or
// a fetch failed part way (the rows read before stay with the caller).
bool query(QSqlDatabase db, const QString &sql, const QVariantMap &binds,
           const std::function<void(QSqlQuery &)> &read, QString *error = nullptr,
           const QString &logFormat = DefaultLogFormat);
bool query(QSqlDatabase db, const QString &sql, const QVariantList &binds,
           const std::function<void(QSqlQuery &)> &read, QString *error = nullptr,
           const QString &logFormat = DefaultLogFormat);

// Runs the statement for a grid: the model lets go of its last query first (the statement may
// open the connection again), then holds the result with every row fetched, so rowCount() is
// the total. A read that found its connection lost runs once more, as above. False (logged)
// when it did not run: the model is empty then.
bool model(QSqlQueryModel *model, QSqlDatabase db, const QString &sql, const QVariantMap &binds,
           QString *error = nullptr, const QString &logFormat = DefaultLogFormat);
bool model(QSqlQueryModel *model, QSqlDatabase db, const QString &sql, const QVariantList &binds,
           QString *error = nullptr, const QString &logFormat = DefaultLogFormat);

// The statement's failure on db means the connection itself is gone (not the statement
// refused): told by the server's SQLSTATE or by the state libpq left the connection in, never
// by the message text, which comes in the desktop's language.
bool connectionLost(const QSqlDatabase &db, const QSqlError &error);

// The statement failed for want of the database, not for what it asked, so it may work when
// run again later: on PostgreSQL the connection is lost or does not answer now; on SQLite the
// file stayed busy or locked past the busy timeout, could not be read or written, is full or
// cannot be opened. A refused row, a missing table or a lacking right is no such failure.
bool databaseAway(const QSqlDatabase &db, const QSqlError &error);

// The server cancelled the statement for waiting too long: for a lock another session held
// past the lock time-out (SQLSTATE 55P03), or past the statement time-out (57014). Run again
// later it may well pass. (SQLite's busy timeout already counts as databaseAway.)
bool timedOut(const QSqlDatabase &db, const QSqlError &error);

// The error of the calling thread's last statement that failed through the functions above
// (a connection error when it could not be sent): for a caller of a function that hands back
// only the message and must tell a database that is away (databaseAway) from a refusal.
QSqlError lastFailure();

// DbConnect tells which connections the calling thread opened and closed, so that a statement
// run on the caller's own query can be traced to its connection and that connection opened
// again. Closing forgets its kept statements.
void connectionOpened(const QString &connectionName);
void connectionClosed(const QString &connectionName);

// DbConnect tells whether opening a lost connection again failed (awaits): then it stays
// closed (every handle to it stays valid) and the next statement on it, in the calling thread,
// tries again.
void connectionAwaitsReopen(const QString &connectionName, bool awaits);
// The connection was left closed that way and awaits its next statement.
bool awaitsReopen(const QString &connectionName);

// Drops the calling thread's kept statements of the connection (before it is closed).
void forgetStatements(const QString &connectionName);
// How many statements the calling thread keeps prepared on the connection.
int keptStatements(const QString &connectionName);

// One transaction for rows that belong together (a person and its photos, an alarm and its
// copies), on the calling thread's connection:
//
//     DbAccess::Transaction t(db);
//     if (t.begun() && insertA() && insertB() && t.commit()) ...   // all rows stand
//     else { t.rollback(); ... }                                   // none of them does
//
// It never commits by itself: one that is neither committed nor rolled back is rolled back
// when it goes. Nothing is logged here; the caller knows which rows it was writing. After a
// failed commit the rows may stand or not (a connection lost while committing): the caller
// looks before writing them again.
//
// A transaction made while the thread already holds one on the same connection joins it:
// its commit and rollback do nothing, the outer one decides (a refused row inside has
// already spoilt it on the server).
class Transaction
{
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // The transaction is open (BEGIN went through).
    bool begun() const { return m_open; }
    bool commit(QString *error = nullptr);
    void rollback();

    // The calling thread holds an open transaction on the connection.
    static bool isOpenOn(const QSqlDatabase &db);

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_joined = false;
};

} // namespace DbAccess
