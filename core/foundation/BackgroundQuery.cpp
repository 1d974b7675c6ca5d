/*
 * Keeps a queue of keyed jobs under one mutex and runs them one at a time on its own thread.
 * post() adds or replaces an entry, wakes the worker and starts the thread when it is not running.
 * run() takes the oldest key, runs its job outside the lock on a connection of the thread's own,
 * and queues the answer to the owner's thread. The destructor sets the stop flag, empties both
 * queues and waits, so only a job already running completes.
 */
#include "BackgroundQuery.h"

#include "ZARNPublic.h"

#include <QMetaObject>

#include <exception>

using namespace Qt::StringLiterals;

TBackgroundQuery::TBackgroundQuery(QObject *owner)
    : QThread(owner), m_owner(owner), m_source(TThreadConnection::Source::fromMainModule())
{
    setObjectName(u"TBackgroundQuery"_s);
}

TBackgroundQuery::~TBackgroundQuery()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_pending.clear();
        m_order.clear();
        m_wake.wakeAll();
    }
    wait();
}

void TBackgroundQuery::post(const QString &key, Job job, Answer answer)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_stop)
            return;
        // A key already waiting keeps its place in m_order; only its job and answer are replaced
        // below.
        if (!m_pending.contains(key))
            m_order.append(key);
        m_pending.insert(key, Pending{std::move(job), std::move(answer)});
        m_wake.wakeAll();
    }
    // The thread, and with it its connection, exists only after the first post.
    if (!isRunning())
        start();
}

void TBackgroundQuery::run()
{
    TThreadConnection connection(m_source, TThreadConnection::LogFailures::Yes,
                                 TThreadConnection::OpenAt::FirstEnsure);
    for (;;) {
        Pending next;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_stop && m_order.isEmpty())
                m_wake.wait(&m_mutex);
            if (m_stop)
                return;
            // take() removes the hash entry as its key leaves m_order, keeping the two in step;
            // the job then runs unlocked, so post() never waits for it.
            next = m_pending.take(m_order.takeFirst());
        }
        // The job logs its own failing statement; a connection that cannot be opened is
        // logged by the connection, and the label keeps its last figure.
        if (!connection.ensure())
            continue;
        QVariant value;
        try {
            value = next.job();
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"后台统计失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
            continue;
        }
        // An invalid QVariant is the job's sign of failure; it reaches no answer.
        if (!value.isValid()) {
            // A failed statement may have left the session broken; connect afresh next time.
            connection.drop();
            continue;
        }
        QMetaObject::invokeMethod(m_owner, [answer = std::move(next.answer), value] { answer(value); },
                                  Qt::QueuedConnection);
    }
}
