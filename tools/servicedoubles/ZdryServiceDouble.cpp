#include "ZdryServiceDouble.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

namespace {

// A JSON string literal, quotes included.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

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

ZdryServiceAnswer ZdryServiceAnswer::raw(const QByteArray &body)
{
    ZdryServiceAnswer a;
    a.kind = Kind::Raw;
    a.rawBody = body;
    return a;
}

ZdryServiceAnswer ZdryServiceAnswer::httpError(int status, const QByteArray &body)
{
    ZdryServiceAnswer a;
    a.kind = Kind::HttpError;
    a.httpStatus = status;
    a.rawBody = body;
    return a;
}

ZdryServiceAnswer ZdryServiceAnswer::redirect(const QByteArray &location, int status)
{
    ZdryServiceAnswer a;
    a.kind = Kind::Redirect;
    a.httpStatus = status;
    a.location = location;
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

QString ZdryServiceCall::field(const QString &name) const
{
    return formField(form, name);
}

ZdryServiceDouble::ZdryServiceDouble()
    : m_server([this](const HttpRequest &r) { return handle(r); })
{
}

ZdryServiceDouble::~ZdryServiceDouble()
{
    m_server.close();
}

bool ZdryServiceDouble::listen(quint16 port)
{
    return m_server.listen(port);
}

QString ZdryServiceDouble::url() const
{
    return u"http://127.0.0.1:%1/zdry/query"_s.arg(port());
}

QByteArray ZdryServiceDouble::responseBody(const ZdryServiceAnswer &answer)
{
    const QByteArray code = answer.codeAsNumber ? answer.code.toUtf8() : jsonString(answer.code);
    switch (answer.kind) {
    case ZdryServiceAnswer::Kind::Found: {
        const QByteArray result = objectText(answer.result);
        return "{\"code\":" + code + ",\"result\":"
            + (answer.resultAsText ? jsonString(QString::fromUtf8(result)) : result) + '}';
    }
    case ZdryServiceAnswer::Kind::Code:
        return "{\"code\":" + code + '}';
    default:
        return answer.rawBody;
    }
}

QStringList ZdryServiceDouble::memberOrder(const QString &jsonText)
{
    // Good enough for the flat objects of the request: a name is a quoted word followed by
    // a colon, and values escape their own quotes.
    static const QRegularExpression name(uR"re((?<!\\)"(\w+)"\s*:)re"_s);
    QStringList order;
    for (auto it = name.globalMatch(jsonText); it.hasNext();)
        order.append(it.next().captured(1));
    return order;
}

HttpAnswer ZdryServiceDouble::handle(const HttpRequest &request)
{
    ZdryServiceCall call;
    call.method = request.method;
    call.path = request.target;
    call.contentType = request.header("Content-Type");
    call.body = request.body;
    call.form = request.formFields();
    parseJsonPart(call.field(u"validate"_s), &call.validateOk, &call.validate, &call.validateOrder);
    parseJsonPart(call.field(u"params"_s), &call.paramsOk, &call.params, &call.paramsOrder);

    const ZdryServiceAnswer answer = takeAnswer(call);

    HttpAnswer http;
    http.delayMs = answer.delayMs;
    http.contentType = "application/json; charset=utf-8";
    http.body = responseBody(answer);
    switch (answer.kind) {
    case ZdryServiceAnswer::Kind::HttpError:
        http.status = answer.httpStatus;
        http.reason = "Error";
        http.contentType = "text/plain";
        break;
    case ZdryServiceAnswer::Kind::Redirect:
        http.status = answer.httpStatus;
        http.reason = "Found";
        // The loopback server writes one header of our choice; the Location rides on it.
        http.contentType = "text/plain\r\nLocation: " + answer.location;
        http.body.clear();
        break;
    case ZdryServiceAnswer::Kind::Silence:
        http.kind = HttpAnswer::Kind::Silence;
        break;
    case ZdryServiceAnswer::Kind::Drop:
        http.kind = HttpAnswer::Kind::Drop;
        break;
    default:
        break;
    }
    return http;
}

} // namespace ServiceDoubles
