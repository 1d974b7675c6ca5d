// The workbook reader on what other writers put into .xlsx files and LibreOffice does not:
// inline and rich strings, phonetic runs, cells and rows without their address, booleans,
// formatted cells without a value, the General format of numbers, the forms XML allows; and
// on crafted workbooks (fixtures/make_crafted.py) that are small files but unpack into far
// more. The LibreOffice fixtures of both formats are read by tst_db_blankoper.
// The .xls reader on a LibreOffice-saved workbook with cells of every kind, on crafted
// workbooks with every record it reads, and on crafted hostile files (made by
// fixtures/make_xls_fixtures.py), which it must refuse with their reason.
#include "ExcelSheet.h"
#include "TestSupport.h"
#include "XlsReader.h"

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

// The workbook above with the given XML as its active sheet.
QByteArray bookWithSheet(const QByteArray &sheetXml)
{
    return zipOf({
        {u"xl/workbook.xml"_s, Workbook},
        {u"xl/_rels/workbook.xml.rels"_s, WorkbookRels},
        {u"xl/sharedStrings.xml"_s, Strings},
        {u"xl/worksheets/data.xml"_s, sheetXml},
    });
}

QString craftedFile(const QString &name)
{
    return OrvoTest::sourceDir() + u"/tests/collection/fixtures/crafted/"_s + name + u".xlsx"_s;
}

QString fixture(const QString &name)
{
    return OrvoTest::sourceDir() + u"/tests/collection/fixtures/"_s + name;
}

struct Cell {
    int row;
    int column;
    QString text;
    bool number;
};

void compareCells(const TExcelSheet &sheet, const QList<Cell> &cells)
{
    for (const Cell &c : cells) {
        const QString where = u"cell %1,%2"_s.arg(c.row).arg(c.column);
        QVERIFY2(sheet.cellText(c.row, c.column) == c.text,
                 qPrintable(where + u": "_s + sheet.cellText(c.row, c.column).left(40)));
        QVERIFY2(sheet.cellIsNumber(c.row, c.column) == c.number, qPrintable(where));
    }
}

