// PgBinary: statements that carry byte arrays (photos) on PostgreSQL, sent through libpq
// on the driver's own session.
//
// Qt's PostgreSQL driver writes every value into the text of an EXECUTE: a 31 KB photo goes
// out as 62 KB of hex, built, converted to UTF-8 and sent by the client, then parsed as a
// literal and decoded by the server, for every row that holds it. Here the statement is
// prepared once per session under a name of its own and run with its values as parameters:
// byte arrays in binary, texts and integers as text, as the driver binds them otherwise
// (a null text is NULL). The session is the driver's (same transaction, same settings) and
// nothing is left pending on it, so the driver goes on as before.
//
// DbAccess sends a statement this way when takes() says so; nothing else needs to call it.
// Connections belong to one thread, and so do the statements kept for them here.
#pragma once

#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QSqlDatabase;

namespace PgBinary {

struct Result {
    QList<QVariantList> rows;   // the values as text; NULL as an invalid QVariant
    int affected = 0;           // rows the statement changed
};

// An open PostgreSQL connection with no command under way, at least one byte array among the
// values, and every value a text, a byte array, an integer or NULL.
bool takes(const QSqlDatabase &db, const QVariantMap &binds);
bool takes(const QSqlDatabase &db, const QVariantList &binds);

// Runs the statement (":name" or "?" place holders, as Qt's). False with the error as the
// driver words it: the SQLSTATE as its native code, a connection error once the session is gone.
bool run(const QSqlDatabase &db, const QString &sql, const QVariantMap &binds, Result *result,
         QSqlError *failure);
bool run(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, Result *result,
         QSqlError *failure);

// The statement's text with $1, $2, ... for its place holders and the values in that order
// (a name used twice is one parameter). Quoted texts and "::" casts are left alone.
QString positional(const QString &sql, const QVariantMap &binds, QVariantList *values);

// The connection is closed or opened again: the statements kept for it are forgotten.
void forgetConnection(const QString &connectionName);

} // namespace PgBinary
