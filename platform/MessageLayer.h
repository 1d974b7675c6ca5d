// The inside of the message layer (WinMessage.h), shared by its two halves: the calls
// between the threads of this process (WinMessage.cpp) and the socket transport to the other
// programs of this user (MessageSocket.cpp). Nothing outside platform/ includes it.
#pragma once

#include "WinMessage.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <unistd.h>

class QObject;
class QThread;

namespace Win::detail {

using Clock = std::chrono::steady_clock;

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

State &st();
// Writes a line through the log callback, or as a warning of the "orvo.platform" category.
void logLine(const QString &line);
// pid << 32 | tag << 16: the endpoint part of this process's handles.
qint64 processBase();
bool isLocalHandle(HWND h);
bool isLocalWindow(HWND h);
HWND findLocal(const QString &className, const QString &caption);
// Queues a call for a thread and wakes it; false when the thread cannot take calls.
bool enqueue(QThread *thread, const CallPtr &c);
// Waits for a call while serving the calls queued for this thread; false when given up.
bool waitFor(const CallPtr &c, std::optional<Clock::time_point> deadline);
void finishCall(const CallPtr &c, qint64 result, bool delivered);

// The socket transport (MessageSocket.cpp).

// This process's endpoint, opened the first time another program may need to reach it;
// nullptr when there is none (no application object, no private folder, shut down).
IoHub *hub();
// A call to another program: its answer, or 0 when none came within timeoutMs.
LRESULT sendRemote(HWND h, quint8 type, uint msg, WPARAM w, LPARAM l, const QString &t1,
                   const QString &t2, int timeoutMs, bool *delivered, qint64 endpointKey);
// Queues a message for a window of another program; false when there is no endpoint.
bool postRemote(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam);
// Closes every socket of the endpoint and deletes it, in its own thread.
void closeHub(IoHub *io);
// Parses "<pid>-<tag>"; 0 when the name is not an endpoint.
qint64 endpointKeyOf(const QString &name);

} // namespace Win::detail
