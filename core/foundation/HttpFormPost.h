// HttpFormPost: one blocking form POST to a remote service, for the clients that ask a
// service while the operator waits (the key-person query, the resident-population query).
//
// The request runs on a short-lived worker thread with its own network manager and no proxy,
// and the calling thread waits for that thread without an event loop: nothing of the
// caller's thread (timers, messages, a half-filled form) runs meanwhile. The transfer
// time-out bounds the wait (no byte for timeoutMs, the connect phase included). Redirects
// are followed only to the same scheme, host and port, so an account or password in the
// body is never carried to another host. Error texts never hold the address's user info
// or query.
//
// Any thread; stateless.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QJsonValue;

namespace HttpFormPost {

struct Result {
    bool ok = false;     // a 2xx answer arrived
    QByteArray body;     // its body
    QString error;       // why not, fit for the log
};

// True when the address is an http or https address with a host.
bool isServiceAddress(const QUrl &url);

// Posts body (already form-encoded) as application/x-www-form-urlencoded.
Result post(const QUrl &url, const QByteArray &body, int timeoutMs);

// A member of a service's JSON answer read as text: strings as they are, numbers and
// booleans as their JSON text (whole numbers without a fraction), objects and arrays as
// compact JSON, null or missing as "".
QString textOf(const QJsonValue &value);

} // namespace HttpFormPost
