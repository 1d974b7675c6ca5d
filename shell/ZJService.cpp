/*
 * Builds the SOAP envelope with the two text parameters and posts it with the action header under
 * the stored limits. It then reads the text of the "<operation>Result" element. When the post
 * fails, *result is left as it was and the post's reason is passed on.
 */
#include "ZJService.h"

using namespace Qt::StringLiterals;

bool ZARN_ZJ_SERVICESoap::Func_UpdateConfigInfo(const QString &aJsonStr, const QString &aFlag,
                                                QString *result, QString *error)
{
    const QString operation = u"Func_UpdateConfigInfo"_s;
    const QByteArray envelope = Soap::buildEnvelope(ServiceNamespace, operation,
                                                     {{u"aJsonStr"_s, aJsonStr}, {u"aFlag"_s, aFlag}});
    QByteArray answer;
    if (!Soap::post(m_url, Soap::actionHeader(ServiceNamespace, operation), envelope, m_options,
                    &answer, error))
        return false;
    return Soap::readResultText(answer, operation + u"Result"_s, result, error);
}
