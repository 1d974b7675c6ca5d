// bench_blankimport [rows] [--workbooks <folder>]: the import of the local control list from
// workbooks a spreadsheet program saved: a .xlsx of `rows` entries (default 100,000) and a
// .xls of at most 65,535 (all a .xls sheet holds below its header). For each it prints the
// rows per second of the whole import (reading the workbook included), how long reading
// took, and the longest stall of the window's thread while the import ran on its worker
// thread as the import dialog runs it. Goal: 20,000 rows/s or more and no stall over 100 ms,
// on SQLite and on PostgreSQL. Then it stops the import, as 停止导入 does, at one to four
// fifths of the read and of the storing, and prints the time from each stop to the end of
// the import's thread. Goal: 100 ms at most.
//
// The workbooks are made by LibreOffice through tests/collection/fixtures/make_workbooks.py
// (`bench ROWS FOLDER`; minutes on a busy machine) into --workbooks, by default
// $TMPDIR/orvo-bench-workbooks-<rows>, and reused from there when present.
//
// Without ORVO_TEST_DB it runs itself once on SQLite and, when ORVO_PG_HOST names a cluster
// (as scripts/bench-import.sh and scripts/test.sh start one), once on PostgreSQL; with ORVO_TEST_DB=sqlite|pg only on
// that backend. ORVO_SOURCE_DIR as CTest sets it (the schema and the script are read from
// the source tree).
#include "BlankOper.h"
#include "Frm_ImportData.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

class Bench : public OrvoTest::StationFixture
{
public:
    int run(const QString &folder)
    {
        QTextStream out(stdout);
        OrvoTest::StationOptions options;
        options.identity = OrvoTest::identityOf(u"1016501000001"_s);
        if (!createDatabase() || !setUpStation(options)) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        const QString backend =
            OrvoTest::backend() == DbConnect::Backend::PostgreSQL ? u"PostgreSQL"_s : u"SQLite"_s;
        int rc = 0;
        for (const QString &name : {u"bench.xlsx"_s, u"bench.xls"_s}) {
            QSqlQuery(m_dm->database()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
            rc = qMax(rc, importOnce(out, backend, folder + u'/' + name));
        }
        return rc;
    }

private:
    int importOnce(QTextStream &out, const QString &backend, const QString &path)
    {
        TBlankOper oper;
        if (!oper.Loaded()) {
            out << oper.LoadError() << Qt::endl;
            return 1;
        }
        // The window's thread as the dialog leaves it: a label taking the progress, shown with
        // the dialog's first text before the import starts, and a timer whose largest gap
        // between two ticks is the longest stall.
        QLabel label(u"正在导入数据,请稍候...."_s);
        label.show();
        QCoreApplication::processEvents();
        TBlankImportThread thread(&oper, path, false);
        QObject::connect(&thread, &TBlankImportThread::progress, &label, &QLabel::setText);
        QElapsedTimer clock;
        qint64 readMs = -1;
        QObject::connect(&thread, &TBlankImportThread::progress, &label, [&](const QString &text) {
            if (readMs < 0 && text.startsWith(u"正在读取"_s))
                readMs = clock.elapsed();
        });
        QElapsedTimer tick;
        qint64 longest = 0;
        qint64 longestReading = 0;   // of it, while the worker read the workbook
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = tick.restart();
            longest = qMax(longest, gap);
            if (readMs < 0)
                longestReading = qMax(longestReading, gap);
        });
        QEventLoop loop;
        QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        clock.start();
        tick.start();
        ticker.start();
        thread.start();
        loop.exec();
        const qint64 ms = qMax<qint64>(1, clock.elapsed());
        ticker.stop();
        thread.wait();

