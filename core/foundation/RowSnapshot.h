// TRowSnapshot: every row of one query, read once and held compactly, for lists that page
// through a large result in memory (the person query keeps a busy day of 100,000 persons
// this way and runs no statement when it turns a page).
//
// The query runs forward-only, so the driver keeps no copy of its own; each row is held as
// one string of its fields' texts, each text after its length, so a row costs one
// allocation however many fields it has, and any text (separators, controls) reads back
// as it went in. NULL reads as "". The order is the statement's.
//
// A plain value object, filled and read on the thread that owns the connection.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

class TRowSnapshot
{
public:
    // Runs the statement with its values bound by position and reads every row. False with
    // the driver's message when it failed (nothing logged: the caller writes its own line);
    // the snapshot is then empty and closed.
    bool open(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
              QString *error = nullptr);
    void clear();

    bool isOpen() const { return m_open; }
    int rowCount() const { return int(m_rows.size()); }
    // The field names of the result, in its order.
    const QStringList &fields() const { return m_fields; }
    // Field number by name, without regard to letter case (the server may fold names); -1.
    int column(const QString &field) const;

    // The text of a field ("" when row or column is out of range, or the field is NULL).
    QString value(int row, int column) const;
    QString value(int row, const QString &field) const { return value(row, column(field)); }

private:
    QStringList m_fields;
    std::vector<QString> m_rows;
    bool m_open = false;
};
