// A minimal HTTP/1.1 server on 127.0.0.1 for the local doubles of the remote services.
//
// It runs in a thread of its own, so the code under test may block the calling thread
// (a nested event loop, a worker thread waiting on its reply) without starving the server.
// Each request is handed to the handler on the server's thread; the handler decides how
// the request is answered:
//   - Answer: a status line, headers and a body, optionally after a delay;
//   - Silence: the connection is kept open and never answered (a hung peer);
//   - Drop: the connection is closed without an answer.
// One request per connection is served (the answer carries "Connection: close").
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThread>

#include <functional>

namespace ServiceDoubles {

// Form fields (name, value) decoded, in the order sent.
using FormFields = QList<QPair<QString, QString>>;

// The first field of that name, "" when absent.
QString formField(const FormFields &fields, const QString &name);

struct HttpRequest {
    QByteArray requestLine; // the first line as sent, without its line end
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent
    QByteArray body;

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The body read as an HTML form ("+" and percent escapes decoded, UTF-8).
    FormFields formFields() const;
};

struct HttpAnswer {
    enum class Kind { Answer, Silence, Drop };
    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
    int delayMs = 0; // Answer only: wait this long before writing the answer
};

class HttpServerWorker;

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpRequest &)>;

    // The handler runs on the server's thread; guard what it shares with the caller.
    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port). False when the port cannot be bound.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }

    // Closes the listening socket and every open connection (silent ones included).
    void close();

private:
    QThread m_thread;
    HttpServerWorker *m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace ServiceDoubles
