// ConnectionGuard: brings back the calling thread's database connection when the server has
// dropped it.
//
// Every statement through DbAccess already opens a connection the server ended again (see
// DbAccess.h). The main window still calls Ensure() before it opens an alarm pop-up that has
// to read its own alarm (a notice that came without the alarm the polling thread read), so
// that a connection that cannot be brought back leaves the alarm to be announced again later
// instead of an empty pop-up.
//
// Works on the calling thread's connection: the main connection in the GUI thread (opened
// again in place; TDM_Main::GetConnectionDB only when it never opened), the thread's
// TThreadConnection in a worker that holds one (TThreadConnection::check), else the worker's
// own connection of TDM_Main::OpenThreadConnection. Costs one trivial statement while the
// connection is fine.
#pragma once

namespace ConnectionGuard {

// True when the calling thread's connection answers, after reopening it if needed.
bool Ensure();

} // namespace ConnectionGuard
