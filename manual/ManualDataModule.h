// Manual::TDM_Main: OrvoManual's own data module (the terminal's counterpart of the
// station's TDM_Main and TDM_Config; it lives in namespace Manual because the terminal links
// the station's shared units, which carry the station's module of the same name).
//
// One instance, created by main() before the entry form and living until the program ends;
// GUI thread only (the terminal runs everything in its main thread). The connection is the
// GUI thread's named connection "OrvoManual_Main"; the person stores and the comparison run
// on it through PersonStoreSource().
//
// Run parameters. The station starts the terminal with ten words (its window handle, four
// identity values, four operator values, and a tenth that once carried the database
// credential). The credential never travels on a command line: the station leaves the
// tenth word empty and GetConnectionDB() takes DBCredential from the station's owner-only
// identity store (core/foundation/TerminalConnection.h). A tenth word is kept but never used.
//
// Every value that reaches SQL is bound. Item values: C0013 is Base64 text, every other
// item DES hexadecimal text; the terminal writes only C0013.
#pragma once

#include "PersonCompare.h"
#include "PersonStoreSource.h"
#include "QueryZdryInterface.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Manual {

class TDM_Main
{
public:
    // exePath: the program folder with its trailing separator; empty = the running program's.
    explicit TDM_Main(const QString &exePath = QString());
    ~TDM_Main();
    TDM_Main(const TDM_Main &) = delete;
    TDM_Main &operator=(const TDM_Main &) = delete;

    // The one instance of the running program (nullptr before/after).
    static TDM_Main *instance();

    QString ExePath;
    QString Version;
    int FormLeft = 0;
    int FormTop = 0;

    // The ten run parameters (DBCredential: see the header comment).
    qint64 MainHandle = 0;
    QString CompanyType;
    QString CustomerId;
    QString CompanyId;
    QString SerialNo;
    QString UserId;
    QString JobNum;
    QString UserName;
    QString UserPhone;
    QString DBCredential;

    qint64 PeerValue = 0;
    QString LastPersonId;
    QString LastForeignId;

    // Items (Func_GetLocalConfigInfo).
    QString ForeignEntry;        // S0002
    int ConsistencyMode = 0;     // S0001
    QString ForeignCardChars;    // S0004
    QString DefaultLCardType;    // S0021
    QString DefaultFCardType;    // S0022
    QString HmtDomestic;         // S0011
    QString ServiceTel;          // S0007
    QString CompareFlags;        // S0041, default "YYY"
    QString BKTypeFilter;        // S0043
    QString NationScheme;        // S0044
    QString ResidentQueryURL;    // S0046
    QString ResidentQueryPass;   // S0047 (secret: never logged or shown)
    int ResidentQueryLimit = 0;  // S0048, default 10000, 0 = no limit
    QString ResidentQueryDate;   // C0013 day "yyyyMMdd"
    int ResidentQueryCount = 0;  // C0013 counter
    QString OnlineCompareMode;   // S0049, default "0"
    QString KeyPersonQueryURL;   // S0051
    QString QueryUid;            // S0050 parts 1..5
    QString QueryPwd;
    QString QueryUserCardId;
    QString QueryUserName;
    QString QueryUserDept;

    QString TerminalNum() const { return CompanyType + CompanyId; }
    QString ConfigIniPath() const; // <ExePath>Config/Config.ini

    // Words 1..10 (missing words empty). False without a word, or when word 1 is not a
    // whole number (*error then holds why).
    bool SetRunParameters(const QStringList &words, QString *error = nullptr);

    // Opens the connection (see the header comment). False when it could not be opened:
    // logged, except for an empty DBConn.
    bool GetConnectionDB();
    QSqlDatabase database() const;
    static QString ConnectionName();

    bool ExecuteInfo(const QString &sql, const QVariantMap &binds = QVariantMap());
    // First field of the first row as text; "" when none or on failure (logged; *ok false).
    QString GetScalarValue(const QString &sql, const QVariantMap &binds = QVariantMap(),
                           bool *ok = nullptr);

    // Items of T_SysConfig: decoded and trimmed, "" when missing or on failure (logged).
    QString GetLocalConfig(const QString &itemId);
    // Stores the value as Base64 text; true once the statement ran (no row is created).
    bool SetLocalConfig(const QString &itemId, const QString &value);
    // Loads the items in their order; false (logged) at the first bad one.
    bool Func_GetLocalConfigInfo();

    // Code and region look-ups (arguments and results trimmed, "" when none or on failure).
    // A look-up that fails on the database is logged and sets *ok false, so that a save can
    // tell "no such code" from "the database did not answer" and store nothing on the latter.
    QString Func_GetNameByCode(const QString &codeType, const QString &code, bool *ok = nullptr);
    QString Func_GetCodeByName(const QString &codeType, const QString &name, bool *ok = nullptr);
    QString Func_GetRegionNameById(const QString &code, bool *ok = nullptr);
    QString Func_GetRegionIdByName(const QString &name, bool *ok = nullptr);
    // Stops at the first look-up that fails (*ok false, "" returned).
    QString GetRegionNameWithFallback(const QString &code, bool *ok = nullptr);
    // How many of the look-ups above have failed on the database since the start. The ID-number
    // analysis reaches the region look-up through a function of its own that has no room for
    // *ok: a caller compares this count before and after the analysis.
    int LookUpFailures() const { return m_lookUpFailures; }
    // The shown names of the code type, in the code order (codes without an order number
    // first); empty when they cannot be read (logged).
    QStringList Func_GetCodeNames(const QString &codeType);

    // Counts one manual entry of today: kind "L" domestic, anything else foreign.
    void UpdatePersonStat(const QString &kind);
    // Today's manual entries of this terminal ("" when none or on failure, *ok false then).
    QString GetTodayCount(bool *ok = nullptr);
    // Alarm person type of a key-person type code (Config/ZdryType.ini), "01" when none.
    QString GetZdryTypeName(const QString &typeCode);

    // Writes the window's place into Config/Config.ini [SysInfo] and, when that worked, into
    // the fields.
    void SaveFormPlace(int left, int top);

    // What the person stores and the comparison take from this module.
    TPersonStoreSource PersonStoreSource();
    TCompareSettings CompareSettings() const;
    TZdryQueryAccount ZdryAccount() const;

private:
    QString lookup(const QString &sql, const QVariantMap &binds, const QString &logText, bool *ok);

    int m_lookUpFailures = 0;
};

} // namespace Manual
