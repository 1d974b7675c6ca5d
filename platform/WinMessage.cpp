#include "WinMessage.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcOrvoPlatform, "orvo.platform")

namespace Win {
namespace {

using Clock = std::chrono::steady_clock;

// How long one look at another program (FindWindow, IsWindow) may take.
constexpr int kQueryTimeoutMs = 2000;
// A socket file younger than this may belong to a program that is just starting.
constexpr qint64 kStaleGraceMs = 2000;
constexpr qint64 kLocalIdMask = 0xFFFF;

enum FrameType : quint8 { FrameSend = 1, FramePost = 2, FrameReply = 3, FrameFind = 4, FrameIsWindow = 5 };

struct Call
{
    enum Kind { Message, Function, Remote };
    Kind kind = Message;
    quint32 localId = 0;
    uint msg = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    std::function<void()> fn;
    // Remote calls: what to ask.
    quint8 frameType = FrameSend;
    qint64 handle = 0;
    QString text1, text2;
    quint32 remoteId = 0;

    qint64 result = 0;
    bool delivered = false;
    bool done = false;
    bool abandoned = false;
    // Incoming calls from another program: hands the answer back to the I/O thread.
    std::function<void(qint64 result, bool delivered)> onDone;
};
using CallPtr = std::shared_ptr<Call>;

struct Entry
{
    MessageHandler handler;
    QString className;
    QString caption;
    QThread *thread = nullptr;
};

struct ThreadPort
{
    QObject *waker = nullptr; // lives in the port's thread; deleted with it under the lock
    bool ownsWaker = false;
    std::deque<CallPtr> inbox;
};

class IoHub;

struct State
{
    std::mutex mx;
    std::condition_variable cv;
    std::map<quint32, Entry> windows;
    quint32 nextId = 1;
    std::map<QThread *, ThreadPort> ports;
    bool aborted = false;
    int remoteTimeoutMs = 15000;
    std::function<void(const QString &)> log;
    uint expectedUid = ::getuid();
    qint64 base = 0; // pid << 32 | tag << 16: the endpoint part of this process's handles

