// TerminalConnection: how the terminals the station starts (OrvoManual, OrvoQuery) open the
// site database.
//
// The template is DBConn of <program folder>Config/Config.ini, as for the station. The
// credential never travels on a command line, where anyone on the machine could read it:
// the station leaves that word empty and the terminal reads DBCredential from the station's
// identity store, <program folder>Config/Station.ini, which is owner-only (0600). The
// terminals run as the station's user, so they can read it and nobody else can.
//
// GUI thread of the terminal (the connection belongs to the thread that opens it).
#pragma once

#include <QString>

namespace TerminalConnection {

enum class Result {
    Opened,
    NoTemplate,   // DBConn is missing or empty
    NoIdentity,   // the identity store cannot be read
    OpenFailed,   // the driver refused (message without the credential)
};

// Opens (or reopens) connectionName; exePath with its trailing separator. *error holds a
// line fit for the log for every result but Opened.
Result open(const QString &connectionName, const QString &exePath, QString *error);

} // namespace TerminalConnection
