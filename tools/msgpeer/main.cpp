// msgpeer serve <class> [caption] [--expect-uid N] [--ignore-term]
//     owns one window and prints "HANDLE <n>"; messages:
//       7024: sends 10025 (wParam 10026, lParam 4242) back to the window in lParam while
//             handling, and answers that send's result + 1000
//       1: sleeps wParam ms, answers wParam      2: quits, answers 1
//       3: ends the process at once (leaves its endpoint behind)
//       other: answers wParam + lParam
// msgpeer lock <name>                 prints "LOCKED" and keeps the lock, or "BUSY"
// msgpeer send <handle> <msg> <w> <l> prints the answer
#include "InstanceLock.h"
#include "WinMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int serve(const QStringList &args)
{
    const QString className = args.value(2);
    QString caption;
    for (int i = 3; i < args.size(); ++i) {
        if (args[i] == u"--expect-uid"_s)
            Win::SetExpectedPeerUid(args.value(++i).toUInt());
        else if (args[i] == u"--ignore-term"_s)
            std::signal(SIGTERM, SIG_IGN);
        else
            caption = args[i];
    }
    Win::MessageWindow window([](uint msg, qintptr w, qintptr l) -> qintptr {
        switch (msg) {
        case 7024:
            return Win::SendMessage(l, 10025, 10026, 4242) + 1000;
        case 1:
            QThread::msleep(ulong(w));
            return w;
        case 2:
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return 1;
        case 3:
            ::_exit(3);
        default:
            return w + l;
        }
    }, className, caption);
    say(u"HANDLE %1"_s.arg(window.handle()));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Win::SetLogCallback([](const QString &line) {
        std::fprintf(stderr, "LOG: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    });
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == u"serve"_s)
        return serve(args);
    if (mode == u"lock"_s) {
        static InstanceLock lock(args.value(2));
        if (!lock.acquired()) {
            say(lock.otherInstanceRunning() ? u"BUSY"_s : u"FAILED"_s);
            return 1;
        }
        say(u"LOCKED"_s);
        return QCoreApplication::exec();
    }
    if (mode == u"send"_s) {
        const qintptr r = Win::SendMessage(args.value(2).toLongLong(), args.value(3).toUInt(),
                                           args.value(4).toLongLong(), args.value(5).toLongLong());
        say(QString::number(r));
        return 0;
    }
    std::fprintf(stderr, "usage: msgpeer serve|lock|send ...\n");
    return 2;
}