    std::mutex startMx;
    bool started = false;
    bool shutDown = false;
    QThread *ioThread = nullptr;
    IoHub *hub = nullptr;
    QString dir;
    QString endpointName;
};

State &st()
{
    static State s;
    return s;
}

void logLine(const QString &line)
{
    std::function<void(const QString &)> log;
    {
        std::lock_guard lk(st().mx);
        log = st().log;
    }
    if (log)
        log(line);
    else
        qCWarning(lcOrvoPlatform).noquote() << line;
}

qint64 processBase()
{
    State &s = st();
    std::lock_guard lk(s.mx);
    if (s.base == 0) {
        const qint64 tag = QRandomGenerator::global()->bounded(1, 0x10000);
        s.base = (qint64(::getpid()) << 32) | (tag << 16);
    }
    return s.base;
}

bool isLocalHandle(HWND h)
{
    return h > 0 && (h >> 16) == (processBase() >> 16);
}

QString endpointNameOf(qint64 endpointKey)
{
    return u"%1-%2"_s.arg(endpointKey >> 16).arg(endpointKey & 0xFFFF);
}

// Parses "<pid>-<tag>"; 0 when the name is not an endpoint.
qint64 endpointKeyOf(const QString &name)
{
    const int dash = name.indexOf(u'-');
    if (dash <= 0)
        return 0;
    bool ok1 = false, ok2 = false;
    const qint64 pid = name.left(dash).toLongLong(&ok1);
    const qint64 tag = name.mid(dash + 1).toLongLong(&ok2);
    if (!ok1 || !ok2 || pid <= 0 || tag <= 0 || tag > 0xFFFF)
        return 0;
    return (pid << 16) | tag;
}

std::optional<uint> peerUidOf(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return uint(cred.uid);
}

// Runs one queued call in the calling (owner) thread and reports the result.
void runCall(const CallPtr &c)
{
    State &s = st();
    MessageHandler handler;
    {
        std::lock_guard lk(s.mx);
        if (c->abandoned)
            return;
        if (c->kind == Call::Message) {
            const auto it = s.windows.find(c->localId);
            if (it != s.windows.end() && it->second.thread == QThread::currentThread())
                handler = it->second.handler;
        }
    }
    qint64 result = 0;
    bool delivered = false;
    try {
        if (c->kind == Call::Function && c->fn) {
            c->fn();
            delivered = true;
        } else if (handler) {
            result = handler(c->msg, c->wParam, c->lParam);
            delivered = true;
        }
    } catch (const std::exception &e) {
        logLine(u"window message %1 failed: %2"_s.arg(c->msg).arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        logLine(u"window message %1 failed"_s.arg(c->msg));
    }
    {
        std::lock_guard lk(s.mx);
        c->result = result;
        c->delivered = delivered;
        c->done = true;
    }
    s.cv.notify_all();
    if (c->onDone)
        c->onDone(result, delivered);
}

void drainInbox(QThread *thread)
{
    State &s = st();
    for (;;) {
        CallPtr c;
        {
            std::lock_guard lk(s.mx);
            const auto it = s.ports.find(thread);
            if (it == s.ports.end() || it->second.inbox.empty())
                return;
            c = it->second.inbox.front();
            it->second.inbox.pop_front();
        }
        runCall(c);
    }
}

// Finds or makes the port of a thread; the caller holds the lock. The GUI thread's port
// uses the application object, which always lives there.
ThreadPort *portFor(QThread *thread, bool create)
{
    State &s = st();
    auto it = s.ports.find(thread);
    if (it != s.ports.end() && it->second.waker)
        return &it->second;
    if (!create && !(QCoreApplication::instance() && QCoreApplication::instance()->thread() == thread))
        return nullptr;
    ThreadPort &port = s.ports[thread];
    if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == thread) {
        port.waker = QCoreApplication::instance();
    } else if (thread == QThread::currentThread()) {
        port.waker = new QObject;
        port.ownsWaker = true;
        QObject *waker = port.waker;
        // The waker dies with its thread; later calls to that thread then fail at once.
        QObject::connect(thread, &QThread::finished, waker, [thread, waker]() {
            State &st2 = st();
            std::deque<CallPtr> orphans;
            {
                std::lock_guard lk(st2.mx);
                const auto pit = st2.ports.find(thread);
                if (pit != st2.ports.end() && pit->second.waker == waker) {
                    orphans.swap(pit->second.inbox);
                    st2.ports.erase(pit);
                }
                std::erase_if(st2.windows, [thread](const auto &item) { return item.second.thread == thread; });
                delete waker;
                for (const CallPtr &c : orphans)
                    c->done = true;
            }
            st2.cv.notify_all();
            for (const CallPtr &c : orphans)
                if (c->onDone)
                    c->onDone(0, false);
        }, Qt::DirectConnection);
    } else {
        s.ports.erase(thread);
        return nullptr;
    }
    return &port;
}

// Queues a call for a thread and wakes it (its event loop, or its own waiting send).
bool enqueue(QThread *thread, const CallPtr &c)
{
    State &s = st();
    {
        std::lock_guard lk(s.mx);
        ThreadPort *port = portFor(thread, false);
        if (!port)
            return false;
        port->inbox.push_back(c);
        QMetaObject::invokeMethod(port->waker, [thread]() { drainInbox(thread); }, Qt::QueuedConnection);
    }
    s.cv.notify_all();
    return true;
}

// Waits for a call while serving the calls queued for this thread. False when the wait
// was given up (abort or time-out); the call is then abandoned.
bool waitFor(const CallPtr &c, std::optional<Clock::time_point> deadline)
{
    State &s = st();
    QThread *self = QThread::currentThread();
    std::unique_lock lk(s.mx);
    for (;;) {
        if (c->done)
            return true;
        if (s.aborted || (deadline && Clock::now() >= *deadline)) {
            c->abandoned = true;
            return false;
        }
        const auto pit = s.ports.find(self);
        if (pit != s.ports.end() && !pit->second.inbox.empty()) {
            CallPtr next = pit->second.inbox.front();
            pit->second.inbox.pop_front();
            lk.unlock();
            runCall(next);
            lk.lock();
            continue;
        }
        if (deadline)
            s.cv.wait_until(lk, *deadline);
        else
            s.cv.wait(lk);
    }
}

void finishCall(const CallPtr &c, qint64 result, bool delivered)
{
    {
        std::lock_guard lk(st().mx);
        c->result = result;
        c->delivered = delivered;
        c->done = true;
    }
    st().cv.notify_all();
}

QByteArray frame(quint8 type, quint32 id, qint64 handle, quint32 msg, qint64 w, qint64 l,
                 const QString &t1 = {}, const QString &t2 = {})
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << type << id << handle << msg << w << l << t1 << t2;
    }
    QByteArray data;
    QDataStream head(&data, QIODevice::WriteOnly);
    head << quint32(payload.size());
    data.append(payload);
    return data;
}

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
    bad = false;
    if (buf.size() < 4)
        return false;
    quint32 len = 0;
    {
        QDataStream head(buf.left(4));
        head >> len;
    }
    if (len > 1024 * 1024) {
        bad = true;
        return false;
    }
    if (buf.size() < qsizetype(4 + len))
        return false;
    QDataStream in(buf.mid(4, len));
    in.setVersion(QDataStream::Qt_6_0);
    in >> f.type >> f.id >> f.handle >> f.msg >> f.w >> f.l >> f.t1 >> f.t2;
    buf.remove(0, 4 + len);
    if (in.status() != QDataStream::Ok)
        bad = true;
    return !bad;
}

