/*
 * Fetches changed configuration items from the central SOAP service and writes them into
 * T_SysConfig and two ini files. The constructor derives the service address and the encoded
 * header from the station identity. Func_GetSysConfigInfo then builds the envelope, posts it under
 * time-outs and parses the answer into a TConfigResultInfo. For each item it updates or inserts a
 * row, with value and memo turned from Base64 into DES hexadecimal by StoredText. Items S0007 and
 * S0025 are also copied into ini files, and failures are logged rather than thrown to the caller.
 */
#include "ConfigInfo.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include "SoapClient.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Used both as the body operation element and in the SOAPAction header, so the two always name the
// same operation.
const QString kOperation = u"Func_GetSysConfigInfo"_s;

const QString kFetchFailed = u"获取系统配置信息失败,TConfigInfo->Func_GetSysConfigInfo中错误:"_s;

QString trimmed(const QString &text)
{
    return TStrOper::TrimStr(text);
}

// Text of the element the reader stands on, with any child elements skipped (a peer that
// sends an unexpected structure inside a text field does not break the whole answer).
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

// Fills item from the children of one SysConfigInfo element; children absent from the answer leave
// their fields empty. Unknown children are skipped whole, so the loop stays at one depth and ends
// at the parent's end tag.
void readConfigItem(QXmlStreamReader &xml, TSysConfigInfo *item)
{
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"F_ID")
            item->F_ID = elementText(xml);
        else if (name == u"F_ITEMID")
            item->F_ITEMID = elementText(xml);
        else if (name == u"F_ITEMVALUE")
            item->F_ITEMVALUE = elementText(xml);
        else if (name == u"F_ITEMMEMO")
            item->F_ITEMMEMO = elementText(xml);
        else if (name == u"F_ITEMTYPE")
            item->F_ITEMTYPE = elementText(xml);
        else if (name == u"F_OPERTIME")
            item->F_OPERTIME = elementText(xml);
        else if (name == u"F_ADDTIME")
            item->F_ADDTIME = elementText(xml);
        else if (name == u"F_FILTER")
            item->F_FILTER = elementText(xml);
        else
            xml.skipCurrentElement();
    }
}

// Converts the value first and then the memo; && stops at the first failure, so a bad value leaves
// memo untouched and error describes the value.
bool storedTexts(const TSysConfigInfo &item, QString *value, QString *memo, QString *error)
{
    return TConfigInfo::StoredText(item.F_ITEMVALUE, value, error)
        && TConfigInfo::StoredText(item.F_ITEMMEMO, memo, error);
}

} // namespace

TConfigInfo::TConfigInfo(TDM_Main *main, TDM_Config *config)
    : m_main(main ? main : TDM_Main::instance()),
      m_config(config ? config : TDM_Config::instance())
{
    TStationIdentity identity;
    if (m_main)
        identity = m_main->StationIdentity;

    QString address = u"http://"_s + trimmed(identity.ServerHost);
    if (!trimmed(identity.ServerPort).isEmpty())
        address += u':' + trimmed(identity.ServerPort);
    address += u'/' + trimmed(identity.ServerPath);
    m_url = QUrl(address);

    // Three identity fields go through EncodeHeaderStr and the company type through plain Base64,
    // matching what the header struct documents.
    m_header.F_CUSTOMERID = TStrOper::EncodeHeaderStr(identity.CustomerId);
    m_header.F_COMPANYID = TStrOper::EncodeHeaderStr(identity.CompanyId);
    m_header.F_SOFTDOGID = TStrOper::EncodeHeaderStr(identity.SerialNo);
    m_header.F_COMPANYTYPE = TStrOper::EncodeBase64(identity.CompanyType);
}

TConfigInfo::~TConfigInfo() = default;

// toLatin1 suffices because Base64 text is ASCII. A cipher failure returns false with the reason
// in error and leaves the caller to log it.
bool TConfigInfo::StoredText(const QString &base64, QString *stored, QString *error)
{
    // The decoded bytes themselves are enciphered: a detour through text would replace
    // bytes that are not valid GBK before they are stored.
    return ZarndesLib::EncryptBytesToHex(TStrOper::DecodeBase64Bytes(base64.toLatin1()), *stored, error);
}

