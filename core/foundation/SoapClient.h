// SoapClient: the SOAP 1.1 exchange every web-service client of the station shares
// (the configuration service, the gate service).
//
// Envelopes are written with QXmlStreamWriter (document/literal: the operation element in
// the service namespace, one text element per parameter) and read with QXmlStreamReader.
// post() sends one envelope with QNetworkAccessManager and waits for the answer in a local
// event loop of the calling thread, so it works in a worker without an event loop of its
// own (the start-up thread) as well as in the GUI thread.
//
// Time limits. The connection must be made within connectMs; once the request went out
// the service must not stay silent for longer than readMs (restarted by every piece of
// the answer); and the whole exchange never takes longer than totalMs, so a service that
// trickles its answer cannot hold the caller either. In the GUI thread pass
// QEventLoop::AllEvents and keep the calling window disabled while the call runs: other
// windows (the alarm pop-ups) stay usable meanwhile. A quit of the application while the
// call waits ends it as a failure.
//
// Every failure comes back as false with one readable reason (transport error, time-out,
// HTTP status, the faultstring of a SOAP fault, a broken answer); nothing is logged here.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace Soap {

inline const QString EnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

struct CallOptions {
    int connectMs = 5000;
    int readMs = 30000;
    int totalMs = 60000;
    QEventLoop::ProcessEventsFlags loopFlags = QEventLoop::ExcludeUserInputEvents;
};

using Parameters = QList<QPair<QString, QString>>;

// The SOAPAction header value: "<namespace>/<operation>", quotes included.
QByteArray actionHeader(const QString &serviceNamespace, const QString &operation);

// An envelope with the operation element (default namespace serviceNamespace) holding one
// text element per parameter, in order. writeHeader, when given, writes the content of
// soap:Header.
QByteArray buildEnvelope(const QString &serviceNamespace, const QString &operation,
                         const Parameters &parameters,
                         const std::function<void(QXmlStreamWriter &)> &writeHeader = {});

// Walks the children of soap:Body. onElement is called with the reader on each start element
// directly inside the body other than soap:Fault, and must read or skip that element whole.
// False with the reason in *error for broken XML and for a SOAP fault (its faultstring;
// *isFault tells the two apart).
bool readBody(const QByteArray &body, const std::function<void(QXmlStreamReader &)> &onElement,
              QString *error, bool *isFault = nullptr);

// The text of the element resultElement (e.g. "Func_UpdateConfigInfoResult") inside the
// operation's response element. False when the answer holds no such element, is broken or
// is a fault.
bool readResultText(const QByteArray &body, const QString &resultElement, QString *text,
                    QString *error, bool *isFault = nullptr);

// Posts the envelope to url with the SOAPAction header and waits for the answer body under
// the limits of options. An HTTP 500 that carries a SOAP fault fails with its faultstring.
bool post(const QUrl &url, const QByteArray &soapAction, const QByteArray &envelope,
          const CallOptions &options, QByteArray *answer, QString *error);

} // namespace Soap