HWND findLocal(const QString &className, const QString &caption)
{
    State &s = st();
    std::lock_guard lk(s.mx);
    for (const auto &[id, e] : s.windows) {
        if (e.className == className && (caption.isEmpty() || e.caption == caption))
            return (s.base & ~kLocalIdMask) | id;
    }
    return 0;
}

bool isLocalWindow(HWND h)
{
    State &s = st();
    std::lock_guard lk(s.mx);
    return s.windows.count(quint32(h & kLocalIdMask)) != 0;
}

// The I/O side of the endpoint: owns the server and every socket, lives in its own thread
// so that incoming messages are taken in while the GUI thread waits in a send.
class IoHub : public QObject
{
public:
    bool listen(const QString &dir, const QString &name)
    {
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
        if (!conn) {
            finishCall(c, 0, false);
            return;
        }
        c->remoteId = ++m_nextId;
        conn->pending[c->remoteId] = c;
        conn->socket->write(frame(c->frameType, c->remoteId, c->handle, c->msg, c->wParam, c->lParam,
                                  c->text1, c->text2));
    }

    void post(qint64 endpointKey, HWND h, uint msg, qint64 w, qint64 l)
    {
        if (Conn *conn = connection(endpointKey))
            conn->socket->write(frame(FramePost, 0, h, msg, w, l));
    }

    void forget(const CallPtr &c)
    {
        for (auto &[key, conn] : m_out)
            conn.pending.erase(c->remoteId);
    }

private:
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
            if (error == QLocalSocket::ConnectionRefusedError)
                removeIfStale(path, endpointKey >> 16);
            return nullptr;
        }
        const auto uid = peerUidOf(socket->socketDescriptor());
        if (!uid || !PeerUidAllowed(*uid)) {
            logLine(u"message endpoint %1 refused: it belongs to uid %2"_s.arg(path).arg(uid ? qint64(*uid) : -1));
            delete socket;
            return nullptr;
        }
        Conn &conn = m_out[endpointKey];
        conn.socket = socket;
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
            if (f.type != FrameReply)
                continue;
            const auto pit = conn.pending.find(f.id);
            if (pit == conn.pending.end())
                continue;
            CallPtr c = pit->second;
            conn.pending.erase(pit);
            finishCall(c, f.w, f.msg != 0);
        }
        if (bad)
            dropOut(endpointKey);
    }

    void accept()
    {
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
            socket->abort();
        }
    }

    void reply(QLocalSocket *socket, quint32 id, qint64 result, bool delivered)
    {
        socket->write(frame(FrameReply, id, 0, delivered ? 1 : 0, result, 0));
    }

    void serve(QLocalSocket *socket, const Frame &f)
    {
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
        if (!isLocalHandle(f.handle)) {
            reply(socket, f.id, 0, false);
            return;
        }
        QThread *owner = nullptr;
        {
            std::lock_guard lk(st().mx);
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
        if (!owner || !enqueue(owner, c))
            reply(socket, f.id, 0, false);
    }

    // Removes a socket file that nobody listens on any more (its program crashed).
    void removeIfStale(const QString &path, qint64 pid)
    {
        const QFileInfo info(path);
        const bool gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (gone || info.lastModified().msecsTo(QDateTime::currentDateTime()) > kStaleGraceMs) {
            if (QFile::remove(path))
                logLine(u"stale message endpoint %1 removed"_s.arg(path));
        }
    }

    void cleanupStale()
    {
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
    std::map<qint64, Conn> m_out;
    quint32 m_nextId = 0;
};

// Opens this process's endpoint the first time another program may need to reach it.
IoHub *hub()
{
    State &s = st();
    std::lock_guard startLock(s.startMx);
    if (s.started || s.shutDown)
        return s.hub;
    if (!QCoreApplication::instance())
        return nullptr;
    s.started = true;
    s.dir = UserRuntimeDir();
    if (s.dir.isEmpty()) {
        logLine(u"no private folder for message endpoints; other programs cannot be reached"_s);
        return nullptr;
    }
    const qint64 base = processBase();
    s.endpointName = endpointNameOf(base >> 16);
    s.ioThread = new QThread;
    s.ioThread->setObjectName(u"OrvoMessages"_s);
    s.hub = new IoHub;
    s.hub->moveToThread(s.ioThread);
    s.ioThread->start();
    bool ok = false;
    QMetaObject::invokeMethod(s.hub, [&ok, &s]() { ok = s.hub->listen(s.dir, s.endpointName); },
                              Qt::BlockingQueuedConnection);
    Q_UNUSED(ok);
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
    QMetaObject::invokeMethod(io, [io, c, endpointKey]() { io->startRemote(c, endpointKey); }, Qt::QueuedConnection);
    if (!waitFor(c, Clock::now() + std::chrono::milliseconds(timeoutMs))) {
        if (!BlockingSendsAborted())
            logLine(u"no answer from window %1 within %2 ms (message %3)"_s.arg(h).arg(timeoutMs).arg(msg));
        QMetaObject::invokeMethod(io, [io, c]() { io->forget(c); }, Qt::QueuedConnection);
        return 0;
    }
    if (delivered)
        *delivered = c->delivered;
    return c->result;
}

} // namespace

