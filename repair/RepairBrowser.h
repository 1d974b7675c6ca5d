// What the embedded browser needs from the process before the application object exists.
// Call first thing in main() (the launcher and its tests).
#pragma once

namespace RepairBrowser {

// Shares OpenGL contexts (QtWebEngine asks for it) and, when the process runs as root,
// turns the browser's sandbox off (Chromium refuses to start as root with it; the
// environment variable QTWEBENGINE_DISABLE_SANDBOX is set unless it already is).
void PrepareProcess();

} // namespace RepairBrowser
