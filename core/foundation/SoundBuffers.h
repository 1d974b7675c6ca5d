// The sounds the station plays on a card: held by TDM_Main, played by TVeskPublic. Apart
// from the message boxes, so a data module holds them without a widget header.
#pragma once

#include <QByteArray>

// The sound data held by TDM_Main.
struct TSoundBuffers
{
    QByteArray SuccessResource;  // the built-in WAVE resource "Success" (type "wave")
    QByteArray FailureResource;  // the built-in WAVE resource "Failure"
    QByteArray SuccessWave;      // AlarmSound/Succeed.WAV of the program folder, if any
    QByteArray FailureWave;      // AlarmSound/Faild.WAV of the program folder, if any
};
