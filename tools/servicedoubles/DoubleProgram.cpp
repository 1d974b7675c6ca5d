/*
 * Builds the command-line options that the double programs share and runs a parser over them. Each
 * option comes back as a fresh value, so a program picks the ones it needs and passes them,
 * together with its own, to processCommandLine.
 */
#include "DoubleProgram.h"

using namespace Qt::StringLiterals;

namespace ServiceDoubles::DoubleProgram {

QCommandLineOption portOption(const QString &defaultPort)
{
    return QCommandLineOption(u"port"_s, u"Port on 127.0.0.1 (0: any free one)."_s, u"N"_s, defaultPort);
}

QCommandLineOption faultOption()
{
    return QCommandLineOption(u"fault"_s, u"Answer with a SOAP fault."_s, u"TEXT"_s);
}

QCommandLineOption silenceOption()
{
    return QCommandLineOption(u"silence"_s, u"Accept and never answer."_s);
}

QCommandLineOption dropOption()
{
    return QCommandLineOption(u"drop"_s, u"Close the connection without an answer."_s);
}

QCommandLineOption httpErrorOption()
{
    return QCommandLineOption(u"http-error"_s, u"Answer with this HTTP status."_s, u"STATUS"_s);
}

QCommandLineOption delayOption()
{
    return QCommandLineOption(u"delay"_s, u"Answer after this many milliseconds."_s, u"MS"_s, u"0"_s);
}

void processCommandLine(QCommandLineParser &parser, const QCoreApplication &app,
                        const QString &description, const QList<QCommandLineOption> &options)
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addOptions(options);
    // process() exits the program after printing the help for --help, or an error for an unknown
    // option or a missing option value.
    parser.process(app);
}

} // namespace ServiceDoubles::DoubleProgram
