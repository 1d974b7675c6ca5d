// PrivateServer: a PostgreSQL server of this test program's own, for the suites that stop the
// server under the station's connections (pg_ctl stop -m immediate, as a crash or an
// administrator does) and start it again. The test script's cluster serves every suite at
// once and is never stopped; this one lives in a temporary folder, on a free loopback port,
// with the same binaries and as the same user as that cluster (postgres when run as root).
//
//   class tst_x : public QObject {
//       OrvoTest::PrivateServer m_server;   // declared before the database: dropped after it
//       OrvoTest::TestDatabase m_db;
//       void initTestCase() { ORVO_REQUIRE_TEST_DB(); QVERIFY2(m_server.setUp(), ...);
//                             m_db = OrvoTest::createDatabase(); ... }
//       ... QVERIFY(m_server.stop()); ... QVERIFY(m_server.start()); ...
//   };
//
// setUp() points this process's ORVO_PG_HOST/PORT/USER/DB at the server (and makes the role
// of ORVO_PG_ROW_ROLE there), so createDatabase() and DatabaseOutage use it. On SQLite it does
// nothing. The server is stopped and its folder removed when the object goes.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace OrvoTest {

class PrivateServer
{
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // On the pg backends: makes and starts the server. On SQLite: true, nothing done.
    // False with error().
    bool setUp();
    // A private server is in use (pg backends, after setUp()).
    bool active() const { return m_dir != nullptr; }
    // Every connection drops at once, new ones are refused. False with error().
    bool stop();
    // Starts it again on the same port and data; true once it accepts connections.
    bool start();
    bool running() const { return m_running; }
    int port() const { return m_port; }
    QString error() const { return m_error; }

private:
    bool pgCtl(const QStringList &arguments, int timeoutMs);
    bool run(const QString &program, const QStringList &arguments, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_user;
    int m_port = 0;
    bool m_running = false;
    QString m_error;
};

} // namespace OrvoTest
