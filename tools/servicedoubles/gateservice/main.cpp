// gateservice-double: the gate web service double as a program, for trying the station's
// configuration form against it by hand.
//
//   gateservice-double [--port N] [--result TEXT] [--fault TEXT] [--silence] [--drop]
//                      [--http-error STATUS] [--delay MS]
//
// It prints the address to store in item S0045, then one line per call with the operation
// and its parameters.
#include "DoubleProgram.h"
#include "GateServiceDouble.h"

using namespace Qt::StringLiterals;
using namespace ServiceDoubles::DoubleProgram;
using ServiceDoubles::GateServiceAnswer;
using ServiceDoubles::GateServiceDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption port = portOption();
    const QCommandLineOption result(u"result"_s, u"Text of Func_UpdateConfigInfoResult."_s, u"TEXT"_s, u"1"_s);
    const QCommandLineOption fault = faultOption();
    const QCommandLineOption silence = silenceOption();
    const QCommandLineOption drop = dropOption();
    const QCommandLineOption httpError = httpErrorOption();
    const QCommandLineOption delay = delayOption();
    QCommandLineParser parser;
    processCommandLine(parser, app, u"Local double of the gate web service"_s,
                       {port, result, fault, silence, drop, httpError, delay});

    GateServiceAnswer answer = GateServiceAnswer::text(parser.value(result), parser.value(delay).toInt());
    if (parser.isSet(fault))
        answer = GateServiceAnswer::fault(parser.value(fault));
    if (parser.isSet(httpError))
        answer = GateServiceAnswer::httpError(parser.value(httpError).toInt());
    applyStallOptions(answer, parser, silence, drop, delay);

    GateServiceDouble service;
    service.setAnswer(answer);
    return serve(
        app, service, parser.value(port), [&](QTextStream &out) { out << "S0045=" << service.url(); },
        [&] { return service.calls(); },
        [](QTextStream &out, const ServiceDoubles::GateServiceCall &c, qsizetype) {
            out << c.operation << " SOAPAction=" << c.soapAction
                << " aJsonStr=" << c.parameters.value(u"aJsonStr"_s)
                << " aFlag=" << c.parameters.value(u"aFlag"_s);
        });
}
