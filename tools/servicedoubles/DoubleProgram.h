// DoubleProgram: what the double programs (configservice-double, gateservice-double, ...)
// share: the options with the same meaning in each, and the run itself: listen on the port
// asked for, print the address line, then one line per request as it arrives.
//
// Use it from main() on the GUI-less application's thread.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QTextStream>
#include <QTimer>

namespace ServiceDoubles::DoubleProgram {

// --port N: the port on 127.0.0.1 (0: any free one).
QCommandLineOption portOption(const QString &defaultPort = QStringLiteral("0"));
QCommandLineOption faultOption();     // --fault TEXT: a SOAP fault
QCommandLineOption silenceOption();   // --silence: accept and never answer
QCommandLineOption dropOption();      // --drop: close without an answer
QCommandLineOption httpErrorOption(); // --http-error STATUS
QCommandLineOption delayOption();     // --delay MS, 0 by default

// A parser with the description, --help and `options`, run over the command line.
void processCommandLine(QCommandLineParser &parser, const QCoreApplication &app,
                        const QString &description, const QList<QCommandLineOption> &options);

// --silence and --drop (the later one wins) and --delay applied to an answer.
template <typename Answer>
void applyStallOptions(Answer &answer, const QCommandLineParser &parser, const QCommandLineOption &silence,
                       const QCommandLineOption &drop, const QCommandLineOption &delay)
{
    if (parser.isSet(silence))
        answer.kind = Answer::Kind::Silence;
    if (parser.isSet(drop))
        answer.kind = Answer::Kind::Drop;
    answer.delayMs = parser.value(delay).toInt();
}

// Listens on `port` (a number, as given), prints what printAddress(out) writes as the first
// line, then every 200 ms one line per new entry of entries(), written by
// printEntry(out, entry, index). Returns the exit code: 1 when the port cannot be bound.
template <typename Service, typename PrintAddress, typename Entries, typename PrintEntry>
int serve(QCoreApplication &app, Service &service, const QString &port, PrintAddress printAddress,
          Entries entries, PrintEntry printEntry)
{
    QTextStream out(stdout);
    if (!service.listen(quint16(port.toUInt()))) {
        QTextStream(stderr) << "cannot listen on port " << port << Qt::endl;
        return 1;
    }
    printAddress(out);
    out << Qt::endl;

    qsizetype printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const auto list = entries();
        for (; printed < list.size(); ++printed) {
            printEntry(out, list.at(printed), printed);
            out << Qt::endl;
        }
    });
    poll.start(200);
    return app.exec();
}

} // namespace ServiceDoubles::DoubleProgram
