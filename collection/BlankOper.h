// The local control list: the station's own watch list in T_LKRY_JBXX, its record
// TBlankInfo, its store TBlankOper and the import of entries from an Excel workbook.
//
// TBlankOper is a plain object; each user makes its own and keeps it as long as it needs it
// (the management form for its whole life, the import dialog for one import). GUI thread:
// it runs on the calling thread's connection of TDM_Main (TDM_Main::database()), and the
// import lets the window paint while it runs (see ImportExcel).
//
// Every value from outside (operator, workbook) is a bound parameter. Every failure is
// written to the daily log and reported as false (or an empty id); the store shows no box
// of its own except the header mismatch of an import.
//
// Widths. The columns are declared in bytes of the system code page (GBK); a value longer
// than its column cannot be stored, so adding or changing such an entry fails (logged)
// instead of being cut short.
//
// Config/PersonType.txt (GBK, CR LF lines) lists the person categories; it is read when the
// store is made (Loaded() tells whether it was there) and written back whole after an
// import that ran to its end. Config/ExcelConfig.ini ([ColumnName] Col1..Col8) names the
// headers row 1 of a workbook must hold; without the file the built-in headers apply.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QList>

#include <memory>
#include <utility>

class QLabel;
class TBlankImportPump;
class TDM_Main;
class TExcelSheet;

// One entry of the list, in the column order of T_LKRY_JBXX. The time and operator columns
// are filled by the store.
struct TBlankInfo {
    QString Id;             // F_ID: terminal number + yyyyMMdd + 7-digit counter
    QString Name;           // F_Name
    QString CardNum;        // F_CardNum, upper case
    QString Nation;         // F_Nation (never filled here)
    QString Sex;            // F_Sex "1", "2", "9"
    QString Region;         // F_Region, 6-digit code
    QString RegionAddress;  // F_RegionAddress
    QString NowRegion;      // F_NowRegion
    QString NowAddress;     // F_NowAddress
    QString RYLB;           // F_RYLB, person category
    QString AQJJ;           // F_AQJJ, case summary
    QString Note;           // F_Note
};

class TBlankOper
{
public:
    // main: the data module (default TDM_Main::instance()); userName: the operator written
    // into F_AddPerson / F_OperPerson (default the logged-in user of TDM_Config).
    explicit TBlankOper(TDM_Main *main = nullptr, const QString &userName = QString());
    ~TBlankOper();
    TBlankOper(const TBlankOper &) = delete;
    TBlankOper &operator=(const TBlankOper &) = delete;

    // False when Config/PersonType.txt could not be read at creation; LoadError() says why.
    bool Loaded() const { return m_loaded; }
    QString LoadError() const { return m_loadError; }

    // ---- the store ------------------------------------------------------------------------
    bool Func_AddBlankInfo(const TBlankInfo &info);
    // Changes the entry info.Id (no such entry: nothing changes, still true).
    bool Func_ModifyBlankInfo(const TBlankInfo &info);
    bool Func_DeleteBlankInfo(const QString &id);
    // The next free id of this station for today; "" on failure.
    QString Func_GetNewBlankId();
    // True and the id of an entry with exactly this card number, when there is one.
    bool FindBlankByCardNum(const QString &cardNum, QString &id);

    // ---- categories and headers -----------------------------------------------------------
    void AddPersonType(const QString &category);
    // Appends the eight configured headers (trimmed; a missing key reads as "").
    bool LoadExcelColumnNames(QStringList &names);
    // Row 1 of the sheet against the expected headers; shows the header box at the first
    // difference.
    bool CheckExcelHeader(const TExcelSheet &sheet);

    // ---- the import -----------------------------------------------------------------------
    // -1 the file does not exist, 1 the import ran to its end, 0 it did not (logged).
    // progress (may be null) shows the row being read.
    int ImportExcel(const QString &path, QLabel *progress, bool overwrite);

    QStringList PersonTypeList;
    int TotalRows = 0;       // rows below the header in the used range
    int FailedCount = 0;     // rows whose insert or update failed
    int RepeatedCount = 0;   // rows whose card number was already stored
    int ImportedCount = 0;   // rows inserted or updated
    int InvalidCount = 0;    // rows whose card number was empty or not 15/18 long

    // Values bound by placeholder name (":F_Name").
    using Binds = QList<std::pair<QString, QVariant>>;

    // ---- helpers shared with the management forms ----------------------------------------
    static const QStringList &BuiltInHeaders();
    static QString PersonTypePath();      // <ExePath>Config/PersonType.txt
    static QString ExcelConfigPath();     // <ExePath>Config/ExcelConfig.ini
    // A list file of the system code page: lines split at CR LF / LF / CR, no empty last
    // line. False with the reason when the file is missing or unreadable.
    static bool ReadListFile(const QString &path, QStringList &lines, QString *error = nullptr);
    // Writes each line followed by CR LF (GBK), replacing the file atomically.
    static bool WriteListFile(const QString &path, const QStringList &lines, QString *error = nullptr);
    // The sex code of a workbook cell: "1" with 男, else "2" with 女, else "9".
    static QString SexCode(const QString &cell);
    // Length in bytes of the system code page.
    static int GbkLength(const QString &text);
    // The next id after `id` (its first 21 characters + the counter + 1, 7 digits).
    static QString NextBlankId(const QString &id);

private:
    bool checkWidths(const TBlankInfo &info, QString *error) const;
    bool writeEntry(const QString &sql, const TBlankInfo &info, bool adding, const QString &logHead);
    // Runs one statement with its bound values; the first field of the first row into
    // *firstValue (invalid when no row). False with the driver's message.
    bool exec(const QString &sql, const Binds &binds, QString *error, QVariant *firstValue = nullptr);

    // While an import runs its statements stay prepared (one parse for all rows).
    struct Prepared;
    int importRows(const QString &path, TBlankImportPump &pump, bool overwrite, QString *error);
    std::unique_ptr<Prepared> m_prepared;
    TDM_Main *dm() const;

    TDM_Main *m_main;
    QString m_userName;
    QString nowStamp();
    qint64 m_stampSecond = -1;
    QString m_stamp;
    bool m_loaded = false;
    QString m_loadError;
};
