#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace ServiceDoubles {

// Header names match case-insensitively and the first match wins. A missing header gives an empty
// array.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

FormFields HttpRequest::formFields() const
{
    // '+' becomes a space before percent-decoding, so an encoded %2B still decodes to '+'.
    auto decode = [](const QByteArray &part) {
        QByteArray bytes = part;
        bytes.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
    };
    FormFields fields;
    // "a=1+2&&b" gives ("a", "1 2") and ("b", null string). Empty pairs are skipped, and repeated
    // names are all kept in order.
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        fields.append({decode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
    }
    return fields;
}

// Returns the first field with that name, or a null string when there is none.
QString formField(const FormFields &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return QString();
}

// Lives on the server thread; owns the listening socket and the connections.
class HttpServerWorker : public QObject
{
    Q_OBJECT
public:
    explicit HttpServerWorker(LoopbackHttpServer::Handler handler) : m_handler(std::move(handler)) {}

    Q_INVOKABLE quint16 startListening(quint16 port)
    {
        // The QTcpServer is created and connected only once, so a later listen() does not handle
        // newConnection twice.
        if (!m_server) {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::newConnection, this, &HttpServerWorker::onNewConnection);
        }
        // Port 0 lets the system pick a free port, and serverPort() reports the real one. 0 is
        // returned only on failure, because a bound port is never 0.
        if (!m_server->listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server->serverPort();
    }

    Q_INVOKABLE void stop()
    {
        if (m_server)
            m_server->close();
        // Connections are children of the worker, set in onNewConnection, which is how they are
        // found here.
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *s : sockets) {
            s->abort();
            s->deleteLater();
        }
    }

private:
    void onNewConnection()
    {
        // Drains every pending connection, since one signal can stand for several.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            // A socket is deleted once the peer disconnects, or after disconnectFromHost below has
            // sent the answer.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void onReadyRead(QTcpSocket *socket)
    {
        // Each connection is answered once; later bytes are read and discarded so they do not pile
        // up in the socket.
        if (socket->property("handled").toBool()) {
            socket->readAll();
            return;
        }
        // A request may arrive over several readyRead signals, so the bytes gathered so far are
        // kept on the socket itself.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);

        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        // Splitting on '\n' and trimming each line also removes the '\r' of CRLF.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        if (lines.isEmpty())
            return;
        request.requestLine = lines.first().trimmed();
        const QList<QByteArray> requestLine = request.requestLine.split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        // Without a Content-Length header the body is taken as empty.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // With the headers ending at index 100 and Content-Length 50, the request is complete once
        // the buffer holds at least 154 bytes.
        if (buffer.size() - (headerEnd + 4) < contentLength)
            return; // the body is still on its way
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Marked as handled before the handler runs, so bytes arriving later are ignored.
        socket->setProperty("handled", true);
        socket->setProperty("buffer", QByteArray());

        const HttpAnswer answer = m_handler(request);
        switch (answer.kind) {
        case HttpAnswer::Kind::Silence:
            return; // keep the connection open, say nothing
        case HttpAnswer::Kind::Drop:
            socket->abort();
            socket->deleteLater();
            return;
        case HttpAnswer::Kind::Answer:
            break;
        }
        // The socket may be deleted during the delay, for example when the peer disconnects. The
        // QPointer then becomes null and the write is skipped.
        QPointer<QTcpSocket> guard(socket);
        auto write = [guard, answer] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
            if (!answer.contentType.isEmpty())
                out += "Content-Type: " + answer.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += answer.body;
            guard->write(out);
            guard->disconnectFromHost();
        };
        // The timer uses the worker as its context, so a pending write is dropped if the worker is
        // destroyed.
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, this, write);
        else
            write();
    }

    LoopbackHttpServer::Handler m_handler;
    QTcpServer *m_server = nullptr;
};

// The worker has no parent so it can be moved to the thread. It is deleted through deleteLater
// when the thread finishes.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_worker(new HttpServerWorker(std::move(handler)))
{
    m_thread.setObjectName(QStringLiteral("LoopbackHttpServer"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // close() must run while the thread still runs, since it waits for the worker; only then is
    // the thread stopped and waited for.
    close();
    m_thread.quit();
    m_thread.wait();
}

bool LoopbackHttpServer::listen(quint16 port)
{
    quint16 bound = 0;
    // The caller blocks until the server thread has run startListening. Calling this from the
    // server thread itself would deadlock.
    QMetaObject::invokeMethod(m_worker, "startListening", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(quint16, bound), Q_ARG(quint16, port));
    m_port = bound;
    return bound != 0;
}

void LoopbackHttpServer::close()
{
    // A blocking call to a thread that is not running would never return, so stop is only invoked
    // while the thread runs.
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(m_worker, "stop", Qt::BlockingQueuedConnection);
    m_port = 0;
}

} // namespace ServiceDoubles

#include "LoopbackHttpServer.moc"
