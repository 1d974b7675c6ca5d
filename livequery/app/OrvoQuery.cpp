// OrvoQuery: the live query terminal. Started by the station with its run parameters
// (see QueryDataModule.h for how it gets the database credential), or by hand.
#include "Frm_QueryMain.h"
#include "ProgramStart.h"
#include "QueryCheckOutInfo.h"
#include "QueryDataModule.h"
#include "ZARNPublic.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TSysOper::SetProgramProfile(TProgramProfile::orvoQuery());
    ProgramStart::LoadQtTranslations(&app);
    if (QueryCheckRunning())
        return 0;

    TDM dm;
    TFrm_QueryMain form(&dm);
    if (!form.Start(app.arguments().mid(1)))
        return 0;
    form.show();
    return app.exec();
}
