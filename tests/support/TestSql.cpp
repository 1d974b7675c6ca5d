/*
 * Runs one SQL statement on the given connection: plain when no values are given, otherwise
 * prepared with each map key bound as ":key"; on failure writes the driver message and statement
 * to the caller's error string.
 */
#include "TestSql.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace OrvoTest {

bool execSql(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QString *error)
{
    QSqlQuery q(db);
    bool ok = false;
    if (binds.isEmpty()) {
        ok = q.exec(sql);
    } else if (q.prepare(sql)) {
        for (auto it = binds.cbegin(); it != binds.cend(); ++it)
            q.bindValue(u':' + it.key(), it.value());
        ok = q.exec();
    }
    if (!ok)
        *error = q.lastError().text() + u" / "_s + sql;
    return ok;
}

} // namespace OrvoTest
