// ScriptedAnswers: the answer script and call log every local service double keeps.
//
// Answers are given in order, one per request; the last one stays for later requests.
// Calls are recorded in arrival order. The server thread records a call and takes its
// answer through takeAnswer(); the test thread reads the log and may wait for calls.
//
// ScriptedService: a double on its own loopback server. The double says how a request is
// read into its call record and how an answer goes over the wire; the rest (listen, close,
// the script, the log) is here.
//
// FormRequest and HttpScriptedAnswer: the parts the doubles of the form-POST/JSON services
// share, the call as received and the answers that are not the service's own (a raw body,
// an HTTP error, a redirect).
#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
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

template <typename Answer, typename Call>
class ScriptedService : public ScriptedAnswers<Answer, Call>
{
public:
    using ReadCall = Call (*)(const HttpRequest &);
    using WriteAnswer = HttpAnswer (*)(const Answer &);

    // Both run on the server's thread; they must not touch the double's own members.
    ScriptedService(ReadCall readCall, WriteAnswer writeAnswer)
        : m_server([this, readCall, writeAnswer](const HttpRequest &request) {
              return writeAnswer(this->takeAnswer(readCall(request)));
          })
    {
    }
    ~ScriptedService() { m_server.close(); }

    bool listen(quint16 port = 0) { return m_server.listen(port); }
    quint16 port() const { return m_server.port(); }
    void close() { m_server.close(); }

private:
    LoopbackHttpServer m_server;
};

// A form POST as a double received it.
struct FormRequest {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
    FormFields form; // decoded form fields in the order sent

    QString field(const QString &name) const { return formField(form, name); } // first of that name

    static FormRequest read(const HttpRequest &request)
    {
        FormRequest call;
        call.method = request.method;
        call.path = request.target;
        call.contentType = request.header("Content-Type");
        call.body = request.body;
        call.form = request.formFields();
        return call;
    }
};

// Base of the answers of a JSON service double whose Kind has Raw, HttpError and Redirect.
template <typename Answer>
struct HttpScriptedAnswer {
    QByteArray rawBody;
    int httpStatus = 500;
    QByteArray location;
    int delayMs = 0; // answer after this delay

    static Answer raw(const QByteArray &body)
    {
        Answer a;
        a.kind = Answer::Kind::Raw;
        a.rawBody = body;
        return a;
    }

    static Answer httpError(int status, const QByteArray &body = "Server Error")
    {
        Answer a;
        a.kind = Answer::Kind::HttpError;
        a.httpStatus = status;
        a.rawBody = body;
        return a;
    }

    static Answer redirect(const QByteArray &location, int status = 302)
    {
        Answer a;
        a.kind = Answer::Kind::Redirect;
        a.httpStatus = status;
        a.location = location;
        return a;
    }

    // The answer over HTTP with `body` as the JSON text of the service's own kinds.
    static HttpAnswer toHttp(const Answer &answer, const QByteArray &body)
    {
        HttpAnswer http;
        http.delayMs = answer.delayMs;
        http.contentType = "application/json; charset=utf-8";
        http.body = body;
        if (answer.kind == Answer::Kind::HttpError) {
            http.status = answer.httpStatus;
            http.reason = "Error";
            http.contentType = "text/plain";
        } else if (answer.kind == Answer::Kind::Redirect) {
            http.status = answer.httpStatus;
            http.reason = "Found";
            // The loopback server writes one header of our choice; the Location rides on it.
            http.contentType = "text/plain\r\nLocation: " + answer.location;
            http.body.clear();
        }
        return http;
    }
};

} // namespace ServiceDoubles
