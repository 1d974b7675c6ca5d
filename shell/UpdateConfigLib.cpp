/*
 * Sends the one "configuration changed" notice to the gate web service. The constructor fixes the
 * service address and the call limits once. UpdateConfigTime builds a fresh SOAP client from them
 * and turns a refused call or a thrown exception into a logged false.
 */
#include "UpdateConfigLib.h"

#include "ConfigDataModule.h"
#include "ZARNPublic.h"
#include "ZJService.h"

#include <QUrl>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

const QString kFailed = u"更新闸机系统配置项最后变更时间失败,错误原因:"_s;

} // namespace

TUpdateConfig::TUpdateConfig(TDM_Config *config)
{
    // With no config object passed and no instance available, m_url stays empty; the limits below
    // are set either way.
    TDM_Config *cfg = config ? config : TDM_Config::instance();
    if (cfg)
        m_url = cfg->GateServiceURL.trimmed();
    m_options.connectMs = ConnectTimeoutMs;
    m_options.readMs = ReadTimeoutMs;
    m_options.totalMs = TotalLimitMs;
    m_options.loopFlags = QEventLoop::AllEvents;
}

bool TUpdateConfig::UpdateConfigTime()
{
    try {
        ZARN_ZJ_SERVICESoap service(QUrl(m_url), m_options);
        QString reply, error;
        // The JSON text is empty and the flag is "9"; the reply is compared as plain text.
        if (!service.Func_UpdateConfigInfo(QString(), u"9"_s, &reply, &error)) {
            TFileOper::WriteLog(kFailed + error);
            return false;
        }
        return reply == u"1";
    } catch (const std::exception &e) {
        TFileOper::WriteLog(kFailed + QString::fromLocal8Bit(e.what()));
    }
    return false;
}
