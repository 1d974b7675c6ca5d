/*
 * Carries one SOAP call end to end: buildEnvelope writes the request, post sends it and waits in a
 * local event loop watched by a connect/read timer and a total timer, and readBody or
 * readResultText pick the answer out of soap:Body. post itself runs readBody on an HTTP 500 answer
 * to turn a SOAP fault into its faultstring. Each function reports failure as false with one text
 * in *error.
 */
#include "SoapClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Soap {

QByteArray actionHeader(const QString &serviceNamespace, const QString &operation)
{
    // Example: namespace "urn:svc" and operation "Ping" give the header value "urn:svc/Ping" with
    // the double quotes included.
    return '"' + serviceNamespace.toUtf8() + '/' + operation.toUtf8() + '"';
}

QByteArray buildEnvelope(const QString &serviceNamespace, const QString &operation,
                         const Parameters &parameters,
                         const std::function<void(QXmlStreamWriter &)> &writeHeader)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    // Namespaces written before the first start element are declared on it, so soap, xsi and xsd
    // are all declared on Envelope.
    xml.writeNamespace(EnvelopeNamespace, u"soap"_s);
    xml.writeNamespace(u"http://www.w3.org/2001/XMLSchema-instance"_s, u"xsi"_s);
    xml.writeNamespace(u"http://www.w3.org/2001/XMLSchema"_s, u"xsd"_s);
    xml.writeStartElement(EnvelopeNamespace, u"Envelope"_s);
    if (writeHeader) {
        xml.writeStartElement(EnvelopeNamespace, u"Header"_s);
        writeHeader(xml);
        xml.writeEndElement();
    }
    xml.writeStartElement(EnvelopeNamespace, u"Body"_s);
    xml.writeStartElement(operation);
    // Declared on the operation element, so the unprefixed parameter elements written below belong
    // to the service namespace.
    xml.writeDefaultNamespace(serviceNamespace);
    for (const auto &[name, value] : parameters)
        xml.writeTextElement(name, value);
    xml.writeEndElement();
    xml.writeEndElement(); // Body
    xml.writeEndElement(); // Envelope
    xml.writeEndDocument();
    return out;
}

bool readBody(const QByteArray &body, const std::function<void(QXmlStreamReader &)> &onElement,
              QString *error, bool *isFault)
{
    if (isFault)
        *isFault = false;
    QXmlStreamReader xml(body);
    // Elements outside soap:Body, such as a soap:Header, are passed over; the end of Body turns
    // this off again, so anything after it is ignored as well.
    bool inBody = false;
    bool sawFault = false;
    QString faultString;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            if (xml.isEndElement() && xml.name() == u"Body" && xml.namespaceUri() == EnvelopeNamespace)
                inBody = false;
            continue;
        }
        if (xml.name() == u"Body" && xml.namespaceUri() == EnvelopeNamespace) {
            inBody = true;
        } else if (!inBody) {
            continue;
        } else if (xml.name() == u"Fault" && xml.namespaceUri() == EnvelopeNamespace) {
            sawFault = true;
            // Reads the Fault's children one by one and keeps only faultstring, so the outer loop
            // resumes after the whole Fault.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"faultstring")
                    faultString = xml.readElementText(QXmlStreamReader::SkipChildElements);
                else
                    xml.skipCurrentElement();
            }
        } else if (onElement) {
            // If onElement leaves the element unread, the loop goes on into its children, and each
            // of them comes to onElement too, because inBody is still set.
            onElement(xml);
        }
    }
    // Broken XML is reported before a fault, even when a fault was already seen.
    if (xml.hasError()) {
        *error = u"Invalid SOAP answer: "_s + xml.errorString();
        return false;
    }
    if (sawFault) {
        if (isFault)
            *isFault = true;
        *error = faultString;
        return false;
    }
    return true;
}

bool readResultText(const QByteArray &body, const QString &resultElement, QString *text,
                    QString *error, bool *isFault)
{
    bool found = false;
    QString value;
    const bool ok = readBody(body, [&](QXmlStreamReader &xml) {
        // The response element itself does not match and is left unread, so the walk goes on into
        // its children and the result element arrives here; only the first match is kept.
        if (!found && xml.name() == resultElement) {
            found = true;
            value = xml.readElementText(QXmlStreamReader::SkipChildElements);
        }
    }, error, isFault);
    if (!ok)
        return false;
    if (!found) {
        *error = u"Invalid SOAP answer: no "_s + resultElement;
        return false;
    }
    *text = value;
    return true;
}

