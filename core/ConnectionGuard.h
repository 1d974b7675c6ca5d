// ConnectionGuard: brings back the calling thread's database connection when the server has
// dropped it.
//
// Qt SQL does not notice a connection the server ended (a restart, an administrator ending
// the sessions) until a statement fails, and such a connection never recovers by itself.
// The steps that must not lose a person or an alarm call Ensure() right before they use the
// database: the collection form before it stores a card, the main window before it opens an
// alarm pop-up, the reader thread before it parses a card (region look-up).
//
// Works on the calling thread's connection: the main connection in the GUI thread
// (reopened with TDM_Main::GetConnectionDB), the thread's TThreadConnection in a worker that
// holds one (TThreadConnection::check), else the worker's own connection of
// TDM_Main::OpenThreadConnection. Costs one trivial statement while the connection is fine.
#pragma once

namespace ConnectionGuard {

// True when the calling thread's connection answers, after reopening it if needed.
bool Ensure();

} // namespace ConnectionGuard
