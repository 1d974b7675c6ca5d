// orvo-backupzip --program-dir <folder> [program...]
//
// Makes <folder>/<program>.zip from the built program <folder>/<program> for each program
// (default OrvoManual and OrvoQuery), protected with the station's backup-zip password: the
// setting [Security] BackupZipPassword of <folder>/Config/Config.ini, its default when absent.
// The password is read from there, never passed on the command line. The station restores a
// missing terminal from these zips.
#include "CompanionPrograms.h"
#include "UnZipUpgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString dir;
    QStringList programs;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--program-dir"_s)
            dir = args.value(++i);
        else
            programs << args[i];
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: orvo-backupzip --program-dir <folder> [program...]\n");
        return 2;
    }
    if (programs.isEmpty())
        programs = {CompanionPrograms::ManualProgram(), CompanionPrograms::QueryProgram()};
    const QString exePath = QDir(dir).absolutePath() + u'/';
    const QString password = CompanionPrograms::BackupZipPassword(exePath);
    int failures = 0;
    for (const QString &program : std::as_const(programs)) {
        const QString file = exePath + program;
        const QString zip = file + u".zip"_s;
        QString error;
        if (!QFileInfo(file).isFile()) {
            std::fprintf(stderr, "%s: not built\n", qPrintable(file));
            ++failures;
        } else if (!BackupZip::Write(zip, {{program, file}}, password, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(zip), qPrintable(error));
            ++failures;
        } else {
            std::printf("%s: backup of %s\n", qPrintable(zip), qPrintable(program));
        }
    }
    return failures == 0 ? 0 : 1;
}
