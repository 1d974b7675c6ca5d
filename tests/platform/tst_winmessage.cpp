#include "MsgPeer.h"
#include "WinMessage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestWinMessage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workerWaitsForSlowGuiHandler();
    void abortReleasesBlockedWorker();
    void nestedSendBetweenThreads();
    void nestedSendBetweenPrograms();
    void findWindowAcrossPrograms();
    void deadPeerAndStaleEndpoint();
    void hungPeerTimesOut();
    void peerOfAnotherUserRefused();
    void postMessage();

private:
    QTemporaryDir m_runtime;
};

void TestWinMessage::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // A folder of our own keeps parallel test runs from seeing each other's windows.
    qputenv("ORVO_RUNTIME_DIR", QFile::encodeName(m_runtime.path() + u"/rt"_s));
    QVERIFY2(QFileInfo::exists(MsgPeer::program()), "msgpeer is not built");
    QCOMPARE(Win::UserRuntimeDir(), m_runtime.path() + u"/rt"_s);
    QCOMPARE(QFileInfo(Win::UserRuntimeDir()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
                                                                | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
             QFile::Permissions());
}

// The reader and alarm threads wait while the GUI thread handles their message; the
// handler runs in the GUI thread, and so does a function run there synchronously.
void TestWinMessage::workerWaitsForSlowGuiHandler()
{
    std::atomic<bool> handlerDone{false};
    QThread *handlerThread = nullptr;
    Win::MessageWindow window([&](uint msg, qintptr w, qintptr l) -> qintptr {
        handlerThread = QThread::currentThread();
        QThread::msleep(300);
        handlerDone = true;
        return msg + w + l;
    }, u"TestCollect"_s);
    QVERIFY(window.handle() > 0);

    qintptr result = -1;
    bool doneWhenReturned = false;
    QThread *fnThread = nullptr;
    bool ran = false;
    QThread *worker = QThread::create([&]() {
        result = Win::SendMessage(window.handle(), 5135, 1, 2);
        doneWhenReturned = handlerDone;
        ran = Win::RunInGuiThread([&]() { fnThread = QThread::currentThread(); });
    });
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    delete worker;
    QCOMPARE(result, qintptr(5138));
    QVERIFY(doneWhenReturned);
    QCOMPARE(handlerThread, QThread::currentThread());
    QVERIFY(ran);
    QCOMPARE(fnThread, QThread::currentThread());
}

// At exit the GUI thread does not serve messages any more; a worker blocked in a send
// must come free when the sends are aborted, and the message must not run afterwards.
void TestWinMessage::abortReleasesBlockedWorker()
{
    int calls = 0;
    Win::MessageWindow window([&](uint, qintptr, qintptr) -> qintptr { ++calls; return 7; });
    std::atomic<bool> sending{false};
    qintptr first = -1, later = -1;
    bool delivered = true;
    QThread *worker = QThread::create([&]() {
        sending = true;
        first = Win::SendMessageEx(window.handle(), 4025, 1, 0, &delivered);
        later = Win::SendMessage(window.handle(), 4025, 1, 0);
    });
    worker->start();
    while (!sending)
        QThread::msleep(5);
    QThread::msleep(100); // the worker is now waiting; this thread runs no event loop
    Win::AbortBlockingSends();
    const bool finished = worker->wait(10000);
    Win::AbortBlockingSends(false);
    QVERIFY(finished);
    delete worker;
    QCOMPARE(first, qintptr(0));
    QVERIFY(!delivered);
    QCOMPARE(later, qintptr(0));
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
    // In the GUI thread itself a send is a plain call and still works.
    QCOMPARE(Win::SendMessage(window.handle(), 1, 0, 0), qintptr(7));
}

