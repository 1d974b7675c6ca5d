// terminal-standin: copied into a program folder as OrvoManual or OrvoQuery (or any name), it
// stands in for that terminal when the station starts it.
//
// At start it writes <own folder>/<own name>.record, a JSON object:
//     arguments    the argument list after the program, exactly as received
//     workingDir   the working folder it was started in
//     environment  its environment, "NAME=value" each
//     pid          its process id
// Started as OrvoManual with a first word that is a window handle, it then registers with
// that window as the manual terminal does: a blocking WM_MANUAL_REGISTER (7024, wParam 7025,
// lParam its own window handle), during which the station answers with WM_MANUAL_REPLY
// (10025, wParam 10026) nested inside the send. The record is written again with
//     handle       its own window handle
//     delivered    whether the registration was handled
//     replies      the lParam of every WM_MANUAL_REPLY received, in order
//     repliesDuringSend   how many of them arrived while the registration was still waiting
// Then it waits until it is stopped (at most ORVO_STANDIN_LIFETIME_MS, default 120 s, so a
// test that died never leaves it behind).
#include "ProcessList.h"
#include "WinMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTimer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QJsonObject g_record;

void writeRecord()
{
    const QString path = QCoreApplication::applicationDirPath() + u'/'
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + u".record"_s;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(g_record).toJson());
        file.commit();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments().mid(1);
    g_record[u"arguments"_s] = QJsonArray::fromStringList(words);
    g_record[u"workingDir"_s] = QDir::currentPath();
    g_record[u"environment"_s] = QJsonArray::fromStringList(QProcessEnvironment::systemEnvironment().toStringList());
    g_record[u"pid"_s] = qint64(::getpid());
    writeRecord();

    bool ok = false;
    const qint64 mainHandle = words.value(0).toLongLong(&ok);
    std::unique_ptr<Win::MessageWindow> window;
    QJsonArray replies;
    bool sending = false;
    int repliesDuringSend = 0;
    if (ProcessList::sameProgramName(app.applicationFilePath(), u"OrvoManual"_s) && ok && mainHandle > 0) {
        window = std::make_unique<Win::MessageWindow>(
            [&](uint msg, Win::WPARAM w, Win::LPARAM l) -> Win::LRESULT {
                if (msg == 10025 && w == 10026) {
                    replies.append(qint64(l));
                    repliesDuringSend += sending ? 1 : 0;
                }
                return 0;
            },
            u"TFrm_Manual"_s, u"Orvo-手工采集终端"_s);
        QTimer::singleShot(0, &app, [&] {
            bool delivered = false;
            sending = true;
            Win::SendMessageEx(mainHandle, 7024, 7025, window->handle(), &delivered);
            sending = false;
            g_record[u"handle"_s] = window->handle();
            g_record[u"delivered"_s] = delivered;
            g_record[u"replies"_s] = replies;
            g_record[u"repliesDuringSend"_s] = repliesDuringSend;
            writeRecord();
        });
    }
    const int lifetime = qEnvironmentVariableIntValue("ORVO_STANDIN_LIFETIME_MS");
    QTimer::singleShot(lifetime > 0 ? lifetime : 120000, &app, &QCoreApplication::quit);
    return app.exec();
}
