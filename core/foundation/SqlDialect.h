// The few SQL texts that differ between the site server (PostgreSQL) and the embedded
// database (SQLite), kept by name in one place and looked up per backend. Every other SQL
// text of the system is one portable text with bound parameters.
//
// Names (each exists for every backend; a test checks it):
//   NextAlarmId        one statement returning the next value of SEQ_ALARMINFO_ALARMID in
//                      its first column. On SQLite it must run inside an immediate
//                      transaction: call nextAlarmSequence() rather than running it yourself.
//   AlarmSequence      DDL creating the counter NextAlarmId draws from (schema text).
//   FirstRows          suffix limiting a SELECT to its first n rows; bind :rowLimit
//                      ("SELECT ... ORDER BY ... " + statement(b, "FirstRows")).
//   BinaryText         column %1 compared and ordered byte by byte (QString::arg), for
//                      ORDER BY, MIN and < on person ids.
//   BlobType           column type of photos ("bytea" / "BLOB").
//   AutoKey            column definition of a key made by the database.
//   IndexNames         query of the lower-cased name of every index of the connection's
//                      schema (what the start-up looks at before it creates one).
//   TextColumnWidths   query of (lower-cased column name, declared width) for every
//                      character column of table :table, as the schema declares it.
//   AddColumn          DDL adding column %2 of type %3 to table %1 (QString::arg; the type
//                      written portably, e.g. "VARCHAR(100)").
//   WidenColumn        DDL changing column %2 of table %1 to type %3 (SQLite: a harmless
//                      statement that only checks the column, since SQLite keeps no widths).
//   DropColumn         DDL removing column %2 of table %1.
//   JsonRows           FROM item of the rows of one bound value, a JSON array of rows, each
//                      an array of texts or nulls ("INSERT ... SELECT ... FROM {{JsonRows}}").
//   JsonRowText        the text at index %1 (from 0) of the current row of JsonRows; NULL for
//                      a null.
//   InJsonTexts        condition: column %1 equals one of the texts of one bound value, a
//                      JSON array of texts ("WHERE {{InJsonTexts F_CardNum}}").
// Table, column and type names in these DDL texts are the program's own constants, never
// outside input.
//
// Safe from any thread (the table is built once, read-only afterwards).
#pragma once

#include "DbConnect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace SqlDialect {

// Every statement name that must exist for every backend.
QStringList names();

// The text of a named statement for a backend; "" when it does not exist (a programming
// error: logged once with qWarning).
QString statement(DbConnect::Backend backend, const QString &name);
QString statement(const QSqlDatabase &db, const QString &name);

// True when the statement exists for that backend (used by the test of the table).
bool has(DbConnect::Backend backend, const QString &name);

// The text with every "{{Name}}" / "{{Name arg1 arg2 ...}}" replaced by the statement Name
// of the backend (the arguments go into %1, %2, ... in order; none may hold a blank or "}").
// The schema files are one text for every backend written this way. "" with an error when
// a name does not exist for the backend.
QString expand(DbConnect::Backend backend, const QString &text, QString *error = nullptr);

// Whether one statement may chain writes through WITH (data-modifying common table
// expressions, on PostgreSQL), so that rows that belong together cost one round trip.
// SQLite has none, and no round trips to save: callers then run their statements one by one.
bool chainsWrites(const QSqlDatabase &db);

// The next value of SEQ_ALARMINFO_ALARMID as a text, for a statement that chains writes
// (chainsWrites): "nextval(...)::text" on PostgreSQL, "" elsewhere.
QString nextAlarmValueExpression(const QSqlDatabase &db);

// Draws the next value of SEQ_ALARMINFO_ALARMID on the connection. Safe when several
// connections or programs draw at once (SQLite: one immediate transaction per draw, retried
// while the database is busy; inside a DbAccess::Transaction of the caller the draw is part
// of it). -1 on failure (error set).
qint64 nextAlarmSequence(QSqlDatabase db, QString *error = nullptr);

} // namespace SqlDialect
