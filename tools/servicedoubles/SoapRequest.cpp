/*
 * Reads a SOAP request back into SoapRequest and builds the HTTP answers of the SOAP doubles.
 * parseSoapRequest walks the XML once with a small state machine keyed on the SOAP envelope
 * namespace. readSoapRequest adds the HTTP parts to that result. soapHttpAnswer maps a scripted
 * outcome onto the loopback server's status codes and answer kinds.
 */
#include "SoapRequest.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

SoapRequest parseSoapRequest(const QByteArray &body)
{
    static const QString soapNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
    SoapRequest request;
    QXmlStreamReader xml(body);
    // Header and Body mean inside soap:Header or soap:Body; HeaderObject means inside a direct
    // child of Header; Operation means inside the first element of Body.
    enum class Where { Outside, Header, HeaderObject, Body, Operation };
    Where where = Where::Outside;
    bool sawEnvelope = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            const QString ns = xml.namespaceUri().toString();
            // Names are matched by local name and namespace URI, not by prefix, so soap:,
            // SOAP-ENV: or a default namespace all count.
            if (name == u"Envelope" && ns == soapNs) {
                sawEnvelope = true;
            } else if (name == u"Header" && ns == soapNs) {
                where = Where::Header;
            } else if (name == u"Body" && ns == soapNs) {
                where = Where::Body;
            } else if (where == Where::Header) {
                // After a header child ends, the state returns to Header, so a later sibling
                // overwrites the namespace and adds its fields to the same map.
                request.headerNamespace = ns;
                where = Where::HeaderObject;
            } else if (where == Where::HeaderObject) {
                // readElementText consumes the field's end element, so the end-element branch sees
                // only the header child's own end; a repeated name keeps the last text.
                request.headerFields.insert(name, xml.readElementText());
            } else if (where == Where::Body) {
                // Only the first element in Body becomes the operation.
                request.operation = name;
                request.operationNamespace = ns;
                where = Where::Operation;
            } else if (where == Where::Operation) {
                // IncludeChildElements joins the text of nested elements and drops their tags.
                request.parameters.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements));
            }
        } else if (xml.isEndElement()) {
            const QString name = xml.name().toString();
            const QString ns = xml.namespaceUri().toString();
            if (ns == soapNs && (name == u"Header" || name == u"Body"))
                where = Where::Outside;
            else if (where == Where::HeaderObject)
                where = Where::Header;
        }
    }
    // A well-formed document without a soap Envelope, or any XML error, gives false; the fields
    // read before an error are kept.
    request.envelopeOk = sawEnvelope && !xml.hasError();
    return request;
}

SoapRequest readSoapRequest(const HttpRequest &request)
{
    SoapRequest soap = parseSoapRequest(request.body);
    soap.method = request.method;
    soap.path = request.target;
    soap.contentType = request.header("Content-Type");
    // Kept as sent, quotes included.
    soap.soapAction = request.header("SOAPAction");
    soap.body = request.body;
    return soap;
}

HttpAnswer soapHttpAnswer(SoapOutcome outcome, const QByteArray &body, int httpStatus, int delayMs)
{
    HttpAnswer http;
    http.delayMs = delayMs;
    http.body = body;
    switch (outcome) {
    case SoapOutcome::Answer:
        break;
    // The default XML content type is kept for the fault body.
    case SoapOutcome::Fault:
        http.status = 500;
        http.reason = "Internal Server Error";
        break;
    case SoapOutcome::HttpError:
        http.status = httpStatus;
        // 503 gives "Service Unavailable"; every other status gives "Error".
        http.reason = httpStatus == 503 ? QByteArray("Service Unavailable") : QByteArray("Error");
        http.contentType = "text/plain";
        break;
    case SoapOutcome::Silence:
        http.kind = HttpAnswer::Kind::Silence;
        break;
    case SoapOutcome::Drop:
        http.kind = HttpAnswer::Kind::Drop;
        break;
    }
    return http;
}

QByteArray xmlEscaped(const QString &text)
{
    // toHtmlEscaped covers &, <, > and "; the apostrophe is added here: "O'N & <x>" gives
    // "O&apos;N &amp; &lt;x&gt;".
    return text.toHtmlEscaped().replace(u'\'', u"&apos;"_s).toUtf8();
}

} // namespace ServiceDoubles
