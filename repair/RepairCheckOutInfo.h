// The fault-report launcher's single-instance check, called once from main() after the
// application object exists and before the window.
//
// Takes the instance lock "RepairMain" for the rest of the process's life. When another copy
// holds it: asks that copy's window (class "TFrm_RepairMain", whatever its caption) to show
// itself maximised, without waiting for it, shows the warning box "软件报修已经运行..."
// (caption "提示") and returns true; the caller then ends. A failure of the check itself
// counts as "not running". GUI thread.
#pragma once

bool CheckRunning();
