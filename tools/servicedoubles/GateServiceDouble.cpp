/*
 * Implements the gate service double in the same way as the configuration one. readCall keeps the
 * parsed SOAP request as it came in, and httpAnswer maps each scripted GateServiceAnswer kind to
 * an HTTP outcome. The result or fault envelope is built as literal text by responseBody. The
 * static factories set one kind and leave the other fields at their defaults.
 */
#include "GateServiceDouble.h"

#include "SoapRequest.h"

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

// The kind stays Result; the fault and HTTP fields keep their defaults.
GateServiceAnswer GateServiceAnswer::text(const QString &result, int delayMs)
{
    GateServiceAnswer a;
    a.result = result;
    a.delayMs = delayMs;
    return a;
}

GateServiceAnswer GateServiceAnswer::fault(const QString &faultString)
{
    GateServiceAnswer a;
    a.kind = Kind::Fault;
    a.faultString = faultString;
    return a;
}

GateServiceAnswer GateServiceAnswer::httpError(int status)
{
    GateServiceAnswer a;
    a.kind = Kind::HttpError;
    a.httpStatus = status;
    return a;
}

// Only the kind is set, so of(Kind::Result) answers with the default result "1".
GateServiceAnswer GateServiceAnswer::of(Kind kind)
{
    GateServiceAnswer a;
    a.kind = kind;
    return a;
}

GateServiceDouble::GateServiceDouble()
    : ScriptedService(&GateServiceDouble::readCall, &GateServiceDouble::httpAnswer)
{
}

QString GateServiceDouble::url() const
{
    return u"http://127.0.0.1:%1/ZJService.asmx"_s.arg(port());
}

// Written as text, the way the service's own framework lays an answer out.
QByteArray GateServiceDouble::responseBody(const GateServiceAnswer &answer)
{
    QByteArray content;
    // The fault code is always soap:Server. The result and faultString texts are escaped so that
    // characters such as '<' or '&' cannot break the XML.
    if (answer.kind == GateServiceAnswer::Kind::Fault) {
        content = "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>"
            + xmlEscaped(answer.faultString) + "</faultstring><detail /></soap:Fault>";
    } else {
        content = "<Func_UpdateConfigInfoResponse xmlns=\"ZARN.ZJ.Service\"><Func_UpdateConfigInfoResult>"
            + xmlEscaped(answer.result)
            + "</Func_UpdateConfigInfoResult></Func_UpdateConfigInfoResponse>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
        + content + "</soap:Body></soap:Envelope>";
}

GateServiceCall GateServiceDouble::readCall(const HttpRequest &request)
{
    GateServiceCall call;
    static_cast<SoapRequest &>(call) = readSoapRequest(request);
    return call;
}

HttpAnswer GateServiceDouble::httpAnswer(const GateServiceAnswer &answer)
{
    switch (answer.kind) {
    case GateServiceAnswer::Kind::Result:
        return soapHttpAnswer(SoapOutcome::Answer, responseBody(answer), 0, answer.delayMs);
    case GateServiceAnswer::Kind::Fault:
        return soapHttpAnswer(SoapOutcome::Fault, responseBody(answer), 0, answer.delayMs);
    case GateServiceAnswer::Kind::HttpError:
        // The body is fixed text, not SOAP; only the status and delay vary.
        return soapHttpAnswer(SoapOutcome::HttpError, "service error", answer.httpStatus, answer.delayMs);
    case GateServiceAnswer::Kind::Silence:
        return soapHttpAnswer(SoapOutcome::Silence, {}, 0, 0);
    case GateServiceAnswer::Kind::Drop:
        break;
    }
    return soapHttpAnswer(SoapOutcome::Drop, {}, 0, 0);
}

} // namespace ServiceDoubles
