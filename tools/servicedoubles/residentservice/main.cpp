// residentservice-double: the resident-population query double as a program, for trying
// the manual entry terminal's query by hand.
//
//   residentservice-double [--port N] [--not-found MSG] [--not-found-without-msg]
//                          [--raw BODY] [--http-error STATUS] [--redirect URL] [--delay MS]
//
// Without an option every query finds a sample person with a photo. It prints the address
// to store in item S0046, then one line per query with the card number and the region
// (the password is never printed).
#include "DoubleProgram.h"
#include "ResidentServiceDouble.h"

using namespace Qt::StringLiterals;
using namespace ServiceDoubles::DoubleProgram;
using ServiceDoubles::ResidentServiceAnswer;
using ServiceDoubles::ResidentServiceDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption port = portOption();
    const QCommandLineOption notFound(u"not-found"_s, u"Answer IsSuccess false with this Msg."_s, u"MSG"_s);
    const QCommandLineOption noMsg(u"not-found-without-msg"_s, u"Answer IsSuccess false without Msg."_s);
    const QCommandLineOption raw(u"raw"_s, u"Answer with this body (e.g. null)."_s, u"BODY"_s);
    const QCommandLineOption httpError = httpErrorOption();
    const QCommandLineOption redirect(u"redirect"_s, u"Redirect to this address."_s, u"URL"_s);
    const QCommandLineOption delay = delayOption();
    QCommandLineParser parser;
    processCommandLine(parser, app, u"Local double of the resident-population query service"_s,
                       {port, notFound, noMsg, raw, httpError, redirect, delay});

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
    return serve(
        app, service, parser.value(port), [&](QTextStream &out) { out << "S0046=" << service.url(); },
        [&] { return service.calls(); },
        [](QTextStream &out, const ServiceDoubles::ResidentServiceCall &c, qsizetype index) {
            out << "query " << (index + 1) << ": CardId=" << c.field(u"CardId"_s)
                << " regionid=" << c.field(u"regionid"_s) << " queryip=" << c.field(u"queryip"_s);
        });
}
