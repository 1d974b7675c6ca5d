// Stateless utility classes used by every program: texts and Base64 (TStrOper), date texts
// (TDateOper), ini files and the daily log (TFileOper), program folder, version, grid and
// export helpers (TSysOper) and pictures (TImgOper).
//
// Everything is a static method; nothing is ever instantiated. "Character" means one byte
// of the GBK text, as the peers on Windows count it: methods take and return QString but
// work on the GBK bytes where that matters (Base64, lengths).
//
// Methods catch their own failures, write one daily-log line and return a neutral value
// ("", false, "0.0.0.0", "O"). Text and date methods, ini access and WriteLog may be called
// from any thread; grids, combo boxes, exports, OpenURL and the photo viewer belong to the
// GUI thread.
//
// Each program sets its variant once, first thing in main(), with
// TSysOper::SetProgramProfile() (log tag, file prefix, enciphered "HTTP" lines, ...).
#pragma once

#include "DailyLog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemModel;
class QComboBox;
class QHostAddress;
class QLabel;
class QTableWidget;
class QWidget;

// The per-program settings of this unit. Defaults are those of OrvoGate.
struct TProgramProfile
{
    // Put between the 19-character time and the message of every log line.
    QString logTag = QStringLiteral("-----MAIN: ");
    // Put in front of "yyyymmdd.txt" in LogFiles/ ("Inspect_" for OrvoRepair).
    QString logFilePrefix;
    // OrvoRepair: a message that mentions HTTP (any case) is written DES-enciphered as
    // upper-case hex after "-----MAIN:" (tag without its trailing blank).
    bool encipherHttpLines = false;
    // DES key text for those lines (OrvoRepair's own).
    QString httpLineKeyText;
    // OrvoRepair: ini read errors are not caught. Our reader has no error that could
    // "reach the caller" through a QString result, so this only stops the log line.
    bool iniErrorsReachCaller = false;
    // Text of the GetVersion failure line (OrvoRepair names TFileOper).
    QString versionFailureText = QStringLiteral("获取文件版本号信息失败,TSysOper->GetVersion中错误:");

    static TProgramProfile orvoGate();
    static TProgramProfile orvoManual();
    static TProgramProfile orvoQuery();
    // keyText: OrvoRepair's own DES key text (its setting); empty = its built-in default.
    static TProgramProfile orvoRepair(const QString &keyText = QString());
};

class QUrl;

class TStrOper
{
public:
    TStrOper() = delete;

    // Decoded bytes of the Base64 text, read as GBK. Characters outside the alphabet are
    // skipped; "" on error (e.g. a dangling single character).
    static QString DecodeBase64(const QString &text);
    // Base64 of the GBK bytes, "=" padding, CR LF after every 76 output characters
    // (also after the last line when it is exactly 76 characters long).
    static QString EncodeBase64(const QString &text);
    // Byte-level variants for callers that hold raw bytes (pictures, cipher output).
    static QByteArray DecodeBase64Bytes(const QByteArray &base64);
    static QByteArray EncodeBase64Bytes(const QByteArray &bytes);

    static QString GetStrAfter(const QString &text, QChar separator);
    static QString GetStrBefore(const QString &text, QChar separator);
    // Clears list, then fills it with the untrimmed pieces. "a,,b," -> a, "", b.
    static void SplitStr(const QString &text, QChar separator, QStringList &list);
    // "0099" -> "0100", "999" -> "1000", "12a" -> "". Only decimal digits (after trimming)
    // count as a whole number; any length.
    static QString IncNumStr(const QString &numberText);
    // Case-sensitive; the input unchanged when the result would be empty.
    static QString ReplaceAllStr(const QString &text, const QString &oldText, const QString &newText);
    // Trimmed text with up to 32 "0" in front to reach width (width counted in GBK bytes).
    static QString PadLeftZero(const QString &text, int width);
    static bool IsIDCardChars(const QString &text);
    // One of A-Z a-z, evenly.
    static QString GetRandomStr();
    // Base64 of text with a random letter after every character but the last.
    static QString EncodeHeaderStr(const QString &text);

    // Trim as the peers do: every character <= blank (controls included) at both ends.
    static QString TrimStr(const QString &text);

    // The text with every control character written out, so that it stays on one line:
    // CR, LF and tab as \r \n \t, other C0/C1 controls, DEL and the Unicode line and
    // paragraph separators as \xHH or \uHHHH. Everything else is kept as it is.
    static QString EscapeControlChars(const QString &text);
};

// Dates are read under the programs' own fixed formats: short date "yyyy-MM-dd" (date
// separator "-"), time "HH:mm:ss" (separator ":"), leniently, as the peers' runtime reads
// them: one- or two-digit month/day, a two-digit year (window of 50 years around now), a
// month-day pair in the current year, an hour alone or hour:minute[:second[.msec]],
// optional AM/PM, blanks around separators. A time on its own is a date-time on
// day 0 = 1899-12-30.
class TDateOper
{
public:
    TDateOper() = delete;

