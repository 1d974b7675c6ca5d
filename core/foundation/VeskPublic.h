// One look for every message box of the system, and the success and failure sounds of a
// card read.
//
// TVeskPublic is used through its static methods only; boxes are shown from the GUI
// thread. The four standard boxes are top-most and modal. AppMessageBox() is the
// application's own box (caption of the caller's choosing, usually "提示"), not top-most.
//
// Tests never see a real modal box: in test mode (switched on by SetTestMode(true), and
// on by itself under the "offscreen" platform) every box is recorded and answered at once
// from the queue of next answers, or with its default button (what Enter would choose)
// when the queue is empty. Forms of the whole system go through these methods so that
// their tests can answer and inspect the boxes.
//
// The sound buffers live in the data module TDM_Main, which registers them here with
// SetSoundBuffers() when it is created (before any thread starts) and removes them when
// it goes; the load operations fill them, the play operations only read them.
#pragma once

#include "SoundBuffers.h"

#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QString>

// One box as it was asked for (recorded in test mode).
struct TMessageBoxRecord
{
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
    bool TopMost = true;
    QMessageBox::StandardButton Answer = QMessageBox::NoButton;  // what the box returned
};

class TVeskPublic
{
public:
    // ---- message boxes (modal, GUI thread) ----
    // OK, information icon, caption "Orvo".
    static void ShowInfo(const QString &text);
    // OK, error icon, caption "错误".
    static void ShowError(const QString &text);
    // OK, warning icon, caption "错误" (same caption as the error box).
    static void ShowWarning(const QString &text);
    // Yes/No, question icon, caption "提示". No is the default button when secondDefault
    // is true, Yes otherwise. True when the user chose Yes.
    static bool AskYesNo(const QString &text, bool secondDefault);

    // Any top-most box (e.g. caption "提示" with the error icon). Returns the button chosen;
    // Escape/closing gives the escape button Qt picks (No/Cancel/Ok).
    static QMessageBox::StandardButton ShowTopMostBox(
        const QString &text, const QString &caption, QMessageBox::Icon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The application's own box: modal, owned by the application, NOT top-most.
    static QMessageBox::StandardButton AppMessageBox(
        const QString &text, const QString &caption, QMessageBox::Icon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // ---- test hook ----
    static void SetTestMode(bool on);
    static bool IsTestMode();
    // Queue the answer of the next box (several calls queue several answers in order).
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // Every box asked since the last ClearTestBoxes(), in order.
    static QList<TMessageBoxRecord> AskedBoxes();
    // The last box asked (an empty record when none was).
    static TMessageBoxRecord LastBox();
    // Forget the recorded boxes and the queued answers.
    static void ClearTestBoxes();

    // ---- sounds ----
    // TDM_Main registers its buffers (nullptr to remove them). Without registered buffers
    // the load operations return false and the play operations play nothing.
    static void SetSoundBuffers(TSoundBuffers *buffers);
    static TSoundBuffers *SoundBuffers();

    // Loads the built-in resource "Success"/"Failure" of type "wave" (matched without
    // regard to letter case). True when loaded.
    static bool LoadSuccessSound();
    static bool LoadFailureSound();
    // Reads programDir + "AlarmSound/" + fileName whole into SuccessWave (successSlot) or
    // FailureWave. Does nothing (false) when the file does not exist. programDir defaults
    // to the folder of the running program.
    static bool LoadFailureSoundByFile(const QString &fileName, bool successSlot,
                                       const QString &programDir = QString());
    // Play the file sound when loaded, else the built-in one; never interrupts a sound
    // that is still playing; returns at once.
    static void PlaySuccessSound();
    static void PlayFailureSound();
};
