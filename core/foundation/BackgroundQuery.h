// TBackgroundQuery: statements whose cost grows with the tables (the collection form's
// counters over the person stores and the watch lists) run on a thread of their own, on its
// own connection, so that the window's thread never waits for them.
//
//     m_counts = new TBackgroundQuery(this);          // the form owns it
//     m_counts->post(u"stored"_s,
//                    [] { ... TDM_Main::instance()->GetStoredPersonCount(&n) ...; return QVariant(n); },
//                    [this](const QVariant &n) { label->setText(...); });
//
// The job runs on the worker thread, where TDM_Main::database() is the worker's connection
// (opened at the first job, reopened after a failure); its answer is handed to the owner's
// thread. A job posted again under the same key before it ran runs once, with the newest
// answer function. Destroying the object waits for a running job and drops the rest; answers
// still queued for an owner that is gone are dropped by Qt.
#pragma once

#include "ThreadConnection.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <functional>

class TBackgroundQuery : public QThread
{
public:
    using Job = std::function<QVariant()>;
    using Answer = std::function<void(const QVariant &)>;

    // owner: the object whose thread receives the answers (and which deletes this).
    explicit TBackgroundQuery(QObject *owner);
    ~TBackgroundQuery() override;

    void post(const QString &key, Job job, Answer answer);

protected:
    void run() override;

private:
    struct Pending {
        Job job;
        Answer answer;
    };
    QObject *m_owner;
    TThreadConnection::Source m_source;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
    QStringList m_order;
    QHash<QString, Pending> m_pending;
};
