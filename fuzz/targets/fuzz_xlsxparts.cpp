// The XML readers of the .xlsx reader: the input becomes the parts of an otherwise valid
// workbook built in memory, "sheet XML\0\xff shared strings XML\0\xff workbook XML" (an
// empty workbook part stands for a valid one naming the sheet), so mutations reach the
// parsers instead of stopping at the zip. A sheet or a refusal, never a crash or a hang, and
// a sheet that was read stays within the bounds.
#include "ExcelSheet.h"
#include "FuzzSupport.h"

#include <zip.h>

namespace {

const QByteArray Workbook =
    "<workbook xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
    "<bookViews><workbookView activeTab='0'/></bookViews>"
    "<sheets><sheet name='S' sheetId='1' r:id='rId1'/></sheets></workbook>";

const QByteArray WorkbookRels =
    "<Relationships>"
    "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' Target='worksheets/sheet1.xml'/>"
    "<Relationship Id='rId2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings' Target='sharedStrings.xml'/>"
    "</Relationships>";

// A stored (not deflated) zip of the parts, written by libzip into memory.
QByteArray zipOf(const QList<QPair<const char *, QByteArray>> &parts)
{
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &e);
    zip_t *z = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &e) : nullptr;
    ORVO_FUZZ_CHECK(z);
    for (const auto &[name, data] : parts) {
        zip_source_t *src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
        ORVO_FUZZ_CHECK(index >= 0);
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_source_keep(buffer);
    ORVO_FUZZ_CHECK(zip_close(z) == 0);
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        zip_stat_t st;
        if (zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            out.resize(qsizetype(st.size));
            ORVO_FUZZ_CHECK(zip_source_read(buffer, out.data(), st.size) == zip_int64_t(st.size));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&e);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QList<QByteArray> parts = OrvoFuzz::parts(OrvoFuzz::bytes(data, size), 3);
    const QByteArray book = zipOf({
        {"_rels/.rels", "<Relationships><Relationship Id='rId1' Type='http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/officeDocument' Target='xl/workbook.xml'/></Relationships>"},
        {"xl/workbook.xml", parts.at(2).isEmpty() ? Workbook : parts.at(2)},
        {"xl/_rels/workbook.xml.rels", WorkbookRels},
        {"xl/sharedStrings.xml", parts.at(1)},
        {"xl/worksheets/sheet1.xml", parts.at(0)},
    });
    ORVO_FUZZ_CHECK(!book.isEmpty());
    TExcelSheet sheet;
    QString error;
    if (!sheet.loadXlsxData(book, &error)) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        ORVO_FUZZ_CHECK(sheet.usedRowCount() == 0 && sheet.cellCount() == 0);
        return 0;
    }
    ORVO_FUZZ_CHECK(sheet.usedRowCount() >= 0 && sheet.usedRowCount() <= TExcelSheet::MaxRows);
    ORVO_FUZZ_CHECK(sheet.cellCount() <= TExcelSheet::MaxCells);
    const int first = sheet.firstUsedRow();
    for (int r = first; r < first + 3; ++r) {
        for (int c = 1; c <= 9; ++c)
            ORVO_FUZZ_CHECK(sheet.cellText(r, c).size() <= TExcelSheet::MaxCellChars);
    }
    return 0;
}
