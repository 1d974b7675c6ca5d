#include "ConfigServiceDouble.h"

#include "Gbk.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

namespace {

const QString kSoapNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString kServiceNs = u"ZARN.ConfigService"_s;

QString base64Of(const QString &plain)
{
    return QString::fromLatin1(Gbk::encode(plain).toBase64());
}

QString plainOfBase64(const QString &base64)
{
    QByteArray clean;
    for (QChar c : base64) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=')
            clean.append(char(u));
    }
    return Gbk::decode(QByteArray::fromBase64(clean));
}

// Reads what the client sent; tolerant of prefixes, strict about nothing.
void parseEnvelope(ConfigServiceCall &call)
{
    QXmlStreamReader xml(call.body);
    enum class Where { Outside, Header, HeaderObject, Body, Operation };
    Where where = Where::Outside;
    bool sawEnvelope = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            const QString ns = xml.namespaceUri().toString();
            if (name == u"Envelope" && ns == kSoapNs) {
                sawEnvelope = true;
            } else if (name == u"Header" && ns == kSoapNs) {
                where = Where::Header;
            } else if (name == u"Body" && ns == kSoapNs) {
                where = Where::Body;
            } else if (where == Where::Header) {
                call.headerNamespace = ns;
                where = Where::HeaderObject;
            } else if (where == Where::HeaderObject) {
                call.headerFields.insert(name, xml.readElementText());
            } else if (where == Where::Body) {
                call.operation = name;
                call.operationNamespace = ns;
                where = Where::Operation;
            } else if (where == Where::Operation && name == u"aLastTime") {
                call.lastTime = xml.readElementText();
            }
        } else if (xml.isEndElement()) {
            const QString name = xml.name().toString();
            const QString ns = xml.namespaceUri().toString();
            if (ns == kSoapNs && (name == u"Header" || name == u"Body"))
                where = Where::Outside;
            else if (where == Where::HeaderObject)
                where = Where::Header;
        }
    }
    call.envelopeOk = sawEnvelope && !xml.hasError();
}

} // namespace

SysConfigItem SysConfigItem::make(const QString &itemId, const QString &plainValue,
                                  const QString &plainMemo, const QString &operTime)
{
    SysConfigItem item;
    item.itemId = itemId;
    item.itemValue = base64Of(plainValue);
    item.itemMemo = base64Of(plainMemo);
    item.operTime = operTime;
    item.addTime = operTime;
    return item;
}

ConfigServiceAnswer ConfigServiceAnswer::result(const QString &code, const QList<SysConfigItem> &items)
{
    ConfigServiceAnswer a;
    a.kind = Kind::Result;
    a.resultCode = code;
    a.items = items;
    return a;
}

ConfigServiceAnswer ConfigServiceAnswer::fault(const QString &faultString)
{
    ConfigServiceAnswer a;
    a.kind = Kind::Fault;
    a.faultString = faultString;
    return a;
}

QString ConfigServiceCall::decodedHeader(const QString &field) const
{
    const QString sent = headerFields.value(field);
    if (field == u"F_COMPANYTYPE")
        return plainOfBase64(sent);
    return ConfigServiceDouble::decodeHeaderStr(sent);
}

ConfigServiceDouble::ConfigServiceDouble()
    : m_server([this](const HttpRequest &r) { return handle(r); })
{
}

ConfigServiceDouble::~ConfigServiceDouble()
{
    m_server.close();
}

bool ConfigServiceDouble::listen(quint16 port)
{
    return m_server.listen(port);
}

QString ConfigServiceDouble::decodeHeaderStr(const QString &scrambled)
{
    QString base64;
    for (qsizetype i = 0; i < scrambled.size(); i += 2)
        base64.append(scrambled.at(i));
    return plainOfBase64(base64);
}

