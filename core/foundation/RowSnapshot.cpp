/*
 * Fills a TRowSnapshot by running one query forward-only and packing each row into a single
 * string, with every field preceded by its length split over two UTF-16 units; value() walks those
 * length prefixes to reach the wanted field. open() clears first, so a failed run leaves the
 * snapshot empty and closed.
 */
#include "RowSnapshot.h"

#include "DbAccess.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// A field's length goes in front of its text as two UTF-16 units (high, low half).
void appendField(QString *row, const QString &text)
{
    const quint32 n = quint32(text.size());
    // Example: a text of 70,000 characters gives the units 1 and 4464, and value() rebuilds (1 <<
    // 16) | 4464 = 70000.
    row->append(QChar(char16_t(n >> 16)));
    row->append(QChar(char16_t(n & 0xFFFF)));
    row->append(text);
}
} // namespace

bool TRowSnapshot::open(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                        QString *error)
{
    clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!DbAccess::run(q, sql, binds, error, DbAccess::Quiet))
        return false;
    const QSqlRecord record = q.record();
    const int columns = record.count();
    for (int c = 0; c < columns; ++c)
        m_fields << record.fieldName(c);
    QString row;
    row.reserve(256);
    while (q.next()) {
        row.resize(0);   // keeps the buffer
        for (int c = 0; c < columns; ++c)
            appendField(&row, q.value(c).toString());
        // Copying out of row gives a string sized to its content, while row keeps its capacity for
        // the next row.
        m_rows.push_back(QString(row.constData(), row.size()));   // exactly sized
    }
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError) {
        if (error)
            *error = q.lastError().text();
        clear();
        return false;
    }
    m_rows.shrink_to_fit();
    m_open = true;
    return true;
}

void TRowSnapshot::clear()
{
    m_fields.clear();
    std::vector<QString>().swap(m_rows);
    m_open = false;
}

int TRowSnapshot::column(const QString &field) const
{
    for (int c = 0; c < m_fields.size(); ++c) {
        if (m_fields.at(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString TRowSnapshot::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_fields.size())
        return QString();
    const QString &text = m_rows[size_t(row)];
    qsizetype at = 0;
    for (int c = 0;; ++c) {
        // The column was checked against m_fields, and every row holds one prefix per field, so
        // the walk reaches the wanted field before the end of the text.
        const quint32 n = (quint32(text.at(at).unicode()) << 16) | text.at(at + 1).unicode();
        at += 2;
        if (c == column)
            return text.mid(at, qsizetype(n));
        at += qsizetype(n);
    }
}
