/*
 * Gives each worker thread one database connection object whose life spans a scope. Construction
 * registers the object as the thread's current one in a thread-local slot and remembers the
 * previous one; destruction closes the thread's connection and restores the previous object.
 * Objects in one thread must therefore be destroyed in the reverse order of their construction, or
 * current() answers a destroyed object. The connection itself is DbConnect's per-thread
 * connection, so database(), isOpen() and drop() all reach the same one.
 */
#include "ThreadConnection.h"

#include "DbConnect.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace {
thread_local TThreadConnection *t_current = nullptr;
}

TThreadConnection::Source TThreadConnection::Source::fromMainModule()
{
    Source s;
    // Without a data module all three fields stay empty, and the first open() then fails with the
    // missing-DBConn message.
    if (TDM_Main *dm = TDM_Main::instance()) {
        s.templateText = dm->ConnectionTemplate();
        s.credential = dm->StationIdentity.DBCredential;
        s.baseDir = dm->ExePath;
    }
    return s;
}

TThreadConnection::TThreadConnection(const Source &source, LogFailures log, OpenAt openAt)
    : m_source(source), m_log(log), m_previous(t_current)
{
    // Registered before opening, so current() already answers this object while the first open()
    // runs.
    t_current = this;
    if (openAt == OpenAt::Now)
        open(nullptr);
}

TThreadConnection::TThreadConnection()
    : TThreadConnection(Source::fromMainModule())
{
}

TThreadConnection::~TThreadConnection()
{
    DbConnect::closeForThread();
    t_current = m_previous;
}

TThreadConnection *TThreadConnection::current()
{
    return t_current;
}

QSqlDatabase TThreadConnection::database() const
{
    return DbConnect::threadConnection();
}

bool TThreadConnection::isOpen() const
{
    return DbConnect::threadConnection().isOpen();
}

bool TThreadConnection::open(QString *error)
{
    QString why;
    // A blank template is refused here without reaching DbConnect, giving the same message a
    // terminal gets.
    if (m_source.templateText.trimmed().isEmpty()) {
        why = u"Config.ini中没有数据库连接串DBConn"_s;
    } else {
        QSqlDatabase db = DbConnect::openForThread(m_source.templateText, m_source.credential, &why,
                                                   m_source.baseDir);
        if (db.isOpen()) {
            m_lastError.clear();
            return true;
        }
    }
    // lastError() keeps this reason until a later open() succeeds and clears it.
    m_lastError = why;
    if (m_log == LogFailures::Yes)
        TFileOper::WriteLog(u"数据库连接失败,线程"_s + QThread::currentThread()->objectName()
                            + u"中错误:"_s + why);
    if (error)
        *error = why;
    return false;
}

bool TThreadConnection::ensure(QString *error)
{
    if (isOpen())
        return true;
    return open(error);
}

bool TThreadConnection::check(QString *error)
{
    {
        // Scoped: the query must be gone before the connection is replaced.
        if (DbConnect::answers(database()))
            return true;
    }
    drop();
    return open(error);
}

void TThreadConnection::drop()
{
    DbConnect::closeForThread();
}
