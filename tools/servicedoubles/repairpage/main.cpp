// repairpage-double: the fault-report page double as a program, for trying OrvoRepair by
// hand.
//
//   repairpage-double [--port N] [--title repair|register|neither]
//
// It prints the RepairURL line to put into RepairConfig/RepairConfig.ini (the page address
// in Base64), then one line per request as it arrived.
#include "RepairPageDouble.h"
#include "ZARNPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using ServiceDoubles::RepairPageDouble;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local double of the fault-report page"_s);
    parser.addHelpOption();
    const QCommandLineOption port(u"port"_s, u"Port on 127.0.0.1 (0: any free one)."_s, u"N"_s, u"8088"_s);
    const QCommandLineOption title(u"title"_s, u"What the page title holds: repair (报修), register (登记) or neither."_s,
                                   u"KIND"_s, u"repair"_s);
    parser.addOptions({port, title});
    parser.process(app);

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
    QTextStream out(stdout);
    if (!page.listen(quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(port) << Qt::endl;
        return 1;
    }
    out << "RepairURL=" << TStrOper::EncodeBase64(page.url()).remove(u"\r\n"_s) << "   (" << page.url() << ")"
        << Qt::endl;

    qsizetype printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const auto lines = page.requestLines();
        for (; printed < lines.size(); ++printed)
            out << lines.at(printed) << Qt::endl;
    });
    poll.start(200);
    return app.exec();
}
