// ZARN_ZJ_SERVICESoap: the SOAP interface of the gate web service.
//
// SOAP 1.1 over HTTP, document style, namespace "ZARN.ZJ.Service", UTF-8, action
// "ZARN.ZJ.Service/<operation>"; every parameter and result is a text. The service offers
// Func_UploadLPersonInfo(aJsonStr), Func_UploadNotPersonInfo(aJsonStr),
// Func_GetSysConfigInfo(aClientId, aLastTime) and Func_UpdateConfigInfo(aJsonStr, aFlag);
// the station calls only the last one (TUpdateConfig).
//
// One object per call sequence, on the calling thread; each call waits in a local event
// loop under the limits of its Soap::CallOptions (see SoapClient.h).
#pragma once

#include "SoapClient.h"

#include <QString>
#include <QUrl>

class ZARN_ZJ_SERVICESoap
{
public:
    static inline const QString ServiceNamespace = QStringLiteral("ZARN.ZJ.Service");
    static inline const QString PortName = QStringLiteral("ZARN-ZJ-SERVICESoap");

    ZARN_ZJ_SERVICESoap(const QUrl &url, const Soap::CallOptions &options)
        : m_url(url), m_options(options) {}

    // The service's reply text in *result; false with the reason in *error for a transport
    // failure, a time-out, an HTTP error, a SOAP fault or a broken answer.
    bool Func_UpdateConfigInfo(const QString &aJsonStr, const QString &aFlag, QString *result,
                               QString *error);

private:
    QUrl m_url;
    Soap::CallOptions m_options;
};
