// Local double of the resident-population query service over real HTTP on 127.0.0.1.
//
// The service takes one form POST (CardId, password, regionid, queryip) and answers with a
// JSON object. A test scripts the next answers (a found person with a photo; IsSuccess
// false with or without Msg; "null"; any raw body such as non-JSON; an HTTP error; a
// redirect; an answer after a delay, e.g. past the client's time-out) and afterwards reads
// what the double received: the decoded form fields in the order sent and the raw body.
// Every request is counted, whatever it is answered.
//
// Use it from the test's thread; it serves on a thread of its own, so the client may block
// its own thread while it waits.
#pragma once

#include "ScriptedAnswers.h"

#include <QList>
#include <QPair>
#include <QString>

namespace ServiceDoubles {

struct ResidentPerson {
    QString xm = QStringLiteral("王小明");
    QString xbdm = QStringLiteral("1 男");
    QString mzdm = QStringLiteral("01 汉族");
    QString csrq = QStringLiteral("1990-03-07");
    QString hjdz_ssxqdm = QStringLiteral("110101 北京市东城区");
    QString hjdz_qhnxxdz = QStringLiteral("北京市东城区东华门街道1号");
    QString photo; // Base64 of a JPEG; samplePhoto() when left empty and withPhoto
    bool withPhoto = true;
};

struct ResidentServiceAnswer : HttpScriptedAnswer<ResidentServiceAnswer> {
    enum class Kind {
        Found,       // {"IsSuccess":true, the person's members}
        NotFound,    // {"IsSuccess":false} with "Msg" when msg is set (hasMsg)
        Raw,         // HTTP 200 with rawBody as it stands ("null", "", non-JSON, ...)
        HttpError,   // httpStatus with rawBody
        Redirect,    // httpStatus (302 unless set) with Location: location
    };
    Kind kind = Kind::NotFound;
    ResidentPerson person;
    bool hasMsg = false;
    QString msg;
    // rawBody, httpStatus, location, delayMs; raw(), httpError(), redirect(): HttpScriptedAnswer.

    static ResidentServiceAnswer found(const ResidentPerson &person = ResidentPerson());
    static ResidentServiceAnswer notFound(const QString &msg);
    static ResidentServiceAnswer notFoundWithoutMsg();
    static ResidentServiceAnswer delayed(int delayMs, const ResidentServiceAnswer &answer = found());
};

// The query as received: method, path, contentType, body, form and field().
using ResidentServiceCall = FormRequest;

class ResidentServiceDouble : public ScriptedService<ResidentServiceAnswer, ResidentServiceCall>
{
public:
    ResidentServiceDouble();

    // listen, port, close, setAnswer, queueAnswers, calls, callCount, waitForCalls,
    // clearCalls: ScriptedService.

    // http://127.0.0.1:<port>/ck/query (what goes into item S0046).
    QString url() const;

    // A small JPEG photo as Base64 text, with a line break every 76 characters.
    static QString samplePhoto();
    static QByteArray responseBody(const ResidentServiceAnswer &answer);

private:
    static HttpAnswer httpAnswer(const ResidentServiceAnswer &answer);
};

} // namespace ServiceDoubles
