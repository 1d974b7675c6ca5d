// OrvoQuery: the live query terminal. Its window comes later; for now it runs with its own
// log profile and shows its empty main window.
#include "ProgramStart.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TSysOper::SetProgramProfile(TProgramProfile::orvoQuery());
    ProgramStart::LoadQtTranslations(&app);
    TFileOper::WriteLog(u"程序启动"_s);

    QMainWindow w;
    w.setWindowTitle(u"OrvoQuery"_s);
    w.show();
    app.exec();
    return 0;
}
