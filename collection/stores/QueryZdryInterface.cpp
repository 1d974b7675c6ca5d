/*
 * Builds the key-person request and reads its answer. The account sits in m_account, either taken
 * from the station's data modules by fromStation or handed in. ValidateJson and ParamsJson write
 * it and the card number as hand-made JSON texts, and FormBody percent-encodes them into one form.
 * QueryKeyPerson checks the address, posts the form and passes any non-empty answer to
 * ParseKeyPersonResult, which writes into the person only when the code says found. The read
 * time-out is one value for the whole process, not one per object.
 */
#include "QueryZdryInterface.h"

#include "ConfigDataModule.h"
#include "HttpFormPost.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Shared by every object in the process. It is atomic, so a setter on one thread and a request
// reading it on another do not race.
std::atomic<int> g_readTimeoutMs{TQueryZdryInterface::DefaultReadTimeoutMs};

// JSON string literal with every character outside printable ASCII escaped, so the text
// survives whatever code page the service reads the form in.
QString jsonString(const QString &text)
{
    QString out = u"\""_s;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += u"\\\""_s; break;
        case u'\\': out += u"\\\\"_s; break;
        case u'\b': out += u"\\b"_s; break;
        case u'\f': out += u"\\f"_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\t': out += u"\\t"_s; break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += u"\\u%1"_s.arg(uint(u), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// The members in the order given, indented as a JSON writer's formatted output.
QString jsonObject(const QList<QPair<QString, QString>> &members)
{
    // Built by hand because a QJsonObject would sort the members by key, while the service gets
    // them in the order listed. An empty list gives "{\n}".
    QString out = u"{\n"_s;
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += u"    "_s + jsonString(members.at(i).first) + u": "_s + jsonString(members.at(i).second);
        out += i + 1 < members.size() ? u",\n"_s : u"\n"_s;
    }
    return out + u'}';
}

QByteArray formValue(const QString &text)
{
    // Percent-encode everything but the unreserved characters, so "&", "=", "+" and "%"
    // inside a JSON text stay part of its value.
    return QUrl::toPercentEncoding(text);
}

} // namespace

// A missing TDM_Config leaves Url and the five account texts empty, and a missing TDM_Main leaves
// Hcly empty. Either one is read without the other.
TZdryQueryAccount TZdryQueryAccount::fromStation()
{
    TZdryQueryAccount account;
    if (const TDM_Config *config = TDM_Config::instance()) {
        account.Url = config->KeyPersonQueryURL;
        account.Uid = config->QueryUid;
        account.Pwd = config->QueryPwd;
        account.UserCardId = config->QueryUserCardId;
        account.UserName = config->QueryUserName;
        account.UserDept = config->QueryUserDept;
    }
    if (const TDM_Main *main = TDM_Main::instance())
        account.Hcly = main->StationIdentity.CompanyType;
    return account;
}

TQueryZdryInterface::TQueryZdryInterface()
    : m_account(TZdryQueryAccount::fromStation())
{
}

TQueryZdryInterface::TQueryZdryInterface(const TZdryQueryAccount &account)
    : m_account(account)
{
}

TQueryZdryInterface::~TQueryZdryInterface() = default;

void TQueryZdryInterface::SetReadTimeoutMs(int ms)
{
    // Example: 0 or -5 give 30000, while 5000 is kept.
    g_readTimeoutMs = ms > 0 ? ms : DefaultReadTimeoutMs;
}

int TQueryZdryInterface::ReadTimeoutMs()
{
    return g_readTimeoutMs;
}

QString TQueryZdryInterface::ValidateJson() const
{
    return jsonObject({
        {u"uid"_s, m_account.Uid},
        {u"pwd"_s, m_account.Pwd},
        {u"requestUserCardId"_s, m_account.UserCardId},
        {u"requestUserName"_s, m_account.UserName},
        {u"requestUserDept"_s, m_account.UserDept},
    });
}

QString TQueryZdryInterface::ParamsJson(const QString &cardNum) const
{
    // A null QString, which jsonString writes as "". Of the twelve members, only SFZH (the card
    // number) and HCLY carry a value; the others go out empty rather than being left out.
    const QString none;
    return jsonObject({
        {u"XM"_s, none},
        {u"SFZH"_s, cardNum},
        {u"XB"_s, none},
        {u"CSRQ"_s, none},
        {u"MZ"_s, none},
        {u"ZZ"_s, none},
        {u"QFJG"_s, none},
        {u"YXQX"_s, none},
        {u"HCDD"_s, none},
        {u"HCSJ"_s, none},
        {u"BZ"_s, none},
        {u"HCLY"_s, m_account.Hcly},
    });
}

