// The live query terminal's single-instance check, called once from main() after the
// application object exists and before the data module.
//
// Takes the instance lock "OrvoQuery" for the rest of the process's life. When another copy
// holds it: makes that copy's window (class "TFrm_QueryMain", caption "Orvo-实时查询终端")
// top-most without moving it, shows the error box "Orvo-实时查询终端已经运行...", sends it
// the bring-to-front message (which it ignores) and returns true; the caller then ends.
// GUI thread.
#pragma once

bool QueryCheckRunning();
