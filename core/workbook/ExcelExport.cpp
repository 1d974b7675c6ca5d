/*
 * Writes an ExcelTable to an .xlsx file through libxlsxwriter. Row 0 holds the title merged over
 * columns A to H, row 1 the header, and the data starts at row 2. Every value is written as a
 * string under the text number format "@", and each column's width is fitted to the widest text
 * seen in it. The call returns false with a message when the workbook cannot be created or when
 * closing it fails.
 */
#include "ExcelExport.h"

#include "Gbk.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Approximate display width in character cells: a GBK double-byte character is as wide as
// two Latin ones, which is what a fitted column needs.
double textWidth(const QString &text)
{
    // The width is the GBK byte count; for example, two Latin letters and one Chinese character
    // give 4.
    return double(Gbk::encode(text).size());
}

} // namespace

bool WriteExcelTable(const QString &filePath, const ExcelTable &table, QString *error)
{
    const QByteArray path = QFile::encodeName(filePath);
    lxw_workbook *workbook = workbook_new(path.constData());
    if (!workbook) {
        if (error)
            *error = u"无法创建文件 "_s + filePath;
        return false;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Sheet1");

    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");

    lxw_format *headerFormat = workbook_add_format(workbook);
    format_set_num_format(headerFormat, "@");
    format_set_align(headerFormat, LXW_ALIGN_CENTER);

    lxw_format *titleFormat = workbook_add_format(workbook);
    format_set_num_format(titleFormat, "@");
    format_set_font_name(titleFormat, "宋体");
    format_set_font_size(titleFormat, 16);
    format_set_align(titleFormat, LXW_ALIGN_CENTER);
    format_set_align(titleFormat, LXW_ALIGN_VERTICAL_CENTER);

    // lastColumn grows to the highest column written, so the width loop below covers every column
    // in use.
    int lastColumn = 7; // the merged title spans A..H
    QMap<int, double> widths;
    auto note = [&](int column, const QString &s) {
        lastColumn = std::max(lastColumn, column);
        widths[column] = std::max(widths.value(column, 0.0), textWidth(s));
    };

    // The title row is 200/7, about 28.6 points high.
    worksheet_set_row(sheet, 0, 200.0 / 7.0, titleFormat);
    worksheet_set_row(sheet, 1, LXW_DEF_ROW_HEIGHT, headerFormat);
    const QByteArray title = table.title.toUtf8();
    worksheet_merge_range(sheet, 0, 0, 0, 7, title.constData(), titleFormat);

    for (auto it = table.header.cbegin(); it != table.header.cend(); ++it) {
        // Negative keys are skipped, since they have no sheet column.
        if (it.key() < 0)
            continue;
        const QByteArray v = it.value().toUtf8();
        worksheet_write_string(sheet, 1, lxw_col_t(it.key()), v.constData(), headerFormat);
        note(it.key(), it.value());
    }
    lxw_row_t row = 2;
    for (const QMap<int, QString> &cells : table.rows) {
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            if (it.key() < 0)
                continue;
            const QByteArray v = it.value().toUtf8();
            worksheet_write_string(sheet, row, lxw_col_t(it.key()), v.constData(), text);
            note(it.key(), it.value());
        }
        ++row;
    }

    for (int c = 0; c <= lastColumn; ++c) {
        // The width is the text width plus 2, clamped to the range 4 to 100. For example, a
        // longest text of 10 gives 12, while a column with no text keeps the default width.
        const double w = widths.contains(c) ? std::clamp(widths.value(c) + 2.0, 4.0, 100.0)
                                            : LXW_DEF_COL_WIDTH;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), w, text);
    }
    // The rest of the sheet keeps the text format too, for what the user types in later.
    if (lastColumn < 16383)
        worksheet_set_column(sheet, lxw_col_t(lastColumn + 1), 16383, LXW_DEF_COL_WIDTH, text);

    // workbook_close writes the file to disk and frees the workbook, so write errors only come to
    // light here.
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}
