// TDM: the live query terminal's data module. One instance, created by main() before the
// window and living until the program ends; GUI thread only (the terminal runs everything
// in its main thread).
//
// Run parameters. The station starts the terminal with five words: CompanyType,
// CustomerId, CompanyId, SerialNo and a fifth word that once carried the database
// credential. Anyone on the machine can read a command line, so the credential never
// travels there: the station leaves the fifth word empty and the terminal reads
// DBCredential from the station's identity store, Config/Station.ini of the same program
// folder. That file is owner-only (0600) and the terminals run as the station's user, so
// they can read it and nobody else can. A word passed in fifth place is kept but never used
// as the credential. Without a readable store the connection fails and the terminal says so
// ("连接数据库失败,请配置数据库连接").
//
// The connection is the GUI thread's named connection "OrvoQuery_Main". A connection the
// server ended (a restart, a dropped network) is opened again in place by the next statement
// (DbAccess); ReconnectIfLost() opens one that never opened (the database was away when the
// terminal started), so the terminal comes back by itself at its next refresh.
//
// The window's list statement is one text for both backends: the collection types are
// constants of this program, every gate number is a bound value, and the newest-ten limit
// comes from SqlDialect ("FirstRows").
#pragma once

#include "DbConnect.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QImage;

// The list statement of one choice of sources and gates.
struct TQueryStatement
{
    QString sql;        // "" when nothing is chosen
    QVariantMap binds;  // ":gate0".. and ":rowLimit"
};

class TDM
{
public:
    // exePath: the program folder with its trailing separator; empty = the running program's.
    explicit TDM(const QString &exePath = QString());
    ~TDM();
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    QString ExePath;
    QString Version;
    int QueryFormLeft = 0;
    int QueryFormTop = 0;

    // The five run parameters in their order (DBCredential: see the header comment).
    QString CompanyType;
    QString CustomerId;
    QString CompanyId;
    QString SerialNo;
    QString DBCredential;

    QString ConfigIniPath() const;    // <ExePath>Config/Config.ini
    QString StationStorePath() const; // <ExePath>Config/Station.ini

    // Stores words 1..5 of the run parameters (missing words empty). False without a word.
    bool SetRunParameters(const QStringList &words);

    // Reads DBConn, takes the credential from the identity store and opens the connection.
    // False (logged) when it could not be opened.
    bool GetConnectionDB();
    // Opens the connection when it never opened; one that was open is left to the next
    // statement. True when the connection is open afterwards.
    bool ReconnectIfLost();
    QSqlDatabase database() const;
    static QString ConnectionName();

    // First field of the first row as text, "" when none or on failure (logged); *ran tells
    // the two apart.
    QString GetScalarValue(const QString &sql, const QVariantMap &binds = QVariantMap(), bool *ran = nullptr);
    // Name of a code of T_CODE (trimmed); "" when unknown or on failure (logged).
    QString Func_GetNameByCode(const QString &codeType, const QString &code);
    // One photo of a domestic person (flag "0" card photo, "1" scene photo); false when there
    // is none or on failure (logged).
    bool Func_GetPersonPhoto(const QString &personId, QImage *image, const QString &flag);

    // The newest persons the window lists.
    static constexpr int RowLimit = 10;
    // The statement for a choice: card reads (type "0"), manual entries (type "1") and the
    // gates' numbers, joined by OR; the newest RowLimit rows by F_ORDERID of V_LPERSON. Gate
    // numbers are bound (":gate0"..), the limit too (":rowLimit").
    static TQueryStatement ListStatement(bool cardReads, bool manualEntries, const QStringList &gates,
                                         DbConnect::Backend backend);
    // The persons collected (SUM of F_CollectNum of T_PersonStat) on one day (yyyyMMdd), or on
    // every day for ""; "" when there is none or on failure (logged as GetScalarValue), *ran
    // false on failure.
    QString Func_GetCollectCount(const QString &collectDate = QString(), bool *ran = nullptr);

    // Writes the window's place into Config/Config.ini [SysInfo] and into the fields.
    void SaveFormPlace(int left, int top);
};