bool post(const QUrl &url, const QByteArray &soapAction, const QByteArray &envelope,
          const CallOptions &options, QByteArray *answer, QString *error)
{
    // Only absolute http or https addresses with a host are accepted.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != u"http" && url.scheme() != u"https")) {
        *error = u"Invalid service address: "_s + url.toDisplayString();
        return false;
    }

    QNetworkAccessManager manager;
    // Redirects are not followed: a 3xx answer ends as an HTTP status failure below.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", soapAction);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // QPointer lets giveUp and the code after the loop test whether the reply still exists.
    QPointer<QNetworkReply> reply = manager.post(request, envelope);
    QEventLoop loop;
    QTimer phaseTimer;
    phaseTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    // phase tells which limit phaseTimer is measuring at the moment; stop keeps the first limit
    // that fired.
    enum class Phase { Connecting, Waiting } phase = Phase::Connecting;
    enum class Stop { None, PhaseLimit, TotalLimit } stop = Stop::None;

    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Once the request is out, the connect time-out gives way to the read time-out, which
    // starts again whenever the service sends something.
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&] {
        phase = Phase::Waiting;
        phaseTimer.start(options.readMs);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] {
        if (phase == Phase::Waiting)
            phaseTimer.start(options.readMs);
    });
    auto giveUp = [&](Stop why) {
        // Only the first reason is kept; abort() ends the reply, and quit() leaves the loop either
        // way.
        if (stop == Stop::None)
            stop = why;
        if (reply)
            reply->abort();
        loop.quit();
    };
    QObject::connect(&phaseTimer, &QTimer::timeout, &loop, [&] { giveUp(Stop::PhaseLimit); });
    QObject::connect(&totalTimer, &QTimer::timeout, &loop, [&] { giveUp(Stop::TotalLimit); });
    phaseTimer.start(options.connectMs);
    // A totalMs of zero or less still starts a 1 ms limit instead of none.
    totalTimer.start(std::max(options.totalMs, 1));
    // A reply that has already finished will not emit finished again, so exec() would otherwise
    // wait until a timer fired.
    if (!reply->isFinished())
        loop.exec(options.loopFlags);
    phaseTimer.stop();
    totalTimer.stop();

    // The loop also ends when the application quits while we wait.
    const bool interrupted = stop == Stop::None && reply && !reply->isFinished();
    if (interrupted)
        reply->abort();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // The body is read only from a reply that finished on its own; whatever an aborted reply
    // received is dropped.
    const QByteArray body = stop == Stop::None && !interrupted ? reply->readAll() : QByteArray();
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netErrorText = reply->errorString();
    delete reply;

    const QString where = url.toDisplayString();
    // The total limit is checked first; a phase failure names the phase it happened in, connecting
    // or waiting for the answer.
    if (stop == Stop::TotalLimit) {
        *error = u"No complete answer from %1 within %2 ms"_s.arg(where).arg(options.totalMs);
        return false;
    }
    if (stop == Stop::PhaseLimit) {
        *error = phase == Phase::Connecting
            ? u"Connection to %1 timed out after %2 ms"_s.arg(where).arg(options.connectMs)
            : u"No answer from %1 within %2 ms"_s.arg(where).arg(options.readMs);
        return false;
    }
    if (interrupted) {
        *error = u"The call to %1 was interrupted"_s.arg(where);
        return false;
    }
    // A SOAP fault comes with HTTP 500: its faultstring is the message.
    if (status == 500 && !body.isEmpty()) {
        QString faultText;
        bool isFault = false;
        // Example: HTTP 500 with a soap:Fault whose faultstring is "Bad id" fails with "Bad id"; a
        // 500 without a fault falls through to the HTTP status message.
        if (!readBody(body, {}, &faultText, &isFault) && isFault) {
            *error = faultText.isEmpty() ? netErrorText : faultText;
            return false;
        }
    }
    // A status of 0 means no HTTP answer arrived; that case is left to the network error check
    // below.
    if (status != 0 && status != 200) {
        *error = u"HTTP %1 %2 from %3"_s.arg(status).arg(reason, where);
        return false;
    }
    if (netError != QNetworkReply::NoError) {
        *error = netErrorText;
        return false;
    }
    *answer = body;
    return true;
}

} // namespace Soap
