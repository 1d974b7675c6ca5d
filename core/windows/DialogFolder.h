// Where the programs' file dialogs open.
//
// The station's working folder is the reader kit's (its library finds its files relative to
// it), so a dialog left to the working folder would show the kit's files. A dialog opens
// where the operator last chose a file in a dialog of the same kind, else in the program
// folder. Remembered for the run of the program only.
//
// Any thread.
#pragma once

#include <QString>

namespace DialogFolder {

// The folder a dialog of this kind (e.g. "import", "sound") opens in.
QString Start(const QString &kind);

// The operator chose this file (or folder) in a dialog of this kind: the next one opens in
// its folder. Empty choices are ignored.
void Remember(const QString &kind, const QString &chosenPath);

} // namespace DialogFolder