// A window owned by a worker thread: the GUI thread sends to it, and its handler sends back
// into the GUI thread, which is waiting and must serve that send meanwhile.
void TestWinMessage::nestedSendBetweenThreads()
{
    Win::MessageWindow gui([](uint, qintptr w, qintptr) -> qintptr { return w * 2; });
    QThread worker;
    QObject anchor;
    anchor.moveToThread(&worker);
    worker.start();
    Win::HWND inWorker = 0;
    QMetaObject::invokeMethod(&anchor, [&]() {
        inWorker = Win::RegisterWindow([&](uint, qintptr w, qintptr) -> qintptr {
            return Win::SendMessage(gui.handle(), 1, w, 0) + 1;
        });
    }, Qt::BlockingQueuedConnection);
    QVERIFY(inWorker > 0);
    QCOMPARE(Win::SendMessage(inWorker, 1, 20, 0), qintptr(41));
    worker.quit();
    QVERIFY(worker.wait(5000));
    // Its thread has ended: the window is gone, and nobody waits for it.
    QVERIFY(!Win::IsWindow(inWorker));
    QCOMPARE(Win::SendMessage(inWorker, 1, 20, 0), qintptr(0));
}

// The terminal's registration: A sends to B and waits; B, while handling it, sends back
// to A, which must answer from inside its own wait.
void TestWinMessage::nestedSendBetweenPrograms()
{
    MsgPeer peer;
    QVERIFY(peer.start({u"serve"_s, u"TestStation"_s}));
    QVERIFY(peer.handle > 0);
    uint gotMsg = 0;
    qintptr gotW = 0, gotL = 0;
    Win::MessageWindow mine([&](uint msg, qintptr w, qintptr l) -> qintptr {
        gotMsg = msg;
        gotW = w;
        gotL = l;
        return 55;
    }, u"TestManual"_s);
    bool delivered = false;
    const qintptr r = Win::SendMessageEx(peer.handle, 7024, 7025, mine.handle(), &delivered);
    QVERIFY(delivered);
    QCOMPARE(r, qintptr(1055));
    QCOMPARE(gotMsg, 10025u);
    QCOMPARE(gotW, qintptr(10026));
    QCOMPARE(gotL, qintptr(4242));
    // Plain answers and the handle as a command-line word.
    QCOMPARE(Win::SendMessage(QString::number(peer.handle).toLongLong(), 9000, 40, 2), qintptr(42));
    QVERIFY(Win::IsWindow(peer.handle));
    QVERIFY(!Win::IsWindow(peer.handle + 1));
}

void TestWinMessage::findWindowAcrossPrograms()
{
    MsgPeer peer;
    QVERIFY(peer.start({u"serve"_s, u"TestFindMain"_s, u"Orvo 1.0"_s}));
    QCOMPARE(Win::FindWindow(u"TestFindMain"_s), peer.handle);
    QCOMPARE(Win::FindWindow(u"TestFindMain"_s, u"Orvo 1.0"_s), peer.handle);
    QCOMPARE(Win::FindWindow(u"TestFindMain"_s, u"other caption"_s), Win::HWND(0));
    QCOMPARE(Win::FindWindow(u"NoSuchClass"_s), Win::HWND(0));
    Win::MessageWindow local([](uint, qintptr, qintptr) -> qintptr { return 0; }, u"TestFindLocal"_s);
    local.setCaption(u"changed"_s);
    QCOMPARE(Win::FindWindow(u"TestFindLocal"_s, u"changed"_s), local.handle());
}

// A peer that dies while handling a send answers 0 at once; the socket file it leaves
// behind is cleaned up, both by the next sender and by the next program to start.
void TestWinMessage::deadPeerAndStaleEndpoint()
{
    Win::SetRemoteSendTimeout(60000);
    const QString dir = Win::UserRuntimeDir();
    auto endpointOf = [&](Win::HWND h) -> QString { return dir + u"/%1-%2"_s.arg(h >> 32).arg((h >> 16) & 0xFFFF); };

    MsgPeer first;
    QVERIFY(first.start({u"serve"_s, u"TestDead"_s}));
    QVERIFY(QFileInfo::exists(endpointOf(first.handle)));
    QElapsedTimer timer;
    timer.start();
    bool delivered = true;
    QCOMPARE(Win::SendMessageEx(first.handle, 3, 0, 0, &delivered), qintptr(0));
    QVERIFY(!delivered);
    QVERIFY(timer.elapsed() < 30000);
    QVERIFY(first.process.waitForFinished(5000));
    QVERIFY(QFileInfo::exists(endpointOf(first.handle)));
    QCOMPARE(Win::SendMessage(first.handle, 9000, 1, 1), qintptr(0));
    QVERIFY(!QFileInfo::exists(endpointOf(first.handle)));

    MsgPeer second;
    QVERIFY(second.start({u"serve"_s, u"TestDead"_s}));
    QCOMPARE(Win::SendMessage(second.handle, 3, 0, 0), qintptr(0));
    QVERIFY(second.process.waitForFinished(5000));
    QVERIFY(QFileInfo::exists(endpointOf(second.handle)));
    MsgPeer third;
    QVERIFY(third.start({u"serve"_s, u"TestDead"_s}));
    QVERIFY(!QFileInfo::exists(endpointOf(second.handle)));
    QCOMPARE(Win::FindWindow(u"TestDead"_s), third.handle);
    Win::SetRemoteSendTimeout(15000);
}

