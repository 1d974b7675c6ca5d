// OrvoRepair: the fault-report launcher. Its page comes later; for now it runs with its own
// log profile and its own cipher key, and shows its empty main window.
#include "ProgramStart.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The launcher's own key text (RepairConfig/RepairConfig.ini), which its log profile
    // needs as well.
    const QString key = ProgramStart::LoadDesKey(u"RepairConfig/RepairConfig.ini"_s, ZarndesLib::kRepairDesKeyText);
    TSysOper::SetProgramProfile(TProgramProfile::orvoRepair(key));
    ProgramStart::LoadQtTranslations(&app);
    TFileOper::WriteLog(u"程序启动"_s);

    QMainWindow w;
    w.setWindowTitle(u"OrvoRepair"_s);
    w.show();
    app.exec();
    return 0;
}
