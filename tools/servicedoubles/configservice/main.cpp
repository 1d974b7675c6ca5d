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

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using ServiceDoubles::ConfigServiceAnswer;
using ServiceDoubles::ConfigServiceDouble;
using ServiceDoubles::SysConfigItem;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local double of the configuration web service"_s);
    parser.addHelpOption();
    const QCommandLineOption port(u"port"_s, u"Port on 127.0.0.1 (0: any free one)."_s, u"N"_s, u"0"_s);
    const QCommandLineOption result(u"result"_s, u"Result code F_OPERRESULT."_s, u"CODE"_s, u"1110"_s);
    const QCommandLineOption item(u"item"_s, u"An item ID=VALUE[=MEMO] (plain text)."_s, u"ITEM"_s);
    const QCommandLineOption fault(u"fault"_s, u"Answer with a SOAP fault."_s, u"TEXT"_s);
    const QCommandLineOption silence(u"silence"_s, u"Accept and never answer."_s);
    const QCommandLineOption drop(u"drop"_s, u"Close the connection without an answer."_s);
    const QCommandLineOption malformed(u"malformed"_s, u"Answer with broken XML."_s);
    const QCommandLineOption httpError(u"http-error"_s, u"Answer with this HTTP status."_s, u"STATUS"_s);
    const QCommandLineOption delay(u"delay"_s, u"Answer after this many milliseconds."_s, u"MS"_s, u"0"_s);
    parser.addOptions({port, result, item, fault, silence, drop, malformed, httpError, delay});
    parser.process(app);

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
    if (parser.isSet(silence))
        answer.kind = ConfigServiceAnswer::Kind::Silence;
    if (parser.isSet(drop))
        answer.kind = ConfigServiceAnswer::Kind::Drop;
    answer.delayMs = parser.value(delay).toInt();

    ConfigServiceDouble service;
    service.setAnswer(answer);
    QTextStream out(stdout);
    if (!service.listen(quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(port) << Qt::endl;
        return 1;
    }
    out << "ServerHost=" << service.host() << " ServerPort=" << service.port()
        << " ServerPath=" << ConfigServiceDouble::path() << Qt::endl;

    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const auto calls = service.calls();
        for (; printed < calls.size(); ++printed) {
            const auto &c = calls.at(printed);
            out << c.operation << " aLastTime=" << c.lastTime
                << " CUSTOMERID=" << c.decodedHeader(u"F_CUSTOMERID"_s)
                << " COMPANYID=" << c.decodedHeader(u"F_COMPANYID"_s)
                << " SOFTDOGID=" << c.decodedHeader(u"F_SOFTDOGID"_s)
                << " COMPANYTYPE=" << c.decodedHeader(u"F_COMPANYTYPE"_s) << Qt::endl;
        }
    });
    poll.start(200);
    return app.exec();
}
