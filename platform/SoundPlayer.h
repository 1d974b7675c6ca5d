// The process-wide single-channel sound player that stands in for sndPlaySound.
//
// One sound at a time for the whole process: starting a sound stops the one playing,
// unless NoStop is given, in which case the new sound is refused while another still
// plays. Sounds are WAVE images (PCM) from memory or from a file; playing is always
// asynchronous (the call returns at once), optionally looping until stop().
//
// Any thread may call it. Whether a sound "is playing" follows the sound's own length
// (or the loop), not the audio device, so the rules behave the same on a machine
// without sound hardware: there the player is silent and reports no error.
//
// Tests: setRecorder() sees every play, refusal and stop; setAudioOutputEnabled(false)
// keeps a test run silent on a machine that does have speakers.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <functional>

namespace Orvo {

class SoundPlayer
{
public:
    enum Option {
        NoOptions = 0x0,
        Loop = 0x1,        // repeat until stop() or until another sound replaces it
        NoStop = 0x2,      // refuse (return false) while any sound of this player plays
        UseDefault = 0x4,  // when the data cannot be played, play the default sound instead
    };
    Q_DECLARE_FLAGS(Options, Option)

    struct Event {
        enum Kind {
            Played,   // a sound started (source = "memory" or the file path)
            Refused,  // NoStop and a sound was still playing
            Invalid,  // the data or file is not a playable WAVE image (nothing played)
            Stopped,  // stop() was called (also sent when nothing was playing)
        };
        Kind kind = Played;
        QString source;      // "memory", a file path, or empty for Stopped
        QByteArray data;     // the WAVE image that was (or would have been) played
        bool loop = false;
        bool usedDefault = false;  // the default sound stood in for unplayable data
    };
    using Recorder = std::function<void(const Event &)>;

    static SoundPlayer &instance();

    // Play a WAVE image held in memory. Returns true when the sound started.
    bool playData(const QByteArray &wave, Options options = NoOptions);
    // Play a WAVE file. Returns true when the sound started.
    bool playFile(const QString &path, Options options = NoOptions);
    // Stop whatever plays (sndPlaySound with no sound).
    void stop();
    // True while a sound plays (a looping sound until stop()).
    bool isPlaying() const;
    bool isIdle() const { return !isPlaying(); }

    // The sound UseDefault falls back to; empty (the default) means silence.
    void setDefaultSound(const QByteArray &wave);

    // Test seam: called synchronously, on the calling thread, for every event.
    // Pass an empty function to remove it.
    void setRecorder(Recorder recorder);
    // False keeps the player from touching the audio device (its rules still apply).
    void setAudioOutputEnabled(bool enabled);

    // Length of a WAVE image in milliseconds, or -1 when it is not a playable
    // PCM WAVE image (RIFF/WAVE, fmt chunk with PCM or float samples, data chunk).
    static qint64 waveDurationMs(const QByteArray &wave);

    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;

private:
    SoundPlayer();
    ~SoundPlayer();
    bool playImage(const QByteArray &wave, const QString &source, bool readable, Options options);
    struct Private;
    Private *d;
};

} // namespace Orvo

Q_DECLARE_OPERATORS_FOR_FLAGS(Orvo::SoundPlayer::Options)
