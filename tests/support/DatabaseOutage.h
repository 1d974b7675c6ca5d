// DatabaseOutage: takes the test database away from the station's connections and brings
// it back, for the suites that check nothing is lost while the database is gone.
//
//   OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(Writer));
//   QVERIFY2(outage.begin(), qPrintable(outage.error()));
//   ... write through outage.table(u"T_AlarmInfo"_s) on the keeper connection ...
//   QVERIFY2(outage.end(), qPrintable(outage.error()));
//
// PostgreSQL: the server refuses new sessions to the database and ends every running one
// but the keeper's (through an administrator connection of its own), so the station's
// connections really drop and must be opened again. SQLite (one file, no server): the
// given tables are renamed to "<name>_Away" under the open connections, so every statement
// on them fails. The keeper connection stays usable throughout; writes meant to happen
// during the outage go to table(name). An outage still running is ended by the destructor.
//
// Given the suite's PrivateServer (PostgreSQL), the outage stops the server itself
// (immediately, as a crash does) and end() starts it again: every connection drops, the
// keeper's too, and new ones are refused until then. On SQLite the tables go away as above.
#pragma once

#include "TestDb.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace OrvoTest {

class PrivateServer;

class DatabaseOutage
{
public:
    DatabaseOutage(const TestDatabase &db, QSqlDatabase keeper,
                   const QStringList &sqliteTables = {QStringLiteral("T_AlarmInfo"),
                                                      QStringLiteral("T_AlarmGWRY")});
    DatabaseOutage(const TestDatabase &db, QSqlDatabase keeper, PrivateServer *server,
                   const QStringList &sqliteTables = {QStringLiteral("T_AlarmInfo"),
                                                      QStringLiteral("T_AlarmGWRY")});
    ~DatabaseOutage();
    DatabaseOutage(const DatabaseOutage &) = delete;
    DatabaseOutage &operator=(const DatabaseOutage &) = delete;

    // False with error() when the outage could not be set up / undone.
    bool begin();
    bool end();
    QString error() const { return m_error; }

    // Where a row written during the outage goes (the renamed table on SQLite).
    QString table(const QString &name) const;

    // PostgreSQL: every session of the database ends, as in a server restart, and new ones are
    // let in again at once (through a keeper connection of its own). False with *error.
    static bool restart(const TestDatabase &db, QString *error);

private:
    bool exec(QSqlDatabase db, const QString &sql);

    TestDatabase m_db;
    QSqlDatabase m_keeper;
    PrivateServer *m_server = nullptr;
    QStringList m_tables;
    QString m_admin;
    QString m_error;
    bool m_running = false;
    bool m_pg = false;
};

} // namespace OrvoTest
