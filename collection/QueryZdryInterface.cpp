#include "QueryZdryInterface.h"

#include "ConfigDataModule.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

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
    QString out = u"{\n"_s;
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += u"    "_s + jsonString(members.at(i).first) + u": "_s + jsonString(members.at(i).second);
        out += i + 1 < members.size() ? u",\n"_s : u"\n"_s;
    }
    return out + u'}';
}

// A member read as text: strings as they are, numbers and booleans as their JSON text,
// null or missing as "".
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers print without a fraction; only those inside qint64 may be converted
        // (1e19 or 1e300 from the service would be undefined behaviour).
        const double d = value.toDouble();
        constexpr double Limit = 9223372036854775808.0; // 2^63
        if (d >= -Limit && d < Limit && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

QByteArray formValue(const QString &text)
{
    // Percent-encode everything but the unreserved characters, so "&", "=", "+" and "%"
    // inside a JSON text stay part of its value.
    return QUrl::toPercentEncoding(text);
}

struct PostResult {
    bool ok = false;
    QByteArray body;
    QString error;
};

// Posts the form on a thread of its own and waits for that thread without an event loop:
// nothing of the caller's thread (card messages, timers, pop-ups) runs meanwhile. The
// transfer time-out bounds the wait (no byte for timeoutMs, the connect phase included).
PostResult postForm(const QUrl &url, const QByteArray &body, int timeoutMs)
{
    PostResult result;
    std::unique_ptr<QThread> worker(QThread::create([&result, url, body, timeoutMs] {
        QNetworkAccessManager http;
        http.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Same scheme, host and port only: the account in the body never follows a
        // redirect to another host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(timeoutMs);
        std::unique_ptr<QNetworkReply> reply(http.post(request, body));
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (reply->error() == QNetworkReply::NoError) {
            result.ok = true;
            result.body = reply->readAll();
            return;
        }
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            result.error = u"no answer within %1 ms"_s.arg(timeoutMs);
        } else {
            // Qt's text may quote the address; keep any account in it out of the log.
            result.error = reply->errorString();
            const QUrl shown = reply->url();
            for (const QUrl &u : {url, shown}) {
                const QString full = u.toString();
                if (!full.isEmpty())
                    result.error.replace(full, u.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
            }
        }
    }));
    worker->setObjectName(u"TQueryZdryInterface"_s);
    worker->start();
    worker->wait();
    return result;
}

} // namespace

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
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s)) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s
                            + u"the key-person service address (S0051) is not a valid address"_s);
        return false;
    }

    const PostResult post = postForm(url, body, ReadTimeoutMs());
    if (!post.ok) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s + post.error);
        return false;
    }

    const QString answer = QString::fromUtf8(post.body);
    const QString trimmed = answer.trimmed();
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
    if (CodeAsInteger) {
        bool ok = false;
        const int code = codeValue.isDouble() ? codeValue.toInt(0) : textOf(codeValue).trimmed().toInt(&ok);
        if (codeValue.isDouble() || ok) {
            found = code == 1;
            failed = code == -1;
        }
    } else {
        const QString code = textOf(codeValue);
        found = code == u"1";
        failed = code == u"-1";
    }

    if (!found) {
        if (failed)
            TFileOper::WriteLog(u"查询重点人员失败,返回值-1"_s);
        return false;
    }

    // The service sends the key person as a JSON text inside "result"; an object in its
    // place is read the same way.
    const QJsonValue resultValue = top.value(u"result"_s);
    QJsonObject result;
    if (resultValue.isObject()) {
        result = resultValue.toObject();
    } else {
        QString error;
        if (resultValue.isUndefined() || resultValue.isNull()) {
            error = u"result is missing"_s;
        } else {
            QJsonParseError parseError;
            const QJsonDocument inner = QJsonDocument::fromJson(textOf(resultValue).toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError)
                error = u"result is no JSON text: "_s + parseError.errorString();
            else if (!inner.isObject())
                error = u"result is no JSON object"_s;
            else
                result = inner.object();
        }
        if (!error.isEmpty()) {
            TFileOper::WriteLog(u"解析查询重点人员返回值失败,错误原因:"_s + error);
            return false;
        }
    }

    auto member = [&result](const char16_t *name) {
        return TStrOper::TrimStr(textOf(result.value(QString::fromUtf16(name))));
    };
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
