// ScriptedAnswers: the answer script and call log every local service double keeps.
//
// Answers are given in order, one per request; the last one stays for later requests.
// Calls are recorded in arrival order. The server thread records a call and takes its
// answer through takeAnswer(); the test thread reads the log and may wait for calls.
#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace ServiceDoubles {

template <typename Answer, typename Call>
class ScriptedAnswers
{
public:
    ScriptedAnswers() { m_answers.append(Answer()); }

    void setAnswer(const Answer &answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answers = {answer};
    }

    void queueAnswers(const QList<Answer> &answers)
    {
        QMutexLocker lock(&m_mutex);
        if (!answers.isEmpty())
            m_answers = answers;
    }

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    int callCount() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_calls.size());
    }

    // Blocks until at least `count` calls arrived or the time is up.
    bool waitForCalls(int count, int timeoutMs) const
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&m_mutex);
        while (m_calls.size() < count) {
            if (!m_callArrived.wait(&m_mutex, deadline))
                return m_calls.size() >= count;
        }
        return true;
    }

    void clearCalls()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

protected:
    // Records the call and returns the answer it gets.
    Answer takeAnswer(const Call &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
        const Answer answer = m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first();
        m_callArrived.wakeAll();
        return answer;
    }

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_callArrived;
    QList<Answer> m_answers;
    QList<Call> m_calls;
};

} // namespace ServiceDoubles
