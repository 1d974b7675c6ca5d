// Where a file dialog opens: for the tests of the forms that open one.
#pragma once

#include <QString>

#include <functional>

namespace OrvoTest {

// Runs `open`, which shows a modal QFileDialog, and returns the folder the dialog shows
// ("<no dialog>" when none came up within a few seconds); the dialog is cancelled.
QString folderOfFileDialog(const std::function<void()> &open);

} // namespace OrvoTest
