// OrvoGate: the station program's body. One copy per user and machine; the data modules,
// then the main window, whose creation runs the start-up and loads the configuration.
#include "CardInfo.h"
#include "CheckOutInfo.h"
#include "ConfigDataModule.h"
#include "DM_Report.h"
#include "InitThread.h"
#include "Main.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "ProgramStart.h"
#include "WinMessage.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QScreen>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before anything speaks to the operator, the notice of a second start included.
    ProgramStart::LoadQtTranslations(&app);

    // A second start only shows the first copy: no data module, no connection, no log.
    if (CheckRunning())
        return 0;

    TSysOper::SetProgramProfile(TProgramProfile::orvoGate());
    ProgramStart::LoadDesKey(u"Config/Config.ini"_s, ZarndesLib::kDefaultDesKeyText);
    QCoreApplication::setApplicationName(TFrm_Main::ApplicationTitle());
    OrvoStyle::Apply(&app);
    // The kit folders belong to the reader kits; the start-up copies their licence files.
    TInitThread::SetKitFolders(&TCardKitEnv::KitFolder, &TCardKitEnv::LicenceFolder);

    auto dmMain = std::make_unique<TDM_Main>();
    auto dmConfig = std::make_unique<TDM_Config>(dmMain.get());
    auto dmReport = std::make_unique<TReport_DM>();

    // Its creation shows the start-up form (TFrm_InitInfo) and loads the configuration.
    auto mainForm = std::make_unique<TFrm_Main>();
    if (mainForm->FormCreate()) {
        // Without a window manager (a bare X server such as the demo's Xvfb) nobody honours
        // the maximise request; start with the screen's size so the title row fits anyway.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            mainForm->setGeometry(screen->availableGeometry());
        mainForm->showMaximized();
        app.exec();
    }

    // The main window's shutdown stops the workers before the data modules go (the start-up
    // form has waited for its thread when it went).
    mainForm.reset();
    dmReport.reset();
    dmConfig.reset();
    dmMain.reset();
    return 0;
}
