/*
 * Sets a Qt attribute and an environment variable that must be in place before QApplication
 * exists, so this runs before the application object is made.
 */
#include "RepairBrowser.h"

#include <QCoreApplication>

#include <unistd.h>

namespace RepairBrowser {

void PrepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace RepairBrowser
