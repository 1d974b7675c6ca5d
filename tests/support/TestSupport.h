// Shared helpers for the test programs.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

// Runs a helper that checks with QVERIFY / QCOMPARE inside it and stops the calling test
// when one of those checks failed (a failed QVERIFY only returns from the helper):
//     ORVO_STEP(placeCard(u"110101..."_s));
#define ORVO_STEP(...)                                                                              \
    do {                                                                                           \
        __VA_ARGS__;                                                                               \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace OrvoTest {

// Root of the source tree (for fixtures under tests/ and db/), from the environment CTest sets.
QString sourceDir();

// The program folder produced by the build (executables, Config/, Lib/ ...).
QString programDir();

// The messages of today's log in the program folder programDir (LogFiles/yyyyMMdd.txt), one
// a line, without the time stamp in front.
QStringList logMessages(const QString &programDir);

// Copies the built program `name` (from programDir()) into the folder dir, executable;
// returns the copy's path, "" when the program is not built or cannot be copied.
QString copyBuiltProgram(const QString &name, const QString &dir);

// The text of a PDF file as pdftotext (poppler-utils) extracts it, "" when it cannot.
QString pdfText(const QString &pdfPath);

// A width x height picture of one colour as the bytes of a PNG file (for photo columns).
QByteArray filledPng(const QColor &color, int width, int height);

// The environment for a program a test starts: offscreen, with its locks and message
// endpoints in runtimeDir.
QProcessEnvironment programEnvironment(const QString &runtimeDir);

} // namespace OrvoTest
