/*
 * Implements the zdry query double. readCall records the form POST and also parses its "validate"
 * and "params" fields as JSON, keeping member names in the order sent. responseBody writes the
 * scripted answer as hand-built JSON text, so member order, whether code is a number or a string,
 * and whether result is an object or a text are exactly as scripted. httpAnswer lays the Silence
 * and Drop kinds over what toHttp builds.
 */
#include "ZdryServiceDouble.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

namespace {

// A JSON string literal, quotes included.
QByteArray jsonString(const QString &text)
{
    // The string is wrapped in a one-element array and the brackets are cut off, leaving the
    // quoted, escaped literal: ab becomes ["ab"], then "ab".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Written by hand because QJsonObject sorts its keys; here members keep the listed order,
// duplicates included.
QByteArray objectText(const ZdryMembers &members)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += jsonString(members.at(i).first) + ':' + jsonString(members.at(i).second);
    }
    return out + '}';
}

// ok is false on a parse error or a non-object; an absent field reads as "", which fails to parse.
// The object is then left as it was. The order is taken from the text either way.
void parseJsonPart(const QString &text, bool *ok, QJsonObject *object, QStringList *order)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    if (*ok)
        *object = doc.object();
    *order = ZdryServiceDouble::memberOrder(text);
}

} // namespace

ZdryServiceAnswer ZdryServiceAnswer::found(const ZdryMembers &result, bool asText)
{
    ZdryServiceAnswer a;
    a.kind = Kind::Found;
    // A found answer always carries code "1".
    a.code = u"1"_s;
    a.result = result;
    a.resultAsText = asText;
    return a;
}

ZdryServiceAnswer ZdryServiceAnswer::withCode(const QString &code)
{
    ZdryServiceAnswer a;
    a.kind = Kind::Code;
    a.code = code;
    return a;
}

ZdryServiceAnswer ZdryServiceAnswer::silence()
{
    ZdryServiceAnswer a;
    a.kind = Kind::Silence;
    return a;
}

ZdryMembers ZdryServiceAnswer::samplePerson(const QString &typeList)
{
    return {
        {u"XM"_s, u"张三"_s},
        {u"XB"_s, u"1"_s},
        {u"MZ"_s, u"01"_s},
        {u"CSRQ"_s, u"19800101"_s},
        {u"HJDQH"_s, u"110101"_s},
        {u"HJDXZ"_s, u"北京市东城区某街1号"_s},
        {u"ZDRYBH"_s, u"R1100000000000000000001"_s},
        {u"XL"_s, typeList},
        {u"SG"_s, u"175"_s},
        {u"SSGAJGDM"_s, u"110101000000"_s},
    };
}

ZdryServiceDouble::ZdryServiceDouble()
    : ScriptedService(&ZdryServiceDouble::readCall, &ZdryServiceDouble::httpAnswer)
{
}

QString ZdryServiceDouble::url() const
{
    return u"http://127.0.0.1:%1/zdry/query"_s.arg(port());
}

QByteArray ZdryServiceDouble::responseBody(const ZdryServiceAnswer &answer)
{
    // codeAsNumber writes the code unquoted: "1" gives 1 rather than "1".
    const QByteArray code = answer.codeAsNumber ? answer.code.toUtf8() : jsonString(answer.code);
    switch (answer.kind) {
    case ZdryServiceAnswer::Kind::Found: {
        const QByteArray result = objectText(answer.result);
        // With resultAsText, {"XM":"x"} is sent as the string "{\"XM\":\"x\"}".
        return "{\"code\":" + code + ",\"result\":"
            + (answer.resultAsText ? jsonString(QString::fromUtf8(result)) : result) + '}';
    }
    case ZdryServiceAnswer::Kind::Code:
        return "{\"code\":" + code + '}';
    // Every other kind, Raw, HttpError and Redirect among them, sends rawBody as it stands.
    default:
        return answer.rawBody;
    }
}

QStringList ZdryServiceDouble::memberOrder(const QString &jsonText)
{
    // Good enough for the flat objects of the request: a name is a quoted word followed by
    // a colon, and values escape their own quotes.
    static const QRegularExpression name(uR"re((?<!\\)"(\w+)"\s*:)re"_s);
    // For {"a":"1","b":2} this gives a, b.
    QStringList order;
    for (auto it = name.globalMatch(jsonText); it.hasNext();)
        order.append(it.next().captured(1));
    return order;
}

ZdryServiceCall ZdryServiceDouble::readCall(const HttpRequest &request)
{
    ZdryServiceCall call;
    // Fills the FormRequest part of the call; the JSON parts are added after it.
    static_cast<FormRequest &>(call) = FormRequest::read(request);
    parseJsonPart(call.field(u"validate"_s), &call.validateOk, &call.validate, &call.validateOrder);
    parseJsonPart(call.field(u"params"_s), &call.paramsOk, &call.params, &call.paramsOrder);
    return call;
}

HttpAnswer ZdryServiceDouble::httpAnswer(const ZdryServiceAnswer &answer)
{
    HttpAnswer http = ZdryServiceAnswer::toHttp(answer, responseBody(answer));
    // toHttp knows nothing of Silence or Drop, so the kind is set here; the delay it copied still
    // applies.
    if (answer.kind == ZdryServiceAnswer::Kind::Silence)
        http.kind = HttpAnswer::Kind::Silence;
    else if (answer.kind == ZdryServiceAnswer::Kind::Drop)
        http.kind = HttpAnswer::Kind::Drop;
    return http;
}

} // namespace ServiceDoubles
