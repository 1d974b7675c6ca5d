/*
 * Starts the station's two terminals and its repair launcher as detached processes, first
 * restoring a terminal from its backup zip when its executable is missing. The two terminals
 * differ only in a Terminal record of file names and log texts, so runClient and unZipClient serve
 * both. runClient checks for the executable, calls unZipClient when it is absent, then starts it
 * with the program folder as working folder. unZipClient reads the zip's password and unpack bound
 * from Config/Config.ini on every restore. Each failure writes a log line, and a failed restore or
 * start also shows the terminal's warning box.
 */
#include "CompanionPrograms.h"

#include "ConfigDataModule.h"
#include "ProcessList.h"
#include "StationIdentity.h"
#include "UnZipUpgrade.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace CompanionPrograms {
namespace {

// What differs between the two terminals: their files and the texts of their failures.
struct Terminal {
    // This is a bare file name that is appended directly to exePath, so exePath must end with a
    // separator.
    const char16_t *program;
    const char16_t *zip;
    const char16_t *missingLog;      // + path + ",准备解压备份文件"
    const char16_t *zipMissingLog;   // + zip + "不存在,无法解压文件"
    const char16_t *unzipErrorLog;   // + reason
    const char16_t *warning;
};

const Terminal Manual{u"OrvoManual", u"OrvoManual.zip", u"未找到手工采集终端程序:", u"手工采集终端备份文件:",
                      u"解压缩手工采集终端失败,错误原因:", u"【Orvo-手工采集终端】未能正宗运行,可能文件已损坏!"};
const Terminal Query{u"OrvoQuery", u"OrvoQuery.zip", u"未找到实时查询终端程序:", u"实时查询终端备份文件:",
                     u"解压缩实时查询终端失败,错误原因:", u"【Orvo-实时查询终端】未能正宗运行,可能文件已损坏!"};

// Turns the null-terminated UTF-16 literals of a Terminal record into QString.
QString text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// The working folder for the started program: cleanPath removes exePath's trailing separator and
// any "." or ".." parts.
QString folderOf(const QString &exePath)
{
    return QDir::cleanPath(exePath);
}

// Answers whether the executable now exists and is marked executable. A missing zip is logged and
// fails before any extraction is tried.
bool unZipClient(const Terminal &t, const QString &exePath)
{
    const QString zip = exePath + text(t.zip);
    if (!QFileInfo::exists(zip)) {
        TFileOper::WriteLog(text(t.zipMissingLog) + zip + u"不存在,无法解压文件"_s);
        return false;
    }
    try {
        TUnZipUpgrade unzip;
        // Both the bound and the password are read from Config.ini on each call, so edited
        // settings apply to the next restore.
        unzip.MaxUnpackedBytes = BackupZipMaxUnpackedBytes(exePath);
        if (!unzip.UnZip(zip, exePath, BackupZipPassword(exePath)))
            return false;
        // An extraction that ran through but did not bring the program back restored nothing.
        const QString path = exePath + text(t.program);
        if (!QFileInfo(path).isFile()) {
            TFileOper::WriteLog(text(t.unzipErrorLog) + u"备份文件中没有"_s + text(t.program));
            return false;
        }
        // Adds owner and user execute rights to the file's current permissions. If they cannot be
        // set, the restore fails, because the following start would fail anyway.
        if (!QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser)) {
            TFileOper::WriteLog(text(t.unzipErrorLog) + u"无法设为可执行:"_s + path);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(text(t.unzipErrorLog) + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// A restore is tried only when the executable is absent; a file that exists but is broken goes
// straight to the start attempt.
bool runClient(const Terminal &t, const QString &exePath, const QStringList &words)
{
    const QString path = exePath + text(t.program);
    if (!QFileInfo::exists(path)) {
        TFileOper::WriteLog(text(t.missingLog) + path + u",准备解压备份文件"_s);
        if (!unZipClient(t, exePath)) {
            TVeskPublic::ShowWarning(text(t.warning));
            TFileOper::WriteLog(u"升级程序备份文件解压失败,无法运行升级程序"_s);
            return false;
        }
    }
    bool started = false;
    // Any exception from startDetached counts as a failed start and takes the same warning path as
    // a false return.
    try {
        started = ProcessList::startDetached(path, words, folderOf(exePath));
    } catch (...) {
    }
    // A program that is there but does not start is as broken as a missing one.
    if (!started) {
        TFileOper::WriteLog(u"启动程序失败:"_s + path);
        TVeskPublic::ShowWarning(text(t.warning));
    }
    return started;
}

} // namespace

QString ManualProgram()
{
    return text(Manual.program);
}

QString QueryProgram()
{
    return text(Query.program);
}

QString RepairProgram()
{
    return u"OrvoRepair"_s;
}

QString BackupZipPassword(const QString &exePath)
{
    const QString value = TFileOper::ReadIniFile(exePath + u"Config/Config.ini"_s, u"Security"_s,
                                                 u"BackupZipPassword"_s);
    // An empty value falls back to the built-in default password.
    return value.isEmpty() ? QString::fromUtf16(kDefaultBackupZipPassword) : value;
}

qint64 BackupZipMaxUnpackedBytes(const QString &exePath)
{
    bool ok = false;
    // Surrounding blanks are trimmed before parsing. For example, " 64 " parses as 64, while
    // "64MB", "0" and "-1" all give the default.
    const qint64 mb = TFileOper::ReadIniFile(exePath + u"Config/Config.ini"_s, u"Security"_s, u"BackupZipMaxMB"_s)
                          .trimmed()
                          .toLongLong(&ok);
    // Beyond a petabyte is no bound at all; the default is the careful answer.
    if (!ok || mb <= 0 || mb > (qint64(1) << 30))
        return TUnZipUpgrade::DefaultMaxUnpackedBytes;
    // The value is at most 2^30 MB, so the product is at most 2^50 bytes and fits a qint64. For
    // example, 64 gives 67108864 bytes.
    return mb * 1024 * 1024;
}

QStringList ManualRunParameters(qint64 mainHandle, const TStationIdentity &identity, const TUserInfo &user)
{
    // The ten words are positional: the handle comes first as decimal text, and the last word is
    // always empty.
    return {QString::number(mainHandle), identity.CompanyType, identity.CustomerId, identity.CompanyId,
            identity.SerialNo, user.UserId, user.JobNum, user.UserName, user.UserPhone, QString()};
}

QStringList QueryRunParameters(const TStationIdentity &identity)
{
    // Same identity words in the same order as ManualRunParameters, without the window handle and
    // the user fields.
    return {identity.CompanyType, identity.CustomerId, identity.CompanyId, identity.SerialNo, QString()};
}

bool UnZipManualClient(const QString &exePath)
{
    return unZipClient(Manual, exePath);
}

bool UnZipQueryClient(const QString &exePath)
{
    return unZipClient(Query, exePath);
}

bool RunManualClient(const QString &exePath, const QStringList &words)
{
    return runClient(Manual, exePath, words);
}

bool RunQueryClient(const QString &exePath, const QStringList &words)
{
    return runClient(Query, exePath, words);
}

// Unlike the terminals, the repair launcher is never restored from a zip and gets no arguments. A
// failure shows an error box rather than a warning.
bool OpenRepairClient(const QString &exePath)
{
    const QString path = exePath + RepairProgram();
    bool started = false;
    try {
        started = ProcessList::startDetached(path, {}, folderOf(exePath));
    } catch (...) {
    }
    if (!started) {
        TFileOper::WriteLog(u"打开软件报修系统失败,错误:"_s + u"无法启动"_s + path);
        TVeskPublic::ShowError(u"打开软件报修系统失败"_s);
    }
    return started;
}

} // namespace CompanionPrograms
