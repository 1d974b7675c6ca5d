#include "InitThread.h"

#include "ConfigDataModule.h"
#include "ConfigInfo.h"
#include "DataBaseUpdate.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "StationIdentity.h"
#include "ThreadConnection.h"
#include "ZARNPublic.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Registered once by the program before any start-up thread runs; read by the thread.
struct KitFolders {
    QMutex mutex;
    TInitThread::KitFolderFn kitFolder;
    TInitThread::LicenceFolderFn licenceFolder;
};

KitFolders &kitFolders()
{
    static KitFolders k;
    return k;
}

QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

TInitThread::TInitThread(Win::HWND formHandle)
    : m_form(formHandle)
{
    setObjectName(u"InitThread"_s);
    start();
}

TInitThread::~TInitThread()
{
    wait();
}

bool TInitThread::Wait(int timeoutMs)
{
    return wait(QDeadlineTimer(timeoutMs));
}

void TInitThread::SetKitFolders(KitFolderFn kitFolder, LicenceFolderFn licenceFolder)
{
    QMutexLocker lock(&kitFolders().mutex);
    kitFolders().kitFolder = std::move(kitFolder);
    kitFolders().licenceFolder = std::move(licenceFolder);
}

void TInitThread::run()
{
    // The platform has no per-thread COM to set up; the thread's own database connection
    // (a TThreadConnection of Execute) takes its place as the resource that is released in
    // every case.
    try {
        Execute();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"初始化线程InitThread中执行函数错误:"_s + exceptionText(e));
        Report(OrvoMsg::WM_INIT_ERROR);
    } catch (...) {
        TFileOper::WriteLog(u"初始化线程InitThread中执行函数错误:未知错误"_s);
        Report(OrvoMsg::WM_INIT_ERROR);
    }
}

bool TInitThread::Report(unsigned msg)
{
    bool delivered = false;
    Win::SendMessageEx(m_form, msg, 0, 0, &delivered);
    return delivered;
}

void TInitThread::Execute()
{
    TDM_Main *dm = TDM_Main::instance();
    TDM_Config *config = TDM_Config::instance();
    if (!dm || !config)
        throw std::runtime_error("data modules not created");

    // 1. Who this station is. The record lives in the GUI thread's data module; it is set
    //    there so that the GUI never sees it half written.
    TStationIdentity identity;
    QString error;
    if (!StationIdentityStore::read(dm->StationStorePath(), &identity, &error)) {
        TFileOper::WriteLog(u"读取本机身份信息失败,InitThread->Execute中错误:"_s + error);
        Report(WM_INIT_IDENTITY_ERROR);
        return;
    }
    if (!Win::RunInThread(dm->thread(), [&] { dm->StationIdentity = identity; }))
        return; // the program is ending

    // 2. The database: the main connection (opened in the GUI thread, which owns it) and
    //    this thread's own one, on which every later stage runs.
    if (!Report(OrvoMsg::WM_INIT_CONNECT_DB))
        return;
    bool connected = false;
    if (!Win::RunInThread(dm->thread(), [&] { connected = dm->GetConnectionDB(); }))
        return;
    TThreadConnection connection(TThreadConnection::Source::fromMainModule(),
                                 TThreadConnection::LogFailures::Yes,
                                 TThreadConnection::OpenAt::FirstEnsure);
    if (connected)
        connected = connection.ensure();
    if (!connected) {
        Report(OrvoMsg::WM_INIT_DB_ERROR);
        return;
    }

    // 3. Configuration from the service, once the site has fetched before (item 00000).
    if (config->Func_GetSysConfigLastTime()) {
        if (!Report(OrvoMsg::WM_INIT_FETCH_CONFIG))
            return;
        if (GetServiceConfig(dm, config) && !Report(OrvoMsg::WM_INIT_CONFIG_DONE))
            return;
    }

    // 4. Schema version.
    if (!Report(OrvoMsg::WM_INIT_CHECK_VERSION))
        return;
    if (IsDataBaseUpdate(config) && !UpdateDataBase(dm, config)) {
        Report(OrvoMsg::WM_INIT_UPGRADE_ERROR);
        return;
    }
    // Region initials for the region picker; a failure is logged and costs only the search
    // by initials.
    TDataBaseUpdate(dm, config).UpdateRegionPy();
    // Indexes of later versions; a failure is logged and costs only speed.
    TDataBaseUpdate(dm, config).UpdateIndexes();

    // 5. Support files of the reader kit.
    QString kitFolder, licenceFolder;
    {
        QMutexLocker lock(&kitFolders().mutex);
        if (kitFolders().kitFolder && kitFolders().licenceFolder) {
            kitFolder = kitFolders().kitFolder(identity.ReaderType, dm->ExePath);
            if (!kitFolder.isEmpty())
                licenceFolder = kitFolders().licenceFolder(dm->ExePath);
        }
    }
    CopyRdzTermb(kitFolder, licenceFolder);

    Report(OrvoMsg::WM_INIT_SUCCESS);
}

bool TInitThread::GetServiceConfig(TDM_Main *main, TDM_Config *config)
{
    try {
        TConfigInfo info(main, config);
        return info.Func_GetSysConfigInfo();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取服务端配置信息失败,InitThread->GetServiceConfig中错误:"_s + exceptionText(e));
        return false;
    }
}

bool TInitThread::IsDataBaseUpdate(TDM_Config *config)
{
    try {
        QString version = TStrOper::TrimStr(config->GetLocalConfig(u"C9999"_s));
        if (version.isEmpty())
            version = u"0"_s;
        bool ok = false;
        const int number = version.toInt(&ok);
        if (!ok)
            throw std::invalid_argument(("'" + version.toStdString() + "' is not a valid integer value"));
        return number < 1;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"判断数据库是否需要升级时失败,TInitThread->IsDataBaseUpdate中错误:"_s
                            + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TInitThread::UpdateDataBase(TDM_Main *main, TDM_Config *config)
{
    try {
        TDataBaseUpdate update(main, config);
        return update.Func_UpdateDataBase();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"升级数据库失败,TInitThread->UpdateDataBase中错误:"_s + exceptionText(e));
        return false;
    }
}

void TInitThread::CopyRdzTermb(const QString &kitFolder, const QString &targetFolder)
{
    if (kitFolder.isEmpty())
        return;
    try {
        const QDir kit(kitFolder);
        const QString target = targetFolder.endsWith(u'/') ? targetFolder : targetFolder + u'/';
        // The licence folder stands for a drive root, which always exists on the kits' home
        // system; here it may still have to be made.
        if (!targetFolder.isEmpty())
            QDir().mkpath(target);
        const QStringList entries =
            kit.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            const QString name = entry.trimmed();
            if (name.isEmpty() || name == u"." || name == u"..")
                continue;
            const int dot = name.lastIndexOf(u'.');
            const QString ext = dot < 0 ? QString() : name.mid(dot);
            // Exactly these spellings: the kits ship them so, a mixed-case one is not theirs.
            if (ext != u".lic" && ext != u".LIC" && ext != u".dat" && ext != u".DAT")
                continue;
            if (targetFolder.isEmpty())
                continue;
            const QString dest = target + name;
            if (QFileInfo::exists(dest))
                QFile::remove(dest);
            QFile::copy(kit.filePath(entry), dest);
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"拷贝二代证相关文件时失败,InitThread->CopyRdzTermb中错误:"_s + exceptionText(e));
    }
}
