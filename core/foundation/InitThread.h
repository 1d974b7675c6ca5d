// TInitThread: the station program's start-up worker.
//
// The start-up form TFrm_InitInfo owns it: the form creates one with its window handle, the
// thread starts at once, runs the stages in a fixed order and ends. Every stage is
// reported with a blocking Win::SendMessage to the form (both parameters 0), so the form's
// handling of one report and the thread's next step never overlap, and a message box the
// form shows holds the thread:
//
//   identity   Config/Station.ini -> TDM_Main::StationIdentity     WM_INIT_IDENTITY_ERROR
//   database   WM_INIT_CONNECT_DB, main connection + own one       WM_INIT_DB_ERROR
//   fetch      only when item 00000 exists: WM_INIT_FETCH_CONFIG,  (WM_INIT_CONFIG_DONE)
//   schema     WM_INIT_CHECK_VERSION, upgrade when C9999 < 1       WM_INIT_UPGRADE_ERROR
//   kit files  licence files of the reader kit                     (only logged)
//   done       WM_INIT_SUCCESS; an exception gives WM_INIT_ERROR
//
// The thread works on TDM_Main::instance() and TDM_Config::instance(), which the program
// creates before the main window, while the GUI thread waits in the modal start-up form.
// The main connection belongs to the GUI thread and is opened there through the message
// layer (abortable at exit); the stages themselves run on the thread's own connection,
// closed when the thread ends.
//
// Exit: the GUI thread never waits on this thread while it may be calling into the GUI. The
// form waits for it when the form goes (after exec()): once the form has handled a last
// report (success or a failure) the thread makes no further call into the GUI and only has
// to return; a form going before that (the program is ending) first releases every send
// and GUI call of the thread (Win::AbortBlockingSends()). The wait is bounded; a thread
// still running after it is left to the end of the process. Either way the data modules go
// only after the form. A report the form no longer receives (form gone, sends aborted) ends
// the stages.
#pragma once

#include "WinMessage.h"

#include <QThread>

#include <functional>

class TDM_Main;
class TDM_Config;

class TInitThread final : public QThread
{
    Q_OBJECT
public:
    // Our own report for an identity store that cannot be read (none of the site's message
    // numbers serves that case); the form answers it with an error box and ends the program.
    static constexpr unsigned WM_INIT_IDENTITY_ERROR = 3066;

    // Starts at once; the owner frees it after run() has returned (Wait()).
    explicit TInitThread(Win::HWND formHandle);
    // Waits for a run still going: the owner frees it only once it has ended.
    ~TInitThread() override;

    // GUI thread, by the owner: waits up to timeoutMs (without serving events) for run() to
    // return. True when it has ended. Call it only once the thread can no longer be calling
    // into the caller (see Exit above).
    bool Wait(int timeoutMs);

    // Where the reader kits keep their support files. The kit folders live with the reader
    // kits (collection), which this library must not depend on, so the program registers
    // them once in main() before the main window exists:
    //   kitFolder(readerType, exePath): the kit folder of a reader type, "" for none;
    //   licenceFolder(exePath): the folder that stands for the kits' drive root.
    // Unregistered: the kit-file stage copies nothing.
    using KitFolderFn = std::function<QString(const QString &readerType, const QString &exePath)>;
    using LicenceFolderFn = std::function<QString(const QString &exePath)>;
    static void SetKitFolders(KitFolderFn kitFolder, LicenceFolderFn licenceFolder);

    // ---- the stages (run on the calling thread's connection; tests call them directly) ----
    // The configuration fetch of TConfigInfo; false on failure (logged).
    static bool GetServiceConfig(TDM_Main *main, TDM_Config *config);
    // True when item C9999 (empty = "0") is below 1; a value that is not a whole number is
    // logged and gives false.
    static bool IsDataBaseUpdate(TDM_Config *config);
    // The schema upgrade of TDataBaseUpdate; false on failure.
    static bool UpdateDataBase(TDM_Main *main, TDM_Config *config);
    // Copies every "*.lic", "*.LIC", "*.dat", "*.DAT" of kitFolder into targetFolder under
    // its trimmed name, replacing what is there. Nothing for an empty kitFolder. A copy that
    // fails goes unreported; only an exception is logged.
    static void CopyRdzTermb(const QString &kitFolder, const QString &targetFolder);

protected:
    void run() override;

private:
    void Execute();
    // Sends one report; false when the form did not receive it.
    bool Report(unsigned msg);

    Win::HWND m_form;
};
