// TDM_Config: the station program's configuration store.
//
// One process-wide instance (TDM_Config::instance()), created by main() right after TDM_Main
// and destroyed at exit; tests create and destroy their own per test. It runs its SQL on the
// calling thread's connection of TDM_Main (TDM_Main::database()): the item, client
// configuration and code operations run in the GUI thread (or the start-up thread while the
// GUI waits); the region look-ups are also called from the reader thread, which has its own
// connection.
//
// Item values in T_SysConfig are encoded by id. A "listed" id (one occurring inside
// "C0001,C0002,C0003,C0006,C0007,C0008,C0009", a substring test on the id as passed) is read
// and changed as Base64 text, every other id as DES hexadecimal text. Inserts (AddLocalConfig,
// the configuration fetch) store DES whatever the id. So a listed item that the fetch or
// AddLocalConfig inserted is DES text: GetLocalConfig reads a listed value as Base64 first
// and, when it is not Base64 of readable text but is DES hexadecimal text that deciphers,
// takes the DES reading (see GetLocalConfig below). SetLocalConfig keeps to the list rule.
//
// Every value that reaches SQL is bound; ids and values with quotes or other hostile text
// are looked up as plain data.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class TDM_Main;

// The logged-in user. UserPass holds what T_USER holds for the operator: the salted hash
// form of PasswordHash (or a legacy plain-text row); compare a typed password with
// PasswordHash::verify(typed, UserPass), never with ==.
struct TUserInfo {
    quint8 IsAdmin = 0;     // 0 operator of T_USER, 1 super administrator
    QString UserId;
    QString UserName;
    QString UserPass;
    QString UserPhone;
    QString JobNum;
};

class TDM_Config : public QObject
{
    Q_OBJECT
public:
    // main: the database module (default TDM_Main::instance()).
    explicit TDM_Config(TDM_Main *main = nullptr, QObject *parent = nullptr);
    ~TDM_Config() override;

    static TDM_Config *instance();

    // Id lists and the listed-id test (exposed for the configuration fetch and tests).
    static QString base64IdList();                    // "C0001,C0002,...,C0009"
    static bool isListedId(const QString &itemId);    // untrimmed substring test; "" -> false
    // Encoding of a value as SetLocalConfig stores it (Base64 for listed ids, DES hex else);
    // "" with *ok false when it cannot be encoded.
    static QString encodeItemValue(const QString &itemId, const QString &value, bool *ok = nullptr);
    // Decoding as GetLocalConfig does it (incl. the DES reading of listed ids).
    static QString decodeItemValue(const QString &itemId, const QString &stored, bool *ok = nullptr);

    // A list item (S0050) split into its pieces as the peers split it (see the .cpp).
    static QStringList SplitItemList(const QString &value);
    // A whole number as the peers convert it (blanks around allowed, optional sign, 32
    // bits); *out unchanged when it is none. The log text of an item that is none.
    static bool ToItemInteger(const QString &text, int *out);
    static QString NotIntegerMessage(const QString &itemId, const QString &value);

    // ---- items of T_SysConfig ------------------------------------------------------------
    bool ExistsConfigInfo(const QString &itemId);
    // Decoded value; "" when there is no row, on failure, or when the value does not decode.
    QString GetLocalConfig(const QString &itemId);
    // True once the statement ran (also when no row matched; no row is created).
    bool SetLocalConfig(const QString &itemId, const QString &value);
    // Inserts value and memo as DES hex whatever the id; F_OperTime now as yyyyMMddHHmm.
    bool AddLocalConfig(const QString &itemId, const QString &value, const QString &memo,
                        const QString &itemType);
    // True when item 00000 exists; then LastConfigTime is its decrypted value.
    bool Func_GetSysConfigLastTime();

    // Loads every configuration item into the fields below, in the documented order, with
    // defaults and clamps; stops at the first bad item (logged) and returns false. On
    // success checks the two alarm sound files: AlarmSoundMissing tells the caller, which
    // warns the operator with MissingAlarmSoundText().
    bool Func_GetLocalConfigInfo();
    bool AlarmSoundMissing = false;
    static QString MissingAlarmSoundText();

    // ---- face-compare switch (T_CLIENTCONFIG, item C0002) --------------------------------
    // readFlag true: FaceCompare := stored value ("N" when empty), returns "".
    // readFlag false: stores the trimmed value, returns "1".
    QString Func_UpdateCompareConfig(const QString &value, bool readFlag);
    // True when T_CLIENTCONFIG holds the row C0002 (the write above changes nothing without it).
    bool ExistsCompareConfig();

