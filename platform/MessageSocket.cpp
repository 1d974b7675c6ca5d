// The socket transport of the message layer: this process's endpoint (a local socket in the
// user's private folder, served by its own I/O thread), the frames on it, and the calls to the
// windows of other programs. The calls between threads are WinMessage.cpp's.
#include "MessageLayer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Win::detail {
namespace {

// A socket file younger than this may belong to a program that is just starting.
constexpr qint64 kStaleGraceMs = 2000;

// Inverse of endpointKeyOf: the key (1234 << 16) | 7 gives "1234-7", the name of the socket file
// in the private folder.
QString endpointNameOf(qint64 endpointKey)
{
    return u"%1-%2"_s.arg(endpointKey >> 16).arg(endpointKey & 0xFFFF);
}

// Asks the kernel for the uid of the process at the other end of a connected Unix socket; nullopt
// when the descriptor is invalid or the query fails, which both callers treat as a refused peer.
std::optional<uint> peerUidOf(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return uint(cred.uid);
}

// Wire format: a 4-byte length, then the eight fields in fixed order. nextFrame reads them back in
// the same order, so the two must change together.
QByteArray frame(quint8 type, quint32 id, qint64 handle, quint32 msg, qint64 w, qint64 l,
                 const QString &t1 = {}, const QString &t2 = {})
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // nextFrame pins the same version, so both ends encode the QStrings alike.
        out.setVersion(QDataStream::Qt_6_0);
        out << type << id << handle << msg << w << l << t1 << t2;
    }
    QByteArray data;
    QDataStream head(&data, QIODevice::WriteOnly);
    // QDataStream writes integers big-endian; nextFrame reads this header with the same default.
    head << quint32(payload.size());
    data.append(payload);
    return data;
}

// One decoded frame. In replies, msg carries the delivered flag and w the result (see reply).
struct Frame
{
    quint8 type = 0;
    quint32 id = 0;
    qint64 handle = 0;
    quint32 msg = 0;
    qint64 w = 0, l = 0;
    QString t1, t2;
};

// Takes whole frames off a socket's buffer.
bool nextFrame(QByteArray &buf, Frame &f, bool &bad)
{
    // Returns true for each whole frame taken off. False means either more bytes are needed or the
    // frame is bad, and bad tells the two apart so the caller can drop the connection.
    bad = false;
    if (buf.size() < 4)
        return false;
    quint32 len = 0;
    {
        QDataStream head(buf.left(4));
        head >> len;
    }
    // An oversized length is treated as corrupt rather than waited for, so no buffer grows beyond
    // about 1 MiB for one frame.
    if (len > 1024 * 1024) {
        bad = true;
        return false;
    }
    // Partial frame: the bytes stay buffered until the next read. For example, a header of 30 with
    // 20 payload bytes present returns false with bad false.
    if (buf.size() < qsizetype(4 + len))
        return false;
    QDataStream in(buf.mid(4, len));
    in.setVersion(QDataStream::Qt_6_0);
    in >> f.type >> f.id >> f.handle >> f.msg >> f.w >> f.l >> f.t1 >> f.t2;
    // Removed even when parsing fails, so the same bytes are never parsed twice; the caller then
    // drops the connection.
    buf.remove(0, 4 + len);
    if (in.status() != QDataStream::Ok)
        bad = true;
    return !bad;
}

} // namespace

// Parses "<pid>-<tag>"; 0 when the name is not an endpoint.
qint64 endpointKeyOf(const QString &name)
{
    const int dash = name.indexOf(u'-');
    // Rejects names with no dash or a leading one. "1234-7" gives (1234 << 16) | 7, while
    // "1234-70000" gives 0 because the tag exceeds 16 bits.
    if (dash <= 0)
        return 0;
    bool ok1 = false, ok2 = false;
    const qint64 pid = name.left(dash).toLongLong(&ok1);
    const qint64 tag = name.mid(dash + 1).toLongLong(&ok2);
    if (!ok1 || !ok2 || pid <= 0 || tag <= 0 || tag > 0xFFFF)
        return 0;
    return (pid << 16) | tag;
}

