// repairpage-double: the fault-report page double as a program, for trying OrvoRepair by
// hand.
//
//   repairpage-double [--port N] [--title repair|register|neither]
//
// It prints the RepairURL line to put into RepairConfig/RepairConfig.ini (the page address
// in Base64), then one line per request as it arrived.
#include "DoubleProgram.h"
#include "RepairPageDouble.h"
#include "ZARNPublic.h"

using namespace Qt::StringLiterals;
using namespace ServiceDoubles::DoubleProgram;
using ServiceDoubles::RepairPageDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption port = portOption(u"8088"_s);
    const QCommandLineOption title(u"title"_s, u"What the page title holds: repair (报修), register (登记) or neither."_s,
                                   u"KIND"_s, u"repair"_s);
    QCommandLineParser parser;
    processCommandLine(parser, app, u"Local double of the fault-report page"_s, {port, title});

    RepairPageDouble page;
    const QString kind = parser.value(title);
    if (kind == u"register"_s)
        page.setTitle(RepairPageDouble::Title::Register);
    else if (kind == u"neither"_s)
        page.setTitle(RepairPageDouble::Title::Neither);
    else if (kind != u"repair"_s) {
        QTextStream(stderr) << "unknown --title " << kind << Qt::endl;
        return 2;
    }
    return serve(
        app, page, parser.value(port),
        [&](QTextStream &out) {
            out << "RepairURL=" << TStrOper::EncodeBase64(page.url()).remove(u"\r\n"_s) << "   (" << page.url()
                << ")";
        },
        [&] { return page.requestLines(); },
        [](QTextStream &out, const QByteArray &line, qsizetype) { out << line; });
}
