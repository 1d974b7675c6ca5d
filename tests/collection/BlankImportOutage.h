// BlankImportOutage: the database taken away under an import of the local control list and
// brought back, for the import suites.
//
// PostgreSQL: the suite's own server (blankImportServer(), set up in initTestCase() before the
// database is made) stops as a crash stops it: every connection drops, and a fresh one is
// refused (begin() makes sure) until end() starts it again. SQLite has no server: another
// connection holds the file's write lock past the busy timeout, so every write of the import
// fails for want of the database.
#pragma once

#include "DatabaseOutage.h"
#include "DbConnect.h"
#include "PrivateServer.h"
#include "TestDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <optional>

// The suite's own PostgreSQL server; it outlives the test object, whose fixture drops its
// database there.
inline OrvoTest::PrivateServer &blankImportServer()
{
    static OrvoTest::PrivateServer server;
    return server;
}

class BlankImportOutage
{
public:
    explicit BlankImportOutage(const OrvoTest::TestDatabase &db)
        : m_db(db)
    {
    }
    ~BlankImportOutage()
    {
        end();
        DbConnect::close(Holder);
    }
    BlankImportOutage(const BlankImportOutage &) = delete;
    BlankImportOutage &operator=(const BlankImportOutage &) = delete;

    bool begin()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL) {
            QString why;
            if (!OrvoTest::openConnection(m_db, Holder, &why))
                return fail(why);
            return holder(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        m_outage.emplace(m_db, QSqlDatabase(), &blankImportServer(), QStringList());
        if (!m_outage->begin())
            return fail(m_outage->error());
        QString why;
        const bool opened = DbConnect::open(Probe, m_db.connectionTemplate, m_db.credential, &why);
        DbConnect::close(Probe);
        return !opened || fail(QStringLiteral("the stopped server took a connection"));
    }
    bool end()
    {
        if (m_outage) {
            const bool ok = m_outage->end() || fail(m_outage->error());
            m_outage.reset();
            return ok;
        }
        if (!QSqlDatabase::contains(Holder))
            return true;
        const bool ok = holder(QStringLiteral("COMMIT"));
        DbConnect::close(Holder);
        return ok;
    }
    QString error() const { return m_error; }

private:
    static inline const QString Holder = QStringLiteral("outage_lock_holder");
    static inline const QString Probe = QStringLiteral("outage_probe");

    bool holder(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Holder, false));
        return q.exec(sql) || fail(sql + QStringLiteral(": ") + q.lastError().text());
    }
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    OrvoTest::TestDatabase m_db;
    std::optional<OrvoTest::DatabaseOutage> m_outage;
    QString m_error;
};
