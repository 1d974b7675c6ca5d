// The workbook reader on what other writers put into .xlsx files and LibreOffice does not:
// inline and rich strings, phonetic runs, cells and rows without their address, booleans,
// formatted cells without a value, and the General format of numbers; and on crafted
// workbooks (fixtures/make_crafted.py) that are small files but unpack into far more. The
// LibreOffice fixtures of both formats are read by tst_db_blankoper.
#include "ExcelSheet.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// A zip of the given parts, in memory.
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &parts)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + u"/w.xlsx"_s).toUtf8();
    int err = 0;
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QList<QByteArray> keep;
    for (const auto &[name, data] : parts) {
        keep << data;
        zip_source_t *src = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    QFile f(QString::fromUtf8(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QByteArray Workbook = "<?xml version='1.0'?>"
"<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'"
" xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
"<bookViews><workbookView activeTab='1'/></bookViews>"
"<sheets><sheet name='A' sheetId='1' r:id='rId1'/><sheet name='数据' sheetId='2' r:id='rId2'/></sheets></workbook>";

const QByteArray WorkbookRels = "<?xml version='1.0'?>"
"<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
"<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' Target='worksheets/sheet1.xml'/>"
"<Relationship Id='rId2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' Target='/xl/worksheets/data.xml'/>"
"<Relationship Id='rId3' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings' Target='sharedStrings.xml'/>"
"</Relationships>";

const QByteArray Strings = "<?xml version='1.0'?>"
"<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
"<si><t>姓名</t></si>"
"<si><r><t>张</t></r><r><rPr><b/></rPr><t xml:space='preserve'>三 </t></r><rPh sb='0' eb='1'><t>ZHANG</t></rPh></si>"
"</sst>";

const QByteArray Data = "<?xml version='1.0'?>"
"<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>"
"<row r='2'><c r='B2' t='s'><v>0</v></c><c t='inlineStr'><is><r><t>李</t></r><r><t>四</t></r></is></c></row>"
"<row><c t='s'><v>1</v></c><c><v>130104750101001</v></c><c t='b'><v>1</v></c><c><v>2.5</v></c></row>"
"<row r='7'><c r='A7' s='3'/></row>"
"</sheetData></worksheet>";

QString craftedFile(const QString &name)
{
    return OrvoTest::sourceDir() + u"/tests/collection/fixtures/crafted/"_s + name + u".xlsx"_s;
}

} // namespace

class TstExcelSheet : public QObject
{
    Q_OBJECT
private slots:
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("15 digits") << 130104750101001.0 << u"130104750101001"_s;
        QTest::newRow("18 digits") << 110101198001010010.0 << u"1.1010119800101E17"_s;
        QTest::newRow("negative") << -3.0 << u"-3"_s;
        QTest::newRow("fraction") << 0.1 + 0.2 << u"0.3"_s;
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TExcelSheet::numberText(value), text);
    }

    void otherWriters()
    {
        const QByteArray book = zipOf({
            {u"[Content_Types].xml"_s, "<Types/>"},
            {u"xl/workbook.xml"_s, Workbook},
            {u"xl/_rels/workbook.xml.rels"_s, WorkbookRels},
            {u"xl/sharedStrings.xml"_s, Strings},
            {u"xl/worksheets/sheet1.xml"_s, "<worksheet><sheetData/></worksheet>"},
            {u"xl/worksheets/data.xml"_s, Data},
        });
        TExcelSheet sheet;
        QString error;
        QVERIFY2(sheet.loadXlsxData(book, &error), qPrintable(error));
        QCOMPARE(sheet.sheetName(), u"数据"_s);
        QCOMPARE(sheet.firstUsedRow(), 2);
        QCOMPARE(sheet.usedRowCount(), 2);   // rows 2 and 3; the formatted A7 holds no value
        QCOMPARE(sheet.cellText(2, 2), u"姓名"_s);
        QCOMPARE(sheet.cellText(2, 3), u"李四"_s);
        QCOMPARE(sheet.cellText(3, 1), u"张三 "_s);
        QCOMPARE(sheet.cellText(3, 2), u"130104750101001"_s);
        QVERIFY(sheet.cellIsNumber(3, 2));
        QVERIFY(!sheet.cellIsNumber(3, 1));
        QCOMPARE(sheet.cellText(3, 3), u"TRUE"_s);
        QCOMPARE(sheet.cellText(3, 4), u"2.5"_s);
        QCOMPARE(sheet.cellText(1, 1), QString());
        QCOMPARE(sheet.cellText(99, 99), QString());
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("sheetXml");
        QTest::newRow("row beyond a spreadsheet") << QByteArray("<worksheet><sheetData><row r=\"2000000\"><c><v>1</v></c></row></sheetData></worksheet>");
        QTest::newRow("bad address") << QByteArray("<worksheet><sheetData><row><c r=\"1A\"><v>1</v></c></row></sheetData></worksheet>");
        QTest::newRow("broken xml") << QByteArray("<worksheet><sheetData><row><c><v>1</v></row>");
        QTest::newRow("cell text beyond a spreadsheet") << ("<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>"
            + QByteArray(TExcelSheet::MaxCellChars + 1, 'a') + "</t></is></c></row></sheetData></worksheet>");
    }
    void refused()
    {
        QFETCH(QByteArray, sheetXml);
        QByteArray rels = WorkbookRels;
        const QByteArray book = zipOf({
            {u"xl/workbook.xml"_s, Workbook},
            {u"xl/_rels/workbook.xml.rels"_s, rels},
            {u"xl/sharedStrings.xml"_s, Strings},
            {u"xl/worksheets/data.xml"_s, sheetXml},
        });
        TExcelSheet sheet;
        QString error;
        QVERIFY(!sheet.loadXlsxData(book, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(sheet.usedRowCount(), 0);
    }

    // Cells are kept sparsely in the order the reader gives them; a later read sees them by
    // address whatever that order was.
    void storage()
    {
        TExcelSheet sheet;
        QVERIFY(sheet.setCell(9, 2, u"b"_s));
        QVERIFY(sheet.setCell(9, 1, u"a"_s));
        QVERIFY(sheet.setCell(3, 256, u"7"_s, true));
        QVERIFY(sheet.setCell(9, 2, u"b2"_s));       // stored again: the later text is kept
        QVERIFY(sheet.setCell(12, 4, QString()));    // an empty value still counts
        QVERIFY(sheet.setCell(2, 257, u"x"_s));      // beyond the kept columns: only used
        QVERIFY(sheet.setCell(5, 1, QString(TExcelSheet::MaxCellChars + 5, u'z')));
        QCOMPARE(sheet.cellText(9, 1), u"a"_s);
        QCOMPARE(sheet.cellText(9, 2), u"b2"_s);
        QCOMPARE(sheet.cellText(3, 256), u"7"_s);
        QVERIFY(sheet.cellIsNumber(3, 256));
        QVERIFY(!sheet.cellIsNumber(9, 1));
        QCOMPARE(sheet.cellText(2, 257), QString());
        QCOMPARE(sheet.cellText(5, 1).size(), TExcelSheet::MaxCellChars);
        QCOMPARE(sheet.cellText(9, 3), QString());
        QCOMPARE(sheet.cellCount(), 5);
        QCOMPARE(sheet.firstUsedRow(), 2);
        QCOMPARE(sheet.lastUsedRow(), 12);
        // Sorted once, a sheet takes further cells in any order.
        QVERIFY(sheet.setCell(1, 1, u"first"_s));
        QCOMPARE(sheet.cellText(1, 1), u"first"_s);
        QCOMPARE(sheet.cellText(9, 2), u"b2"_s);
        QCOMPARE(sheet.usedRowCount(), 12);
    }

    // A value in column IV on every row is one cell a row, not a row padded to 256 cells.
    void columnIV()
    {
        TExcelSheet sheet;
        QString error;
        QVERIFY2(sheet.load(craftedFile(u"column_iv"_s), &error), qPrintable(error));
        QCOMPARE(sheet.usedRowCount(), 50000);
        QCOMPARE(sheet.cellCount(), 50000);
        QCOMPARE(sheet.cellText(50000, 256), u"1"_s);
        QVERIFY(sheet.cellIsNumber(50000, 256));
        QCOMPARE(sheet.cellText(50000, 255), QString());
    }

    // Small files that unpack into far more than a control list: refused, naming the bound.
    void crafted_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty shared strings") << u"empty_shared_strings"_s
            << u"共享字符串超过%1个"_s.arg(TExcelSheet::MaxSharedStrings);
        QTest::newRow("characters of shared strings") << u"long_shared_strings"_s
            << u"工作表的文字超过%1个字符"_s.arg(TExcelSheet::MaxTextChars);
        QTest::newRow("empty elements") << u"empty_elements"_s
            << u"工作簿的XML元素超过%1个"_s.arg(TExcelSheet::MaxElements);
        QTest::newRow("nested elements") << u"deep_elements"_s
            << u"工作簿的XML嵌套超过%1层"_s.arg(TExcelSheet::MaxDepth);
        QTest::newRow("cells") << u"many_cells"_s << u"工作表的单元格超过%1个"_s.arg(TExcelSheet::MaxCells);
        QTest::newRow("one long value") << u"long_value"_s << u"工作簿中有一项XML内容超过1 MB"_s;
        QTest::newRow("zip bomb") << u"zip_bomb"_s << u"工作簿解压后超过256 MB"_s;
        QTest::newRow("zip bomb, sizes understated") << u"zip_bomb_understated"_s << u"工作簿解压后超过256 MB"_s;
    }
    void crafted()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        TExcelSheet sheet;
        QString error;
        QVERIFY(!sheet.load(craftedFile(file), &error));
        QCOMPARE(error, reason);
        QCOMPARE(sheet.usedRowCount(), 0);
        QCOMPARE(sheet.cellCount(), 0);
    }
};

QTEST_MAIN(TstExcelSheet)
#include "tst_excelsheet.moc"