// A refused workbook leaves nothing behind in the sheet.
void expectRefused(const QString &path, const QString &reason)
{
    TExcelSheet sheet;
    QString error;
    QVERIFY(!sheet.load(path, &error));
    QCOMPARE(error, reason);
    QCOMPARE(sheet.usedRowCount(), 0);
    QCOMPARE(sheet.cellCount(), 0);
    QCOMPARE(sheet.sheetName(), QString());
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
        TExcelSheet sheet;
        QString error;
        QVERIFY(!sheet.loadXlsxData(bookWithSheet(sheetXml), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(sheet.usedRowCount(), 0);
    }

    // The XML of a part as any conforming writer may put it: references, CDATA, comments,
    // prefixed names, line ends as XML reads them, a UTF-16 part; and XML the reader refuses.
    void xmlForms_data()
    {
        QTest::addColumn<QByteArray>("sheetXml");
        QTest::addColumn<QString>("text");   // of A1; a null text: the workbook is refused
        const auto cell = [](const QByteArray &t) -> QByteArray {
            return "<worksheet><sheetData><row><c t='inlineStr'><is><t>" + t + "</t></is></c></row></sheetData></worksheet>";
        };
        QTest::newRow("references") << cell("a&lt;b&amp;c&#20013;&#x6587;&quot;&apos;&gt;") << u"a<b&c中文\"'>"_s;
        QTest::newRow("CDATA, comment, instruction")
            << cell("<![CDATA[<x>&amp;]]><!-- no -->y<?pi z?>") << u"<x>&amp;y"_s;
        QTest::newRow("prefixed names")
            << QByteArray("<?xml version='1.0'?>\n<x:worksheet xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
                          "<x:sheetData><x:row x:r='1'><x:c r='A1' t='inlineStr'><x:is><x:t>p</x:t></x:is></x:c></x:row>"
                          "</x:sheetData></x:worksheet>")
            << u"p"_s;
        QTest::newRow("line ends") << cell("a\r\nb\rc&#13;") << u"a\nb\nc\r"_s;
        QTest::newRow("blanks in a value") << QByteArray("<worksheet><sheetData><row><c t=' inlineStr'><is><t>v</t></is></c>"
                                                         "</row></sheetData></worksheet>")
                                           << u"v"_s;   // " inlineStr" is no known type: the raw text
        QTest::newRow("number with leading zeros") << QByteArray("<worksheet><sheetData><row><c><v>007</v></c></row>"
                                                                 "</sheetData></worksheet>")
                                                   << u"7"_s;
        const QString utf16Text = u"<worksheet><sheetData><row><c t='inlineStr'><is><t>中</t></is></c></row></sheetData></worksheet>"_s;
        QTest::newRow("UTF-16") << (QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2))
                                << u"中"_s;
        QTest::newRow("document type") << ("<!DOCTYPE w [<!ENTITY e 'x'>]>" + cell("&e;")) << QString();
        QTest::newRow("undeclared entity") << cell("&e;") << QString();
        QTest::newRow("bad UTF-8") << cell("\xC3(") << QString();
        QTest::newRow("control character") << cell("a\x01") << QString();
        QTest::newRow("tags crossed") << QByteArray("<worksheet><sheetData><row><c><v>1</c></v></row></sheetData></worksheet>") << QString();
        QTest::newRow("attribute twice") << QByteArray("<worksheet><sheetData><row r='1' r='2'/></sheetData></worksheet>") << QString();
    }
    void xmlForms()
    {
        QFETCH(QByteArray, sheetXml);
        QFETCH(QString, text);
        TExcelSheet sheet;
        QString error;
        const bool read = sheet.loadXlsxData(bookWithSheet(sheetXml), &error);
        if (text.isNull()) {
            QVERIFY(!read);
            QVERIFY(error.startsWith(u"xl/worksheets/data.xml: "_s));
            QCOMPARE(sheet.cellCount(), 0);
            return;
        }
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(sheet.cellText(1, 1), text);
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
        expectRefused(craftedFile(file), reason);
    }

    // Cells as LibreOffice writes them (RK, MULRK, NUMBER, LABELSST, a string table split
    // over CONTINUE records, FORMULA results with a STRING record, dates). Texts, numbers
    // and dates read as freexl read them before; formula results, which freexl left out,
    // read as the spreadsheet shows them. LibreOffice stores a FALSE typed in as the number
    // 0 in the General format.
    void xlsLibreOffice()
    {
        TExcelSheet sheet;
        QString error;
        QVERIFY2(sheet.load(fixture(u"xlscells.xls"_s), &error), qPrintable(error));
        QCOMPARE(sheet.sheetName(), u"数"_s);
        QCOMPARE(sheet.firstUsedRow(), 1);
        QCOMPARE(sheet.usedRowCount(), 435);
        QString longCjk, longAscii;
        for (int i = 0; i < 5000; ++i)
            longCjk += QChar(char16_t(0x4E00 + i % 500));
        for (int i = 0; i < 9000; ++i)
            longAscii += QChar(char16_t(u'A' + i % 26));
        compareCells(sheet, {
            {1, 1, u"文本"_s, false}, {1, 2, u"123"_s, true}, {1, 3, u"2.5"_s, true},
            {1, 4, u"-7"_s, true}, {1, 5, u"130104750101001"_s, true},
            {1, 6, u"1.1010119800101E17"_s, true}, {1, 7, u"0.1"_s, true},
            {1, 8, u"1234567.125"_s, true},
            {2, 1, u"246"_s, true}, {2, 2, u"文本x"_s, false}, {2, 3, u"TRUE"_s, false},
            {2, 4, u"#DIV/0!"_s, false}, {2, 5, u"0"_s, true}, {2, 6, QString(), false},
            {3, 1, u"2024-03-05"_s, false}, {3, 2, u"45356"_s, true}, {3, 3, u"粗体字"_s, false},
            {3, 4, u"2024-03-05 12:30:15"_s, false}, {3, 5, u"0.25"_s, true},
            {4, 1, longCjk, false}, {4, 2, longAscii, false},
            {5, 1, u"行0"_s, false}, {5, 2, u"row 0 text"_s, false}, {5, 3, u"0"_s, true},
            {404, 1, u"行399"_s, false}, {404, 2, u"row 399 text"_s, false},
            {404, 3, u"399000"_s, true}, {404, 4, u"399.5"_s, true},
            {405, 1, QString(), false}, {435, 256, u"末列"_s, false},
        });
        for (int r = 5; r <= 404; ++r)
            QCOMPARE(sheet.cellText(r, 1), u"行"_s + QString::number(r - 5));

        // The import's workbook: the active (second) sheet, blanks kept, a number cell.
        QVERIFY2(sheet.load(fixture(u"blanklist.xls"_s), &error), qPrintable(error));
        QCOMPARE(sheet.sheetName(), u"临控人员"_s);
        QCOMPARE(sheet.usedRowCount(), 11);
        compareCells(sheet, {
            {1, 1, u"人员类别"_s, false}, {1, 2, u"  姓名  "_s, false}, {1, 8, u"备注"_s, false},
            {3, 1, u"  涉毒人员 "_s, false}, {3, 4, u"44030019850202002x "_s, false},
            {3, 6, QString(), false}, {6, 1, QString(), false},
            {9, 4, u"130104750101001"_s, true}, {9, 9, u"第九列不读"_s, false},
            {11, 2, u"欧阳司马诸葛上官东方西门南宫公孙"_s, false},
        });
    }

    // Every record the reader knows, written byte by byte: in ordinary sectors and, for a
    // workbook under 4096 bytes, in the mini stream.
    void xlsRecords_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("sectors") << u"xls_records.xls"_s;
        QTest::newRow("mini stream") << u"xls_mini.xls"_s;
    }
    void xlsRecords()
    {
        QFETCH(QString, file);
        TExcelSheet sheet;
        QString error;
        QVERIFY2(sheet.load(fixture(file), &error), qPrintable(error));
        QCOMPARE(sheet.sheetName(), u"临控"_s);
        QCOMPARE(sheet.usedRowCount(), 10);
        compareCells(sheet, {
            // the string table: split over a CONTINUE that switches to UTF-16, rich text
            // with a phonetic block
            {1, 1, u"姓名"_s, false}, {1, 2, u"ABCDEFGHIJ中文"_s, false}, {1, 3, u"rich"_s, false},
            {1, 4, u"身份证号码"_s, false},
            {2, 1, u"标签"_s, false}, {2, 2, u"label"_s, false},
            {2, 3, u"130104750101001"_s, true}, {2, 4, u"-12345"_s, true},
            {2, 5, u"12.34"_s, true}, {2, 6, u"1234.5"_s, true}, {2, 7, u"12.345"_s, true},
            {3, 1, u"1"_s, true}, {3, 2, u"2"_s, true}, {3, 3, u"0.5"_s, true},
            {4, 1, u"2.5"_s, true}, {4, 2, u"公式文本"_s, false}, {4, 3, u"TRUE"_s, false},
            {4, 4, u"#DIV/0!"_s, false}, {4, 5, QString(), false},
            {5, 1, u"FALSE"_s, false}, {5, 2, u"#N/A"_s, false},
            {5, 3, u"2024-03-05"_s, false}, {5, 4, u"2024-03-05 12:00:00"_s, false},
            {5, 5, u"2024-03-05"_s, false},
            {10, 256, u"7"_s, true}, {10, 257, QString(), false},
        });
    }

    // Hostile and unreadable files: refused at once, with the reason, the sheet empty.
    void xlsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FAT loop, huge size") << u"xls_fat_loop_huge.xls"_s << u"工作簿已损坏:流的长度超出文件"_s;
        QTest::newRow("FAT loop") << u"xls_fat_loop.xls"_s << u"工作簿已损坏:扇区链循环"_s;
        QTest::newRow("sector outside") << u"xls_sector_outside.xls"_s << u"工作簿已损坏:扇区编号超出文件"_s;
        QTest::newRow("directory loop") << u"xls_dir_loop.xls"_s << u"工作簿已损坏:扇区链循环"_s;
        QTest::newRow("huge DIFAT count") << u"xls_difat_huge.xls"_s << u"工作簿已损坏:DIFAT的扇区数超出文件"_s;
        QTest::newRow("SST count") << u"xls_sst_count.xls"_s << u"工作簿已损坏:共享字符串表的字符串数超出其数据"_s;
        QTest::newRow("SST beyond the bound") << u"xls_sst_bound.xls"_s
            << u"共享字符串超过%1个"_s.arg(TExcelSheet::MaxSharedStrings);
        QTest::newRow("record past the end") << u"xls_record_past_end.xls"_s << u"工作簿已损坏:记录超出工作簿流的末尾"_s;
        QTest::newRow("Excel 5.0") << u"xls_biff5.xls"_s << u"不支持Excel 5.0/95格式的工作簿,请另存为Excel 97-2003工作簿(.xls)或.xlsx"_s;
        QTest::newRow("password") << u"xls_password.xls"_s << u"工作簿有密码保护"_s;
    }
    void xlsRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        expectRefused(fixture(file), reason);
    }

    // A stop asked before the read, or once the first cells are in, ends the read there: no
    // sheet, the reason says it was stopped, and fewer cells had been read than the
    // workbook holds. The same sheet then reads the whole workbook.
    void stopWhileReading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("xls, asked before") << fixture(u"xls_rows.xls"_s) << true;
        QTest::newRow("xls, while cells are read") << fixture(u"xls_rows.xls"_s) << false;
        QTest::newRow("xlsx, asked before") << craftedFile(u"column_iv"_s) << true;
        QTest::newRow("xlsx, while cells are read") << craftedFile(u"column_iv"_s) << false;
    }
    void stopWhileReading()
    {
        QFETCH(QString, path);
        QFETCH(bool, atOnce);
        TExcelSheet sheet;
        QString error;
        QVERIFY2(sheet.load(path, &error), qPrintable(error));
        const int all = sheet.cellCount();
        int cellsAtStop = -1;
        const auto stop = [&] {
            if (!atOnce && sheet.cellCount() == 0)
                return false;
            cellsAtStop = sheet.cellCount();
            return true;
        };
        QVERIFY(!sheet.load(path, &error, stop));
        QVERIFY(sheet.stopped());
        QCOMPARE(error, u"已停止读取工作簿"_s);
        QCOMPARE(sheet.cellCount(), 0);
        QCOMPARE(sheet.usedRowCount(), 0);
        if (atOnce)
            QCOMPARE(cellsAtStop, 0);
        else
            QVERIFY2(cellsAtStop > 0 && cellsAtStop < all, qPrintable(u"%1 of %2"_s.arg(cellsAtStop).arg(all)));

        QVERIFY2(sheet.load(path, &error, [] { return false; }), qPrintable(error));
        QVERIFY(!sheet.stopped());
        QCOMPARE(sheet.cellCount(), all);
    }
};

QTEST_MAIN(TstExcelSheet)
#include "tst_excelsheet.moc"
