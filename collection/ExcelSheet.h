// TExcelSheet: the active sheet of an Excel workbook, read whole into memory, for the import
// of the local control list (TBlankOper::ImportExcel).
//
// Two formats, told apart by the file's first bytes (not by its name):
//   .xls  (BIFF8 in an OLE compound file) through our own reader, TXlsReader (XlsReader.h)
//   .xlsx (Office Open XML in a zip)      through our own reader: libzip + QXmlStreamReader
//         (shared strings, inline strings, the active sheet of xl/workbook.xml)
//
// Cells are addressed as the spreadsheet program does: row and column from 1. Every cell is
// read as the text the spreadsheet shows for it in the General format: a text as it is, a
// whole number without a decimal point ("130104750101001", not "1.30104750101001E+14"),
// other numbers with up to 15 significant digits, TRUE/FALSE, dates as the reader of the
// format gives them.
//
// The used range is the rows from the first to the last row that holds a value; empty
// rows in between belong to it. usedRowCount() is its number of rows (what a spreadsheet
// program reports as UsedRange.Rows.Count).
//
// A corrupt, truncated, encrypted or hostile file gives false with a reason, never a crash
// or a hang: sizes are checked before anything is unpacked, and the number of rows and
// columns is bounded by what a spreadsheet program can hold. Only the first MaxColumns
// columns of a row are kept.
//
// A plain value object; use it in one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QSet>

#include <vector>

class TExcelSheet
{
public:
    static constexpr int MaxRows = 1048576;         // the most a spreadsheet program holds
    static constexpr int MaxColumns = 256;           // columns kept per row
    static constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;  // one unpacked .xlsx part

    enum class Format { Unknown, Xls, Xlsx };

    // The format of the file by its first bytes.
    static Format detect(const QString &path);
    static Format detect(const QByteArray &head);

    // Reads the active sheet of the workbook. False with the reason when the file is
    // missing, of an unknown format or cannot be read; the sheet is then empty.
    bool load(const QString &path, QString *error = nullptr);
    // The two readers on their own (loadXlsxData reads a workbook held in memory).
    bool loadXls(const QString &path, QString *error = nullptr);
    bool loadXlsx(const QString &path, QString *error = nullptr);
    bool loadXlsxData(const QByteArray &data, QString *error = nullptr);

    void clear();

    // Text of the cell (row, column from 1); "" outside the sheet.
    QString cellText(int row, int column) const;
    // Rows of the used range; 0 when the sheet holds no value.
    int usedRowCount() const;
    int firstUsedRow() const { return m_firstRow; }
    int lastUsedRow() const { return m_lastRow; }
    // Name of the sheet that was read.
    QString sheetName() const { return m_sheetName; }

    // The text a spreadsheet shows for a number in the General format.
    static QString numberText(double value);

    // Whether the cell was stored as a number (its text is then numberText() of the value),
    // so a code column can refuse what a spreadsheet turned into a number.
    bool cellIsNumber(int row, int column) const;

    // Used by the readers: stores a cell (ignored beyond MaxColumns; an empty text still
    // counts as a value). isNumber: the file holds the cell as a number.
    void setCell(int row, int column, const QString &text, bool isNumber = false);

private:
    std::vector<QStringList> m_rows;   // [row - 1] -> texts of columns 1..n
    QSet<qint64> m_numberCells;        // cellKey() of the cells held as numbers
    int m_firstRow = 0;
    int m_lastRow = 0;
    QString m_sheetName;

    friend class TXlsxReader;
};