HWND RegisterWindow(MessageHandler handler, const QString &className, const QString &caption)
{
    if (!handler)
        return 0;
    const qint64 base = processBase();
    QThread *self = QThread::currentThread();
    HWND h = 0;
    {
        State &s = st();
        std::lock_guard lk(s.mx);
        if (!portFor(self, true))
            return 0;
        for (int tries = 0; tries < 0xFFFF; ++tries) {
            const quint32 id = s.nextId;
            s.nextId = s.nextId >= 0xFFFF ? 1 : s.nextId + 1;
            if (s.windows.count(id))
                continue;
            s.windows[id] = Entry{std::move(handler), className, caption, self};
            h = (base & ~kLocalIdMask) | id;
            break;
        }
    }
    if (h)
        hub();
    return h;
}

void UnregisterWindow(HWND hwnd)
{
    if (!isLocalHandle(hwnd))
        return;
    std::lock_guard lk(st().mx);
    st().windows.erase(quint32(hwnd & kLocalIdMask));
}

void SetWindowText(HWND hwnd, const QString &caption)
{
    if (!isLocalHandle(hwnd))
        return;
    std::lock_guard lk(st().mx);
    const auto it = st().windows.find(quint32(hwnd & kLocalIdMask));
    if (it != st().windows.end())
        it->second.caption = caption;
}

bool IsWindow(HWND hwnd)
{
    if (hwnd <= 0)
        return false;
    if (isLocalHandle(hwnd))
        return isLocalWindow(hwnd);
    return sendRemote(hwnd, FrameIsWindow, 0, 0, 0, {}, {}, kQueryTimeoutMs, nullptr, hwnd >> 16) != 0;
}

LRESULT SendMessageEx(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam, bool *delivered)
{
    if (delivered)
        *delivered = false;
    if (hwnd <= 0)
        return 0;
    if (!isLocalHandle(hwnd)) {
        int timeout = 0;
        {
            std::lock_guard lk(st().mx);
            timeout = st().remoteTimeoutMs;
        }
        return sendRemote(hwnd, FrameSend, msg, wParam, lParam, {}, {}, timeout, delivered, hwnd >> 16);
    }
    State &s = st();
    const quint32 id = quint32(hwnd & kLocalIdMask);
    QThread *owner = nullptr;
    MessageHandler handler;
    {
        std::lock_guard lk(s.mx);
        const auto it = s.windows.find(id);
        if (it == s.windows.end())
            return 0;
        owner = it->second.thread;
        if (owner == QThread::currentThread())
            handler = it->second.handler;
    }
    auto c = std::make_shared<Call>();
    c->kind = Call::Message;
    c->localId = id;
    c->msg = msg;
    c->wParam = wParam;
    c->lParam = lParam;
    if (handler) {
        // Same thread: a plain call, as the system's own window procedure would get it.
        runCall(c);
    } else {
        if (BlockingSendsAborted() || !enqueue(owner, c) || !waitFor(c, std::nullopt))
            return 0;
    }
    if (delivered)
        *delivered = c->delivered;
    return c->result;
}

LRESULT SendMessage(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam)
{
    return SendMessageEx(hwnd, msg, wParam, lParam, nullptr);
}

