/*
 * Resets and fills a read card's region, and resolves the readers' folders and ready flag. Any
 * field left empty falls back to a station or process-wide default. It also checks ID numbers and
 * trims kit bytes.
 */
#include "CardInfo.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QDir>

using namespace Qt::StringLiterals;

// Photo is set to a null image, and the failure flag is cleared, so no earlier card's data
// survives.
void TCardInfo::Clear()
{
    CardNo.clear();
    Name.clear();
    SexText.clear();
    BirthText.clear();
    NationText.clear();
    RegionCode.clear();
    RegionName.clear();
    Address.clear();
    ValidFrom.clear();
    ValidTo.clear();
    IssueOrg.clear();
    PhotoFile.clear();
    Photo = QImage();
    RegionNameFailed = false;
}

void TCardInfo::LookUpRegion(const TRegionLookup &lookUp)
{
    RegionCode = CardNo.left(6);
    // With no look-up function, the name is "" and counts as answered, so RegionNameFailed stays
    // false. A CardNo shorter than 6 characters is used whole as the code.
    const std::optional<QString> name = lookUp ? lookUp(RegionCode) : std::optional<QString>(QString());
    RegionName = name.value_or(QString());
    RegionNameFailed = !name.has_value();
}

namespace {

QString withSlash(const QString &folder)
{
    // An empty folder stays empty rather than becoming "/".
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

} // namespace

QString TCardKitEnv::programFolder() const
{
    return withSlash(ExePath.isEmpty() ? TSysOper::GetExePath() : QDir::fromNativeSeparators(ExePath));
}

QString TCardKitEnv::licenceFolder() const
{
    return LicenceDir.isEmpty() ? LicenceFolder(programFolder()) : withSlash(QDir::fromNativeSeparators(LicenceDir));
}

std::atomic<bool> &TCardKitEnv::readerReady() const
{
    // Uses the station's flag when one is set, and otherwise the single process-wide flag.
    return ReaderReady ? *ReaderReady : ReaderReadyFlag();
}

TCardKitEnv TCardKitEnv::Station()
{
    // Without a TDM_Main, ExePath stays empty and ReaderReady stays null, so the defaults apply.
    TCardKitEnv env;
    if (TDM_Main *dm = TDM_Main::instance()) {
        env.ExePath = dm->ExePath;
        env.ReaderReady = &dm->ReaderReady;
    }
    // Looked up at call time: the reader thread runs it on its own connection.
    env.RegionName = [](const QString &code) -> std::optional<QString> {
        TDM_Config *config = TDM_Config::instance();
        // With no config module, the result is an empty name that counts as answered.
        if (!config)
            return QString();
        bool answered = true;
        const QString name = config->GetRegionNameWithFallback(code, &answered);
        if (!answered)
            return std::nullopt;
        return name;
    };
    return env;
}

QString TCardKitEnv::LicenceFolder(const QString &exePath)
{
    const QString exe = withSlash(exePath.isEmpty() ? TSysOper::GetExePath() : QDir::fromNativeSeparators(exePath));
    QString configured = TStrOper::TrimStr(
        TFileOper::ReadIniFile(exe + u"Config/Config.ini"_s, u"IDCard"_s, u"licencedir"_s));
    if (configured.isEmpty())
        return exe + u"Lib/Licence/"_s;
    configured = QDir::fromNativeSeparators(configured);
    // For example, with exe "/opt/app/" and setting "..\lic", the path becomes "/opt/app/../lic",
    // is cleaned to "/opt/lic", and is returned as "/opt/lic/".
    if (QDir::isRelativePath(configured))
        configured = exe + configured;
    return withSlash(QDir::cleanPath(configured));
}

QString TCardKitEnv::KitFolder(const QString &readerType, const QString &exePath)
{
    const QString exe = withSlash(exePath.isEmpty() ? TSysOper::GetExePath() : QDir::fromNativeSeparators(exePath));
    // Trimmed first, so " 3 " still selects Lib/XZXDLL/.
    const QString type = readerType.trimmed();
    if (type == u"1"_s)
        return exe + u"Lib/HSDLL/"_s;
    if (type == u"2"_s)
        return exe + u"Lib/HXDLL/"_s;
    if (type == u"3"_s)
        return exe + u"Lib/XZXDLL/"_s;
    if (type == u"4"_s)
        return exe + u"Lib/YADLL/"_s;
    return QString();
}

std::atomic<bool> &TCardKitEnv::ReaderReadyFlag()
{
    // A function-local static, initialised once even when first reached from several threads.
    static std::atomic<bool> flag{false};
    return flag;
}

bool CardNoAcceptable(const QString &cardNo)
{
    if (cardNo.isEmpty()) {
        TFileOper::WriteLog(u"读卡身份证号为空,数据不完整!不能入库!"_s);
        return false;
    }
    // The checks run in order, and only the first failure is logged.
    if (cardNo.size() != 18) {
        TFileOper::WriteLog(u"读卡身份证号长度不正确!不能入库!身份证号:"_s + cardNo);
        return false;
    }
    for (const QChar c : cardNo) {
        // Compares code points, so full-width digits are refused.
        if (!(c.unicode() >= '0' && c.unicode() <= '9') && c != u'X' && c != u'x') {
            TFileOper::WriteLog(u"读卡身份证号不正确,有非法字符!不能入库!身份证号:"_s + cardNo);
            return false;
        }
    }
    return true;
}

QByteArray CardKitTrim(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // Every byte up to 0x20 is stripped; bytes from 0x80 upward, which carry the GBK characters,
    // are kept.
    while (begin < end && static_cast<uchar>(bytes.at(begin)) <= ' ')
        ++begin;
    while (end > begin && static_cast<uchar>(bytes.at(end - 1)) <= ' ')
        --end;
    return bytes.mid(begin, end - begin);
}
