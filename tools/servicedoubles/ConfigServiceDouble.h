// Local double of the central configuration web service (SOAP 1.1, namespace
// "ZARN.ConfigService") over real HTTP on 127.0.0.1.
//
// A test scripts the next answers (a result code with its items, a SOAP fault, silence,
// a slow answer, malformed XML, an HTTP error, a dropped connection) and afterwards reads
// what the double received: the HTTP headers, the raw body, the SOAP action, the operation,
// the header fields as sent and as decoded back to the station identity, and aLastTime.
//
// Use it from the test's thread; it serves on a thread of its own, so the client may block
// its own thread while it waits. Every method is safe to call while a request is served.
#pragma once

#include "ScriptedAnswers.h"
#include "SoapRequest.h"

#include <QList>
#include <QMap>
#include <QString>

namespace ServiceDoubles {

// One element of F_CONFIGLIST, with the texts as they go over the wire.
struct SysConfigItem {
    QString id;
    QString itemId;
    QString itemValue; // Base64 text
    QString itemMemo;  // Base64 text
    QString itemType = QStringLiteral("1");
    QString operTime;
    QString addTime;
    QString filter;

    // An item from plain texts: value and memo are sent as the Base64 text of their GBK bytes.
    static SysConfigItem make(const QString &itemId, const QString &plainValue,
                              const QString &plainMemo = QString(),
                              const QString &operTime = QStringLiteral("201501020304"));
};

struct ConfigServiceAnswer {
    enum class Kind {
        Result,    // a Func_GetSysConfigInfoResponse with resultCode and items
        Fault,     // HTTP 500 with a soap:Fault (faultCode, faultString)
        Malformed, // HTTP 200 with rawBody (default: XML that breaks off)
        HttpError, // httpStatus with rawBody (default: a short text, not SOAP)
        Silence,   // accept the request and never answer
        Drop,      // close the connection without an answer
    };
    Kind kind = Kind::Result;
    QString resultCode = QStringLiteral("4001");
    QList<SysConfigItem> items;
    QString faultCode = QStringLiteral("soap:Server");
    QString faultString;
    int httpStatus = 500;
    QByteArray rawBody;
    int delayMs = 0; // Result, Fault, Malformed, HttpError: answer after this delay

    static ConfigServiceAnswer result(const QString &code, const QList<SysConfigItem> &items = {});
    static ConfigServiceAnswer fault(const QString &faultString);
};

// The request as received (SoapRequest: HTTP fields, operation, headerFields F_... as sent).
struct ConfigServiceCall : SoapRequest {
    QString lastTime; // aLastTime

    // The header fields decoded back to the identity: F_CUSTOMERID, F_COMPANYID and
    // F_SOFTDOGID undo the scrambled header string, F_COMPANYTYPE is plain Base64.
    QString decodedHeader(const QString &field) const;
};

class ConfigServiceDouble : public ScriptedService<ConfigServiceAnswer, ConfigServiceCall>
{
public:
    ConfigServiceDouble();

    // "127.0.0.1", the port and the path, as the station identity names them.
    QString host() const { return QStringLiteral("127.0.0.1"); }
    static QString path() { return QStringLiteral("ConfigService.asmx"); }

    // listen, port, close, setAnswer, queueAnswers, calls, callCount, waitForCalls,
    // clearCalls: ScriptedService.

    // Undoes the scrambled header string: the characters at odd positions (1st, 3rd, ...)
    // are Base64 of the GBK bytes of the value.
    static QString decodeHeaderStr(const QString &scrambled);
    static QByteArray responseBody(const ConfigServiceAnswer &answer);

private:
    static ConfigServiceCall readCall(const HttpRequest &request);
    static HttpAnswer httpAnswer(const ConfigServiceAnswer &answer);
};

} // namespace ServiceDoubles