bool PostMessage(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd <= 0)
        return false;
    if (!isLocalHandle(hwnd)) {
        IoHub *io = hub();
        if (!io)
            return false;
        const qint64 key = hwnd >> 16;
        QMetaObject::invokeMethod(io, [io, key, hwnd, msg, wParam, lParam]() { io->post(key, hwnd, msg, wParam, lParam); },
                                  Qt::QueuedConnection);
        return true;
    }
    State &s = st();
    const quint32 id = quint32(hwnd & kLocalIdMask);
    std::lock_guard lk(s.mx);
    const auto it = s.windows.find(id);
    if (it == s.windows.end())
        return false;
    ThreadPort *port = portFor(it->second.thread, false);
    if (!port)
        return false;
    QMetaObject::invokeMethod(port->waker, [id, msg, wParam, lParam]() {
        auto c = std::make_shared<Call>();
        c->kind = Call::Message;
        c->localId = id;
        c->msg = msg;
        c->wParam = wParam;
        c->lParam = lParam;
        runCall(c);
    }, Qt::QueuedConnection);
    return true;
}

HWND FindWindow(const QString &className, const QString &caption)
{
    if (const HWND h = findLocal(className, caption))
        return h;
    if (!hub())
        return 0;
    QString dir, own;
    {
        std::lock_guard lk(st().startMx);
        dir = st().dir;
        own = st().endpointName;
    }
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    for (const QString &name : names) {
        const qint64 key = endpointKeyOf(name);
        if (key == 0 || name == own)
            continue;
        bool delivered = false;
        const LRESULT h = sendRemote(key << 16, FrameFind, 0, 0, 0, className, caption, kQueryTimeoutMs,
                                     &delivered, key);
        if (delivered && h > 0)
            return h;
    }
    return 0;
}

bool RunInThread(QThread *thread, const std::function<void()> &fn)
{
    if (!thread || !fn)
        return false;
    if (thread == QThread::currentThread()) {
        fn();
        return true;
    }
    if (BlockingSendsAborted())
        return false;
    auto c = std::make_shared<Call>();
    c->kind = Call::Function;
    c->fn = fn;
    if (!enqueue(thread, c) || !waitFor(c, std::nullopt))
        return false;
    return c->delivered;
}

bool RunInGuiThread(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && RunInThread(app->thread(), fn);
}

void AbortBlockingSends(bool abort)
{
    {
        std::lock_guard lk(st().mx);
        st().aborted = abort;
    }
    st().cv.notify_all();
}

bool BlockingSendsAborted()
{
    std::lock_guard lk(st().mx);
    return st().aborted;
}

void SetRemoteSendTimeout(int ms)
{
    std::lock_guard lk(st().mx);
    st().remoteTimeoutMs = qMax(1, ms);
}

int RemoteSendTimeout()
{
    std::lock_guard lk(st().mx);
    return st().remoteTimeoutMs;
}

void SetLogCallback(std::function<void(const QString &)> log)
{
    std::lock_guard lk(st().mx);
    st().log = std::move(log);
}

void ShutdownMessaging()
{
    State &s = st();
    QThread *thread = nullptr;
    IoHub *io = nullptr;
    {
        std::lock_guard lk(s.startMx);
        if (s.shutDown)
            return;
        s.shutDown = true;
        thread = s.ioThread;
        io = s.hub;
        s.ioThread = nullptr;
        s.hub = nullptr;
    }
    if (!thread)
        return;
    QMetaObject::invokeMethod(io, [io]() {
        io->close();
        delete io;
    }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

QString UserRuntimeDir()
{
    const uid_t uid = ::getuid();
    QString dir = qEnvironmentVariable("ORVO_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = (!xdg.isEmpty() && QFileInfo(xdg).isDir()) ? xdg + u"/orvo"_s : u"/tmp/orvo-%1"_s.arg(uid);
    }
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        logLine(u"folder %1 could not be created"_s.arg(dir));
        return {};
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) {
        logLine(u"folder %1 is not a folder of this user; not used"_s.arg(dir));
        return {};
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        logLine(u"folder %1 could not be made private; not used"_s.arg(dir));
        return {};
    }
    return dir;
}

bool PeerUidAllowed(uint peerUid)
{
    std::lock_guard lk(st().mx);
    return peerUid == st().expectedUid;
}

void SetExpectedPeerUid(uint uid)
{
    std::lock_guard lk(st().mx);
    st().expectedUid = uid;
}

} // namespace Win
