// Creates site databases from the schema and data files shipped in db/ (copied beside the
// programs to <program folder>/Lib/db):
//   <dbDir>/schema.sql            the current schema (version 1), one text for every backend
//   <dbDir>/seed/*.sql            codes, regions, configuration items
//   <dbDir>/demo/*.sql            demo operator and watch lists
// Every file may hold "{{Name ...}}" for what differs between the backends; it is replaced
// by SqlDialect::expand for the connection's backend, statement by statement, after the
// comments are dropped.
// Used by the orvo-db tool, the demo preparation and the test databases. Runs in the
// calling thread on a connection the caller opened (DbConnect).
#pragma once

#include "DbConnect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace DbSchema {

// The schema version the shipped schema has (item C9999 of the seed).
constexpr int CurrentVersion = 1;

// The folder holding schema.sql, seed/, demo/: $ORVO_DB_DIR when set, else
// <program folder>/Lib/db, else db/ beside the program folder's parent (a build tree).
QString defaultDbDir();

// Splits SQL text into statements at ';' outside quotes; "--" comments are dropped.
QStringList splitStatements(const QString &sql);

// Runs every statement of the file in one transaction. False with the failing statement's
// start and the database's message.
bool runFile(QSqlDatabase &db, const QString &path, QString *error = nullptr);

// Loads the schema for the connection's backend, then the seed files when asked, then the
// demo files when asked (demo needs the seed), all in one transaction.
bool createSchema(QSqlDatabase &db, const QString &dbDir, bool seed, bool demo,
                  QString *error = nullptr);

// The CREATE INDEX statement of that name (any case) as db/schema.sql writes it, "{{Name}}"
// not yet expanded; "" when the schema has no such index. schema.sql is compiled into the
// program for this, so the schema upgrade adds an index with the very text a new database
// gets.
QString indexStatement(const QString &name);

// True when the connection's database already holds the schema (table T_SysConfig).
bool hasSchema(QSqlDatabase &db);

// PostgreSQL: creates (or drops) the database `name` through a connection to the
// maintenance database (the template's dbname). The name must be a plain identifier
// ([a-z_][a-z0-9_]*), since it cannot be bound.
bool createPgDatabase(const QString &maintenanceTemplate, const QString &credential,
                      const QString &name, QString *error = nullptr);
bool dropPgDatabase(const QString &maintenanceTemplate, const QString &credential,
                    const QString &name, QString *error = nullptr);

// The template with its dbname (PostgreSQL) or database (SQLite) option replaced.
QString withDatabase(const QString &templateText, const QString &database);

} // namespace DbSchema
