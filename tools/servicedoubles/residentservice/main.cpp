// residentservice-double: the resident-population query double as a program, for trying
// the manual entry terminal's query by hand.
//
//   residentservice-double [--port N] [--not-found MSG] [--not-found-without-msg]
//                          [--raw BODY] [--http-error STATUS] [--redirect URL] [--delay MS]
//
// Without an option every query finds a sample person with a photo. It prints the address
// to store in item S0046, then one line per query with the card number and the region
// (the password is never printed).
#include "ResidentServiceDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using ServiceDoubles::ResidentServiceAnswer;
using ServiceDoubles::ResidentServiceDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local double of the resident-population query service"_s);
    parser.addHelpOption();
    const QCommandLineOption port(u"port"_s, u"Port on 127.0.0.1 (0: any free one)."_s, u"N"_s, u"0"_s);
    const QCommandLineOption notFound(u"not-found"_s, u"Answer IsSuccess false with this Msg."_s, u"MSG"_s);
    const QCommandLineOption noMsg(u"not-found-without-msg"_s, u"Answer IsSuccess false without Msg."_s);
    const QCommandLineOption raw(u"raw"_s, u"Answer with this body (e.g. null)."_s, u"BODY"_s);
    const QCommandLineOption httpError(u"http-error"_s, u"Answer with this HTTP status."_s, u"STATUS"_s);
    const QCommandLineOption redirect(u"redirect"_s, u"Redirect to this address."_s, u"URL"_s);
    const QCommandLineOption delay(u"delay"_s, u"Answer after this many milliseconds."_s, u"MS"_s, u"0"_s);
    parser.addOptions({port, notFound, noMsg, raw, httpError, redirect, delay});
    parser.process(app);

    ResidentServiceAnswer answer = ResidentServiceAnswer::found();
    if (parser.isSet(notFound))
        answer = ResidentServiceAnswer::notFound(parser.value(notFound));
    if (parser.isSet(noMsg))
        answer = ResidentServiceAnswer::notFoundWithoutMsg();
    if (parser.isSet(raw))
        answer = ResidentServiceAnswer::raw(parser.value(raw).toUtf8());
    if (parser.isSet(httpError))
        answer = ResidentServiceAnswer::httpError(parser.value(httpError).toInt());
    if (parser.isSet(redirect))
        answer = ResidentServiceAnswer::redirect(parser.value(redirect).toUtf8());
    answer.delayMs = parser.value(delay).toInt();

    ResidentServiceDouble service;
    service.setAnswer(answer);
    QTextStream out(stdout);
    if (!service.listen(quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(port) << Qt::endl;
        return 1;
    }
    out << "S0046=" << service.url() << Qt::endl;

    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const auto calls = service.calls();
        for (; printed < calls.size(); ++printed) {
            const auto &c = calls.at(printed);
            out << "query " << (printed + 1) << ": CardId=" << c.field(u"CardId"_s)
                << " regionid=" << c.field(u"regionid"_s) << " queryip=" << c.field(u"queryip"_s)
                << Qt::endl;
        }
    });
    poll.start(200);
    return app.exec();
}
