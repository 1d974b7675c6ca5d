/*
 * Makes one blocking form POST by starting a worker thread that owns its own network manager and
 * reply, runs a local event loop until the reply finishes, and fills a Result. The caller only
 * joins that thread. Error texts have any address in them rewritten without user info or query.
 * textOf turns members of a JSON answer into text.
 */
#include "HttpFormPost.h"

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

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace HttpFormPost {

bool isServiceAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

Result post(const QUrl &url, const QByteArray &body, int timeoutMs)
{
    Result result;
    // result is captured by reference because worker->wait() keeps this frame alive until the
    // thread has ended; url and body are captured by value.
    std::unique_ptr<QThread> worker(QThread::create([&result, url, body, timeoutMs] {
        // The manager is created inside the thread, so it and its reply belong to that thread's
        // event loop.
        QNetworkAccessManager http;
        http.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(timeoutMs);
        // The reply is declared after the manager, so it is destroyed first.
        std::unique_ptr<QNetworkReply> reply(http.post(request, body));
        // The loop is entered only when the reply is still running, since a finished signal sent
        // before the connect would never wake it.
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
        // When the transfer time-out runs out, the reply is aborted with OperationCanceledError.
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            result.error = u"no answer within %1 ms"_s.arg(timeoutMs);
        } else {
            // Qt's text may quote the address; keep any account in it out of the log.
            result.error = reply->errorString();
            const QUrl shown = reply->url();
            // Both the requested address and the reply's address, which can differ after a
            // same-origin redirect, are rewritten.
            for (const QUrl &u : {url, shown}) {
                const QString full = u.toString();
                if (!full.isEmpty())
                    result.error.replace(full, u.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
            }
        }
    }));
    worker->setObjectName(u"HttpFormPost"_s);
    worker->start();
    worker->wait();
    return result;
}

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers print without a fraction; only those inside qint64 may be converted
        // (1e19 or 1e300 from a service would be undefined behaviour).
        const double d = value.toDouble();
        // 2^63 is exactly representable as a double, and d < Limit leaves it out because it would
        // overflow qint64. NaN fails every comparison and takes the 'g' form. So 3.0 gives "3" and
        // 2.5 gives "2.5".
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
    // Null and Undefined both give an empty text.
    default:
        return QString();
    }
}

} // namespace HttpFormPost
