// The .xlsx workbook the exports hand to the desktop's spreadsheet program: one sheet
// "Sheet1" with the title merged over A1:H1 (font "宋体", size 16, row height 200/7 points,
// centred), a centred header row 2 and the data rows from row 3. Every column has the text
// number format "@" so codes and ID numbers keep their leading zeros; column widths are
// fitted to their longest text.
//
// Pure file writing (no windows): any thread.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

struct ExcelTable
{
    QString title;
    // Sheet column (0 = A) -> text. Columns absent from a map stay empty.
    QMap<int, QString> header;
    QList<QMap<int, QString>> rows;
};

// Writes table to filePath (replacing it). False with the library's error text on failure.
bool WriteExcelTable(const QString &filePath, const ExcelTable &table, QString *error = nullptr);
