#include "DbText.h"

#include "DbAccess.h"
#include "SqlDialect.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace DbText {

namespace {

QMutex g_mutex;
// Key: the database (driver, host, port, name) and the lower-cased table.
QHash<QString, Widths> g_widths;

QString cacheKey(const QSqlDatabase &db, const QString &table)
{
    return db.driverName() + u'|' + db.hostName() + u'|' + QString::number(db.port()) + u'|'
        + db.databaseName() + u'|' + table.toLower();
}

} // namespace

Widths columnWidths(QSqlDatabase db, const QString &table)
{
    if (!db.isOpen())
        return {};
    const QString key = cacheKey(db, table);
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_widths.constFind(key);
        if (it != g_widths.constEnd())
            return *it;
    }
    const QString sql = SqlDialect::statement(db, u"TextColumnWidths"_s);
    if (sql.isEmpty())
        return {};
    QList<QVariantList> rows;
    if (!DbAccess::rows(db, sql, QVariantMap{{u"table"_s, table}}, &rows, nullptr, DbAccess::Quiet))
        return {};
    Widths widths;
    for (const QVariantList &row : std::as_const(rows)) {
        const int width = row.value(1).toInt();
        if (width > 0)
            widths.insert(row.value(0).toString(), width);
    }
    // An unknown table is not remembered: it may be there on the next call.
    if (!widths.isEmpty()) {
        QMutexLocker lock(&g_mutex);
        g_widths.insert(key, widths);
    }
    return widths;
}

QString fit(const QString &text, int width)
{
    QString out = text;
    if (out.contains(QChar(0)))
        out.remove(QChar(0));
    // A text no longer than the width in UTF-16 units has no more characters either.
    if (width <= 0 || out.size() <= width)
        return out;
    qsizetype units = 0;
    for (int chars = 0; chars < width && units < out.size(); ++chars) {
        const bool pair = out.at(units).isHighSurrogate() && units + 1 < out.size()
                          && out.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    out.truncate(units);
    return out;
}

bool fitColumn(const Widths &widths, const QString &column, QString &text)
{
    const QString fitted = fit(text, widths.value(column.toLower(), 0));
    if (fitted == text)
        return false;
    text = fitted;
    return true;
}

} // namespace DbText
