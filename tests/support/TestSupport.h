// Shared helpers for the test programs.
#pragma once

#include <QString>

namespace OrvoTest {

// Root of the source tree (for fixtures under tests/ and db/), from the environment CTest sets.
QString sourceDir();

// The program folder produced by the build (executables, Config/, Lib/ ...).
QString programDir();

// The messages of today's log in the program folder programDir (LogFiles/yyyyMMdd.txt), one
// a line, without the time stamp in front.
QStringList logMessages(const QString &programDir);

} // namespace OrvoTest