void TestWinMessage::hungPeerTimesOut()
{
    MsgPeer peer;
    QVERIFY(peer.start({u"serve"_s, u"TestHung"_s}));
    Win::SetRemoteSendTimeout(300);
    bool delivered = true;
    QElapsedTimer timer;
    timer.start();
    const qintptr r = Win::SendMessageEx(peer.handle, 1, 2000, 0, &delivered);
    const qint64 waited = timer.elapsed();
    Win::SetRemoteSendTimeout(15000);
    QCOMPARE(r, qintptr(0));
    QVERIFY(!delivered);
    QVERIFY2(waited < 1900, "the send waited for the hung handler");
    // The late answer does not disturb the next send.
    QTRY_COMPARE_WITH_TIMEOUT(Win::SendMessage(peer.handle, 9000, 2, 3), qintptr(5), 10000);
}

// Peers are told apart by the uid of the other end of the socket. The peer here is told to
// expect another uid, so our real connection is exactly what a stranger's would look like.
void TestWinMessage::peerOfAnotherUserRefused()
{
    QVERIFY(Win::PeerUidAllowed(::getuid()));
    QVERIFY(!Win::PeerUidAllowed(::getuid() + 1));

    MsgPeer peer;
    QVERIFY(peer.start({u"serve"_s, u"TestStranger"_s, u"--expect-uid"_s, QString::number(::getuid() + 1)}));
    bool delivered = true;
    QCOMPARE(Win::SendMessageEx(peer.handle, 9000, 1, 1, &delivered), qintptr(0));
    QVERIFY(!delivered);
    QCOMPARE(Win::FindWindow(u"TestStranger"_s), Win::HWND(0));
    QString peerLog;
    QTRY_VERIFY_WITH_TIMEOUT((peerLog += QString::fromUtf8(peer.process.readAllStandardError())).contains(u"refused"_s), 5000);

    // And the other way round: a peer of the expected uid is served by this side only when
    // it matches what this side expects.
    int calls = 0;
    Win::MessageWindow mine([&](uint, qintptr, qintptr) -> qintptr { return ++calls; }, u"TestGuarded"_s);
    QStringList logged;
    Win::SetLogCallback([&](const QString &line) { logged << line; });
    Win::SetExpectedPeerUid(::getuid() + 1);
    MsgPeer sender;
    sender.start({u"send"_s, QString::number(mine.handle()), u"9000"_s, u"1"_s, u"1"_s});
    QVERIFY(sender.process.waitForFinished(20000));
    Win::SetExpectedPeerUid(::getuid());
    Win::SetLogCallback({});
    QCOMPARE(sender.firstLine, u"0"_s);
    QCOMPARE(calls, 0);
    QVERIFY(logged.join(u'\n').contains(u"refused"_s));
}

void TestWinMessage::postMessage()
{
    int calls = 0;
    Win::MessageWindow window([&](uint, qintptr w, qintptr) -> qintptr { calls += int(w); return 0; });
    QVERIFY(Win::PostMessage(window.handle(), 1, 2, 0));
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 2);

    MsgPeer peer;
    QVERIFY(peer.start({u"serve"_s, u"TestPost"_s}));
    QVERIFY(Win::PostMessage(peer.handle, 2, 0, 0)); // the peer quits when it gets it
    QVERIFY(peer.process.waitForFinished(10000));
    QCOMPARE(peer.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestWinMessage)
#include "tst_winmessage.moc"