// "1110" is the success code and yields no text. An unknown code, e.g. "9999", yields the generic
// failure text followed by 9999.
QString TConfigInfo::resultCodeLogLine(const QString &code)
{
    if (code == u"1110")
        return {};
    if (code == u"4001")
        return u"没有要更新的配置项"_s;
    if (code == u"4002")
        return u"未找到配置更新记录,无法更新系统配置"_s;
    if (code == u"4003")
        return u"未找到默认配置项,无法更新系统配置"_s;
    if (code == u"1000")
        return u"获取系统配置信息失败,企业已停用"_s;
    if (code == u"1004")
        return u"获取系统配置信息失败,企业状态未知"_s;
    if (code == u"1003")
        return u"获取系统配置信息失败,企业不存在"_s;
    if (code == u"1111")
        return u"验证企业信息时失败,不能获取配置信息"_s;
    if (code == u"0001")
        return u"解密表头错误,不能获取配置信息"_s;
    return u"获取系统配置信息失败,返回值:"_s + code;
}

// Every early return comes before result is set, so false means no item was processed. result
// turns true after the first item whether or not its insert or update succeeded, because their
// return values are not checked.
bool TConfigInfo::Func_GetSysConfigInfo()
{
    bool result = false;
    try {
        // Without a configuration module an empty aLastTime is sent.
        const QString lastTime = m_config ? m_config->LastConfigTime : QString();
        QByteArray answer;
        QString error;
        if (!postRequest(buildRequest(m_header, lastTime), &answer, &error)) {
            TFileOper::WriteLog(kFetchFailed + error);
            return false;
        }
        TConfigResultInfo info;
        if (!parseResponse(answer, &info, &error)) {
            TFileOper::WriteLog(kFetchFailed + error);
            return false;
        }
        // Any code other than "1110" ends the fetch with that code's log line.
        if (info.F_OPERRESULT != u"1110") {
            TFileOper::WriteLog(resultCodeLogLine(info.F_OPERRESULT));
            return false;
        }
        // A successful answer with an empty list also counts as a failed fetch.
        if (info.F_CONFIGLIST.isEmpty()) {
            TFileOper::WriteLog(u"未获取到系统配置信息"_s);
            return false;
        }
        // The existence check chooses update or insert per item. A check whose statement fails
        // returns false, so that item goes to the insert path.
        for (const TSysConfigInfo &item : std::as_const(info.F_CONFIGLIST)) {
            if (ExistsConfigInfo(item.F_ITEMID))
                UpdateSysConfigInfo(item);
            else
                AddSysConfigInfo(item);
            // The ini copies are made whether or not the database write for the same item
            // succeeded.
            if (item.F_ITEMID == u"S0007")
                ModifyCustomerPhone(item.F_ITEMVALUE);
            if (item.F_ITEMID == u"S0025")
                ModifyRepairURL(item.F_ITEMVALUE);
            result = true;
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(kFetchFailed + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TFileOper::WriteLog(kFetchFailed + u"unknown error"_s);
    }
    return result;
}

// ran separates "no such row" (an invalid QVariant) from a failed statement. Both return false,
// but only the failure is logged. The lookup uses the trimmed id.
bool TConfigInfo::ExistsConfigInfo(const QString &itemId)
{
    // The id comes from the remote service: bound, never pasted into the statement.
    bool ran = false;
    QString error;
    const QVariant id = DbAccess::scalar(m_main ? m_main->database() : QSqlDatabase(),
                                         u"SELECT F_ID FROM T_SysConfig WHERE F_ItemId = :F_ItemId"_s,
                                         QVariantMap{{u"F_ItemId"_s, trimmed(itemId)}}, &ran, &error,
                                         DbAccess::Quiet);
    if (ran)
        return id.isValid();
    TFileOper::WriteLog(u"判断编号为:"_s + itemId + u"的配置项是否存在时失败,TConfigInfo->ExistsConfigInfo中错误:"_s
                        + error);
    return false;
}

// F_ItemType is always stored as "1", whatever F_ITEMTYPE the service sent. F_OperTime is stored
// as received.
bool TConfigInfo::AddSysConfigInfo(const TSysConfigInfo &item)
{
    QString value, memo, error;
    if (!storedTexts(item, &value, &memo, &error)) {
        TFileOper::WriteLog(u"添加系统配置项时失败,TConfigInfo->AddSysConfigInfo中错误:"_s + error);
        return false;
    }
    if (DbAccess::insert(m_main ? m_main->database() : QSqlDatabase(), u"T_SysConfig"_s,
                         QVariantMap{{u"F_ItemId"_s, item.F_ITEMID},
                                     {u"F_ItemValue"_s, value},
                                     {u"F_ItemMemo"_s, memo},
                                     {u"F_ItemType"_s, u"1"_s},
                                     {u"F_OperTime"_s, item.F_OPERTIME}},
                         &error, DbAccess::Quiet)) {
        TFileOper::WriteLog(u"编号为【"_s + item.F_ITEMID + u"】的配置项添加成功"_s);
        return true;
    }
    TFileOper::WriteLog(u"添加系统配置项时失败,TConfigInfo->AddSysConfigInfo中错误:"_s + error);
    return false;
}

// Only value, memo and operation time change; the failure prefix is built once for both failure
// paths.
bool TConfigInfo::UpdateSysConfigInfo(const TSysConfigInfo &item)
{
    const QString failure = u"更新编号为【"_s + item.F_ITEMID
        + u"】的系统配置项时失败,TConfigInfo->UpdateSysConfigInfo中错误:"_s;
    QString value, memo, error;
    if (!storedTexts(item, &value, &memo, &error)) {
        TFileOper::WriteLog(failure + error);
        return false;
    }
    if (DbAccess::execute(m_main ? m_main->database() : QSqlDatabase(),
                          u"Update T_SysConfig Set F_ItemValue=:F_ItemValue,F_ItemMemo=:F_ItemMemo,"
                          "F_OperTime=:F_OperTime Where F_ItemId=:F_ItemId"_s,
                          QVariantMap{{u"F_ItemValue"_s, value},
                                      {u"F_ItemMemo"_s, memo},
                                      {u"F_OperTime"_s, item.F_OPERTIME},
                                      {u"F_ItemId"_s, item.F_ITEMID}},
                          &error, DbAccess::Quiet)) {
        TFileOper::WriteLog(u"编号为【"_s + item.F_ITEMID + u"】的配置项更新成功"_s);
        return true;
    }
    TFileOper::WriteLog(failure + error);
    return false;
}

// The telephone is decoded from Base64 and written as plain text. RepairConfig.ini is written only
// when it already exists, while ModifyRepairURL writes it unconditionally.
void TConfigInfo::ModifyCustomerPhone(const QString &value)
{
    try {
        // A failed ini write is logged by the ini writer itself.
        const QString tel = TStrOper::DecodeBase64(trimmed(value));
        TFileOper::WriteIniFile(configIniPath(), u"SysInfo"_s, u"CompanyTel"_s, tel);
        if (QFile::exists(repairIniPath()))
            TFileOper::WriteIniFile(repairIniPath(), u"SysInfo"_s, u"CompanyTel"_s, tel);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"修改Config.ini中客服电话信息失败,TConfigInfo->ModifyCustomerPhone中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
    }
}

void TConfigInfo::ModifyRepairURL(const QString &value)
{
    try {
        // Kept as the Base64 text the service sent: OrvoRepair decodes it itself.
        TFileOper::WriteIniFile(repairIniPath(), u"SysInfo"_s, u"RepairURL"_s, trimmed(value));
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"修改RepairConfig.ini中软件报修页面地址信息失败,TConfigInfo->ModifyRepairURL中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
    }
}

// ExePath is joined directly to the relative path, so it has to end with a separator.
QString TConfigInfo::configIniPath() const
{
    const QString exePath = m_main ? m_main->ExePath : TSysOper::GetExePath();
    return exePath + u"Config/Config.ini"_s;
}

QString TConfigInfo::repairIniPath() const
{
    const QString exePath = m_main ? m_main->ExePath : TSysOper::GetExePath();
    return exePath + u"RepairConfig/RepairConfig.ini"_s;
}

// The body carries only aLastTime. The SOAP header is one "Header" element in the service
// namespace holding the four already-encoded fields in fixed order.
QByteArray TConfigInfo::buildRequest(const TConfigServiceHeader &header, const QString &lastTime)
{
    return Soap::buildEnvelope(ServiceNamespace, kOperation, {{u"aLastTime"_s, lastTime}},
                               [&header](QXmlStreamWriter &xml) {
        xml.writeStartElement(u"Header"_s);
        xml.writeDefaultNamespace(ServiceNamespace);
        xml.writeTextElement(u"F_CUSTOMERID"_s, header.F_CUSTOMERID);
        xml.writeTextElement(u"F_COMPANYID"_s, header.F_COMPANYID);
        xml.writeTextElement(u"F_SOFTDOGID"_s, header.F_SOFTDOGID);
        xml.writeTextElement(u"F_COMPANYTYPE"_s, header.F_COMPANYTYPE);
        xml.writeEndElement();
    });
}

bool TConfigInfo::parseResponse(const QByteArray &body, TConfigResultInfo *result, QString *error,
                                bool *isFault)
{
    *result = TConfigResultInfo();
    // result is reset first so that a failed parse never leaves partial data. The callback ignores
    // every body element except Func_GetSysConfigInfoResult, and inside it reads F_OPERRESULT and
    // each SysConfigInfo of F_CONFIGLIST, skipping anything else.
    bool sawResult = false;
    bool fault = false;
    const bool ok = Soap::readBody(body, [&](QXmlStreamReader &xml) {
        if (xml.name() != u"Func_GetSysConfigInfoResult")
            return;
        sawResult = true;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"F_OPERRESULT") {
                result->F_OPERRESULT = elementText(xml);
            } else if (xml.name() == u"F_CONFIGLIST") {
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"SysConfigInfo") {
                        TSysConfigInfo item;
                        readConfigItem(xml, &item);
                        result->F_CONFIGLIST.append(item);
                    } else {
                        xml.skipCurrentElement();
                    }
                }
            } else {
                xml.skipCurrentElement();
            }
        }
    }, error, &fault);
    if (isFault)
        *isFault = fault;
    // result is cleared again because the callback may have filled part of it before the error.
    // For a broken answer the generic text is reworded to name the configuration service; a fault
    // keeps the service's own faultstring.
    if (!ok) {
        *result = TConfigResultInfo();
        if (!fault)
            error->replace(u"Invalid SOAP answer"_s, u"Invalid answer of the configuration service"_s);
        return false;
    }
    // A well-formed body without the result element is also a failure.
    if (!sawResult) {
        *error = u"Invalid answer of the configuration service: no Func_GetSysConfigInfoResult"_s;
        return false;
    }
    return true;
}

bool TConfigInfo::postRequest(const QByteArray &envelope, QByteArray *answer, QString *error)
{
    // The start-up thread has no event loop of its own, so the exchange runs in a local one.
    Soap::CallOptions options;
    // With the defaults the limits are 5000 ms to connect, 30000 ms of silence and 65000 ms
    // overall.
    options.connectMs = m_connectTimeoutMs;
    options.readMs = m_readTimeoutMs;
    // A service that keeps trickling its answer still ends the fetch.
    options.totalMs = m_connectTimeoutMs + 2 * m_readTimeoutMs;
    return Soap::post(m_url, Soap::actionHeader(ServiceNamespace, kOperation), envelope, options,
                      answer, error);
}
