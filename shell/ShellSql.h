// ShellSql: runs one statement of the shell's forms and threads on a query, with its values
// bound (":name" -> QVariantMap, the key with or without the colon). Nothing is logged here:
// every caller writes its own established line with the error it gets back.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

namespace ShellSql {

// Prepares, binds and runs; false with the driver's message in *error.
bool run(QSqlQuery &q, const QString &sql, const QVariantMap &binds, QString *error);

} // namespace ShellSql
