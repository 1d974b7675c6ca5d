// Test databases for the database suites (tst_db_*.cpp), which CTest runs once with
// ORVO_TEST_DB=sqlite and once with ORVO_TEST_DB=pg, and most of them once more with
// ORVO_TEST_DB=pgrole: PostgreSQL, the schema made by its owner and the station connected
// as a role that may only read and write rows (ORVO_PG_ROW_ROLE, made by the test script),
// as a site's database administrator sets a station up.
//
//   void initTestCase() { ORVO_REQUIRE_TEST_DB(); m_db = OrvoTest::createDatabase(); QVERIFY(m_db.isValid()); }
//   ... DbConnect::open(name, m_db.connectionTemplate, m_db.credential) ...
//
// A TestDatabase owns the database it created: an SQLite file in a temporary folder, or a
// uniquely named PostgreSQL database on the cluster of ORVO_PG_HOST/PORT/USER, which is
// dropped when the last copy of the handle goes (close every connection to it first).
#pragma once

#include <QSqlDatabase>

#include "DbConnect.h"

#include <QSharedPointer>
#include <QTemporaryDir>
#include <QString>
#include <QVariantList>

namespace OrvoTest {

// The backend asked for by ORVO_TEST_DB ("sqlite" when unset, or "pg").
DbConnect::Backend backend();

// True when the backend asked for can be used (pg needs ORVO_PG_HOST, pgrole also
// ORVO_PG_ROW_ROLE).
bool backendAvailable();

// True in the pgrole run: connectionTemplate logs in as the row-rights role.
bool rowRightsRole();

struct TestDatabaseState; // owns the temporary folder / drops the PG database

struct TestDatabase {
    QString connectionTemplate; // DBConn form, e.g. "QSQLITE;database=/tmp/x/orvo.db"
    QString credential;         // what goes into the template's %s ("" on SQLite)
    QString ownerTemplate;      // the schema owner's DBConn (= connectionTemplate but in pgrole)
    QString name;               // SQLite file path or PostgreSQL database name
    QString error;              // why creation failed
    QSharedPointer<TestDatabaseState> state;
    bool isValid() const { return error.isEmpty() && !connectionTemplate.isEmpty(); }
};

// A fresh database with the schema loaded (plus seed data, plus the demo watch lists when
// asked), of the backend backend(). On failure error is set.
TestDatabase createDatabase(bool seed = true, bool demo = false);

// Turns a database just created by createDatabase into schema version 0, for the tests of
// the schema upgrade (tests/support/schema_v0_delta.sql). False with *error.
bool makeVersion0(QSqlDatabase &db, QString *error = nullptr);

// Opens a connection to the test database (removing it first when it exists).
// QVERIFY on the result.
bool openConnection(const TestDatabase &db, const QString &connectionName, QString *error = nullptr);

// Runs one statement on the named connection with positional values; false (with a
// warning naming the statement and the driver's message) when it fails. For fixtures that
// write rows the way another program would. Unprepared::WithoutValues: a statement without
// values runs as it stands (DDL cannot be prepared on the PostgreSQL server).
enum class Unprepared { Never, WithoutValues };
bool execOn(const QString &connectionName, const QString &sql, const QVariantList &binds = {},
            Unprepared unprepared = Unprepared::Never);

// A temporary program folder: Config/ (copy of assets/Config), LogFiles/, Temp/, Image/,
// Data/ ... Removed when the last copy of the handle goes.
struct ProgramDir {
    QString path; // without trailing slash
    QSharedPointer<QTemporaryDir> dir;
    bool isValid() const { return !path.isEmpty(); }
};
ProgramDir makeProgramDir();

// Runs this program again once per backend at hand (sqlite, and pg when ORVO_PG_HOST is
// set), each in a process of its own with ORVO_TEST_DB set and the given arguments, so
// neither sees the other's memory; the largest exit code. For benchmarks.
int runOncePerBackend(const QStringList &arguments);

// Prints why and exits with 77 when backendAvailable() is false.
void requireBackendOrSkip();

} // namespace OrvoTest

// Skips the current test function in the pgrole run: for fixtures that break the schema on
// purpose (a table renamed away, a trigger), which only the schema's owner may do.
#define ORVO_SKIP_ON_ROW_ROLE() \
    do { \
        if (OrvoTest::rowRightsRole()) \
            QSKIP("the fixture changes the schema, which the row-rights role may not"); \
    } while (false)

// Ends the test program with exit code 77 (CTest: "skipped") when the backend asked for is
// not available; put it first in initTestCase().
#define ORVO_REQUIRE_TEST_DB() OrvoTest::requireBackendOrSkip()
