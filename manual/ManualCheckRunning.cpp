/*
 * Answers whether another copy of the terminal holds the instance lock; if one does, it raises
 * that copy's window around an error box so that the caller can end.
 */
#include "ManualCheckRunning.h"

#include "Frm_Manual.h"
#include "InstanceLock.h"
#include "OrvoMessages.h"
#include "VeskPublic.h"
#include "WinMessage.h"

using namespace Qt::StringLiterals;

namespace Manual {

bool CheckRunning()
{
    bool running = false;
    try {
        running = InstanceLock::heldByAnother(LockName);
        if (!running)
            return false;
        const Win::HWND hwnd = Win::FindWindow(TFrm_Manual::WindowClass(), TFrm_Manual::Caption());
        if (hwnd)
            Win::SendMessage(hwnd, Win::WM_SETTOPMOST, 1, 0);
        TVeskPublic::ShowError(u"Orvo-手工录入终端已经运行..."_s);
        if (hwnd)
            Win::SendMessage(hwnd, OrvoMsg::WM_BRING_TO_FRONT, 0, 0);
    } catch (...) {
        // Whatever went wrong, the answer reached so far stands.
    }
    // A throw after the lock was found held still returns true, so the caller ends.
    return running;
}

} // namespace Manual
