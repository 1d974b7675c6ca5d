/*
 * Implements the in-process half of the window-message layer around one shared State returned by
 * st() and guarded by its mutex. The State holds the registered windows, one port per thread (an
 * inbox of calls plus a waker object living in that thread) and a condition variable. A handle is
 * the process base with a window id in its low bits. A local send runs inline when the caller owns
 * the window; otherwise it is pushed to the owner's inbox, which the owner drains from its event
 * loop or from its own waitFor. Handles of other programs go to sendRemote/postRemote, and
 * FindWindow asks each peer endpoint in the runtime folder in turn.
 */
#include "WinMessage.h"

#include "MessageLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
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

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcOrvoPlatform, "orvo.platform")

namespace Win {
namespace detail {

// How long one look at another program (FindWindow, IsWindow) may take.
constexpr int kQueryTimeoutMs = 2000;

// A function-local static, built on first use from any thread.
State &st()
{
    static State s;
    return s;
}

// The callback is copied under the lock and run after it is released, so it may call layer
// functions that take the same lock.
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

// Built once: pid from bit 32 up, then a random tag of 1..0xFFFF in bits 16 to 31, leaving the low
// 16 bits for window ids. Example: pid 1234 with tag 5 gives (1234 << 32) | (5 << 16). The tag is
// never 0, so a set base is never 0.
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

// Matches everything above the low 16 bits, so only this process's handles count as local.
bool isLocalHandle(HWND h)
{
    return h > 0 && (h >> 16) == (processBase() >> 16);
}

// Runs one queued call in the calling (owner) thread and reports the result.
void runCall(const CallPtr &c)
{
    // The handler is looked up only if the window is still registered and owned by the current
    // thread; otherwise the call finishes as not delivered with result 0. An abandoned call
    // returns at once, without marking done and without calling onDone.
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
    // The handler runs without the lock, so it may itself send messages.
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

// Pops one call at a time under the lock, so calls queued while one runs are served in the same
// pass. A later wake-up may find the inbox empty, which is harmless.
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
    // A port without a waker counts as missing. With create false, only the GUI thread gets a new
    // port, so a worker thread can receive calls only after it has registered a window.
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
        // Removes the empty entry that operator[] just inserted.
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
    // Abort and deadline are rechecked after every wake-up. Serving this thread's own inbox while
    // waiting is what lets nested sends in both directions finish.
    State &s = st();
    QThread *self = QThread::currentThread();
    std::unique_lock lk(s.mx);
    for (;;) {
        if (c->done)
            return true;
        if (s.aborted || (deadline && Clock::now() >= *deadline)) {
            // Marked under the lock, so a later runCall skips the call instead of running it for
            // nobody.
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
        // Woken by notify_all from enqueue, runCall, finishCall, thread shutdown or
        // AbortBlockingSends.
        if (deadline)
            s.cv.wait_until(lk, *deadline);
        else
            s.cv.wait(lk);
    }
}

// Publishes an outcome and wakes waiters in the same way runCall does, but never calls onDone.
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

// An empty caption matches any caption; the first match found while iterating is returned.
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

// Checks only the id; callers first make sure the handle is local.
bool isLocalWindow(HWND h)
{
    State &s = st();
    std::lock_guard lk(s.mx);
    return s.windows.count(quint32(h & kLocalIdMask)) != 0;
}

} // namespace detail

using namespace detail;

// processBase is called before taking the lock because it takes the same lock itself. Ids run up
// to 0xFFFF and then wrap to 1. After 0xFFFF tries with no free id, the function returns 0. hub()
// opens the endpoint only after the lock is released.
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

// Handles of other processes are ignored. Calls still queued for this window then find no handler
// and give 0.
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

// A remote handle's upper part is the endpoint key; any nonzero answer means the window is alive.
bool IsWindow(HWND hwnd)
{
    if (hwnd <= 0)
        return false;
    if (isLocalHandle(hwnd))
        return isLocalWindow(hwnd);
    return sendRemote(hwnd, FrameIsWindow, 0, 0, 0, {}, {}, kQueryTimeoutMs, nullptr, hwnd >> 16) != 0;
}

// *delivered starts false and is set only once a call has actually finished.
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
        // An unknown local id gives 0 at once, without queueing anything.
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
        // Abort is checked before queueing. A local wait has no deadline, so it ends only when the
        // call is done or abort is set.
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

// The Call is built in the target thread when the event runs, so a window unregistered in between
// drops the message. Posts bypass the inbox, so a thread waiting in a send handles them only after
// it returns to its event loop.
bool PostMessage(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd <= 0)
        return false;
    if (!isLocalHandle(hwnd)) {
        return postRemote(hwnd, msg, wParam, lParam);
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
    // Time plus Reversed lists the oldest endpoints first; this process's own endpoint and names
    // without a key are skipped.
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    for (const QString &name : names) {
        const qint64 key = endpointKeyOf(name);
        if (key == 0 || name == own)
            continue;
        bool delivered = false;
        const LRESULT h = sendRemote(key << 16, FrameFind, 0, 0, 0, className, caption, kQueryTimeoutMs,
                                     &delivered, key);
        // The first peer that answers with a positive handle wins, and later peers are not asked.
        if (delivered && h > 0)
            return h;
    }
    return 0;
}

// Same thread runs fn inline. Another thread needs a port (the GUI thread, or a thread with a
// registered window). The result is false if fn threw, because runCall then leaves delivered
// false.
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

// The notify makes every waitFor loop see the flag and give up.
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
    // Clamped to at least 1 ms.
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

// Runs at most once; the flag is set even when no endpoint thread was ever started. The hub is
// closed before its thread is told to quit and is joined.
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
    closeHub(io);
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
        // $XDG_RUNTIME_DIR is used only when it is an existing folder. Only the last path
        // component is created, so its parent must already exist.
        dir = (!xdg.isEmpty() && QFileInfo(xdg).isDir()) ? xdg + u"/orvo"_s : u"/tmp/orvo-%1"_s.arg(uid);
    }
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        logLine(u"folder %1 could not be created"_s.arg(dir));
        return {};
    }
    struct stat info {};
    // lstat rejects a symlink, which does not count as a directory here, and also a folder owned
    // by another user.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) {
        logLine(u"folder %1 is not a folder of this user; not used"_s.arg(dir));
        return {};
    }
    // Any group or other permission bits are cleared. If that fails, the folder is not used.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        logLine(u"folder %1 could not be made private; not used"_s.arg(dir));
        return {};
    }
    return dir;
}

bool PeerUidAllowed(uint peerUid)
{
    std::lock_guard lk(st().mx);
    // Exact match only; every other uid is refused.
    return peerUid == st().expectedUid;
}

void SetExpectedPeerUid(uint uid)
{
    std::lock_guard lk(st().mx);
    st().expectedUid = uid;
}

} // namespace Win