        const int rows = oper.TotalRows;
        out << backend << ' ' << QFileInfo(path).fileName() << ": result " << thread.result() << ", "
            << rows << " rows, " << oper.ImportedCount << " imported, " << oper.RepeatedCount << " repeated, "
            << oper.InvalidCount << " not valid, " << oper.FailedCount << " failed in " << ms
            << " ms (workbook read in " << readMs << " ms): " << qint64(rows) * 1000 / ms
            << " rows/s (goal 20000), stored at " << qint64(rows) * 1000 / qMax<qint64>(1, ms - readMs)
            << " rows/s after the read; longest stall of the window's thread " << longest << " ms (goal 100; "
            << longestReading << " ms while reading)" << Qt::endl;
        if (!oper.ImportError.isEmpty())
            out << "error: " << oper.ImportError << Qt::endl;
        // A batch the database refused was stored again row by row: say so, it costs.
        const QStringList log = OrvoTest::logMessages(exePath());
        const auto fallbacks = std::count_if(log.cbegin(), log.cend(),
                                             [](const QString &l) { return l.contains(u"改为逐条导入"_s); });
        if (fallbacks > 0)
            out << fallbacks << " batches stored row by row, the first because: "
                << *std::find_if(log.cbegin(), log.cend(), [](const QString &l) { return l.contains(u"改为逐条导入"_s); })
                << Qt::endl;
        const bool imported = thread.result() == 1 && oper.ImportedCount == rows;
        return stops(out, backend, path, readMs, ms) && imported ? 0 : 1;
    }

    struct Stop {
        bool inPhase;   // the import was in the phase asked for when the stop came
        qint64 ms;      // from the request to the end of the thread
        int result;
        qint64 readMs;  // when storing began (-1: it did not)
    };

    // One import stopped `afterMs` after it began reading, or began storing.
    Stop stopOnce(const QString &path, bool whileReading, qint64 afterMs)
    {
        QSqlQuery(m_dm->database()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
        TBlankOper oper;
        TBlankImportThread thread(&oper, path, false);
        std::atomic_bool storing {false};
        std::atomic<qint64> readMs {-1};
        QElapsedTimer started;
        QObject::connect(&thread, &TBlankImportThread::progress, &thread, [&](const QString &text) {
            if (text.startsWith(u"正在读取"_s) && !storing) {
                readMs = started.elapsed();
                storing = true;
            }
        }, Qt::DirectConnection);
        started.start();
        thread.start();
        while (!whileReading && !storing && thread.isRunning())
            QThread::msleep(1);
        QThread::msleep(afterMs);
        const bool inPhase = thread.isRunning() && storing != whileReading;
        QElapsedTimer clock;
        clock.start();
        thread.requestStop();
        thread.wait();
        return {inPhase, clock.elapsed(), thread.result(), readMs};
    }

    // Stops at a fifth, two, three and four fifths of each phase; false when one took over
    // the goal or did not end as stopped. A stop that came after its phase (the runs vary:
    // the first read of a workbook is the slowest) is left out and counted; the read's
    // next stops aim at the length the missed run showed.
    bool stops(QTextStream &out, const QString &backend, const QString &path, qint64 readMs, qint64 totalMs)
    {
        bool ok = true;
        for (const bool reading : {true, false}) {
            qint64 phaseMs = reading ? readMs : totalMs - readMs;
            qint64 longest = 0;
            QStringList each;
            int missed = 0;
            for (int fifth = 1; fifth <= 4; ++fifth) {
                const Stop stop = stopOnce(path, reading, phaseMs * fifth / 5);
                if (!stop.inPhase) {
                    ++missed;
                    if (reading && stop.readMs > 0)
                        phaseMs = stop.readMs;
                    continue;
                }
                longest = qMax(longest, stop.ms);
                each << QString::number(stop.ms);
                ok = ok && stop.result == TBlankOper::ImportStopped;
            }
            out << backend << ' ' << QFileInfo(path).fileName() << ": stop while " << (reading ? "reading" : "storing")
                << " ended the import in " << each.join(u", "_s) << " ms";
            if (missed > 0)
                out << " (" << missed << " after the phase, left out)";
            out << ": longest " << longest << " ms (goal 100)" << Qt::endl;
            ok = ok && !each.isEmpty() && longest <= 100;
        }
        return ok;
    }
};

// Makes the two workbooks with LibreOffice unless they are there.
bool makeWorkbooks(const QString &folder, int rows, QTextStream &out)
{
    if (QFileInfo::exists(folder + u"/bench.xlsx"_s) && QFileInfo::exists(folder + u"/bench.xls"_s))
        return true;
    out << "writing the workbooks with LibreOffice into " << folder << " ..." << Qt::endl;
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(u"python3"_s, {OrvoTest::sourceDir() + u"/tests/collection/fixtures/make_workbooks.py"_s,
                                u"bench"_s, QString::number(rows), folder});
    return script.waitForFinished(-1) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    int rows = 100000;
    QString folder;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--workbooks" && i + 1 < args.size())
            folder = args.at(++i);
        else
            rows = qMax(1, args.at(i).toInt());
    }
    if (folder.isEmpty())
        folder = QDir::tempPath() + u"/orvo-bench-workbooks-"_s + QString::number(rows);

    if (qEnvironmentVariableIsEmpty("ORVO_TEST_DB")) {
        if (!makeWorkbooks(folder, rows, out)) {
            out << "cannot write the workbooks" << Qt::endl;
            return 1;
        }
        QFile load(u"/proc/loadavg"_s);
        if (load.open(QIODevice::ReadOnly))
            out << "load average " << load.readAll().split(' ').mid(0, 3).join(' ') << Qt::endl;
        return OrvoTest::runOncePerBackend({QString::number(rows), u"--workbooks"_s, folder});
    }
    Bench bench;
    return bench.run(folder);
}
