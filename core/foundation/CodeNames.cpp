/*
 * Caches two name-to-code tables for a single database behind a global mutex. load() reads both
 * tables into a local Tables without holding the lock and stores it only when both reads succeed.
 * The look-ups answer only while the stored database key matches the connection's own, and a load
 * on another database replaces the cache.
 */
#include "CodeNames.h"

#include "DbAccess.h"
#include "DbConnect.h"

#include <QHash>
#include <QMutex>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace CodeNames {

namespace {

struct Tables {
    QString database;   // where they were read (a test process opens several)
    bool loaded = false;
    QHash<QString, QString> nations;
    QHash<QString, QString> regions;
};

QMutex g_mutex;
Tables g_tables;

bool readTable(QSqlDatabase db, const QString &sql, QHash<QString, QString> *byName)
{
    QList<QVariantList> rows;
    if (!DbAccess::rows(db, sql, QVariantMap(), &rows, nullptr, DbAccess::Quiet))
        return false;
    for (const QVariantList &row : std::as_const(rows)) {
        // The first row of a name is the one the look-up by name finds.
        const QString name = row.value(0).toString();
        if (!byName->contains(name))
            byName->insert(name, row.value(1).toString().trimmed());
    }
    return true;
}

QString codeOf(const QSqlDatabase &db, QHash<QString, QString> Tables::*table, const QString &name, bool *known)
{
    QMutexLocker lock(&g_mutex);
    *known = g_tables.loaded && g_tables.database == DbConnect::databaseKey(db);
    const QString trimmed = name.trimmed();
    if (!*known || trimmed.isEmpty())
        return QString();
    return (g_tables.*table).value(trimmed);
}

} // namespace

bool load(QSqlDatabase db)
{
    {
        QMutexLocker lock(&g_mutex);
        // The lock is released for the reads, so two threads may both read; the later assignment
        // replaces the earlier one.
        if (g_tables.loaded && g_tables.database == DbConnect::databaseKey(db))
            return true;
    }
    Tables read;
    read.database = DbConnect::databaseKey(db);
    if (!readTable(db, u"SELECT F_NAME,F_CODE FROM T_CODE WHERE F_CODETYPE='002'"_s, &read.nations)
        || !readTable(db, u"SELECT F_NAME,F_CODE FROM T_REGION"_s, &read.regions))
        return false;
    read.loaded = true;
    QMutexLocker lock(&g_mutex);
    // One assignment replaces both tables and the key together, so a reader never sees one table
    // from one database and the other from another.
    g_tables = std::move(read);
    return true;
}

QString nationCode(const QSqlDatabase &db, const QString &name, bool *known)
{
    // The member pointer picks which hash codeOf reads.
    return codeOf(db, &Tables::nations, name, known);
}

QString regionCode(const QSqlDatabase &db, const QString &name, bool *known)
{
    return codeOf(db, &Tables::regions, name, known);
}

} // namespace CodeNames