    // withTime false: a date only (nothing may follow it). withTime true: a date, a date
    // followed by a time, or a time alone.
    static bool IsDateStr(const QString &text, bool withTime);
    // Always reads the text as a date-time (as IsDateStr(text, true)). "yyyymmdd" or
    // "yyyymmddhhnn"; "" for an empty or unreadable text. A time alone carries day 0:
    // "10:30" -> "18991230" / "189912301030".
    static QString FormatDateStr(const QString &text, bool withTime);
    // Plain slicing of 8 / 12 / 14 digits into "yyyy-mm-dd[ hh:nn[:ss]]"; other lengths "".
    static QString FormatDateStamp(const QString &digits, bool withTime);
    static QString GetToday();      // "yyyymmdd"
    static QString GetNowStamp();   // "yyyyMMddHHmmss"
};

class TSysOper
{
public:
    TSysOper() = delete;

    // Set once from main() before any other thread starts.
    static void SetProgramProfile(const TProgramProfile &profile);
    static TProgramProfile ProgramProfile();

    // The folder of the running program with a trailing "/". SetExePath overrides it for
    // the process (tests, tools); an empty path returns to the real folder.
    static QString GetExePath();
    static void SetExePath(const QString &path);

    // The compiled-in version "a.b.c.d"; "0.0.0.0" on failure.
    static QString GetVersion();

    // The grid's horizontal header is its title row; rows are its data rows. Empties every
    // cell and leaves one empty row.
    static void ClearGrid(QTableWidget *grid);
    static bool IsComboTextListed(const QComboBox *combo);
    static QString GetStrPy(const QString &text);

    // Opens the trimmed address in the desktop's browser. Only http and https addresses
    // are opened; anything else is refused and logged. Blank: nothing happens.
    static void OpenURL(QWidget *owner, const QString &url);
    // A configured site or service address as a URL: trimmed, and read as http when it
    // names no scheme ("www.example.com/a" -> "http://www.example.com/a"). Whether the
    // scheme is one the caller accepts is for the caller to check.
    static QUrl WebAddress(const QString &address);

    // Both exports write an .xlsx into ExePath + "Temp/" and hand it to the desktop's
    // handler. The result is the written file ("" when nothing was written).
    //   Grid: the horizontal header is the title row, a hidden column is skipped, sheet
    //   row 3 onwards holds the grid's rows 0.. in order.
    static QString ExportGridToExcel(QTableWidget *grid, const QString &title);
    //   Dataset: a model (QSqlQueryModel or any) plus the list of its exported columns
    //   (the fields whose Tag is 1). Column 0 is never exported; column i goes into sheet
    //   column i (1 = A). Row 2 holds the header labels; all rows of the model follow.
    static QString ExportQueryToExcel(QAbstractItemModel *model, const QList<int> &taggedColumns,
                                      const QString &title);
    //   Same, the tags read from the model's horizontal header: headerData(i, Horizontal,
    //   FieldTagRole) == 1.
    static QString ExportQueryToExcel(QAbstractItemModel *model, const QString &title);
    static constexpr int FieldTagRole = 0x0100 + 77; // Qt::UserRole + 77

    // Seams for tests and headless runs. opener: hands the file to the desktop (default
    // QDesktopServices::openUrl), returns false when nothing could open it. warner: shows
    // the warning box (default QMessageBox, caption "提示"). Pass {} to restore.
    static void SetExcelOpener(std::function<bool(const QString &file)> opener);
    static void SetWarningBox(std::function<void(const QString &text)> warner);
    // opener for OpenURL (default QDesktopServices::openUrl).
    static void SetUrlOpener(std::function<bool(const QString &url)> opener);

    // One IPv4 address of this computer: the first, or the last when last is true;
    // "0.0.0.0" when there is none.
    static QString GetLocalIP(bool last);
    // The choice made by GetLocalIP over a given address list (IPv4 only, in order;
    // loopback addresses only when there is nothing else).
    static QString PickLocalIP(const QList<QHostAddress> &addresses, bool last);
};

class TImgOper
{
public:
    TImgOper() = delete;

    // BMP -> JPEG (quality 50); the BMP file is deleted after the JPEG was written.
    static bool bmptojpg(const QString &bmpPath, const QString &jpgPath);
    // Saves the label's pixmap to ExePath + "temp.jpg" and opens the photo viewer on it
    // (unless one is open already). Nothing happens when the label shows no picture.
    static void ViewPhotoInfo(QLabel *picture);
    // Shows a Base64 JPEG photo in the label (decoded by DecodeFile, Encode.cpp). False
    // (logged) when the text does not give a JPEG picture; the label is then unchanged.
    static bool Base64ToImage(const QString &base64, QLabel *picture);
};
