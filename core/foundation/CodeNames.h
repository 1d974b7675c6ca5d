// CodeNames: the nation codes (T_CODE, type "002") and the region codes (T_REGION) by their
// names, read once and kept for the program's run. Both tables change only with the
// configuration (nothing of the programs writes them while running), and a card needs both
// look-ups: kept, they cost it no round trip.
//
// Safe from any thread. Kept for one database (the one of the last load()); asked on a
// connection to another one, they are not known.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace CodeNames {

// Reads both tables on the connection unless they are read already. False when a read
// failed (nothing is kept then; the next call tries again).
bool load(QSqlDatabase db);

// The code of the name ("" for a name the table does not hold, as the look-up by name
// answers), the first row's when two rows share a name. *known false when the tables of the
// connection's database are not loaded: then ask the database.
QString nationCode(const QSqlDatabase &db, const QString &name, bool *known);
QString regionCode(const QSqlDatabase &db, const QString &name, bool *known);

} // namespace CodeNames