// The I/O side of the endpoint: owns the server and every socket, lives in its own thread
// so that incoming messages are taken in while the GUI thread waits in a send.
class IoHub : public QObject
{
public:
    bool listen(const QString &dir, const QString &name)
    {
        // Crashed programs' socket files are swept first. removeServer clears a leftover file at
        // this process's own path, which would otherwise make listen fail. UserAccessOption limits
        // the file to this user, and the peer uid is still checked on every connection.
        m_dir = dir;
        cleanupStale();
        const QString path = dir + u'/' + name;
        QLocalServer::removeServer(path);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(path)) {
            logLine(u"message endpoint %1 could not be opened: %2"_s.arg(path, m_server->errorString()));
            return false;
        }
        connect(m_server, &QLocalServer::newConnection, this, &IoHub::accept);
        return true;
    }

    void close()
    {
        // Only outgoing connections hold pending calls. failAll finishes each with 0 and
        // undelivered, so every thread waiting on one wakes.
        if (m_server)
            m_server->close();
        for (auto &[key, conn] : m_out)
            failAll(conn);
        m_out.clear();
    }

    // Starts a call to another program (kind Remote); the answer finishes the call.
    void startRemote(const CallPtr &c, qint64 endpointKey)
    {
        Conn *conn = connection(endpointKey);
        // An unreachable endpoint finishes the call at once as undelivered instead of letting the
        // sender wait out its timeout.
        if (!conn) {
            finishCall(c, 0, false);
            return;
        }
        // Ids come from one counter per hub, starting at 1; a reply's id finds the call in its
        // connection's pending map.
        c->remoteId = ++m_nextId;
        conn->pending[c->remoteId] = c;
        conn->socket->write(frame(c->frameType, c->remoteId, c->handle, c->msg, c->wParam, c->lParam,
                                  c->text1, c->text2));
    }

    void post(qint64 endpointKey, HWND h, uint msg, qint64 w, qint64 l)
    {
        // Fire-and-forget: no id and no reply, and nothing is sent when the endpoint cannot be
        // reached.
        if (Conn *conn = connection(endpointKey))
            conn->socket->write(frame(FramePost, 0, h, msg, w, l));
    }

    void forget(const CallPtr &c)
    {
        // Runs after the sender gave up. The call does not record its endpoint, so every
        // connection is searched, and a late reply then finds no pending entry.
        for (auto &[key, conn] : m_out)
            conn.pending.erase(c->remoteId);
    }

