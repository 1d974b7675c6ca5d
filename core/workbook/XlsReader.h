// TXlsReader: our own reader of Excel 97-2003 workbooks (.xls: BIFF8 records in the
// "Workbook" stream of an OLE compound file) for the import of the local control list. It
// reads the active sheet from the file's bytes in memory into a TExcelSheet.
//
// The file comes from outside and may be hostile, so nothing of it is trusted:
//   - every sector number is checked against the file, and a chain (FAT, DIFAT, directory,
//     stream, mini stream) that comes back to a sector it passed is refused, so a chain
//     is walked at most once per sector of the file;
//   - a size or count from the file is checked against the bytes that could hold it before
//     anything is allocated for it;
//   - records are read strictly forward, none longer than BIFF8 allows (8224 bytes), none
//     past the end of the stream.
// Any input therefore gives the sheet or a refusal with its reason, in time and memory
// proportional to the file's size.
//
// What is read: the sheet names and the active tab (BOUNDSHEET, WINDOW1); the shared
// strings (SST with its CONTINUE records); the number formats that make a number a date
// (FORMAT, XF, DATEMODE); the cells of the active sheet: LABELSST, LABEL, RSTRING, NUMBER,
// RK, MULRK, BOOLERR and FORMULA with its cached result (a number, the text of the STRING
// record after it, a boolean or an error). Cell texts are those TExcelSheet describes;
// booleans read "TRUE"/"FALSE", errors as the spreadsheet shows them ("#DIV/0!"). A number
// formatted as a date is text: "yyyy-MM-dd", with " HH:mm:ss" when its format shows the
// time too, "HH:mm:ss" for a time alone.
// Refused with their reason: Excel 5.0/95 workbooks (BIFF5) and password-protected ones.
//
// Stateless; use from any thread.
#pragma once

#include <QByteArray>
#include <QString>

class TExcelSheet;

class TXlsReader
{
public:
    // Reads the active sheet of the workbook in `data` into `sheet` (cleared first) and its
    // name into `sheetName`. False with the reason when the bytes are not a workbook this
    // reader can read; the sheet is then empty.
    static bool read(const QByteArray &data, TExcelSheet *sheet, QString *sheetName, QString *error);
};
