// Opening a file with the program the desktop associates with its kind.
//
// Starting the desktop's opener (xdg-open) succeeds even when no program takes the file,
// and the operator is then left with nothing. So the desktop is asked first which program
// opens the file's kind (xdg-mime query default <type>); only when it names one is the file
// handed over. Where that question cannot be asked (no xdg-mime), the opener's own answer
// stands.
//
// GUI thread (the opening goes through QDesktopServices). The query waits at most a few
// seconds for its answer.
#pragma once

#include <QString>

#include <functional>

namespace DesktopOpener {

// The desktop's program for the MIME type (e.g. "libreoffice-calc.desktop"); "" when the
// desktop names none. *asked (when given) is false when the desktop could not be asked.
QString DefaultProgram(const QString &mimeType, bool *asked = nullptr);

// The MIME type of a file, by its name.
QString MimeTypeOf(const QString &file);

// Hands the file to the desktop's program for its kind. False when the desktop names no
// program for it, or the opener could not be started.
bool OpenFile(const QString &file);

// Test hook: replaces the question to the desktop (mime type -> program, "" none). Pass {}
// to ask the desktop again.
void SetDefaultProgramQuery(std::function<QString(const QString &mimeType)> query);

} // namespace DesktopOpener
