// The local control list: the station's own watch list in T_LKRY_JBXX, its record
// TBlankInfo, its store TBlankOper and the import of entries from an Excel workbook.
//
// TBlankOper is a plain object; each user makes its own and keeps it as long as it needs it
// (the management form for its whole life, the import dialog for one import). It is made in
// the GUI thread (it reads the configuration and the category file there) and its statements
// run on the calling thread's connection of TDM_Main (TDM_Main::database()): the import
// dialog runs ImportExcel on its worker thread, on that thread's own connection. One thread
// at a time.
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
// import, also one that stopped. Config/ExcelConfig.ini ([ColumnName] Col1..Col8) names the
// headers row 1 of a workbook must hold; without the file the built-in headers apply.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class QSqlError;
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
    // The management grid's list, latest change first: every entry, or with filter the
    // entries its conditions (" AND ..." of bound values, from the query window) leave.
    static QString ListStatement(const std::optional<QString> &filter = std::nullopt);
    // Whether an entry holds this card number, leaving out the entry exceptId when given (the
    // one being changed). False when the look-up could not run (logged); taken is false then.
    bool Func_CardNumTaken(const QString &cardNum, const std::optional<QString> &exceptId, bool &taken);

    // ---- categories and headers -----------------------------------------------------------
    void AddPersonType(const QString &category);
    // Appends the eight configured headers (trimmed; a missing key reads as "").
    bool LoadExcelColumnNames(QStringList &names);
    // Row 1 of the sheet against the expected headers. At the first difference: false and
    // the header box, or, when mismatch is given, its text there and no box (a worker
    // thread shows none).
    bool CheckExcelHeader(const TExcelSheet &sheet, QString *mismatch = nullptr);

    // ---- the import -----------------------------------------------------------------------
    // Results of ImportExcel besides -1 (the file does not exist), 0 (it did not run to its
    // end; ImportError says why, logged) and 1 (it ran to its end).
    static constexpr int ImportStopped = 2;   // stopped on request; rows stored so far stay
    // Stopped because the database did not answer while rows were stored: the rows stored
    // before stay and the counts cover them (not the batch or row that met the outage);
    // ImportError holds the driver's message, logged in one line.
    static constexpr int ImportDatabaseGone = 3;
    // Told the text of the row being read (from the importing thread, a few times a second).
    using ImportProgress = std::function<void(const QString &text)>;
    // The import; runs on any thread that holds its own connection and shows nothing.
    // Rows are checked for duplicates and stored in batches, each in one transaction, with
    // the counts and rows of storing them one by one. stop: set from another thread to end
    // the import: while the workbook is read, at once (nothing stored); while rows are
    // stored, after the current batch, which is sized to take a few tens of milliseconds
    // (a batch stored row by row ends at the next row). A batch or row that fails while the
    // database does not answer ends it too (ImportDatabaseGone), instead of every row
    // after it failing on its own; a row the database refuses counts as failed.
    int ImportExcel(const QString &path, const ImportProgress &progress, bool overwrite,
                    const std::atomic_bool *stop = nullptr);
    // Why the last import gave 0 or ImportDatabaseGone ("" otherwise). The header mismatch
    // text when it was that.
    QString ImportError;
    bool ImportHeaderMismatch = false;
    // How the import stores: sheet rows per batch (one transaction): the first batch takes
    // ImportFirstBatchRows, the next ones as many as the pace of the last one stores in about
    // ImportBatchMs, at most ImportBatchRows; and whether a batch is stored set-wise (false:
    // every row on its own, as a batch that failed is stored again; tests compare the two).
    static constexpr int ImportFirstBatchRows = 200;
    static constexpr int ImportBatchMs = 40;
    int ImportBatchRows = 5000;
    bool ImportSetWise = true;

    QStringList PersonTypeList;
    int TotalRows = 0;       // rows below the header in the used range (stopped: rows gone through)
    int FailedCount = 0;     // rows whose insert or update failed
    int RepeatedCount = 0;   // rows whose card number was already stored
    int ImportedCount = 0;   // rows inserted or updated
    int InvalidCount = 0;    // rows whose card number was empty or not 15/18 long

    // Tests: called on the importing thread before each batch is stored, with its first
    // sheet row (the moment to take the database away between two batches).
    using ImportBatchHook = std::function<void(int firstRow)>;
    static void SetImportBatchHook(ImportBatchHook hook);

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
    // Stores the entry without a log line; false with why, *asked telling whether the
    // database was asked (a value too wide for its column is refused before).
    bool putEntry(const QString &sql, const TBlankInfo &info, bool adding, QString *error, bool *asked);
    // The look-up of FindBlankByCardNum without a log line: false with the driver's message
    // when it did not run; *found and the id of the entry holding the card.
    bool findCard(const QString &cardNum, bool *found, QString &id, QString *error);
    // Runs one statement with its bound values (kept prepared on the connection); the first
    // field of the first row into *firstValue (invalid when no row). False with the driver's
    // message.
    bool exec(const QString &sql, const Binds &binds, QString *error, QVariant *firstValue = nullptr);

    struct ImportState;
    struct ImportRow;
    int importRows(const QString &path, const ImportProgress &progress, bool overwrite,
                   const std::atomic_bool *stop, QString *error);
    void readRow(const TExcelSheet &sheet, int row, ImportRow &out) const;
    enum class BatchEnd {
        Stored,         // every row gone through was stored or counted
        DatabaseGone,   // stopped where the database did not answer; *error its message
        Failed,         // the import cannot go on; *error why
    };
    // Stores rows first..last; *done: the last row gone through (below last when a batch
    // stored row by row saw the stop, or when the database did not answer).
    BatchEnd storeBatch(const TExcelSheet &sheet, int first, int last, bool overwrite, ImportState &state,
                        const std::function<bool()> &stopAsked, int *done, QString *error);
    // False with why, and the failed statement's error (invalid when no statement failed).
    bool storeBatchSetWise(const QList<ImportRow> &rows, bool overwrite, ImportState &state,
                           QString *error, QSqlError *failure);
    // The rows gone through: all of them, or those before the stop was seen or before the
    // row whose statement the database did not answer (*gone then holds its message).
    int storeRowByRow(const QList<ImportRow> &rows, bool overwrite, ImportState &state,
                      const std::function<bool()> &stopAsked, QString *gone);
    // Whether a statement of the import failed because the database is away, not because it
    // refused the statement (DbAccess::databaseAway).
    bool databaseAway(const QSqlError &failure) const;
    TDM_Main *dm() const;

    TDM_Main *m_main;
    QString m_userName;
    QString m_terminalNum;   // read at creation: the import thread does not read the module
    QString nowStamp();
    qint64 m_stampSecond = -1;
    QString m_stamp;
    bool m_loaded = false;
    QString m_loadError;
};
