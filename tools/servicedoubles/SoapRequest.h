// What a SOAP client sent to a local double: the envelope read back, tolerant of prefixes
// and strict about nothing, so a test can look at every part of the request.
#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace ServiceDoubles {

// Every SOAP double's record of a call derives from this.
struct SoapRequest {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray soapAction;               // as sent, quotes included
    QByteArray body;
    bool envelopeOk = false;             // the body parsed as a SOAP envelope
    QString operation;                   // local name of the body's first element
    QString operationNamespace;
    QString headerNamespace;             // namespace of the element inside soap:Header
    QMap<QString, QString> headerFields; // its children: name -> text
    QMap<QString, QString> parameters;   // the operation's children: name -> text
};

SoapRequest parseSoapRequest(const QByteArray &body);
// The HTTP request and its envelope read back.
SoapRequest readSoapRequest(const HttpRequest &request);

// How a scripted SOAP answer goes over the wire.
enum class SoapOutcome {
    Answer,    // HTTP 200 with body
    Fault,     // HTTP 500 with body (a soap:Fault)
    HttpError, // httpStatus with body as plain text
    Silence,   // accept the request and never answer
    Drop,      // close the connection without an answer
};
HttpAnswer soapHttpAnswer(SoapOutcome outcome, const QByteArray &body, int httpStatus, int delayMs);

// XML text with &, <, > and quotes escaped (for answers written as text).
QByteArray xmlEscaped(const QString &text);

} // namespace ServiceDoubles
