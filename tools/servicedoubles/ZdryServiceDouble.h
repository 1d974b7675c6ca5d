// Local double of the remote key-person query service over real HTTP on 127.0.0.1.
//
// The service takes one form POST (validate=<JSON>&params=<JSON>&queryip=<address>) and
// answers with a JSON object {"code": ..., "result": ...}. A test scripts the next answers
// (found, with the key person as a nested object or as a JSON text; not found; the failure
// code -1; "null"; any raw body such as malformed JSON; an HTTP error; a redirect; a stall;
// a dropped connection) and afterwards reads what the double received: the raw body, the
// decoded form fields in the order sent, both JSON parts with their member order, and the
// caller's address.
//
// Use it from the test's thread; it serves on a thread of its own, so the client may block
// its own thread while it waits. Every method is safe to call while a request is served.
#pragma once

#include "ScriptedAnswers.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ServiceDoubles {

using ZdryMembers = QList<QPair<QString, QString>>;

struct ZdryServiceAnswer : HttpScriptedAnswer<ZdryServiceAnswer> {
    enum class Kind {
        Found,     // {"code":"1","result":...} with the members of `result`
        Code,      // {"code":<code>} alone (not found, -1, or any other code)
        Raw,       // HTTP 200 with rawBody as it stands ("null", "", malformed JSON, ...)
        HttpError, // httpStatus with rawBody
        Redirect,  // httpStatus (302 unless set) with Location: location
        Silence,   // accept the request and never answer (a stall)
        Drop,      // close the connection without an answer
    };
    Kind kind = Kind::Code;
    QString code = QStringLiteral("0");
    bool codeAsNumber = false;    // write code as a JSON number
    ZdryMembers result;           // Found: members of the key person, in order
    bool resultAsText = true;     // Found: result as a JSON text inside a string, else an object
    // rawBody, httpStatus, location, delayMs (a slow service); raw(), httpError(),
    // redirect(): HttpScriptedAnswer.

    static ZdryServiceAnswer found(const ZdryMembers &result, bool asText = true);
    static ZdryServiceAnswer withCode(const QString &code);
    static ZdryServiceAnswer silence();
    // A typical key person (name, sex, ...), with XL as given.
    static ZdryMembers samplePerson(const QString &typeList);
};

// method, path, contentType, body, form and field(): FormRequest.
struct ZdryServiceCall : FormRequest {
    // The two JSON parts: parsed, and their member names in the order written.
    bool validateOk = false;
    QJsonObject validate;
    QStringList validateOrder;
    bool paramsOk = false;
    QJsonObject params;
    QStringList paramsOrder;
};

class ZdryServiceDouble : public ScriptedService<ZdryServiceAnswer, ZdryServiceCall>
{
public:
    ZdryServiceDouble();

    // listen, port, close, setAnswer, queueAnswers, calls, callCount, waitForCalls,
    // clearCalls: ScriptedService.

    // http://127.0.0.1:<port>/zdry/query (what goes into item S0051).
    QString url() const;

    static QByteArray responseBody(const ZdryServiceAnswer &answer);
    // Member names of a flat JSON object text, in the order they occur.
    static QStringList memberOrder(const QString &jsonText);

private:
    static ZdryServiceCall readCall(const HttpRequest &request);
    static HttpAnswer httpAnswer(const ZdryServiceAnswer &answer);
};

} // namespace ServiceDoubles
