// configservice-double: the configuration web service double as a program, for trying the
// station against a scripted service by hand.
//
//   configservice-double [--port N] [--result CODE] [--item ID=VALUE[=MEMO]]...
//                        [--fault TEXT] [--silence] [--drop] [--malformed]
//                        [--http-error STATUS] [--delay MS]
//
// It prints the address to put into the station identity, then one line per call with the
// operation, aLastTime and the decoded header values.
#include "ConfigServiceDouble.h"
#include "DoubleProgram.h"

using namespace Qt::StringLiterals;
using namespace ServiceDoubles::DoubleProgram;
using ServiceDoubles::ConfigServiceAnswer;
using ServiceDoubles::ConfigServiceDouble;
using ServiceDoubles::SysConfigItem;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption port = portOption();
    const QCommandLineOption result(u"result"_s, u"Result code F_OPERRESULT."_s, u"CODE"_s, u"1110"_s);
    const QCommandLineOption item(u"item"_s, u"An item ID=VALUE[=MEMO] (plain text)."_s, u"ITEM"_s);
    const QCommandLineOption fault = faultOption();
    const QCommandLineOption silence = silenceOption();
    const QCommandLineOption drop = dropOption();
    const QCommandLineOption malformed(u"malformed"_s, u"Answer with broken XML."_s);
    const QCommandLineOption httpError = httpErrorOption();
    const QCommandLineOption delay = delayOption();
    QCommandLineParser parser;
    processCommandLine(parser, app, u"Local double of the configuration web service"_s,
                       {port, result, item, fault, silence, drop, malformed, httpError, delay});

    ConfigServiceAnswer answer = ConfigServiceAnswer::result(parser.value(result));
    const QStringList items = parser.values(item);
    for (const QString &text : items) {
        const QStringList parts = text.split(u'=');
        answer.items.append(SysConfigItem::make(parts.value(0), parts.value(1), parts.value(2)));
    }
    if (parser.isSet(fault))
        answer = ConfigServiceAnswer::fault(parser.value(fault));
    if (parser.isSet(malformed))
        answer.kind = ConfigServiceAnswer::Kind::Malformed;
    if (parser.isSet(httpError)) {
        answer.kind = ConfigServiceAnswer::Kind::HttpError;
        answer.httpStatus = parser.value(httpError).toInt();
    }
    applyStallOptions(answer, parser, silence, drop, delay);

    ConfigServiceDouble service;
    service.setAnswer(answer);
    return serve(
        app, service, parser.value(port),
        [&](QTextStream &out) {
            out << "ServerHost=" << service.host() << " ServerPort=" << service.port()
                << " ServerPath=" << ConfigServiceDouble::path();
        },
        [&] { return service.calls(); },
        [](QTextStream &out, const ServiceDoubles::ConfigServiceCall &c, qsizetype) {
            out << c.operation << " aLastTime=" << c.lastTime
                << " CUSTOMERID=" << c.decodedHeader(u"F_CUSTOMERID"_s)
                << " COMPANYID=" << c.decodedHeader(u"F_COMPANYID"_s)
                << " SOFTDOGID=" << c.decodedHeader(u"F_SOFTDOGID"_s)
                << " COMPANYTYPE=" << c.decodedHeader(u"F_COMPANYTYPE"_s);
        });
}
