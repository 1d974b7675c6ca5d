/*
 * Implements the configuration service double on top of ScriptedService. The constructor hands it
 * readCall, which turns each HTTP request into a ConfigServiceCall with aLastTime pulled out, and
 * httpAnswer, which turns the scripted ConfigServiceAnswer into an HttpAnswer. Result and fault
 * answers get their SOAP envelope from responseBody; the other kinds send raw bytes or no answer
 * at all. Item values and memos travel as Base64 of GBK bytes. The helpers here encode them, and
 * also undo both header encodings for tests that check what the client sent.
 */
#include "ConfigServiceDouble.h"

#include "Gbk.h"
#include "SoapRequest.h"

#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

namespace {

const QString kSoapNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString kServiceNs = u"ZARN.ConfigService"_s;

// Produces Base64 of the GBK bytes, the wire form of item values and memos.
QString base64Of(const QString &plain)
{
    return QString::fromLatin1(Gbk::encode(plain).toBase64());
}

// Keeps only Base64 alphabet characters, so whitespace or line breaks inside the sent text are
// dropped before decoding. The decoded bytes are then read as GBK.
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

} // namespace

// Both times get the same operTime, id and filter stay empty, and itemType keeps its default.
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

// F_COMPANYTYPE is sent as plain Base64 and every other field in the scrambled form. A field that
// was not received gives an empty value, which decodes to empty text.
QString ConfigServiceCall::decodedHeader(const QString &field) const
{
    const QString sent = headerFields.value(field);
    if (field == u"F_COMPANYTYPE")
        return plainOfBase64(sent);
    return ConfigServiceDouble::decodeHeaderStr(sent);
}

ConfigServiceDouble::ConfigServiceDouble()
    : ScriptedService(&ConfigServiceDouble::readCall, &ConfigServiceDouble::httpAnswer)
{
}

// Takes the characters at indices 0, 2, 4 and so on, so "AxByCz" gives "ABC", then decodes that as
// Base64 of GBK bytes. With an odd length the last character is kept.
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
    // A fault carries faultcode, faultstring and an empty detail as unqualified children of
    // soap:Fault.
    if (answer.kind == ConfigServiceAnswer::Kind::Fault) {
        xml.writeStartElement(kSoapNs, u"Fault"_s);
        xml.writeTextElement(u"faultcode"_s, answer.faultCode);
        xml.writeTextElement(u"faultstring"_s, answer.faultString);
        xml.writeEmptyElement(u"detail"_s);
        xml.writeEndElement();
    } else {
        xml.writeStartElement(u"Func_GetSysConfigInfoResponse"_s);
        // The default namespace is declared on the response element itself, so it and every child
        // below it fall in the service namespace while the envelope stays in the SOAP one.
        xml.writeDefaultNamespace(kServiceNs);
        xml.writeStartElement(u"Func_GetSysConfigInfoResult"_s);
        xml.writeTextElement(u"F_OPERRESULT"_s, answer.resultCode);
        xml.writeStartElement(u"F_CONFIGLIST"_s);
        // Items go out in list order, and empty fields become empty elements. An empty list yields
        // an empty F_CONFIGLIST.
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

ConfigServiceCall ConfigServiceDouble::readCall(const HttpRequest &request)
{
    ConfigServiceCall call;
    // Copies the parsed SOAP part into the base of call. lastTime is then set from the parameters,
    // and is an empty string when aLastTime is absent.
    static_cast<SoapRequest &>(call) = readSoapRequest(request);
    call.lastTime = call.parameters.value(u"aLastTime"_s);
    return call;
}

HttpAnswer ConfigServiceDouble::httpAnswer(const ConfigServiceAnswer &answer)
{
    switch (answer.kind) {
    case ConfigServiceAnswer::Kind::Result:
        return soapHttpAnswer(SoapOutcome::Answer, responseBody(answer), 0, answer.delayMs);
    case ConfigServiceAnswer::Kind::Fault:
        return soapHttpAnswer(SoapOutcome::Fault, responseBody(answer), 0, answer.delayMs);
    case ConfigServiceAnswer::Kind::Malformed:
        // The default body stops in the middle of a closing tag, so a client parsing it sees
        // broken XML under an HTTP 200 answer.
        return soapHttpAnswer(SoapOutcome::Answer, answer.rawBody.isEmpty()
            ? QByteArray("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"") + kSoapNs.toLatin1()
                  + "\"><soap:Body><Func_GetSysConfigInfoResponse xmlns=\"ZARN.ConfigService\">"
                    "<Func_GetSysConfigInfoResult><F_OPERRESULT>1110</F_OPER"
            : answer.rawBody, 0, answer.delayMs);
    case ConfigServiceAnswer::Kind::HttpError:
        return soapHttpAnswer(SoapOutcome::HttpError,
                              answer.rawBody.isEmpty() ? QByteArray("service unavailable") : answer.rawBody,
                              answer.httpStatus, answer.delayMs);
    // Silence and Drop take no delay; 0 is passed.
    case ConfigServiceAnswer::Kind::Silence:
        return soapHttpAnswer(SoapOutcome::Silence, {}, 0, 0);
    case ConfigServiceAnswer::Kind::Drop:
        break;
    }
    // Drop breaks out of the switch and ends up here.
    return soapHttpAnswer(SoapOutcome::Drop, {}, 0, 0);
}

} // namespace ServiceDoubles
