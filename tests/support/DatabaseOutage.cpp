/*
 * Stages a database outage in one of three ways, chosen at construction: renaming SQLite tables,
 * stopping a PrivateServer, or barring connections to the PostgreSQL database and ending its
 * sessions through a private admin connection. begin() and end() are meant to be paired. m_running
 * records that an outage needs undoing, and the destructor calls end() while it is still set.
 * restart() runs a begin/end pair on a throwaway keeper connection.
 */
#include "DatabaseOutage.h"

#include "PrivateServer.h"

#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace OrvoTest {

DatabaseOutage::DatabaseOutage(const TestDatabase &db, QSqlDatabase keeper, const QStringList &sqliteTables)
    : m_db(db), m_keeper(keeper), m_tables(sqliteTables),
      m_pg(backend() == DbConnect::Backend::PostgreSQL)
{
}

DatabaseOutage::DatabaseOutage(const TestDatabase &db, QSqlDatabase keeper, PrivateServer *server,
                               const QStringList &sqliteTables)
    : DatabaseOutage(db, keeper, sqliteTables)
{
    // A missing or inactive server falls back to the ALLOW_CONNECTIONS route.
    if (m_pg && server && server->active())
        m_server = server;
}

DatabaseOutage::~DatabaseOutage()
{
    if (m_running)
        end();
    if (!m_admin.isEmpty())
        QSqlDatabase::removeDatabase(m_admin);
}

bool DatabaseOutage::exec(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    m_error = sql + u": "_s + q.lastError().text();
    return false;
}

QString DatabaseOutage::table(const QString &name) const
{
    // On SQLite during an outage, "T_AlarmInfo" becomes "T_AlarmInfo_Away"; otherwise the name is
    // returned unchanged.
    return m_pg || !m_running ? name : name + u"_Away"_s;
}

bool DatabaseOutage::begin()
{
    m_error.clear();
    if (!m_pg) {
        for (const QString &t : std::as_const(m_tables)) {
            if (!exec(m_keeper, u"ALTER TABLE %1 RENAME TO %1_Away"_s.arg(t)))
                return false;
        }
        m_running = true;
        return true;
    }
    if (m_server) {
        if (!m_server->stop()) {
            m_error = m_server->error();
            return false;
        }
        m_running = true;
        return true;
    }
    // A UUID makes the connection name unique, so several outages can hold admin connections at
    // once.
    m_admin = u"outage_admin_"_s + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase a = QSqlDatabase::addDatabase(u"QPSQL"_s, m_admin);
        a.setHostName(qEnvironmentVariable("ORVO_PG_HOST"));
        a.setPort(qEnvironmentVariableIntValue("ORVO_PG_PORT"));
        a.setUserName(qEnvironmentVariable("ORVO_PG_USER"));
        a.setDatabaseName(qEnvironmentVariable("ORVO_PG_DB", u"postgres"_s));
        if (!a.open()) {
            m_error = a.lastError().text();
            return false;
        }
    }
    // The keeper's backend pid is excluded from the termination below, so that connection survives
    // the outage.
    int keeperPid = 0;
    {
        QSqlQuery q(m_keeper);
        if (!q.exec(u"SELECT pg_backend_pid()"_s) || !q.next()) {
            m_error = q.lastError().text();
            return false;
        }
        keeperPid = q.value(0).toInt();
    }
    const QSqlDatabase admin = QSqlDatabase::database(m_admin);
    // The database name is the suite's own plain identifier, never outside input.
    if (!exec(admin, u"ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false"_s.arg(m_db.name)))
        return false;
    // Marked running before any session is ended, so that if a later step fails the destructor
    // still calls end() to allow connections again.
    m_running = true;
    const QString others = u"FROM pg_stat_activity WHERE datname = '%1' AND pid <> %2"_s.arg(m_db.name).arg(keeperPid);
    if (!exec(admin, u"SELECT pg_terminate_backend(pid) "_s + others))
        return false;
    // Ending a session only signals it: wait until every one has really gone, as after a
    // restart, so that the station meets sessions that are over.
    QDeadlineTimer deadline(10000);
    // Counts the remaining sessions every 20 ms for up to 10 seconds.
    while (!deadline.hasExpired()) {
        QSqlQuery q(admin);
        if (!q.exec(u"SELECT COUNT(*) "_s + others) || !q.next()) {
            m_error = q.lastError().text();
            return false;
        }
        if (q.value(0).toInt() == 0)
            return true;
        QThread::msleep(20);
    }
    m_error = u"the sessions did not end"_s;
    return false;
}

bool DatabaseOutage::end()
{
    m_error.clear();
    if (!m_running)
        return true;
    // Cleared first, so a failed end() is not repeated by the destructor.
    m_running = false;
    if (m_server) {
        if (m_server->start())
            return true;
        m_error = m_server->error();
        return false;
    }
    if (!m_pg) {
        bool ok = true;
        for (const QString &t : std::as_const(m_tables))
            ok = exec(m_keeper, u"ALTER TABLE %1_Away RENAME TO %1"_s.arg(t)) && ok;
        return ok;
    }
    const bool ok = exec(QSqlDatabase::database(m_admin),
                         u"ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true"_s.arg(m_db.name));
    // The admin connection is needed only while the outage runs; clearing m_admin keeps the
    // destructor from removing it a second time.
    QSqlDatabase::removeDatabase(m_admin);
    m_admin.clear();
    return ok;
}

bool DatabaseOutage::restart(const TestDatabase &db, QString *error)
{
    const QString keeper = u"outage_keeper_"_s + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = openConnection(db, keeper, error);
    if (ok) {
        // With an empty table list the outage renames nothing on SQLite. The keeper is this
        // function's own connection and is closed afterwards whatever the result.
        DatabaseOutage outage(db, QSqlDatabase::database(keeper, false), {});
        ok = outage.begin() && outage.end();
        if (!ok && error)
            *error = outage.error();
    }
    DbConnect::close(keeper);
    return ok;
}

} // namespace OrvoTest