private:
    // An outgoing connection: its socket, the bytes not yet cut into frames, and the calls
    // awaiting replies keyed by remoteId.
    struct Conn
    {
        QLocalSocket *socket = nullptr;
        QByteArray buf;
        std::map<quint32, CallPtr> pending;
    };

    void failAll(Conn &conn)
    {
        for (auto &[id, c] : conn.pending)
            finishCall(c, 0, false);
        conn.pending.clear();
        if (conn.socket) {
            // Disconnected first, so the signals from abort do not re-enter dropOut for a
            // connection already being torn down. deleteLater is used because this can run inside
            // one of that socket's own slots.
            conn.socket->disconnect(this);
            conn.socket->abort();
            conn.socket->deleteLater();
            conn.socket = nullptr;
        }
    }

    Conn *connection(qint64 endpointKey)
    {
        const auto it = m_out.find(endpointKey);
        if (it != m_out.end())
            return &it->second;
        // Connections are cached per key; a new one is tried only while the peer's socket file
        // exists.
        const QString path = m_dir + u'/' + endpointNameOf(endpointKey);
        if (!QFileInfo::exists(path))
            return nullptr;
        auto *socket = new QLocalSocket(this);
        socket->connectToServer(path);
        // Unix local sockets connect at once or not at all; a listener too busy to take
        // the connection within a moment counts as not answering.
        if (socket->state() != QLocalSocket::ConnectedState && !socket->waitForConnected(1000)) {
            const auto error = socket->error();
            delete socket;
            // Refused means a file with no listener. The pid for the liveness check is the upper
            // part of the key.
            if (error == QLocalSocket::ConnectionRefusedError)
                removeIfStale(path, endpointKey >> 16);
            return nullptr;
        }
        // The peer's uid is verified before any frame is sent, so a socket file created by another
        // user never receives messages.
        const auto uid = peerUidOf(socket->socketDescriptor());
        if (!uid || !PeerUidAllowed(*uid)) {
            logLine(u"message endpoint %1 refused: it belongs to uid %2"_s.arg(path).arg(uid ? qint64(*uid) : -1));
            delete socket;
            return nullptr;
        }
        Conn &conn = m_out[endpointKey];
        conn.socket = socket;
        // The lambdas look the connection up by key on each signal instead of holding a pointer,
        // because dropOut erases the map entry.
        connect(socket, &QLocalSocket::readyRead, this, [this, endpointKey]() { readOut(endpointKey); });
        connect(socket, &QLocalSocket::disconnected, this, [this, endpointKey]() { dropOut(endpointKey); });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, endpointKey]() { dropOut(endpointKey); });
        return &conn;
    }

    void dropOut(qint64 endpointKey)
    {
        const auto it = m_out.find(endpointKey);
        if (it == m_out.end())
            return;
        // Moved out and erased before failing, so a later connection(endpointKey) opens a fresh
        // socket rather than finding this one.
        Conn conn = std::move(it->second);
        m_out.erase(it);
        failAll(conn);
    }

    void readOut(qint64 endpointKey)
    {
        const auto it = m_out.find(endpointKey);
        if (it == m_out.end())
            return;
        Conn &conn = it->second;
        conn.buf.append(conn.socket->readAll());
        Frame f;
        bool bad = false;
        while (nextFrame(conn.buf, f, bad)) {
            // Outgoing connections expect only replies. Ids no longer pending, such as calls
            // forgotten after a timeout, are skipped.
            if (f.type != FrameReply)
                continue;
            const auto pit = conn.pending.find(f.id);
            if (pit == conn.pending.end())
                continue;
            CallPtr c = pit->second;
            conn.pending.erase(pit);
            // w carries the result; a nonzero msg means the target window took the message.
            finishCall(c, f.w, f.msg != 0);
        }
        // A malformed stream drops the whole connection, failing every call still pending on it.
        if (bad)
            dropOut(endpointKey);
    }

    void accept()
    {
        // Each incoming socket gets its own buffer, owned by its readyRead lambda through the
        // shared_ptr. Bytes already waiting are read at once rather than left for the next
        // readyRead.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            const auto uid = peerUidOf(socket->socketDescriptor());
            if (!uid || !PeerUidAllowed(*uid)) {
                logLine(u"message peer of uid %1 refused"_s.arg(uid ? qint64(*uid) : -1));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto buf = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, buf]() { readIn(socket, *buf); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0)
                readIn(socket, *buf);
        }
    }

    void readIn(QLocalSocket *socket, QByteArray &buf)
    {
        buf.append(socket->readAll());
        Frame f;
        bool bad = false;
        while (nextFrame(buf, f, bad))
            serve(socket, f);
        if (bad) {
            logLine(u"malformed message from a peer; connection closed"_s);
            // Aborting leads to disconnected, which deletes the socket through the connection made
            // in accept.
            socket->abort();
        }
    }

    void reply(QLocalSocket *socket, quint32 id, qint64 result, bool delivered)
    {
        // Same layout readOut expects: msg is 1 or 0 for delivered, and w is the result.
        socket->write(frame(FrameReply, id, 0, delivered ? 1 : 0, result, 0));
    }

    void serve(QLocalSocket *socket, const Frame &f)
    {
        // Find and IsWindow are answered right here in the I/O thread. Posts are passed on only
        // for this process's handles. Sends must run in the thread owning the window, so they
        // continue below. Unknown types get no reply.
        switch (f.type) {
        case FrameFind:
            reply(socket, f.id, findLocal(f.t1, f.t2), true);
            return;
        case FrameIsWindow:
            reply(socket, f.id, isLocalHandle(f.handle) && isLocalWindow(f.handle) ? 1 : 0, true);
            return;
        case FramePost:
            if (isLocalHandle(f.handle))
                PostMessage(f.handle, f.msg, f.w, f.l);
            return;
        case FrameSend:
            break;
        default:
            return;
        }
        // A handle belonging to another endpoint is answered as undelivered, never forwarded.
        if (!isLocalHandle(f.handle)) {
            reply(socket, f.id, 0, false);
            return;
        }
        QThread *owner = nullptr;
        {
            std::lock_guard lk(st().mx);
            // The low 16 bits of a handle are the local window id; an unknown id leaves owner
            // null.
            const auto it = st().windows.find(quint32(f.handle & kLocalIdMask));
            if (it != st().windows.end())
                owner = it->second.thread;
        }
        auto c = std::make_shared<Call>();
        c->kind = Call::Message;
        c->localId = quint32(f.handle & kLocalIdMask);
        c->msg = f.msg;
        c->wParam = f.w;
        c->lParam = f.l;
        // The socket or the hub may be gone when the owner thread finishes, hence the QPointers.
        // The reply is queued back to the hub's thread, where the socket lives.
        QPointer<QLocalSocket> target(socket);
        const quint32 id = f.id;
        QPointer<IoHub> self(this);
        c->onDone = [self, target, id](qint64 result, bool delivered) {
            if (!self)
                return;
            QMetaObject::invokeMethod(self, [self, target, id, result, delivered]() {
                if (self && target)
                    self->reply(target, id, result, delivered);
            }, Qt::QueuedConnection);
        };
        // A missing window or a thread that takes no calls gets an immediate undelivered reply, so
        // the peer does not wait out its timeout.
        if (!owner || !enqueue(owner, c))
            reply(socket, f.id, 0, false);
    }

    // Removes a socket file that nobody listens on any more (its program crashed).
    void removeIfStale(const QString &path, qint64 pid)
    {
        const QFileInfo info(path);
        // Removed when the pid no longer exists, or when the file is older than kStaleGraceMs,
        // since a living pid may be a reused id. A refused file from a live pid that is 500 ms old
        // is kept; at 3000 ms old it goes.
        const bool gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (gone || info.lastModified().msecsTo(QDateTime::currentDateTime()) > kStaleGraceMs) {
            if (QFile::remove(path))
                logLine(u"stale message endpoint %1 removed"_s.arg(path));
        }
    }

    void cleanupStale()
    {
        // QDir::System is needed to list socket files. A file that answers is left alone, a
        // timeout also leaves it, and only a refused one is checked for staleness.
        const QStringList names = QDir(m_dir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const qint64 key = endpointKeyOf(name);
            if (key == 0)
                continue;
            const QString path = m_dir + u'/' + name;
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(200)) {
                probe.abort();
                continue;
            }
            if (probe.error() == QLocalSocket::ConnectionRefusedError)
                removeIfStale(path, key >> 16);
        }
    }

    QString m_dir;
    QLocalServer *m_server = nullptr;
    // Outgoing connections keyed by endpoint key (pid << 16 | tag); m_nextId is the last remoteId
    // handed out.
    std::map<qint64, Conn> m_out;
    quint32 m_nextId = 0;
};

