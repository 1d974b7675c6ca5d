// DbText: texts as they go into a character column.
//
// A text from outside (a card, an operator, another system) may be longer than its column
// or hold NUL characters. PostgreSQL refuses both (the whole insert fails, and with it
// everything that follows), SQLite keeps them as they are: so the same card would be
// stored on one backend and lost on the other. Before a row is written its texts are
// cleaned of NUL and cut to the width the schema declares for their column (counted in
// characters, as VARCHAR(n) counts), on both backends alike.
//
// The widths are read from the database itself (SqlDialect "TextColumnWidths") once per
// database and table, then kept for the life of the process. Safe from any thread.
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace DbText {

// Lower-cased column name -> declared width, for the character columns of the table. Empty
// when the table is unknown or the look-up failed (then nothing is cut).
using Widths = QHash<QString, int>;
Widths columnWidths(QSqlDatabase db, const QString &table);

// The text without NUL characters, cut to `width` characters when width > 0 (a pair of
// UTF-16 surrogates counts as one character and is never split). A null text stays null.
QString fit(const QString &text, int width);

// Fits one text to its column (column name in any case); true when it had to be changed.
bool fitColumn(const Widths &widths, const QString &column, QString &text);

} // namespace DbText
