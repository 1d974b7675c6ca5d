/*
 * When another copy holds the "RepairMain" lock, posts the maximise request to its window if one
 * is found. It then shows the warning box and returns true.
 */
#include "RepairCheckOutInfo.h"

#include "InstanceLock.h"
#include "VeskPublic.h"
#include "WinMessage.h"

using namespace Qt::StringLiterals;

bool CheckRunning()
{
    if (!InstanceLock::heldByAnother(u"RepairMain"_s))
        return false;
    if (const Win::HWND hwnd = Win::FindWindow(u"TFrm_RepairMain"_s))
        Win::PostMessage(hwnd, Win::WM_SHOWWINDOW_MAXIMIZED, 0, 0);
    TVeskPublic::ShowTopMostBox(u"软件报修已经运行..."_s, u"提示"_s, QMessageBox::Warning);
    return true;
}
