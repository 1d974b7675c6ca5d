// TExcelSheet: the active sheet of an Excel workbook, read whole into memory, for the import
// of the local control list (TBlankOper::ImportExcel).
//
// Two formats, told apart by the file's first bytes (not by its name):
//   .xls  (BIFF8 in an OLE compound file) through our own reader, TXlsReader (XlsReader.h)
//   .xlsx (Office Open XML in a zip)      through our own reader: libzip + a streaming XML scanner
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
// or a hang. A small zip can unpack into gigabytes, so the .xlsx reader unpacks each part
// while it parses it and refuses the workbook, naming the bound, once it goes beyond one of
// the bounds below: unpacked bytes, XML elements, their nesting, the length of one XML item,
// shared strings, cells, characters. They are far above a real control list (a hundred thousand
// rows of eight columns), and together they keep any workbook of 10 MB or less well under
// 300 MB of memory. Only the first MaxColumns columns of a row are kept.
//
// Cells are stored sparsely: only the cells the file holds, their texts in one pool.
//
// A read can be stopped: the readers ask the caller's stop check every thousand records,
// strings or sectors and at every chunk of the file they read or unpack, so a stop ends
// even the read of the largest workbook within a few milliseconds. A stopped read is
// no fault of the file: it gives false, stopped() and the sheet empty.
//
// A plain value object; use it in one thread at a time (reading sorts the cells once after
// a reader stored them out of order).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TExcelSheet
{
public:
    static constexpr int MaxRows = 1048576;         // the most a spreadsheet program holds
    static constexpr int MaxColumns = 256;           // columns kept per row
    static constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;  // a .xls file, read whole
    static constexpr int MaxCellChars = 32767;       // the most a spreadsheet cell holds
    static constexpr int MaxCells = 3000000;         // cells stored
    static constexpr qint64 MaxTextChars = 50000000; // characters of all texts stored
    // .xlsx only:
    static constexpr qint64 MaxUnpackedBytes = 256LL * 1024 * 1024;  // all parts read
    static constexpr qint64 MaxElements = 10000000;  // XML elements of all parts read
    static constexpr int MaxItemBytes = 1024 * 1024; // one XML item (a tag, a text)
    static constexpr int MaxDepth = 100;             // elements within elements
    static constexpr int MaxSharedStrings = 3000000;

    enum class Format { Unknown, Xls, Xlsx };

    // The format of the file by its first bytes.
    static Format detect(const QString &path);
    static Format detect(const QByteArray &head);

    // True when the read should end now (called from the reading thread).
    using StopCheck = std::function<bool()>;

    // Reads the active sheet of the workbook. False with the reason when the file is
    // missing, of an unknown format or cannot be read, or when `stop` said so; the sheet
    // is then empty.
    bool load(const QString &path, QString *error = nullptr, const StopCheck &stop = {});
    // The two readers on their own (loadXlsxData reads a workbook held in memory).
    bool loadXls(const QString &path, QString *error = nullptr, const StopCheck &stop = {});
    bool loadXlsx(const QString &path, QString *error = nullptr, const StopCheck &stop = {});
    bool loadXlsxData(const QByteArray &data, QString *error = nullptr);
    // The last load ended because its stop check said so.
    bool stopped() const { return m_stopped; }
    static QString stoppedReason();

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

    // Cells stored (a cell stored twice counts twice until the next read).
    int cellCount() const { return int(m_cells.size()); }

    // Used by the readers: stores a cell (ignored beyond MaxColumns; an empty text still
    // counts as a value; a text is cut at MaxCellChars). isNumber: the file holds the cell as
    // a number. False, and nothing stored, once the sheet holds MaxCells cells or
    // MaxTextChars characters: the reader then refuses the workbook with fullReason().
    bool setCell(int row, int column, QStringView text, bool isNumber = false);
    QString fullReason() const { return m_fullReason; }
    // Used by the readers: whether the read is to stop. The stop check is asked at every
    // StopEvery-th call (a record, a string, a sector), or at once when `now` (a chunk of the
    // file); once it said stop, every later call says so too.
    static constexpr int StopEvery = 1024;
    bool stopAsked(bool now = false);
    // The refusal of a string table beyond MaxSharedStrings.
    static QString tooManyStrings();

private:
    // 16 bytes a cell: a million cells cost 16 MB, whatever their columns.
    struct Cell {
        quint32 row;
        quint32 offset;     // of the text in the pool
        quint16 column;
        quint16 length;
        bool number;
    };
    // The pool: texts side by side in chunks that are never moved, so a full pool costs its
    // characters and no copy while it grows. A text never spans two chunks.
    static constexpr qsizetype ChunkChars = 1 << 20;

    // The stop check of the load that begins (dropped by the loader when it ends).
    void beginLoad(const StopCheck &stop);
    bool storeText(QStringView text, quint32 *offset);
    QStringView pooledText(quint32 offset, int length) const;
    bool storeCell(int row, int column, quint32 offset, int length, bool number);
    void markUsed(int row);
    const Cell *findCell(int row, int column) const;

    mutable std::vector<Cell> m_cells;   // by row and column once sorted
    mutable bool m_sorted = true;
    std::vector<QString> m_chunks;
    qint64 m_textChars = 0;
    QString m_fullReason;
    int m_firstRow = 0;
    int m_lastRow = 0;
    QString m_sheetName;
    StopCheck m_stop;
    int m_stopCalls = 0;
    bool m_stopped = false;

    friend class TXlsxReader;
};