QByteArray ConfigServiceDouble::responseBody(const ConfigServiceAnswer &answer)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(kSoapNs, u"soap"_s);
    xml.writeNamespace(u"http://www.w3.org/2001/XMLSchema-instance"_s, u"xsi"_s);
    xml.writeNamespace(u"http://www.w3.org/2001/XMLSchema"_s, u"xsd"_s);
    xml.writeStartElement(kSoapNs, u"Envelope"_s);
    xml.writeStartElement(kSoapNs, u"Body"_s);
    if (answer.kind == ConfigServiceAnswer::Kind::Fault) {
        xml.writeStartElement(kSoapNs, u"Fault"_s);
        xml.writeTextElement(u"faultcode"_s, answer.faultCode);
        xml.writeTextElement(u"faultstring"_s, answer.faultString);
        xml.writeEmptyElement(u"detail"_s);
        xml.writeEndElement();
    } else {
        xml.writeStartElement(u"Func_GetSysConfigInfoResponse"_s);
        xml.writeDefaultNamespace(kServiceNs);
        xml.writeStartElement(u"Func_GetSysConfigInfoResult"_s);
        xml.writeTextElement(u"F_OPERRESULT"_s, answer.resultCode);
        xml.writeStartElement(u"F_CONFIGLIST"_s);
        for (const SysConfigItem &item : answer.items) {
            xml.writeStartElement(u"SysConfigInfo"_s);
            xml.writeTextElement(u"F_ID"_s, item.id);
            xml.writeTextElement(u"F_ITEMID"_s, item.itemId);
            xml.writeTextElement(u"F_ITEMVALUE"_s, item.itemValue);
            xml.writeTextElement(u"F_ITEMMEMO"_s, item.itemMemo);
            xml.writeTextElement(u"F_ITEMTYPE"_s, item.itemType);
            xml.writeTextElement(u"F_OPERTIME"_s, item.operTime);
            xml.writeTextElement(u"F_ADDTIME"_s, item.addTime);
            xml.writeTextElement(u"F_FILTER"_s, item.filter);
            xml.writeEndElement();
        }
        xml.writeEndElement(); // F_CONFIGLIST
        xml.writeEndElement(); // Result
        xml.writeEndElement(); // Response
    }
    xml.writeEndElement(); // Body
    xml.writeEndElement(); // Envelope
    xml.writeEndDocument();
    return out;
}

HttpAnswer ConfigServiceDouble::handle(const HttpRequest &request)
{
    ConfigServiceCall call;
    call.method = request.method;
    call.path = request.target;
    call.contentType = request.header("Content-Type");
    call.soapAction = request.header("SOAPAction");
    call.body = request.body;
    parseEnvelope(call);

    const ConfigServiceAnswer answer = takeAnswer(call);

    HttpAnswer http;
    http.delayMs = answer.delayMs;
    switch (answer.kind) {
    case ConfigServiceAnswer::Kind::Result:
        http.body = responseBody(answer);
        break;
    case ConfigServiceAnswer::Kind::Fault:
        http.status = 500;
        http.reason = "Internal Server Error";
        http.body = responseBody(answer);
        break;
    case ConfigServiceAnswer::Kind::Malformed:
        http.body = answer.rawBody.isEmpty()
            ? QByteArray("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"") + kSoapNs.toLatin1()
                  + "\"><soap:Body><Func_GetSysConfigInfoResponse xmlns=\"ZARN.ConfigService\">"
                    "<Func_GetSysConfigInfoResult><F_OPERRESULT>1110</F_OPER"
            : answer.rawBody;
        break;
    case ConfigServiceAnswer::Kind::HttpError:
        http.status = answer.httpStatus;
        http.reason = answer.httpStatus == 503 ? QByteArray("Service Unavailable") : QByteArray("Error");
        http.contentType = "text/plain";
        http.body = answer.rawBody.isEmpty() ? QByteArray("service unavailable") : answer.rawBody;
        break;
    case ConfigServiceAnswer::Kind::Silence:
        http.kind = HttpAnswer::Kind::Silence;
        break;
    case ConfigServiceAnswer::Kind::Drop:
        http.kind = HttpAnswer::Kind::Drop;
        break;
    }
    return http;
}

} // namespace ServiceDoubles
