// The manual entry terminal's single-instance check.
//
// Manual::CheckRunning() is called once from main(), after the application object exists
// and before the data module: it takes the instance lock "OrvoManual" for the rest of the
// process's life. When another copy holds it, it makes that copy's window (class
// "TFrm_Manual", caption "Orvo-手工采集终端") top-most, shows the error box
// "Orvo-手工录入终端已经运行...", then sends that window WM_BRING_TO_FRONT and returns true;
// the caller ends at once. Without a window the box still shows.
//
// GUI thread.
#pragma once

#include <QString>

namespace Manual {

bool CheckRunning();

inline const QString LockName = QStringLiteral("OrvoManual");

} // namespace Manual
