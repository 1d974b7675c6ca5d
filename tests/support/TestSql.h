// Runs one fixture statement on a test database: with values bound (":name" -> value, the
// key without its colon), or, without values, unprepared (DDL cannot be prepared on the
// server). Use it inside a test function: a failure is a QVERIFY failure naming the statement.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace OrvoTest {

// True when the statement ran; else *error holds the driver's message and the statement.
bool execSql(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QString *error);

} // namespace OrvoTest

#define ORVO_EXEC_SQL(db, sql, binds)                                                         \
    do {                                                                                      \
        QString orvoSqlError_;                                                                \
        QVERIFY2(OrvoTest::execSql((db), (sql), (binds), &orvoSqlError_), qPrintable(orvoSqlError_)); \
    } while (false)
