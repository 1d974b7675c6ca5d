// OrvoManual: the manual collection terminal. Its shell comes later; for now it runs with
// its own log profile and the station's cipher key, and shows its empty main window.
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TSysOper::SetProgramProfile(TProgramProfile::orvoManual());
    // The terminal shares the station's key text: Config/Config.ini [Security] DesKey.
    const QString key = TFileOper::ReadIniFile(TSysOper::GetExePath() + u"Config/Config.ini"_s,
                                               u"Security"_s, u"DesKey"_s);
    ZarndesLib::SetDesKeyText(key.isEmpty() ? QString::fromUtf16(ZarndesLib::kDefaultDesKeyText) : key);
    TFileOper::WriteLog(u"程序启动"_s);

    QMainWindow w;
    w.setWindowTitle(u"OrvoManual"_s);
    w.show();
    app.exec();
    return 0;
}
