// bench_xlsxlimits <workbook or folder>...: reads each .xlsx workbook as the local control
// list import does (TExcelSheet::load) and prints its size, what came of it (rows and cells,
// or the reason of the refusal), the CPU time and the peak resident memory.
//
// Each workbook is read by a fresh process of this program (--one <path>), so the peak is
// that workbook's alone. Crafted workbooks: tests/collection/fixtures/make_crafted.py writes
// small ones into tests/collection/fixtures/crafted/ and, with --full <folder>, the ones of
// the size that found the faults. Goal: every workbook of 10 MB or less peaks under 300 MB,
// and a real list (100,000 rows of 8 columns saved by a spreadsheet program) is read.
#include "ExcelSheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

int one(const QString &path)
{
    TExcelSheet sheet;
    QString error;
    const bool ok = sheet.load(path, &error);
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    const qint64 cpuMs = qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    QTextStream(stdout) << (ok ? u"%1 rows, %2 cells"_s.arg(sheet.usedRowCount()).arg(sheet.cellCount())
                               : u"refused: "_s + error)
                        << u"\t"_s << cpuMs << u" ms CPU\t"_s << u.ru_maxrss / 1024 << u" MB peak"_s << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == u"--one")
        return one(args.at(1));
    if (args.isEmpty()) {
        QTextStream(stderr) << "bench_xlsxlimits <workbook or folder>...\n";
        return 2;
    }
    QStringList files;
    for (const QString &a : args) {
        if (QFileInfo(a).isDir()) {
            for (const QFileInfo &f : QDir(a).entryInfoList({u"*.xlsx"_s}, QDir::Files, QDir::Name))
                files << f.filePath();
        } else {
            files << a;
        }
    }
    QTextStream out(stdout);
    for (const QString &f : files) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(app.applicationFilePath(), {u"--one"_s, f});
        p.waitForFinished(-1);
        out << QFileInfo(f).fileName() << u" ("_s << QFileInfo(f).size() / 1024 << u" KB)\t"_s
            << QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            out << u"\tfailed: exit "_s << p.exitCode();
        out << Qt::endl;
    }
    return 0;
}