// Opens this process's endpoint the first time another program may need to reach it.
IoHub *hub()
{
    State &s = st();
    std::lock_guard startLock(s.startMx);
    // startMx serializes first use from several threads. Once started, every later call returns
    // s.hub, which stays null if opening failed, so a failure is never retried.
    if (s.started || s.shutDown)
        return s.hub;
    // Returns before started is set, so a call made after the application object exists can still
    // open the endpoint.
    if (!QCoreApplication::instance())
        return nullptr;
    s.started = true;
    s.dir = UserRuntimeDir();
    if (s.dir.isEmpty()) {
        logLine(u"no private folder for message endpoints; other programs cannot be reached"_s);
        return nullptr;
    }
    const qint64 base = processBase();
    // A base of 1234 << 32 | 7 << 16 gives the key (1234 << 16) | 7 and the name "1234-7".
    s.endpointName = endpointNameOf(base >> 16);
    s.ioThread = new QThread;
    s.ioThread->setObjectName(u"OrvoMessages"_s);
    s.hub = new IoHub;
    // Moved before the thread starts, so the server and every socket are created in the I/O
    // thread. The blocking call makes the endpoint exist before hub() returns.
    s.hub->moveToThread(s.ioThread);
    s.ioThread->start();
    bool ok = false;
    QMetaObject::invokeMethod(s.hub, [&ok, &s]() { ok = s.hub->listen(s.dir, s.endpointName); },
                              Qt::BlockingQueuedConnection);
    Q_UNUSED(ok);
    // Shuts messaging down when the application object is destroyed.
    qAddPostRoutine(ShutdownMessaging);
    return s.hub;
}

