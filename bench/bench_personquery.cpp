// Opening the person query on a busy day: 100,000 domestic persons uploaded today (and as
// many of other days around them, half in the history table behind the view). Prints the
// time from creating the window to its first page on screen, and the resident memory then
// (the goal: under 1 s and under 300 MB), plus the time of the whole-result export.
//
//   bench_personquery [rows]     (default 100000)
//
// Without ORVO_TEST_DB it runs itself once on SQLite and, when ORVO_PG_HOST names a cluster
// (as scripts/test.sh starts one), once on PostgreSQL; with ORVO_TEST_DB=sqlite|pg only on
// that backend. ORVO_SOURCE_DIR as CTest sets it (the schema is read from the source tree).
#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "PersonQuery.h"
#include "StationFixture.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextStream>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// "VmRSS" / "VmHWM" of this process in MB.
double memoryMb(const char *key)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// CPU time of this process in ms: on a busy machine the wall clock also counts the others.
qint64 cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

class Bench : public OrvoTest::StationFixture
{
public:
    int run(int rows)
    {
        QTextStream out(stdout);
        if (!createDatabase() || !setUpStation()) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        m_cfg->ForeignEntry = u"Y"_s;
        m_cfg->ExportPrintFlags = u"YY"_s;
        if (!fill(rows)) {
            out << "filling the database failed" << Qt::endl;
            return 1;
        }
        TSysOper::SetExcelOpener([](const QString &) { return true; });
        const double before = memoryMb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = cpuMs();
        auto *form = new TFrm_PersonQuery;
        form->show();
        QCoreApplication::processEvents();
        const qint64 firstPage = timer.elapsed();
        const qint64 firstPageCpu = cpuMs() - cpu;
        const double resident = memoryMb("VmRSS:");
        const int listed = form->list(TPersonList::Domestic).RecordCount;
        const QString first = form->SG_LPerson->item(0, 0) ? form->SG_LPerson->item(0, 0)->text() : QString();
        timer.restart();
        const QString file = form->ExportAll();
        const qint64 exportMs = timer.elapsed();
        const QString backend = OrvoTest::backend() == DbConnect::Backend::PostgreSQL ? u"PostgreSQL"_s : u"SQLite"_s;
        out << backend << ": " << listed << " persons of today listed (first: " << first << ")\n"
            << "  first page after " << firstPage << " ms (goal under 1000 ms; " << firstPageCpu
            << " ms CPU time of this process)\n"
            << "  resident memory " << qRound(resident) << " MB (goal under 300 MB; " << qRound(before)
            << " MB before opening)\n"
            << "  export of the whole result " << exportMs << " ms, peak resident " << qRound(memoryMb("VmHWM:"))
            << " MB" << (file.isEmpty() ? " (export FAILED)" : "") << Qt::endl;
        delete form;
        tearDownStation();
        return listed == rows && firstPage < 1000 && resident < 300 ? 0 : 2;
    }

private:
    bool fill(int rows)
    {
        QSqlDatabase db = m_dm->database();
        const QDate today = QDate::currentDate();
        const QStringList names{u"张伟"_s, u"王芳"_s, u"李娜"_s, u"刘洋"_s, u"陈明"_s, u"欧阳建国"_s};
        for (const char *table : {"T_LPerson", "T_Old_LPerson"}) {
            if (!db.transaction())
                return false;
            QSqlQuery q(db);
            q.prepare(u"INSERT INTO "_s + QString::fromLatin1(table)
                      + u" (F_PersonId, F_Name, F_Name_PY, F_Sex, F_BirthDay, F_Nation, F_CardType, F_CardNum, "
                        "F_Region, F_Address, F_OrderId, F_RegPerson, F_RegTime, F_RegLinkType, F_IsUpload, "
                        "F_UploadTime, F_CompanyNum, F_TerminalNum, F_Version, F_CollectType, F_ClientId) "
                        "VALUES (?, ?, 'ZW', ?, '19800101', '01', '11', ?, '110101', "
                        "'北京市东城区东华门大街12号', ?, '演示操作员', ?, '13800000000', '1', ?, "
                        "'1016501000', '1016501000001', '1.0.0.0', ?, ?)"_s);
            // Today's half of the rows in each table, and as many of the days before and after.
            for (int i = 0; i < rows; ++i) {
                const int day = i % 2 ? 0 : (i % 4 ? -1 : 1);
                const QDateTime at(today.addDays(day), QTime(0, 0).addSecs((i * 7) % 86400));
                const QString stamp = at.toString(u"yyyyMMddHHmmss"_s);
                const int n = table[2] == 'O' ? rows + i : i;
                q.addBindValue(u"1016501000001%1L%2"_s.arg(stamp).arg(n, 7, 10, QChar(u'0')));
                q.addBindValue(names.at(i % names.size()));
                q.addBindValue(i % 3 ? u"1"_s : u"2"_s);
                q.addBindValue(u"1101011980%1"_s.arg(n, 8, 10, QChar(u'0')));
                q.addBindValue(QString(stamp + u"000"_s));
                q.addBindValue(stamp);
                q.addBindValue(stamp);
                q.addBindValue(i % 5 ? u"0"_s : u"2"_s);
                q.addBindValue(i % 5 ? QString() : u"01"_s);
                if (!q.exec())
                    return false;
            }
            if (!db.commit())
                return false;
        }
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    if (qEnvironmentVariableIsEmpty("ORVO_TEST_DB")) {
        // Each backend in a process of its own, so neither sees the other's memory.
        return OrvoTest::runOncePerBackend({QString::number(rows)});
    }
    // Every person of today counts: rows / 2 of them in each of the two tables.
    Bench bench;
    return bench.run(rows);
}
