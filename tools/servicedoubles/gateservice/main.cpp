// gateservice-double: the gate web service double as a program, for trying the station's
// configuration form against it by hand.
//
//   gateservice-double [--port N] [--result TEXT] [--fault TEXT] [--silence] [--drop]
//                      [--http-error STATUS] [--delay MS]
//
// It prints the address to store in item S0045, then one line per call with the operation
// and its parameters.
#include "GateServiceDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using ServiceDoubles::GateServiceAnswer;
using ServiceDoubles::GateServiceDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local double of the gate web service"_s);
    parser.addHelpOption();
    const QCommandLineOption port(u"port"_s, u"Port on 127.0.0.1 (0: any free one)."_s, u"N"_s, u"0"_s);
    const QCommandLineOption result(u"result"_s, u"Text of Func_UpdateConfigInfoResult."_s, u"TEXT"_s, u"1"_s);
    const QCommandLineOption fault(u"fault"_s, u"Answer with a SOAP fault."_s, u"TEXT"_s);
    const QCommandLineOption silence(u"silence"_s, u"Accept and never answer."_s);
    const QCommandLineOption drop(u"drop"_s, u"Close the connection without an answer."_s);
    const QCommandLineOption httpError(u"http-error"_s, u"Answer with this HTTP status."_s, u"STATUS"_s);
    const QCommandLineOption delay(u"delay"_s, u"Answer after this many milliseconds."_s, u"MS"_s, u"0"_s);
    parser.addOptions({port, result, fault, silence, drop, httpError, delay});
    parser.process(app);

    GateServiceAnswer answer = GateServiceAnswer::text(parser.value(result), parser.value(delay).toInt());
    if (parser.isSet(fault))
        answer = GateServiceAnswer::fault(parser.value(fault));
    if (parser.isSet(httpError))
        answer = GateServiceAnswer::httpError(parser.value(httpError).toInt());
    if (parser.isSet(silence))
        answer.kind = GateServiceAnswer::Kind::Silence;
    if (parser.isSet(drop))
        answer.kind = GateServiceAnswer::Kind::Drop;
    answer.delayMs = parser.value(delay).toInt();

    GateServiceDouble service;
    service.setAnswer(answer);
    QTextStream out(stdout);
    if (!service.listen(quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(port) << Qt::endl;
        return 1;
    }
    out << "S0045=" << service.url() << Qt::endl;

    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const auto calls = service.calls();
        for (; printed < calls.size(); ++printed) {
            const auto &c = calls.at(printed);
            out << c.operation << " SOAPAction=" << c.soapAction
                << " aJsonStr=" << c.parameters.value(u"aJsonStr"_s)
                << " aFlag=" << c.parameters.value(u"aFlag"_s) << Qt::endl;
        }
    });
    poll.start(200);
    return app.exec();
}
