// TConfigInfo: the client of the central configuration web service.
//
// At start-up, when the database holds item 00000, the start-up thread creates one
// TConfigInfo, calls Func_GetSysConfigInfo() once and destroys it. The fetch asks the
// service for the items changed since the last fetch (TDM_Config::LastConfigTime), stores
// each received item in T_SysConfig (update when it exists, insert otherwise; value and memo
// always as DES hexadecimal text) and copies the service telephone (S0007) into
// Config/Config.ini and RepairConfig/RepairConfig.ini, and the fault-report page address
// (S0025) into RepairConfig/RepairConfig.ini, which OrvoRepair reads.
//
// Transport: SOAP 1.1, document/literal, namespace "ZARN.ConfigService", posted with a
// QNetworkAccessManager of the calling thread inside a local event loop, so the object can
// live in any thread that has a database connection of its own (TDM_Main::database()).
// The connection to the service must be made within ConnectTimeoutMs; after the request went
// out, the service must not stay silent for longer than the read time-out (default
// DefaultReadTimeoutMs). Nothing is shown to the user: every outcome is one log line.
//
// The station identifies itself with the SOAP header "Header": F_CUSTOMERID, F_COMPANYID
// and F_SOFTDOGID scrambled by TStrOper::EncodeHeaderStr, F_COMPANYTYPE plain Base64.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class TDM_Main;
class TDM_Config;

// The SOAP header the station sends with every call (values already encoded).
struct TConfigServiceHeader {
    QString F_CUSTOMERID;
    QString F_COMPANYID;
    QString F_SOFTDOGID;
    QString F_COMPANYTYPE;
};

// One element of F_CONFIGLIST, as received (value and memo still Base64 text).
struct TSysConfigInfo {
    QString F_ID;
    QString F_ITEMID;
    QString F_ITEMVALUE;
    QString F_ITEMMEMO;
    QString F_ITEMTYPE;
    QString F_OPERTIME;
    QString F_ADDTIME;
    QString F_FILTER;
};

// The answer of Func_GetSysConfigInfo. The list is held by value, so it goes with the result.
struct TConfigResultInfo {
    QString F_OPERRESULT;
    QList<TSysConfigInfo> F_CONFIGLIST;
};

class TConfigInfo
{
public:
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int DefaultReadTimeoutMs = 30000;

    static inline const QString ServiceNamespace = QStringLiteral("ZARN.ConfigService");

    // Builds the service address and the header from the station identity of `main`
    // (default TDM_Main::instance()); `config` (default TDM_Config::instance()) supplies
    // LastConfigTime.
    explicit TConfigInfo(TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TConfigInfo();

    TConfigInfo(const TConfigInfo &) = delete;
    TConfigInfo &operator=(const TConfigInfo &) = delete;

    // True when at least one received item was processed.
    bool Func_GetSysConfigInfo();

    bool ExistsConfigInfo(const QString &itemId);
    bool AddSysConfigInfo(const TSysConfigInfo &item);
    bool UpdateSysConfigInfo(const TSysConfigInfo &item);
    void ModifyCustomerPhone(const QString &value);
    void ModifyRepairURL(const QString &value);

    // "http://" host [":" port] "/" path, from the trimmed identity fields.
    QUrl ServiceUrl() const { return m_url; }
    const TConfigServiceHeader &Header() const { return m_header; }

    // Time-outs of the HTTP exchange in milliseconds (tests shorten them).
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void SetReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }
    int ReadTimeoutMs() const { return m_readTimeoutMs; }

    // The request envelope for Func_GetSysConfigInfo, and the reading of an answer body.
    // parseResponse() returns false with the reason in *error for a SOAP fault (its
    // faultstring) and for a body that is not a complete answer.
    static QByteArray buildRequest(const TConfigServiceHeader &header, const QString &lastTime);
    // *isFault (when given) tells a SOAP fault from a broken answer.
    static bool parseResponse(const QByteArray &body, TConfigResultInfo *result, QString *error,
                              bool *isFault = nullptr);

    // The log line of a result code other than "1110" ("" for "1110").
    static QString resultCodeLogLine(const QString &code);

    // A received value or memo (Base64) as it is stored for every item id: its decoded
    // bytes DES-enciphered into hexadecimal text. TDM_Config::decodeItemValue reads it back
    // exactly, listed id or not. False (error set) for bytes ending in NUL.
    static bool StoredText(const QString &base64, QString *stored, QString *error = nullptr);

private:
    // Posts the request and waits for the answer body; false with the reason in *error.
    bool postRequest(const QByteArray &envelope, QByteArray *answer, QString *error);
    QString configIniPath() const;
    QString repairIniPath() const;

    TDM_Main *m_main;
    TDM_Config *m_config;
    QUrl m_url;
    TConfigServiceHeader m_header;
    int m_connectTimeoutMs = ConnectTimeoutMs;
    int m_readTimeoutMs = DefaultReadTimeoutMs;
};