LRESULT sendRemote(HWND h, quint8 type, uint msg, WPARAM w, LPARAM l, const QString &t1,
                   const QString &t2, int timeoutMs, bool *delivered, qint64 endpointKey)
{
    if (BlockingSendsAborted())
        return 0;
    IoHub *io = hub();
    if (!io)
        return 0;
    auto c = std::make_shared<Call>();
    c->kind = Call::Remote;
    c->frameType = type;
    c->handle = h;
    c->msg = msg;
    c->wParam = w;
    c->lParam = l;
    c->text1 = t1;
    c->text2 = t2;
    // startRemote runs in the I/O thread. Meanwhile waitFor also serves calls queued for the
    // sending thread, so sends to its own windows are still handled.
    QMetaObject::invokeMethod(io, [io, c, endpointKey]() { io->startRemote(c, endpointKey); }, Qt::QueuedConnection);
    if (!waitFor(c, Clock::now() + std::chrono::milliseconds(timeoutMs))) {
        if (!BlockingSendsAborted())
            logLine(u"no answer from window %1 within %2 ms (message %3)"_s.arg(h).arg(timeoutMs).arg(msg));
        // After a timeout the call is dropped from pending in the I/O thread, so a late reply is
        // ignored; *delivered is left untouched.
        QMetaObject::invokeMethod(io, [io, c]() { io->forget(c); }, Qt::QueuedConnection);
        return 0;
    }
    if (delivered)
        *delivered = c->delivered;
    return c->result;
}

bool postRemote(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam)
{
    IoHub *io = hub();
    if (!io)
        return false;
    // A handle is pid << 32 | tag << 16 | id, so shifting by 16 leaves the endpoint key. true only
    // means the post was queued.
    const qint64 key = hwnd >> 16;
    QMetaObject::invokeMethod(io, [io, key, hwnd, msg, wParam, lParam]() { io->post(key, hwnd, msg, wParam, lParam); },
                              Qt::QueuedConnection);
    return true;
}

void closeHub(IoHub *io)
{
    // close and delete run in the I/O thread, which owns the hub. The caller blocks until both are
    // done, so it must not itself be that thread.
    QMetaObject::invokeMethod(io, [io]() {
        io->close();
        delete io;
    }, Qt::BlockingQueuedConnection);
}

} // namespace Win::detail
