/*
 * Prepares, binds and executes one statement on the caller's query, copying the driver's error
 * text on failure.
 */
#include "ShellSql.h"

#include <QSqlError>

using namespace Qt::StringLiterals;

namespace ShellSql {

bool run(QSqlQuery &q, const QString &sql, const QVariantMap &binds, QString *error)
{
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key().startsWith(u':') ? it.key() : u":"_s + it.key(), it.value());
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace ShellSql
