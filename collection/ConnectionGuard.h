// ConnectionGuard: brings back the calling thread's database connection when the server has
// dropped it.
//
// Qt SQL does not notice a connection the server ended (a restart, an administrator ending
// the sessions) until a statement fails, and such a connection never recovers by itself.
// The steps that must not lose a person or an alarm call Ensure() right before they use the
// database: the collection form before it stores a card, the main window before it opens an
// alarm pop-up, the reader thread before it parses a card (region look-up).
//
// Works on TDM_Main's connection of the calling thread: the main connection in the GUI
// thread (reopened with TDM_Main::GetConnectionDB), a worker's own one elsewhere (reopened
// with TDM_Main::OpenThreadConnection). Costs one trivial statement while the connection is
// fine.
#pragma once

namespace ConnectionGuard {

// True when the calling thread's connection answers, after reopening it if needed.
bool Ensure();

} // namespace ConnectionGuard
