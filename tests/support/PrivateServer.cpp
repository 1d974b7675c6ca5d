/*
 * Runs a throwaway PostgreSQL cluster for this process in a temporary folder. setUp() makes the
 * folder, runs initdb, starts the server on a free loopback port and exports ORVO_PG_* so later
 * database creation uses it; stop() and start() then take it down and up again with pg_ctl. Every
 * program runs through run(), which switches to the postgres user when the process is root.
 * start() and stop() do nothing until setUp() has succeeded, and the destructor stops a running
 * server before the member destructor removes the folder.
 */
#include "PrivateServer.h"

#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace OrvoTest {

namespace {

const QString PgBin = u"/usr/lib/postgresql/15/bin/"_s;

// Port 0 lets the system pick a free loopback port; 0 comes back when listening fails, and the
// probe closes it on return.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool asRoot()
{
    return ::geteuid() == 0;
}

} // namespace

PrivateServer::PrivateServer() = default;

PrivateServer::~PrivateServer()
{
    // Only a running server is stopped; m_dir is destroyed after this body, so the folder goes
    // once the server is down.
    if (m_running)
        pgCtl({u"-m"_s, u"immediate"_s, u"stop"_s}, 30000);
}

bool PrivateServer::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    // Merged channels let readAll() below gather stdout and stderr together into the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server refuses to run as root: as the test script does, it runs as postgres then.
    if (asRoot())
        p.start(u"runuser"_s, QStringList{u"-u"_s, m_user, u"--"_s, program} + arguments);
    else
        p.start(program, arguments);
    // A timeout, a crash and a nonzero exit code all count as failure; a process still running
    // after the timeout is killed first.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
        }
        m_error = program + u": "_s + QString::fromLocal8Bit(p.readAll()).trimmed();
        // Once the folder exists, the last 2000 bytes of the server log are appended, since
        // pg_ctl's own output rarely says why the server failed.
        if (m_dir) {
            QFile log(m_dir->path() + u"/server.log"_s);
            if (log.open(QIODevice::ReadOnly))
                m_error += u"\n"_s + QString::fromLocal8Bit(log.readAll().right(2000));
        }
        return false;
    }
    return true;
}

bool PrivateServer::pgCtl(const QStringList &arguments, int timeoutMs)
{
    // Needs m_dir: every caller reaches it only after setUp() has set the folder.
    return run(PgBin + u"pg_ctl"_s, QStringList{u"-D"_s, m_dir->path() + u"/data"_s} + arguments, timeoutMs);
}

bool PrivateServer::setUp()
{
    m_error.clear();
    if (backend() != DbConnect::Backend::PostgreSQL)
        return true;
    // A second call keeps the server already made.
    if (m_dir)
        return true;
    // Order of choice: postgres as root, else USER, else ORVO_PG_USER, else the passwd name of the
    // effective user.
    m_user = asRoot() ? u"postgres"_s : qEnvironmentVariable("USER", qEnvironmentVariable("ORVO_PG_USER"));
    if (m_user.isEmpty()) {
        if (const passwd *pw = ::getpwuid(::geteuid()))
            m_user = QString::fromLocal8Bit(pw->pw_name);
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/orvo-pgprivate-XXXXXX"_s);
    if (!dir->isValid()) {
        m_error = dir->errorString();
        return false;
    }
    if (asRoot()) {
        const passwd *pw = ::getpwnam("postgres");
        // As root the server runs as postgres, so that user must own the folder to write the data
        // directory and log.
        if (!pw || ::chown(QFile::encodeName(dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = u"cannot hand the folder to postgres"_s;
            return false;
        }
    }
    // Stored before initdb so run() can find server.log; resetting it on any later failure removes
    // the folder.
    m_dir = std::move(dir);
    if (!run(PgBin + u"initdb"_s,
             {u"-D"_s, m_dir->path() + u"/data"_s, u"-U"_s, m_user, u"--auth=trust"_s, u"-E"_s, u"UTF8"_s,
              u"--locale=C.UTF-8"_s, u"-N"_s},
             120000)) {
        m_dir.reset();
        return false;
    }
    m_port = freePort();
    // start() clears m_error and sets it when pg_ctl fails, so "no free port" remains only when
    // freePort() returned 0.
    if (m_port == 0 || !start()) {
        if (m_error.isEmpty())
            m_error = u"no free port"_s;
        m_dir.reset();
        return false;
    }
    // Set in this process's environment, so createDatabase() and anything reading ORVO_PG_*
    // afterwards target this server.
    qputenv("ORVO_PG_HOST", "127.0.0.1");
    qputenv("ORVO_PG_PORT", QByteArray::number(m_port));
    qputenv("ORVO_PG_USER", m_user.toLocal8Bit());
    qputenv("ORVO_PG_DB", "postgres");
    const QString role = qEnvironmentVariable("ORVO_PG_ROW_ROLE");
    if (!role.isEmpty()) {
        // A unique connection name keeps this admin connection apart from any other one.
        const QString name = u"private_admin_"_s + QUuid::createUuid().toString(QUuid::Id128);
        bool ok = false;
        {
            // The inner block ends the QSqlDatabase handle before removeDatabase() below, which
            // needs no copy left alive.
            QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            admin.setHostName(u"127.0.0.1"_s);
            admin.setPort(m_port);
            admin.setUserName(m_user);
            admin.setDatabaseName(u"postgres"_s);
            ok = admin.open();
            if (ok) {
                QSqlQuery q(admin);
                // The role's name comes from the test script, never from outside input.
                ok = q.exec(u"CREATE ROLE "_s + role + u" LOGIN"_s);
                if (!ok)
                    m_error = q.lastError().text();
            } else {
                m_error = admin.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            return false;
    }
    return true;
}

bool PrivateServer::stop()
{
    m_error.clear();
    if (!m_dir)
        return true;
    // -w waits until the server has really stopped; immediate mode drops every connection at once.
    if (!pgCtl({u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, 60000))
        return false;
    m_running = false;
    return true;
}

bool PrivateServer::start()
{
    m_error.clear();
    if (!m_dir)
        return true;
    // -k puts the Unix socket inside the temporary folder; fsync=off trades durability for speed
    // on throwaway data.
    const QString options = u"-k %1 -c listen_addresses=127.0.0.1 -p %2 -c fsync=off -c max_connections=100 "
                                "-c shared_preload_libraries=pg_stat_statements"_s
                                .arg(m_dir->path())
                                .arg(m_port);
    // pg_ctl itself waits up to 60 s for the server to accept connections, inside the 90 s limit
    // of run().
    if (!pgCtl({u"-l"_s, m_dir->path() + u"/server.log"_s, u"-w"_s, u"-t"_s, u"60"_s, u"-o"_s, options,
                u"start"_s},
               90000))
        return false;
    m_running = true;
    return true;
}

} // namespace OrvoTest
