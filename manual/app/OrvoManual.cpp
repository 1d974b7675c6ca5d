// OrvoManual: the manual collection terminal. Its shell comes later; for now it runs with
// its own log profile and the station's cipher key, and shows its empty main window.
#include "ProgramStart.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TSysOper::SetProgramProfile(TProgramProfile::orvoManual());
    // The terminal shares the station's key text.
    ProgramStart::LoadDesKey(u"Config/Config.ini"_s, ZarndesLib::kDefaultDesKeyText);
    ProgramStart::LoadQtTranslations(&app);
    TFileOper::WriteLog(u"程序启动"_s);

    QMainWindow w;
    w.setWindowTitle(u"OrvoManual"_s);
    w.show();
    app.exec();
    return 0;
}
