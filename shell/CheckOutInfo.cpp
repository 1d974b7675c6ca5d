#include "CheckOutInfo.h"

#include "InstanceLock.h"
#include "VeskPublic.h"
#include "WinMessage.h"

#include <QLoggingCategory>

#include <exception>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCheckRunning, "orvo.shell")

bool CheckRunning()
{
    bool running = false;
    try {
        running = InstanceLock::heldByAnother(OrvoGateLockName);
        if (!running)
            return false;

        // Asynchronous on purpose: a busy or hung first copy must not hold this one.
        if (const Win::HWND hwnd = Win::FindWindow(OrvoGateMainWindowClass)) {
            const bool posted = Win::PostMessage(hwnd, Win::WM_SHOWWINDOW_MAXIMIZED, 0, 0);
            // This process may end right after the notice; one query on the same connection
            // makes sure the request has left before it does (the handling is not waited for).
            Win::IsWindow(hwnd);
            qCInfo(lcCheckRunning).noquote() << u"already running: asked window %1 to show itself (%2)"_s
                                                    .arg(hwnd)
                                                    .arg(posted ? u"sent"_s : u"not sent"_s);
        } else {
            qCInfo(lcCheckRunning) << "already running: no main window found";
        }
        const QString notice = u"Orvo已经运行..."_s;
        TVeskPublic::AppMessageBox(notice, u"提示"_s, QMessageBox::Warning, QMessageBox::Ok);
        qCInfo(lcCheckRunning).noquote() << u"notice shown: "_s + notice;
    } catch (...) {
        // Whatever went wrong, the answer reached so far stands.
    }
    return running;
}
