// The station program's single-instance check.
//
// CheckRunning() is called once from main(), after the application object exists (it may
// show a box) and before any data module: it takes the instance lock "OrvoGate" for the rest
// of the process's life. When another copy holds it, it asks that copy's main window
// (window class "TFrm_Main") to show itself maximised, without waiting for it, shows
// "Orvo已经运行..." and returns true; the caller then ends at once.
//
// GUI thread.
#pragma once

#include <QString>

// True when another instance already runs (the notice has been shown), false when this is
// the first one. A lock that cannot be checked at all does not count as a running copy.
bool CheckRunning();

// The lock name and the window class looked up (the program's base name / main window).
inline const QString OrvoGateLockName = QStringLiteral("OrvoGate");
inline const QString OrvoGateMainWindowClass = QStringLiteral("TFrm_Main");
