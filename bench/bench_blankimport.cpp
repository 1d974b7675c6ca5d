// bench_blankimport [rows] [--pg <DBConn template> --credential <text>]: imports a workbook
// of `rows` entries (default 100,000) into the local control list and prints the rows per
// second of the whole import (reading the workbook included).
//
// The workbook is written once per run by libxlsxwriter in its constant-memory mode (inline
// strings, the way large exports are usually written), into a temporary folder that also
// holds the program folder's Config/ and, by default, an SQLite database created from the
// shipped schema. Goal: 20,000 rows/s or more on SQLite.
#include "BlankOper.h"
#include "DbConnect.h"
#include "DbSchema.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

bool writeWorkbook(const QString &path, int rows)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!book)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(book, "临控人员");
    const char *header[] = {"人员类别", "姓名", "性别", "身份证号码", "户籍地址", "现住地址", "情况", "备注"};
    for (int c = 0; c < 8; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr);
    for (int r = 1; r <= rows; ++r) {
        // 18 characters: region, a birth date and a running number.
        const QByteArray card = QByteArray("110101") + QByteArray::number(19500101 + r % 500000).rightJustified(8, '0')
            + QByteArray::number(r).rightJustified(4, '0').right(4);
        const QByteArray name = "测试" + QByteArray::number(r);
        worksheet_write_string(sheet, lxw_row_t(r), 0, r % 3 ? "重点关注" : "涉稳人员", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, name.constData(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 2, r % 2 ? "男" : "女", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 3, card.constData(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 4, "北京市东城区测试街道100号", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 5, "北京市西城区测试路200号", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 6, "批量导入测试", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 7, "", nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// CPU time of this process in ms: on a busy machine the wall clock says more about the
// other programs than about the import.
qint64 cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList args = app.arguments().mid(1);
    int rows = 100000;
    QString templateText, credential;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--pg" && i + 1 < args.size())
            templateText = args.at(++i);
        else if (args.at(i) == u"--credential" && i + 1 < args.size())
            credential = args.at(++i);
        else
            rows = qMax(1, args.at(i).toInt());
    }

    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    QDir().mkpath(base + u"Config"_s);
    QDir().mkpath(base + u"LogFiles"_s);
    if (templateText.isEmpty())
        templateText = u"QSQLITE;database="_s + base + u"orvo.db"_s;
    {
        QString error;
        if (!DbConnect::open(u"bench_setup"_s, templateText, credential, &error)) {
            out << "cannot open the database: " << error << Qt::endl;
            return 1;
        }
        QSqlDatabase db = QSqlDatabase::database(u"bench_setup"_s);
        if (!DbSchema::hasSchema(db) && !DbSchema::createSchema(db, DbSchema::defaultDbDir(), true, false, &error)) {
            out << "cannot create the schema: " << error << Qt::endl;
            return 1;
        }
        QSqlQuery(db).exec(u"DELETE FROM T_LKRY_JBXX"_s);
    }
    DbConnect::close(u"bench_setup"_s);
    TFileOper::WriteIniFile(base + u"Config/Config.ini"_s, u"SysInfo"_s, u"DBConn"_s, templateText);
    QFile types(base + u"Config/PersonType.txt"_s);
    types.open(QIODevice::WriteOnly);
    types.close();
    TSysOper::SetExePath(base);

    const QString workbook = base + u"bench.xlsx"_s;
    QElapsedTimer clock;
    clock.start();
    if (!writeWorkbook(workbook, rows)) {
        out << "cannot write the workbook" << Qt::endl;
        return 1;
    }
    out << "workbook of " << rows << " rows written in " << clock.elapsed() << " ms ("
        << QFileInfo(workbook).size() / 1024 << " KiB)" << Qt::endl;

    TDM_Main dm(base);
    dm.StationIdentity.CompanyType = u"101"_s;
    dm.StationIdentity.CompanyId = u"6501000001"_s;
    dm.StationIdentity.DBCredential = credential;
    if (!dm.GetConnectionDB()) {
        out << "cannot connect" << Qt::endl;
        return 1;
    }
    TBlankOper oper(&dm, u"bench"_s);
    clock.restart();
    const qint64 cpuStart = cpuMs();
    const int result = oper.ImportExcel(workbook, nullptr, false);
    const qint64 ms = qMax<qint64>(1, clock.elapsed());
    const qint64 cpu = qMax<qint64>(1, cpuMs() - cpuStart);
    out << "result " << result << ": " << oper.ImportedCount << " imported, " << oper.FailedCount
        << " failed, " << oper.RepeatedCount << " repeated, " << oper.InvalidCount << " not valid in "
        << ms << " ms" << Qt::endl;
    out << "rows/s: " << qint64(rows) * 1000 / ms << " (goal 20000 on SQLite); by CPU time ("
        << cpu << " ms): " << qint64(rows) * 1000 / cpu << Qt::endl;
    return result == 1 ? 0 : 1;
}
