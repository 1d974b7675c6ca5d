// The local control list store on a real database: ids per station and day, add/change/
// delete with every value bound, the widths in GBK bytes, and the Excel import of the
// LibreOffice-written fixture workbooks (both formats): counters, stored rows with and
// without overwrite, the category file, a header mismatch, missing and corrupt files, card
// numbers the spreadsheet held as numbers, batches stored set-wise giving the counts and
// rows of storing row by row, a batch the database refuses stored again row by row, a stop
// on request, the stop where the database goes away while rows are stored, and that the
// comparison then finds an imported card.
#include "BlankImportOutage.h"
#include "BlankOper.h"
#include "ConfigDataModule.h"
#include "ExcelSheet.h"
#include "Gbk.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "PersonCompare.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QScopeGuard>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString Terminal = u"1016501000001"_s;
QString today() { return QDate::currentDate().toString(u"yyyyMMdd"_s); }
QString fixture(const QString &name)
{
    return OrvoTest::sourceDir() + u"/tests/collection/fixtures/"_s + name;
}

} // namespace

class TstDbBlankOper : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QSqlDatabase db() const { return m_dm->database(); }

    QString scalar(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return u"<none>"_s;
        return q.value(0).toString();
    }
    int count() const { return scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s).toInt(); }

    // Every stored entry, all columns but the two times, in id order.
    QStringList storedRows() const
    {
        QStringList out;
        QSqlQuery q(db());
        q.exec(u"SELECT F_ID,F_Name,F_CardNum,F_Nation,F_Sex,F_Region,F_RegionAddress,F_NowRegion,F_NowAddress,"
               "F_RYLB,F_AQJJ,F_Note,F_AddPerson,F_OperPerson FROM T_LKRY_JBXX ORDER BY F_ID"_s);
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < 14; ++i)
                fields << q.value(i).toString();
            out << fields.join(u'|');
        }
        return out;
    }
    static QList<int> counters(const TBlankOper &oper)
    {
        return {oper.TotalRows, oper.ImportedCount, oper.FailedCount, oper.RepeatedCount, oper.InvalidCount};
    }
    // The entry stored before an import (row "已存" of duplicates, "陈明" of blanklist).
    void storeBefore()
    {
        TBlankOper pre;
        QVERIFY(pre.Func_AddBlankInfo(entry(Terminal + u"20240101"_s + u"0000001"_s, u"510107199506060053"_s)));
    }

    // Writes Config/PersonType.txt (GBK, CR LF).
    void writeTypes(const QByteArray &utf8)
    {
        QFile f(TBlankOper::PersonTypePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Gbk::encode(QString::fromUtf8(utf8)));
    }
    QByteArray typesFile() const
    {
        QFile f(TBlankOper::PersonTypePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TBlankInfo entry(const QString &id, const QString &card) const
    {
        TBlankInfo b;
        b.Id = id;
        b.Name = u"O'Brien 陈"_s;   // a quote must go through as data
        b.CardNum = card;
        b.Sex = u"1"_s;
        b.Region = u"510107"_s;
        b.RYLB = u"重点关注"_s;
        b.AQJJ = u"x'); DELETE FROM T_LKRY_JBXX; --"_s;
        return b;
    }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        QVERIFY2(blankImportServer().setUp(), qPrintable(blankImportServer().error()));
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }

    void init()
    {
        OrvoTest::StationOptions options;
        options.identity = OrvoTest::identityOf(Terminal);
        QVERIFY2(setUpStation(options), qPrintable(fixtureError()));
        m_cfg->UserInfo.UserName = u"演示操作员"_s;
        QSqlQuery(db()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
        QSqlQuery(db()).exec(u"DELETE FROM T_AlarmInfo"_s);
        QSqlQuery(db()).exec(u"DELETE FROM T_AlarmLKRY"_s);
        writeTypes("重点关注\r\n在逃人员\r\n");
        QFile::remove(TBlankOper::ExcelConfigPath());
        TVeskPublic::ClearTestBoxes();
    }
    void cleanup() { tearDownStation(); }

    void storeRoundTrip()
    {
        TBlankOper oper;
        QVERIFY(oper.Loaded());
        QCOMPARE(oper.PersonTypeList, (QStringList{u"重点关注"_s, u"在逃人员"_s}));

        // Ids: per station and day, consecutive; an entry of yesterday does not count.
        QSqlQuery(db()).exec(u"INSERT INTO T_LKRY_JBXX(F_ID) VALUES('"_s + Terminal
                             + QDate::currentDate().addDays(-1).toString(u"yyyyMMdd"_s) + u"0000041')"_s);
        const QString first = oper.Func_GetNewBlankId();
        QCOMPARE(first, Terminal + today() + u"0000001"_s);
        QVERIFY(oper.Func_AddBlankInfo(entry(first, u"51010719950606005X"_s)));
        QCOMPARE(oper.Func_GetNewBlankId(), Terminal + today() + u"0000002"_s);

        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first}), u"O'Brien 陈"_s);
        QCOMPARE(scalar(u"SELECT F_AddPerson FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first}), u"演示操作员"_s);
        const QString added = scalar(u"SELECT F_AddTime FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first});
        QCOMPARE(added.size(), 14);
        QCOMPARE(scalar(u"SELECT F_OperTime FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first}), added);

        QString id;
        QVERIFY(oper.FindBlankByCardNum(u"51010719950606005X"_s, id));
        QCOMPARE(id, first);
        QVERIFY(!oper.FindBlankByCardNum(u"' OR '1'='1"_s, id));
        QVERIFY(id.isEmpty());

        // Change: the added columns stay, the values move; an unknown id changes nothing.
        TBlankInfo changed = entry(first, u"51010719950606005X"_s);
        changed.Name = u"陈明"_s;
        QVERIFY(oper.Func_ModifyBlankInfo(changed));
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first}), u"陈明"_s);
        QCOMPARE(scalar(u"SELECT F_AddTime FROM T_LKRY_JBXX WHERE F_ID=?"_s, {first}), added);
        QVERIFY(oper.Func_ModifyBlankInfo(entry(u"nope"_s, u"1"_s)));

        // Widths count GBK bytes: 15 Chinese characters fit a 30-byte name, 16 do not.
        TBlankInfo wide = entry(oper.Func_GetNewBlankId(), u"110101199001011234"_s);
        wide.Name = QString(15, QChar(u'陈'));
        QVERIFY(oper.Func_AddBlankInfo(wide));
        wide.Name += u'陈';
        QVERIFY(!oper.Func_ModifyBlankInfo(wide));
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"修改临控人员信息失败,错误TBlankOper->Func_ModifyBlankInfo中错误:F_Name"_s));
        // A failed insert (same id again) is logged and reported.
        QVERIFY(!oper.Func_AddBlankInfo(entry(first, u"1"_s)));
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"添加临控人员信息失败,错误TBlankOper->Func_AddBlankInfo中错误:"_s));

        QVERIFY(oper.Func_DeleteBlankInfo(u"x' OR '1'='1"_s));
        QCOMPARE(count(), 3);
        QVERIFY(oper.Func_DeleteBlankInfo(first));
        QCOMPARE(count(), 2);

        oper.AddPersonType(u" 在逃人员 "_s);
        oper.AddPersonType(u"新类别"_s);
        oper.AddPersonType(u"新类别"_s);
        QCOMPARE(oper.PersonTypeList, (QStringList{u"重点关注"_s, u"在逃人员"_s, u"新类别"_s}));
    }

    void missingTypeFile()
    {
        QFile::remove(TBlankOper::PersonTypePath());
        TBlankOper oper;
        QVERIFY(!oper.Loaded());
        QVERIFY(oper.LoadError().contains(u"PersonType.txt"_s));
        QVERIFY(oper.PersonTypeList.isEmpty());
    }

    void importFixture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("xls") << u"blanklist.xls"_s << false;
        QTest::newRow("xlsx") << u"blanklist.xlsx"_s << false;
        QTest::newRow("xls overwrite") << u"blanklist.xls"_s << true;
        QTest::newRow("xlsx overwrite") << u"blanklist.xlsx"_s << true;
    }
    void importFixture()
    {
        QFETCH(QString, file);
        QFETCH(bool, overwrite);
        storeBefore();
        TBlankOper oper;
        QStringList told;
        QCOMPARE(oper.ImportExcel(fixture(file), [&told](const QString &t) { told << t; }, overwrite), 1);
        QCOMPARE(told, (QStringList{u"开始导入数据..."_s, u"正在读取第【1】条记录..."_s}));

        // Ten rows below the header: 3 not valid (17 characters, empty card, empty row),
        // 2 repeated (the same card twice in the sheet, the stored one), 1 failed (a name
        // too long for its column); overwrite updates the two repeated rows.
        QCOMPARE(oper.TotalRows, 10);
        QCOMPARE(oper.InvalidCount, 3);
        QCOMPARE(oper.RepeatedCount, 2);
        QCOMPARE(oper.FailedCount, 1);
        QCOMPARE(oper.ImportedCount, overwrite ? 6 : 4);
        QCOMPARE(count(), 5);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());

        // Trimmed, upper case, region from the card, sex rules, ids consecutive (the failed
        // row took none).
        const QString prefix = Terminal + today();
        auto field = [&](const QString &column, const QString &card) {
            return scalar(u"SELECT "_s + column + u" FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {card});
        };
        QCOMPARE(field(u"F_ID"_s, u"110101199001011234"_s), prefix + u"0000001"_s);
        QCOMPARE(field(u"F_ID"_s, u"44030019850202002X"_s), prefix + u"0000002"_s);
        QCOMPARE(field(u"F_ID"_s, u"130104750101001"_s), prefix + u"0000003"_s);
        QCOMPARE(field(u"F_ID"_s, u"320102198811200049"_s), prefix + u"0000004"_s);
        QCOMPARE(field(u"F_Name"_s, u"44030019850202002X"_s), u"李四"_s);
        QCOMPARE(field(u"F_RYLB"_s, u"44030019850202002X"_s), u"涉毒人员"_s);
        QCOMPARE(field(u"F_Sex"_s, u"44030019850202002X"_s), u"2"_s);
        QCOMPARE(field(u"F_Region"_s, u"44030019850202002X"_s), u"440300"_s);
        QCOMPARE(field(u"F_NowAddress"_s, u"44030019850202002X"_s), QString());
        QCOMPARE(field(u"F_Sex"_s, u"130104750101001"_s), u"9"_s);   // 未说明
        QCOMPARE(field(u"F_Note"_s, u"130104750101001"_s), QString());  // column 9 not read
        QCOMPARE(field(u"F_Sex"_s, u"320102198811200049"_s), u"9"_s);  // empty cell
        QCOMPARE(field(u"F_Nation"_s, u"320102198811200049"_s), QString());
        QCOMPARE(field(u"F_Sex"_s, u"110101199001011234"_s), u"1"_s);   // 男性
        QCOMPARE(field(u"F_Name"_s, u"110101199001011234"_s), overwrite ? u"张三丰"_s : u"张三"_s);
        QCOMPARE(field(u"F_RegionAddress"_s, u"110101199001011234"_s),
                 overwrite ? u"北京市西城区"_s : u"北京市东城区一号"_s);
        QCOMPARE(field(u"F_RYLB"_s, u"510107199506060053"_s), u"重点关注"_s);
        QCOMPARE(field(u"F_Name"_s, u"510107199506060053"_s), overwrite ? u"陈明"_s : u"O'Brien 陈"_s);

        // The categories met, in order, after the lines read; the failed row's is not.
        QByteArray expected = "重点关注\r\n在逃人员\r\n涉毒人员\r\n";
        expected += overwrite ? "其他\r\n新类别\r\n" : "新类别\r\n";
        QCOMPARE(Gbk::decode(typesFile()), QString::fromUtf8(expected));
    }

    // A card number the spreadsheet held as a number is one only when it is a whole number
    // of at most 15 digits; the rounded text of a longer one ("1.10101198505051E17", 18
    // characters) counts as not valid and the log says why.
    void numberCards_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << u"numbercards.xls"_s;
        QTest::newRow("xlsx") << u"numbercards.xlsx"_s;
    }
    void numberCards()
    {
        QFETCH(QString, file);
        TBlankOper oper;
        QCOMPARE(oper.ImportExcel(fixture(file), nullptr, false), 1);
        QCOMPARE(counters(oper), (QList<int>{6, 2, 0, 0, 4}));
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"130104750101001"_s}), u"数字二"_s);
        QCOMPARE(scalar(u"SELECT F_Region FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"110101198505050505"_s}),
                 u"110101"_s);
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"110101198505050505"_s}), u"文本六"_s);
        QCOMPARE(count(), 2);
        QStringList why;
        for (const QString &line : OrvoTest::logMessages(exePath())) {
            if (line.contains(u"数值单元格"_s))
                why << line;
        }
        QCOMPARE(why.size(), 4);
        QVERIFY2(why.first().startsWith(u"导入本地临控人员信息:第【2】行的身份证号码是数值单元格(1.1010119850505"_s),
                 qPrintable(why.first()));
    }

    // Batches decided and stored set-wise give the counters, rows, ids and categories of
    // storing every row on its own: duplicates inside a batch, across batches and against
    // the table, a failed first occurrence, with and without overwrite.
    void setWiseLikeRowByRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("batch");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> plain {19, 6, 1, 9, 3};
        const QList<int> over {19, 14, 2, 9, 3};
        for (const int batch : {1000, 4, 1}) {
            for (const bool overwrite : {false, true}) {
                const QByteArray tag = "xlsx batch " + QByteArray::number(batch) + (overwrite ? " overwrite" : "");
                QTest::newRow(tag.constData())
                    << u"duplicates.xlsx"_s << batch << overwrite << (overwrite ? over : plain);
            }
        }
        QTest::newRow("xls batch 5 overwrite") << u"duplicates.xls"_s << 5 << true << over;
    }
    void setWiseLikeRowByRow()
    {
        QFETCH(QString, file);
        QFETCH(int, batch);
        QFETCH(bool, overwrite);
        QFETCH(QList<int>, expected);
        struct Outcome {
            QList<int> counts;
            QStringList rows;
            QByteArray types;
        };
        const auto run = [&](bool setWise) {
            QSqlQuery(db()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
            writeTypes("重点关注\r\n");
            storeBefore();
            TBlankOper oper;
            oper.ImportBatchRows = batch;
            oper.ImportSetWise = setWise;
            const int result = oper.ImportExcel(fixture(file), nullptr, overwrite);
            return std::pair(result, Outcome {counters(oper), storedRows(), typesFile()});
        };
        const auto [oneByOneResult, oneByOne] = run(false);
        const auto [setWiseResult, setWise] = run(true);
        QCOMPARE(oneByOneResult, 1);
        QCOMPARE(setWiseResult, 1);
        QCOMPARE(oneByOne.counts, expected);
        QCOMPARE(setWise.counts, oneByOne.counts);
        QCOMPARE(setWise.rows, oneByOne.rows);
        QCOMPARE(setWise.types, oneByOne.types);
        QCOMPARE(setWise.rows.size(), 7);
        // Ids consecutive from 0000001 in sheet order; the failed first occurrence took none.
        const QString prefix = Terminal + today();
        QCOMPARE(scalar(u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"11010119900101003X"_s}),
                 prefix + u"0000003"_s);
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"110101199001010055"_s}),
                 overwrite ? u"五号又"_s : u"五号"_s);
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"110101199001010011"_s}),
                 overwrite ? u"一号再"_s : u"一号"_s);
    }

    // A batch the database refuses (one of its rows breaks a rule of the table) is stored
    // again row by row: that row counts as failed, every other row of the batch is stored,
    // as when every row is stored on its own.
    void refusedBatchRowByRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("batch");
        QTest::newRow("xlsx, one batch") << u"blanklist.xlsx"_s << 1000;
        QTest::newRow("xls, batches of 4") << u"blanklist.xls"_s << 4;
    }
    void refusedBatchRowByRow()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        QFETCH(QString, file);
        QFETCH(int, batch);
        // The rule: no two entries of one name; an entry named 李四 is stored already.
        QVERIFY(QSqlQuery(db()).exec(u"CREATE UNIQUE INDEX TST_LKRY_Name ON T_LKRY_JBXX (F_Name)"_s));
        const auto dropRule = qScopeGuard([this] { QSqlQuery(db()).exec(u"DROP INDEX TST_LKRY_Name"_s); });
        const auto run = [&](bool setWise) {
            QSqlQuery(db()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
            TBlankInfo other = entry(Terminal + u"20240101"_s + u"0000001"_s, u"110101199909090099"_s);
            other.Name = u"李四"_s;
            TBlankOper pre;
            pre.Func_AddBlankInfo(other);
            TBlankOper oper;
            oper.ImportBatchRows = batch;
            oper.ImportSetWise = setWise;
            const int result = oper.ImportExcel(fixture(file), nullptr, false);
            return std::tuple(result, counters(oper), storedRows());
        };
        const auto [oneByOneResult, oneByOneCounts, oneByOneRows] = run(false);
        const auto [result, counts, rows] = run(true);
        QCOMPARE(result, 1);
        // 10 rows: 3 not valid, 1 repeated, 李四 refused by the rule and the too long name
        // failed, the other 4 stored.
        QCOMPARE(counts, (QList<int>{10, 4, 2, 1, 3}));
        QCOMPARE(count(), 5);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"44030019850202002X"_s}), u"0"_s);
        // Ids consecutive, the refused row took none.
        QCOMPARE(scalar(u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"510107199506060053"_s}),
                 Terminal + today() + u"0000002"_s);
        QCOMPARE(oneByOneResult, 1);
        QCOMPARE(counts, oneByOneCounts);
        QCOMPARE(rows, oneByOneRows);
        const QStringList log = OrvoTest::logMessages(exePath());
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString &l) { return l.contains(u"改为逐条导入"_s); }));
    }

    // A stop asked while the import runs ends it after the current batch: the rows stored so
    // far stay, the counters cover the rows gone through and their categories are kept. The
    // first batch is small; a batch stored row by row ends at the next row.
    void stopOnRequest()
    {
        TBlankOper oper;
        oper.ImportBatchRows = 4;
        std::atomic_bool stop {false};
        const auto progress = [&stop](const QString &text) {
            if (text == u"正在读取第【1】条记录..."_s)
                stop = true;
        };
        QCOMPARE(oper.ImportExcel(fixture(u"duplicates.xlsx"_s), progress, false, &stop), TBlankOper::ImportStopped);
        QCOMPARE(counters(oper), (QList<int>{4, 2, 0, 1, 1}));
        QCOMPARE(count(), 2);
        QCOMPARE(Gbk::decode(typesFile()), u"重点关注\r\n在逃人员\r\n甲类\r\n乙类\r\n"_s);

        // Asked before it began: nothing is read or stored.
        TBlankOper early;
        QCOMPARE(early.ImportExcel(fixture(u"duplicates.xlsx"_s), nullptr, false, &stop), TBlankOper::ImportStopped);
        QCOMPARE(counters(early), (QList<int>{0, 0, 0, 0, 0}));
        QCOMPARE(count(), 2);

        TBlankOper rowByRow;
        rowByRow.ImportBatchRows = 4;
        rowByRow.ImportSetWise = false;
        stop = false;
        QCOMPARE(rowByRow.ImportExcel(fixture(u"duplicates.xlsx"_s), progress, false, &stop), TBlankOper::ImportStopped);
        QCOMPARE(counters(rowByRow), (QList<int>{0, 0, 0, 0, 0}));
        QCOMPARE(count(), 2);

        TBlankOper large;
        stop = false;
        QCOMPARE(large.ImportExcel(fixture(u"xls_rows.xls"_s), progress, false, &stop), TBlankOper::ImportStopped);
        const int first = TBlankOper::ImportFirstBatchRows;
        QCOMPARE(counters(large), (QList<int>{first, first, 0, 0, 0}));
        QCOMPARE(count(), 2 + first);
    }

    // The database going away while rows are stored ends the import there: the rows stored
    // before stay and are counted, the batch (or row) that met the outage is not, and the
    // log holds one line for it instead of lines for every row left. Once the database is
    // back the next import on the same connection stores the rest. Set-wise, and with every
    // batch stored row by row (as a batch with a refused row is).
    void databaseGoneStopsImport_data()
    {
        QTest::addColumn<bool>("setWise");
        QTest::newRow("set-wise") << true;
        QTest::newRow("row by row") << false;
    }
    void databaseGoneStopsImport()
    {
        QFETCH(bool, setWise);
        BlankImportOutage outage(m_db);
        int goneAt = 0;   // the first sheet row of the batch the outage came before
        QString outageError;
        TBlankOper::SetImportBatchHook([&](int firstRow) {
            if (firstRow > 300 && goneAt == 0) {
                goneAt = firstRow;
                if (!outage.begin())
                    outageError = outage.error();
            }
        });
        const auto clearHook = qScopeGuard([] { TBlankOper::SetImportBatchHook({}); });
        const int logBefore = int(OrvoTest::logMessages(exePath()).size());

        TBlankOper oper;
        oper.ImportBatchRows = 100;
        oper.ImportSetWise = setWise;
        const int result = oper.ImportExcel(fixture(u"xls_rows.xls"_s), nullptr, false);   // 1,000 rows
        QVERIFY2(outageError.isEmpty(), qPrintable(outageError));
        QVERIFY(goneAt > 0);
        QCOMPARE(result, TBlankOper::ImportDatabaseGone);
        const int stored = goneAt - 2;
        QCOMPARE(counters(oper), (QList<int>{stored, stored, 0, 0, 0}));
        const QString head = u"导入本地临控人员信息时数据库没有响应,导入已停止,错误原因:"_s;
        QCOMPARE(OrvoTest::logMessages(exePath()).mid(logBefore),
                 QStringList{TStrOper::EscapeControlChars(head + oper.ImportError)});
        QVERIFY(!oper.ImportError.isEmpty());
        QVERIFY2(outage.end(), qPrintable(outage.error()));

        TBlankOper next;
        QCOMPARE(next.ImportExcel(fixture(u"xls_rows.xls"_s), nullptr, false), 1);
        QCOMPARE(counters(next), (QList<int>{1000, 1000 - stored, 0, stored, 0}));
        QCOMPARE(count(), 1000);
    }

    // Away before the import stores anything (on PostgreSQL before its first id is drawn):
    // told the same way, nothing counted.
    void databaseAwayAtTheStart()
    {
        BlankImportOutage outage(m_db);
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        TBlankOper oper;
        QCOMPARE(oper.ImportExcel(fixture(u"xls_rows.xls"_s), nullptr, false), TBlankOper::ImportDatabaseGone);
        QCOMPARE(counters(oper), (QList<int>{0, 0, 0, 0, 0}));
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(
            u"导入本地临控人员信息时数据库没有响应,导入已停止,错误原因:"_s));
        QVERIFY2(outage.end(), qPrintable(outage.error()));
    }

    void importedCardRaisesLocalAlarm()
    {
        TBlankOper oper;
        QCOMPARE(oper.ImportExcel(fixture(u"blanklist.xlsx"_s), nullptr, false), 1);
        TCompareSettings s;
        s.CompareFlags = u"YNN"_s;
        s.OnlineCompareMode = u"0"_s;
        s.TerminalNum = Terminal;
        TPersonCompare cmp(QSqlDatabase(), s);
        TLPersonInfo p;
        p.PersonId = Terminal + u"20240101120000L01"_s;
        p.Name = u"李四"_s;
        p.CardNum = u"44030019850202002X"_s;
        p.TerminalNum = Terminal;
        cmp.Func_CompareAlarmAPI(p, QString(), QString());
        QCOMPARE(scalar(u"SELECT F_AlarmType FROM T_AlarmInfo"_s), u"03"_s);
        QCOMPARE(scalar(u"SELECT F_Name FROM T_AlarmLKRY"_s), u"李四"_s);
    }

    // The configured headers replace the built-in ones; the first difference is named and
    // nothing is stored, the category file is not rewritten.
    void headerMismatch()
    {
        QVERIFY(TFileOper::WriteIniFile(TBlankOper::ExcelConfigPath(), u"ColumnName"_s, u"Col1"_s, u"人员类别"_s));
        for (int i = 2; i <= 8; ++i) {
            const QString title = i == 5 ? u"户籍住址"_s : TBlankOper::BuiltInHeaders().at(i - 1);
            QVERIFY(TFileOper::WriteIniFile(TBlankOper::ExcelConfigPath(), u"ColumnName"_s,
                                            u"Col"_s + QString::number(i), title));
        }
        const QByteArray before = typesFile();
        TBlankOper oper;
        QCOMPARE(oper.ImportExcel(fixture(u"blanklist.xlsx"_s), nullptr, true), 0);
        // The import shows no box (it runs on a worker thread): the dialog shows this text.
        QVERIFY(oper.ImportHeaderMismatch);
        QCOMPARE(oper.ImportError, u"导入错误,Excel格式不正确,第【5】列不是【户籍住址】字段"_s);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
        QCOMPARE(count(), 0);
        QCOMPARE(typesFile(), before);

        // A missing key stands for an empty header.
        QVERIFY(TFileOper::WriteIniFile(TBlankOper::ExcelConfigPath(), u"ColumnName"_s, u"Col5"_s,
                                        u"户籍地址"_s));
        QFile ini(TBlankOper::ExcelConfigPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        text.replace("Col8=", "Other=");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        QCOMPARE(oper.ImportExcel(fixture(u"blanklist.xls"_s), nullptr, true), 0);
        QCOMPARE(oper.ImportError, u"导入错误,Excel格式不正确,第【8】列不是【】字段"_s);
    }

    void missingAndCorruptFiles()
    {
        const QByteArray before = typesFile();
        TBlankOper oper;
        QCOMPARE(oper.ImportExcel(exePath() + u"Temp/none.xls"_s, nullptr, false), -1);

        QFile src(fixture(u"blanklist.xlsx"_s));
        QVERIFY(src.open(QIODevice::ReadOnly));
        const QByteArray xlsx = src.readAll();
        QFile xlsSrc(fixture(u"blanklist.xls"_s));
        QVERIFY(xlsSrc.open(QIODevice::ReadOnly));
        const QByteArray xls = xlsSrc.readAll();
        const QList<QPair<QString, QByteArray>> bad = {
            {u"cut.xlsx"_s, xlsx.left(xlsx.size() / 2)},
            {u"cut.xls"_s, xls.left(xls.size() / 3)},
            {u"text.xls"_s, QByteArray("姓名,身份证号码\r\n")},
            {u"empty.xlsx"_s, QByteArray()},
        };
        for (const auto &[name, bytes] : bad) {
            QFile f(exePath() + u"Temp/"_s + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            QCOMPARE(oper.ImportExcel(f.fileName(), nullptr, false), 0);
            QVERIFY2(!oper.ImportHeaderMismatch && !oper.ImportError.isEmpty(), qPrintable(name));
            QCOMPARE(OrvoTest::logMessages(exePath()).last(), u"导入本地临控人员信息失败,错误原因:"_s + oper.ImportError);
        }
        QCOMPARE(count(), 0);
        QCOMPARE(typesFile(), before);
    }
};

QTEST_MAIN(TstDbBlankOper)
#include "tst_db_blankoper.moc"
