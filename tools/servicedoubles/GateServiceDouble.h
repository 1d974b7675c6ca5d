// Local double of the gate web service (SOAP 1.1, namespace "ZARN.ZJ.Service") over real
// HTTP on 127.0.0.1.
//
// A test scripts the next answers (a result text such as "1", "0", "" or " 1", a SOAP
// fault, an HTTP error, a dropped connection, silence, an answer after a delay) and then
// reads what the double received: the SOAP action, the operation and its namespace, and
// the parameters (aJsonStr, aFlag) as sent.
//
// Use it from the test's thread; it serves on a thread of its own, so the client may wait
// in its own thread meanwhile.
#pragma once

#include "ScriptedAnswers.h"
#include "SoapRequest.h"

#include <QString>

namespace ServiceDoubles {

struct GateServiceAnswer {
    enum class Kind {
        Result,    // Func_UpdateConfigInfoResponse with result as the text
        Fault,     // HTTP 500 with a soap:Fault carrying faultString
        HttpError, // httpStatus with a short text body, not SOAP
        Silence,   // accept the request and never answer
        Drop,      // close the connection without an answer
    };
    Kind kind = Kind::Result;
    QString result = QStringLiteral("1");
    QString faultString = QStringLiteral("Server was unable to process request.");
    int httpStatus = 500;
    int delayMs = 0; // Result, Fault, HttpError: answer after this delay

    static GateServiceAnswer text(const QString &result, int delayMs = 0);
    static GateServiceAnswer fault(const QString &faultString);
    static GateServiceAnswer httpError(int status);
    static GateServiceAnswer of(Kind kind);
};

// The request as received: parameters holds aJsonStr, aFlag ... as sent.
struct GateServiceCall : SoapRequest {
};

class GateServiceDouble : public ScriptedService<GateServiceAnswer, GateServiceCall>
{
public:
    GateServiceDouble();

    // listen, port, close, setAnswer, queueAnswers, calls, callCount, waitForCalls,
    // clearCalls: ScriptedService.

    // The address to store in item S0045.
    QString url() const;

    static QByteArray responseBody(const GateServiceAnswer &answer);

private:
    static GateServiceCall readCall(const HttpRequest &request);
    static HttpAnswer httpAnswer(const GateServiceAnswer &answer);
};

} // namespace ServiceDoubles
