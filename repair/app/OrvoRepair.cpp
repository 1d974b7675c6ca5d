// OrvoRepair: the fault-report launcher. Started by the station's 一键报修 without
// arguments, or by hand; shows the station's fault-report page (see Frm_RepairMain.h).
#include "Frm_RepairMain.h"
#include "OrvoStyle.h"
#include "ProgramStart.h"
#include "RepairBrowser.h"
#include "RepairCheckOutInfo.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    RepairBrowser::PrepareProcess();
    QApplication app(argc, argv);
    // The launcher's own key text for its enciphered log lines: [Security] DesKey of
    // RepairConfig/RepairConfig.ini, the built-in default when absent.
    const QString key = ProgramStart::LoadDesKey(u"RepairConfig/RepairConfig.ini"_s, ZarndesLib::kRepairDesKeyText);
    TSysOper::SetProgramProfile(TProgramProfile::orvoRepair(key));
    ProgramStart::LoadQtTranslations(&app);
    if (CheckRunning())
        return 0;

    OrvoStyle::Apply(&app);
    TFrm_RepairMain form;
    if (!form.Start())
        return 0;
    form.move(form.screen()->availableGeometry().center() - form.rect().center());
    form.show();
    app.exec();
    return 0;
}