QByteArray TQueryZdryInterface::FormBody(const QString &cardNum, const QString &localIp) const
{
    return "validate=" + formValue(ValidateJson()) + "&params=" + formValue(ParamsJson(cardNum))
        + "&queryip=" + formValue(localIp);
}

bool TQueryZdryInterface::QueryKeyPerson(TLPersonInfo &person)
{
    const QString localIp = TSysOper::GetLocalIP(true);
    const QByteArray body = FormBody(person.CardNum, localIp);
    const QUrl url = TSysOper::WebAddress(m_account.Url);
    if (!HttpFormPost::isServiceAddress(url)) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s
                            + u"the key-person service address (S0051) is not a valid address"_s);
        return false;
    }

    // The time-out is read once here, so changing it during this request affects only later ones.
    const HttpFormPost::Result post = HttpFormPost::post(url, body, ReadTimeoutMs());
    if (!post.ok) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s + post.error);
        return false;
    }

    const QString answer = QString::fromUtf8(post.body);
    const QString trimmed = answer.trimmed();
    // An empty reply or the bare word null counts as no key person and is not logged.
    if (trimmed.isEmpty() || trimmed == u"null")
        return false;
    return ParseKeyPersonResult(answer, person);
}

bool TQueryZdryInterface::ParseKeyPersonResult(const QString &answer, TLPersonInfo &person)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject top = doc.object();

    const QJsonValue codeValue = top.value(u"code"_s);
    bool found = false;
    bool failed = false;
    // Integer mode accepts a JSON number or a trimmed text holding a whole number: 1, "1" and " 1
    // " mean found, -1 and "-1" mean failed. "abc" or 1.5 (toInt gives its default 0 for a
    // fraction) leave both flags false.
    if (CodeAsInteger) {
        bool ok = false;
        const int code = codeValue.isDouble() ? codeValue.toInt(0) : HttpFormPost::textOf(codeValue).trimmed().toInt(&ok);
        if (codeValue.isDouble() || ok) {
            found = code == 1;
            failed = code == -1;
        }
    } else {
        // Text mode compares exactly, so " 1" with a space is neither found nor failed.
        const QString code = HttpFormPost::textOf(codeValue);
        found = code == u"1";
        failed = code == u"-1";
    }

    // Only -1 is logged; any other code, or none, gives false quietly.
    if (!found) {
        if (failed)
            TFileOper::WriteLog(u"查询重点人员失败,返回值-1"_s);
        return false;
    }

    // The service sends the key person as a JSON text inside "result"; an object in its
    // place is read the same way.
    const QJsonValue resultValue = top.value(u"result"_s);
    // The person is untouched until the result is read, so every false return leaves it as it was.
    QJsonObject result;
    if (resultValue.isObject()) {
        result = resultValue.toObject();
    } else {
        QString error;
        if (resultValue.isUndefined() || resultValue.isNull()) {
            error = u"result is missing"_s;
        } else {
            QJsonParseError parseError;
            const QJsonDocument inner = QJsonDocument::fromJson(HttpFormPost::textOf(resultValue).toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError)
                error = u"result is no JSON text: "_s + parseError.errorString();
            else if (!inner.isObject())
                error = u"result is no JSON object"_s;
            else
                result = inner.object();
        }
        // A missing or null result, a text that is not JSON, or JSON that is not an object ends
        // here with its reason in the log.
        if (!error.isEmpty()) {
            TFileOper::WriteLog(u"解析查询重点人员返回值失败,错误原因:"_s + error);
            return false;
        }
    }

    auto member = [&result](const char16_t *name) {
        return TStrOper::TrimStr(HttpFormPost::textOf(result.value(QString::fromUtf16(name))));
    };
    // All ten fields are assigned on success, so nothing from an earlier answer stays in them.
    person.Name = member(u"XM");
    person.Sex = member(u"XB");
    person.Nation = member(u"MZ");
    person.BirthDay = member(u"CSRQ");
    person.Region = member(u"HJDQH");
    person.Address = member(u"HJDXZ");
    person.Field1 = member(u"ZDRYBH");
    person.Field2 = member(u"XL");
    person.Field3 = member(u"SG");
    person.Field6 = member(u"SSGAJGDM");
    return true;
}
