// Window messages between threads and between the programs of one user.
//
// A "window handle" (Win::HWND) is a positive integer naming one message target: the
// process endpoint it lives in plus a number inside that process. It can be written as a
// decimal word on a command line and used by another program of the same user; 0 is
// "no window".
//
// Usage (a form, in the GUI thread):
//     Win::MessageWindow m_window{[this](uint msg, qintptr w, qintptr l) { return WndProc(msg, w, l); },
//                                 u"TFrm_Main"_s};
//     TDM_Main.MainFormHandle = m_window.handle();
// A worker thread then calls Win::SendMessage(handle, WM_ALARM_NOTIFY, 1, 0): the handler
// runs in the thread that registered the window (the GUI thread) while the worker waits.
//
// Rules the layer keeps:
// - A target's handler always runs in the thread that registered it; that thread must run
//   an event loop (or be waiting in a send of its own, which serves incoming sends).
// - A thread waiting in SendMessage serves the sends addressed to its own windows (from
//   other threads or other programs), so nested sends (A -> B, B -> A while handling) work.
// - Sends within the process never time out; AbortBlockingSends() releases every waiting
//   sender at once (result 0) and makes later cross-thread/cross-program sends return 0,
//   so exit cannot deadlock on a worker blocked in a send.
// - Sends to another program time out (RemoteSendTimeout, default 15 s); a dead peer gives
//   0 at once. Only peers running as the same user are served.
// - The layer carries integers only; message numbers are defined by the callers.
// - A handler must not let an exception escape; one that does is caught and gives 0.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QThread;

namespace Win {

using HWND = qint64;
using WPARAM = qintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

using MessageHandler = std::function<LRESULT(uint msg, WPARAM wParam, LPARAM lParam)>;

// Messages the layer itself gives meaning to (numbers below the callers' ranges). A window
// that wants to honour them handles them in its handler; FindWindow callers send them.
enum : uint {
    WM_SHOWWINDOW_MAXIMIZED = 0x0101 + 0x7000, // show the window maximised and raise it
    WM_SETTOPMOST = 0x0102 + 0x7000,           // wParam 1: make the window top-most, 0: normal
};

// Registers a message target in the calling thread and returns its handle (0 on failure).
// className is what FindWindow looks for; the caption can be changed with SetWindowText.
// Registering the first window also opens this process's endpoint for other programs.
HWND RegisterWindow(MessageHandler handler, const QString &className = {},
                    const QString &caption = {});
// Unregisters (call from the registering thread). Sends still queued for it give 0.
void UnregisterWindow(HWND hwnd);
void SetWindowText(HWND hwnd, const QString &caption);

// True when the handle names a live window (here, or in a running program of this user).
bool IsWindow(HWND hwnd);

// Synchronous: returns the handler's result, or 0 when there is no such window, the peer
// died or timed out, the peer is refused, or blocking sends are aborted.
LRESULT SendMessage(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam);
// Like SendMessage; *delivered tells whether the handler ran and answered.
LRESULT SendMessageEx(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam, bool *delivered);
// Asynchronous: queued for the target's thread; true when handed over.
bool PostMessage(HWND hwnd, uint msg, WPARAM wParam, LPARAM lParam);

// The first window of the class (and caption, when given) in this process or in another
// running program of this user; 0 when none.
HWND FindWindow(const QString &className, const QString &caption = {});

// Runs fn in the GUI (application) thread and waits until it has run. Called in the GUI
// thread it runs at once. False when it did not run (blocking calls aborted).
bool RunInGuiThread(const std::function<void()> &fn);
// The same for any thread that runs an event loop or waits in a send.
bool RunInThread(QThread *thread, const std::function<void()> &fn);

// At exit: every waiting sender returns 0 now, later blocking cross-thread and
// cross-program calls return 0 at once. AbortBlockingSends(false) lifts it again.
void AbortBlockingSends(bool abort = true);
bool BlockingSendsAborted();

// Time-out of one send to another program, in milliseconds.
void SetRemoteSendTimeout(int ms);
int RemoteSendTimeout();

// Where the layer reports refused peers and endpoint trouble; by default the logging
// category "orvo.platform".
void SetLogCallback(std::function<void(const QString &line)> log);

// Closes this process's endpoint (also done when the application object goes away).
void ShutdownMessaging();

// The per-user folder holding message endpoints and instance locks: $ORVO_RUNTIME_DIR when
// set, else $XDG_RUNTIME_DIR/orvo, else /tmp/orvo-<uid>; created 0700; empty when it
// cannot be made private to this user.
QString UserRuntimeDir();

// Peer check: a peer is served only when its uid equals this one (the process's own uid
// unless changed, which the tests do).
bool PeerUidAllowed(uint peerUid);
void SetExpectedPeerUid(uint uid);

// Owns one registration for the lifetime of a form.
class MessageWindow
{
public:
    explicit MessageWindow(MessageHandler handler, const QString &className = {},
                           const QString &caption = {})
        : m_handle(RegisterWindow(std::move(handler), className, caption)) {}
    ~MessageWindow() { UnregisterWindow(m_handle); }
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    HWND handle() const { return m_handle; }
    void setCaption(const QString &caption) { SetWindowText(m_handle, caption); }

private:
    HWND m_handle;
};

} // namespace Win