    // ---- code and region look-ups (arguments and results trimmed) ------------------------
    // The shown names of a code type, in the order a choice list offers them (the forms
    // fill their boxes with it).
    QStringList Func_GetCodeNames(const QString &codeType);
    QString Func_GetCodeByName(const QString &codeType, const QString &name);
    QString Func_GetNameByCode(const QString &codeType, const QString &code);
    QString Func_GetRegionIdByName(const QString &name);
    QString Func_GetRegionNameById(const QString &code);
    // Name of the code, else of code[0..4]+"00", else of code[0..2]+"0000", else "". A
    // statement that fails ends the look-up with "" and *ok (when given) false: an answer
    // that did not come is never taken for a region without a name.
    QString GetRegionNameWithFallback(const QString &code, bool *ok = nullptr);
    // These look-ups on a connection of the caller's, without this module (the alarm polling
    // thread, the storing thread). Failures are logged as above; *ok (when given) is false
    // when a statement failed, and is left alone otherwise.
    static QString NameByCodeOn(QSqlDatabase db, const QString &codeType, const QString &code, bool *ok = nullptr);
    static QString CodeByNameOn(QSqlDatabase db, const QString &codeType, const QString &name, bool *ok = nullptr);
    static QString RegionIdByNameOn(QSqlDatabase db, const QString &name, bool *ok = nullptr);
    static QString RegionNameWithFallbackOn(QSqlDatabase db, const QString &code, bool *ok = nullptr);

    // ---- fields --------------------------------------------------------------------------
    TUserInfo UserInfo;
    QString LastConfigTime;
    int PortNum = 0;            // Config.ini [IDCard] portnum
    int ComBaud = 0;            // Config.ini [IDCard] combaud
    QString FaceCompare;

    // Configuration items (filled by Func_GetLocalConfigInfo, in load order).
    int ItemS0016 = 0;
    QString ClearMode;          // S0017
    int ClearDays = 0;          // S0018
    int ClearKeepNum = 0;       // S0019
    int ClearInterval = 0;      // S0020
    int Interval23 = 0;         // S0023
    int AlarmInterval = 0;      // S0030 (default 500; 200 or less -> 200)
    int ItemS0036 = 0;          // S0036 (default 2, below 1 -> 2)
    int ReadInterval = 0;       // S0024 (outside 100..5000 -> 200)
    QString ForeignEntry;       // S0002
    QString ItemS0003;
    int ConsistencyMode = 0;    // S0001
    QString ForeignCardChars;   // S0004
    QString ItemS0005;
    QString DefaultLCardType;   // S0021
    QString DefaultFCardType;   // S0022
    QString HmtDomestic;        // S0011
    QString ItemS0012;
    QString ItemS0026;          // default "200"
    QString ButtonFlags;        // S0027, "YYNNN" when shorter than 5
    QString ExportPrintFlags;   // S0028, "NN" when shorter than 2
    QString ItemS0029;          // default "N"
    QString AlarmQueryButton;   // S0034, default "N"
    QString ManualEnabled;      // S0039, default "N"
    QString ManualAutoStart;    // S0037, default "N"
    QString ManualAutoClose;    // S0038, default "Y"
    QString BlankFlags;         // S0040, default "NN"
    QString CompareFlags;       // S0041, default "YYY"
    QString BKTypeFilter;       // S0043
    QString NationScheme;       // S0044
    QString QueryClientNum;     // S0042, default "0"
    QString FixedOpenTime;      // C0008, default "N"
    QString GateServiceURL;     // S0045
    QString CompanySite;        // S0006
    QString ItemS0008;
    QString ServiceTel;         // S0007
    QString ServiceQQ;          // S0009
    QString ServiceSite;        // S0010
    QString ItemS0013;
    QString ItemS0015;
    QString ItemS0014;
    QString RepairPageURL;      // S0025
    QString TFAlarmSound;       // C0004
    QString OtherAlarmSound;    // C0005
    QString OnlineCompareMode;  // S0049, default "0"
    QString KeyPersonQueryURL;  // S0051
    QString QueryUid;           // S0050, pieces 1..5
    QString QueryPwd;
    QString QueryUserCardId;
    QString QueryUserName;
    QString QueryUserDept;

private:
    TDM_Main *m_main;
    TDM_Main *dm() const;
};
