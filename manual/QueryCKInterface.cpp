/*
 * Builds the form request for a resident lookup, posts it, and reads the JSON answer into a
 * TLPersonInfo. QueryPersonInfo checks the configured address, encodes the form and waits up to
 * the process-wide read time-out. It then hands any non-empty answer to ParseQueryResult. Coded
 * answer fields carry a code and a name split at the first blank.
 */
#include "QueryCKInterface.h"

#include "HttpFormPost.h"
#include "LPersonInfo.h"
#include "ZARNPublic.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Shared by all query objects; being atomic, a change from any thread is seen by later queries.
std::atomic<int> g_readTimeoutMs{TQueryCKInterface::DefaultReadTimeoutMs};

// The text before the first blank ("" when there is none) and after it (the whole text
// when there is none).
QString beforeBlank(const QString &text)
{
    const qsizetype blank = text.indexOf(u' ');
    // "1 男" gives "1" before the blank and "男" after it; "1" alone gives "" before and "1" after.
    return blank < 0 ? QString() : text.left(blank);
}

QString afterBlank(const QString &text)
{
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? text : text.mid(blank + 1);
}

} // namespace

TQueryCKInterface::TQueryCKInterface(const QString &url, const QString &password, const QString &regionId,
                                     std::function<QString(const QString &)> regionName)
    : m_url(url), m_password(password), m_regionId(regionId), m_regionName(std::move(regionName))
{
}

void TQueryCKInterface::SetReadTimeoutMs(int ms)
{
    // Zero or a negative value restores the default instead of switching the time-out off.
    g_readTimeoutMs = ms > 0 ? ms : DefaultReadTimeoutMs;
}

int TQueryCKInterface::ReadTimeoutMs()
{
    return g_readTimeoutMs;
}

QByteArray TQueryCKInterface::FormBody(const QString &cardId, const QString &localIp) const
{
    // Every value is percent-encoded, so an & or = inside the password cannot split the form.
    return "CardId=" + QUrl::toPercentEncoding(cardId) + "&password=" + QUrl::toPercentEncoding(m_password)
        + "&regionid=" + QUrl::toPercentEncoding(m_regionId) + "&queryip=" + QUrl::toPercentEncoding(localIp);
}

bool TQueryCKInterface::QueryPersonInfo(TLPersonInfo &person)
{
    const QUrl url = TSysOper::WebAddress(m_url);
    // An address that is not a service address is refused before anything is sent.
    if (!HttpFormPost::isServiceAddress(url)) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s
                            + u"the resident query address (S0046) is not a valid address"_s);
        return false;
    }
    const QByteArray body = FormBody(person.CardNum, TSysOper::GetLocalIP(true));
    const HttpFormPost::Result post = HttpFormPost::post(url, body, ReadTimeoutMs());
    if (!post.ok) {
        TFileOper::WriteLog(u"查询全国常口信息失败,错误原因:"_s + post.error);
        return false;
    }
    const QString answer = QString::fromUtf8(post.body);
    // An empty body or the literal text null counts as not found and is not logged.
    if (answer.isEmpty() || answer == u"null")
        return false;
    return ParseQueryResult(answer, person);
}

bool TQueryCKInterface::ParseQueryResult(const QString &answer, TLPersonInfo &person)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (!doc.isObject()) {
        // Valid JSON that is not an object returns false without a log entry; only a parse error
        // is logged.
        if (error.error != QJsonParseError::NoError)
            TFileOper::WriteLog(u"解析查询常口返回值失败,错误原因:"_s + error.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    auto text = [&o](const char16_t *key) {
        return TStrOper::TrimStr(HttpFormPost::textOf(o.value(QString::fromUtf16(key))));
    };
    // A missing or non-boolean IsSuccess counts as failure, and Msg is kept in Field10 for the
    // caller to show.
    if (!o.value(u"IsSuccess"_s).toBool(false)) {
        person.Field10 = HttpFormPost::textOf(o.value(u"Msg"_s));
        return false;
    }
    person.Name = text(u"xm");
    // Sex keeps only the code before the first blank; a value without a blank gives an empty sex.
    person.Sex = TStrOper::TrimStr(beforeBlank(text(u"xbdm")));
    const QString nation = text(u"mzdm");
    person.Nation = beforeBlank(nation);
    person.Field2 = TStrOper::TrimStr(afterBlank(nation));
    const QString birth = text(u"csrq");
    // BirthDay holds the formatted date only when the text is a valid date, while Field3 always
    // keeps the text as received.
    person.BirthDay = TDateOper::IsDateStr(birth, false) ? TDateOper::FormatDateStr(birth, false) : QString();
    person.Field3 = birth;
    person.Region = beforeBlank(text(u"hjdz_ssxqdm"));
    // Without a region-name function, Field4 stays empty.
    person.Field4 = m_regionName ? m_regionName(person.Region) : QString();
    person.Address = text(u"hjdz_qhnxxdz");
    person.Field1 = text(u"photo");
    return true;
}
