/*
 * Builds the scripted answers of the resident-query double and renders each as HTTP.
 * FormRequest::read records the form POST, the script picks the answer, and httpAnswer renders it.
 * Found and NotFound become a compact JSON object here, while Raw, HttpError and Redirect pass
 * rawBody to HttpScriptedAnswer::toHttp, which sets status and headers.
 */
#include "ResidentServiceDouble.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

ResidentServiceAnswer ResidentServiceAnswer::found(const ResidentPerson &person)
{
    ResidentServiceAnswer a;
    a.kind = Kind::Found;
    a.person = person;
    return a;
}

ResidentServiceAnswer ResidentServiceAnswer::notFound(const QString &msg)
{
    ResidentServiceAnswer a;
    a.kind = Kind::NotFound;
    a.hasMsg = true;
    a.msg = msg;
    return a;
}

// hasMsg stays false, so responseBody writes no Msg member.
ResidentServiceAnswer ResidentServiceAnswer::notFoundWithoutMsg()
{
    ResidentServiceAnswer a;
    a.kind = Kind::NotFound;
    return a;
}

// Copies any answer and sets only its delay: delayed(3000, notFound("x")) answers NotFound after 3
// seconds.
ResidentServiceAnswer ResidentServiceAnswer::delayed(int delayMs, const ResidentServiceAnswer &answer)
{
    ResidentServiceAnswer a = answer;
    a.delayMs = delayMs;
    return a;
}

ResidentServiceDouble::ResidentServiceDouble()
    : ScriptedService(&FormRequest::read, &ResidentServiceDouble::httpAnswer)
{
}

QString ResidentServiceDouble::url() const
{
    return u"http://127.0.0.1:%1/ck/query"_s.arg(port());
}

QString ResidentServiceDouble::samplePhoto()
{
    // A 40×50 single-colour image, JPEG-encoded into memory through the buffer.
    QImage image(40, 50, QImage::Format_RGB32);
    image.fill(QColor(200, 160, 120));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    QString text;
    const QByteArray base64 = jpeg.toBase64();
    // Every 76-character chunk ends in "\r\n", the last one too: 100 Base64 characters give 76 +
    // CRLF + 24 + CRLF.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        text += QString::fromLatin1(base64.mid(i, 76)) + u"\r\n"_s;
    return text;
}

QByteArray ResidentServiceDouble::responseBody(const ResidentServiceAnswer &answer)
{
    QJsonObject o;
    switch (answer.kind) {
    case ResidentServiceAnswer::Kind::Found: {
        const ResidentPerson &p = answer.person;
        o.insert(u"IsSuccess"_s, true);
        o.insert(u"xm"_s, p.xm);
        o.insert(u"xbdm"_s, p.xbdm);
        o.insert(u"mzdm"_s, p.mzdm);
        o.insert(u"csrq"_s, p.csrq);
        o.insert(u"hjdz_ssxqdm"_s, p.hjdz_ssxqdm);
        o.insert(u"hjdz_qhnxxdz"_s, p.hjdz_qhnxxdz);
        // withPhoto false omits the member; an empty photo falls back to samplePhoto().
        if (p.withPhoto)
            o.insert(u"photo"_s, p.photo.isEmpty() ? samplePhoto() : p.photo);
        break;
    }
    case ResidentServiceAnswer::Kind::NotFound:
        o.insert(u"IsSuccess"_s, false);
        if (answer.hasMsg)
            o.insert(u"Msg"_s, answer.msg);
        break;
    // Raw, HttpError and Redirect send rawBody unchanged; toHttp empties it for Redirect.
    default:
        return answer.rawBody;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpAnswer ResidentServiceDouble::httpAnswer(const ResidentServiceAnswer &answer)
{
    return ResidentServiceAnswer::toHttp(answer, responseBody(answer));
}

} // namespace ServiceDoubles
