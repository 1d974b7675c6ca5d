// OrvoManual: the manual entry terminal, started by the station for the operator logged in
// there. One copy per user; the data module, then the entry form, whose creation reads the
// run parameters, connects and loads the configuration.
#include "Frm_Manual.h"
#include "ManualCheckRunning.h"
#include "ManualDataModule.h"
#include "OrvoStyle.h"
#include "ProgramStart.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ProgramStart::LoadQtTranslations(&app);
    TSysOper::SetProgramProfile(TProgramProfile::orvoManual());
    // A second start only raises the first copy.
    if (Manual::CheckRunning())
        return 0;

    // The terminal shares the station's key text.
    ProgramStart::LoadDesKey(u"Config/Config.ini"_s, ZarndesLib::kDefaultDesKeyText);
    OrvoStyle::Apply(&app);

    auto dm = std::make_unique<Manual::TDM_Main>();
    auto form = std::make_unique<TFrm_Manual>();
    QStringList words = app.arguments();
    words.removeFirst();
    if (form->FormCreate(words)) {
        form->show();
        app.exec();
    }
    form.reset();
    dm.reset();
    return 0;
}
