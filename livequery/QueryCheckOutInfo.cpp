/*
 * Lets one copy of the terminal run: the first call keeps the lock for the whole process, and a
 * copy that finds another holder raises that window and returns true.
 */
#include "QueryCheckOutInfo.h"

#include "InstanceLock.h"
#include "OrvoMessages.h"
#include "VeskPublic.h"
#include "WinMessage.h"

using namespace Qt::StringLiterals;

bool QueryCheckRunning()
{
    static InstanceLock *held = nullptr;
    if (held)
        return false;
    auto *lock = new InstanceLock(u"OrvoQuery"_s);
    if (lock->acquired()) {
        held = lock;
        return false;
    }
    // A lock that was not acquired, with no holder found, lets this copy run without the lock.
    const bool running = lock->otherInstanceRunning();
    delete lock;
    if (!running)
        return false;
    const Win::HWND hwnd = Win::FindWindow(u"TFrm_QueryMain"_s, u"Orvo-实时查询终端"_s);
    if (hwnd)
        Win::PostMessage(hwnd, Win::WM_SETTOPMOST, 1, 0);
    TVeskPublic::ShowError(u"Orvo-实时查询终端已经运行..."_s);
    if (hwnd)
        Win::SendMessage(hwnd, OrvoMsg::WM_BRING_TO_FRONT, 0, 0);
    return true;
}
