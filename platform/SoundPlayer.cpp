/*
 * Plays WAVE images through Qt Multimedia behind a process-wide, thread-safe, single-channel
 * front. parseWave reads the fmt and data chunks and derives the sound's length.
 * SoundPlayer::playImage decides under the mutex whether a sound starts, and records its end time
 * on the player's own clock. It then posts the real playback to a SoundOutput created lazily in
 * the application thread, which feeds a QAudioSink from a PcmSource. Whether a sound is playing
 * follows that computed end time, never the sink's state, and the recorder is called only after
 * the mutex is released.
 */
#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QtEndian>

#include <cstring>

using namespace Qt::StringLiterals;

namespace Orvo {

namespace {

// What the fmt and data chunks of a WAVE image say.
struct WaveInfo {
    // Set only after every format check passes; until then durationMs stays -1, which is what
    // callers test.
    bool valid = false;
    int formatTag = 0;      // 1 PCM, 3 IEEE float
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
    qint64 durationMs = -1;
};

quint16 le16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char *p) { return qFromLittleEndian<quint32>(p); }

// Walks the RIFF chunks from offset 12 and stops as soon as both fmt and data are seen. Example:
// 44100 Hz stereo 16-bit gives blockAlign 4 and 176400 bytes per second, so a data chunk of 176401
// bytes is trimmed to 176400 and lasts 1000 ms.
WaveInfo parseWave(const QByteArray &wave)
{
    WaveInfo info;
    const qint64 size = wave.size();
    const char *p = wave.constData();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return info;
    bool haveFmt = false;
    bool haveData = false;
    qint64 pos = 12;
    // A chunk header needs 8 bytes, so a trailing fragment shorter than that ends the walk.
    while (pos + 8 <= size && !(haveFmt && haveData)) {
        const char *chunk = p + pos;
        const qint64 chunkSize = le32(chunk + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A fmt chunk shorter than 16 bytes, or one cut off by the end of the image, makes the
            // whole image invalid.
            if (chunkSize < 16 || body + 16 > size)
                return info;
            info.formatTag = le16(p + body);
            info.channels = le16(p + body + 2);
            info.sampleRate = int(le32(p + body + 4));
            info.blockAlign = le16(p + body + 12);
            info.bitsPerSample = le16(p + body + 14);
            // WAVE_FORMAT_EXTENSIBLE: the real format is the first word of the sub-format.
            if (info.formatTag == 0xFFFE && chunkSize >= 26 && body + 26 <= size)
                info.formatTag = le16(p + body + 24);
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            info.dataOffset = body;
            // Writers that stream often leave the size wrong: trust the bytes we have.
            info.dataSize = qMin(chunkSize, size - body);
            haveData = true;
        }
        // Chunk bodies are padded to an even length: a 5-byte chunk at pos 12 puts the next header
        // at 12 + 8 + 5 + 1 = 26.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFmt || !haveData)
        return info;
    const bool pcm = info.formatTag == 1
            && (info.bitsPerSample == 8 || info.bitsPerSample == 16 || info.bitsPerSample == 24
                || info.bitsPerSample == 32);
    const bool flt = info.formatTag == 3 && info.bitsPerSample == 32;
    if (!(pcm || flt) || info.channels <= 0 || info.channels > 8 || info.sampleRate <= 0)
        return info;
    // The header's own blockAlign is replaced by the packed frame size, so 24-bit stereo always
    // gives 6 bytes per frame.
    info.blockAlign = info.channels * (info.bitsPerSample / 8);
    const qint64 bytesPerSecond = qint64(info.sampleRate) * info.blockAlign;
    // Drops a partial frame at the end, so the sink is never handed half a sample.
    info.dataSize -= info.dataSize % info.blockAlign;
    // Rounds up: 4 bytes at 176400 bytes per second gives (4000 + 176399) / 176400 = 1 ms. An
    // empty data chunk gives 0, which still counts as valid.
    info.durationMs = (info.dataSize * 1000 + bytesPerSecond - 1) / bytesPerSecond;
    info.valid = true;
    return info;
}

// Serves the PCM bytes to the sink, from the start again when looping.
class PcmSource : public QIODevice
{
public:
    // Opened in the constructor so the sink can read as soon as start() is called.
    PcmSource(const QByteArray &pcm, bool loop, QObject *parent)
        : QIODevice(parent), m_pcm(pcm), m_loop(loop)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // While looping, a large constant is reported so the sink never sees an end; otherwise the
    // count is the bytes not yet served plus Qt's own buffer.
    qint64 bytesAvailable() const override
    {
        if (m_loop && !m_pcm.isEmpty())
            return qint64(1) << 30;
        return (m_pcm.size() - m_pos) + QIODevice::bytesAvailable();
    }

protected:
    // Copies in pieces and rewinds to 0 at the end when looping. Without looping it returns a
    // short count and then 0, which lets the sink drain. Empty PCM always returns 0.
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize && !m_pcm.isEmpty()) {
            if (m_pos >= m_pcm.size()) {
                if (!m_loop)
                    break;
                m_pos = 0;
            }
            const qint64 n = qMin(maxSize - done, qint64(m_pcm.size()) - m_pos);
            std::memcpy(data + done, m_pcm.constData() + m_pos, size_t(n));
            done += n;
            m_pos += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pcm;
    qint64 m_pos = 0;
    bool m_loop = false;
};

// The audio side: lives in the application's thread as a child of the application object,
// so it goes with the application. Every call arrives queued from SoundPlayer.
class SoundOutput : public QObject
{
public:
    using QObject::QObject;

    // Any earlier sound is stopped first, so a rejected image, a missing device or an unsupported
    // format each end in silence.
    void play(const QByteArray &wave, bool loop)
    {
        stop();
        const WaveInfo info = parseWave(wave);
        if (!info.valid || info.dataSize == 0)
            return;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;  // no audio device: stay silent

        // Only the data chunk's bytes are kept, already trimmed to whole frames.
        QByteArray pcm = wave.mid(info.dataOffset, info.dataSize);
        QAudioFormat format;
        format.setSampleRate(info.sampleRate);
        format.setChannelCount(info.channels);
        if (info.formatTag == 3) {
            format.setSampleFormat(QAudioFormat::Float);
        } else if (info.bitsPerSample == 8) {
            format.setSampleFormat(QAudioFormat::UInt8);
        } else if (info.bitsPerSample == 16) {
            format.setSampleFormat(QAudioFormat::Int16);
        } else {
            // 24-bit and 32-bit integer PCM both go out as Int32; 24-bit needs widening first.
            format.setSampleFormat(QAudioFormat::Int32);
            if (info.bitsPerSample == 24)
                pcm = widen24(pcm);
        }
        // No conversion is attempted: a format the device rejects is simply not played.
        if (!device.isFormatSupported(format))
            return;

        m_sink = new QAudioSink(device, format, this);
        m_source = new PcmSource(pcm, loop, this);
        // Captured so that a late state change from a sink that has since been replaced cannot
        // stop the new one.
        QAudioSink *sink = m_sink;
        connect(m_sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
            // A one-shot sound has drained: let the device go.
            if (state == QAudio::IdleState && sink == m_sink)
                stop();
        });
        m_sink->start(m_source);
    }

    // The member is cleared and the signal disconnected before sink->stop(), so the state change
    // that stop() causes does not re-enter here. deleteLater is used because stop() can run inside
    // the sink's own signal.
    void stop()
    {
        if (m_sink) {
            QAudioSink *sink = m_sink;
            m_sink = nullptr;
            sink->disconnect(this);
            sink->stop();
            sink->deleteLater();
        }
        if (m_source) {
            m_source->deleteLater();
            m_source = nullptr;
        }
    }

private:
    // Puts each 3-byte little-endian sample into the upper three bytes of a 32-bit word with a
    // zero low byte. This keeps the sign and scales the value by 256. Bytes left over after the
    // last full sample are dropped.
    static QByteArray widen24(const QByteArray &pcm)
    {
        QByteArray out(pcm.size() / 3 * 4, '\0');
        for (qsizetype i = 0, j = 0; i + 2 < pcm.size(); i += 3, j += 4) {
            out[j + 1] = pcm[i];
            out[j + 2] = pcm[i + 1];
            out[j + 3] = pcm[i + 2];
        }
        return out;
    }

    QAudioSink *m_sink = nullptr;
    PcmSource *m_source = nullptr;
};

} // namespace

struct SoundPlayer::Private {
    // Guards every field below except output.
    mutable QMutex mutex;
    QElapsedTimer clock;
    qint64 endMs = -1;          // clock time the current sound ends; -1 idle
    bool looping = false;
    QByteArray defaultSound;
    Recorder recorder;
    int outputEnabled = -1;     // -1: decided by the environment at first use
    QPointer<SoundOutput> output;  // touched only in the application's thread

    // Caller holds mutex. A looping sound counts as playing until stop() or the next successful
    // play resets looping.
    bool playingLocked() const
    {
        if (endMs < 0)
            return false;
        return looping || clock.elapsed() < endMs;
    }

    // The environment is read once and cached. setAudioOutputEnabled overrides the cached choice
    // at any time.
    bool outputWanted()
    {
        if (outputEnabled < 0) {
            // Test runs (offscreen platform) and explicit requests stay silent.
            const bool offscreen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                    && QGuiApplication::platformName() == u"offscreen"_s;
            outputEnabled = (qEnvironmentVariableIsSet("ORVO_NO_SOUND") || offscreen) ? 0 : 1;
        }
        return outputEnabled == 1;
    }

    // Runs the call in the application's thread, never waiting for it.
    void post(std::function<void(SoundOutput *)> call)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [this, call] {
            if (!output)
                output = new SoundOutput(QCoreApplication::instance());
            call(output);
        }, Qt::QueuedConnection);
    }
};

// Deliberately leaked, so ~SoundPlayer never runs for the instance.
SoundPlayer &SoundPlayer::instance()
{
    // Never destroyed: worker threads may still call it while the process ends.
    static SoundPlayer *player = new SoundPlayer;
    return *player;
}

// The clock must be running before playImage computes endMs from elapsed().
SoundPlayer::SoundPlayer() : d(new Private)
{
    d->clock.start();
}

SoundPlayer::~SoundPlayer()
{
    delete d;
}

qint64 SoundPlayer::waveDurationMs(const QByteArray &wave)
{
    return parseWave(wave).durationMs;
}

bool SoundPlayer::playData(const QByteArray &wave, Options options)
{
    return playImage(wave, u"memory"_s, true, options);
}

// An empty path, a file that cannot be opened or a read error all mark the image unreadable. It is
// then treated as Invalid, or replaced by the default sound under UseDefault.
bool SoundPlayer::playFile(const QString &path, Options options)
{
    QByteArray wave;
    bool readable = false;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        wave = file.readAll();
        readable = file.error() == QFileDevice::NoError;
    }
    return playImage(wave, path, readable, options);
}

// The order matters. NoStop refusal is checked before the image's validity or any fallback. The
// default sound stands in only when it parses itself. Refused and Invalid leave the current
// sound's end time untouched. A Played sound updates the timing even when output is disabled.
bool SoundPlayer::playImage(const QByteArray &wave, const QString &source, bool readable,
                            Options options)
{
    Event event;
    event.source = source;
    event.data = wave;
    event.loop = options.testFlag(Loop);
    bool started = false;
    Recorder recorder;
    {
        QMutexLocker lock(&d->mutex);
        recorder = d->recorder;
        QByteArray image = wave;
        // The copy lets image be swapped for the default sound without touching the caller's data,
        // which event.data still reports.
        qint64 duration = readable ? parseWave(image).durationMs : -1;
        if (options.testFlag(NoStop) && d->playingLocked()) {
            event.kind = Event::Refused;
        } else {
            if (duration < 0 && options.testFlag(UseDefault)) {
                const qint64 fallback = parseWave(d->defaultSound).durationMs;
                if (fallback >= 0) {
                    image = d->defaultSound;
                    duration = fallback;
                    event.usedDefault = true;
                    event.data = image;
                }
            }
            if (duration < 0) {
                event.kind = Event::Invalid;
            } else {
                event.kind = Event::Played;
                // A zero-length sound is never marked looping, or it would count as playing
                // forever.
                d->looping = event.loop && duration > 0;
                d->endMs = d->clock.elapsed() + duration;
                started = true;
                if (d->outputWanted()) {
                    const bool loop = d->looping;
                    d->post([image, loop](SoundOutput *out) { out->play(image, loop); });
                }
            }
        }
    }
    // Called outside the mutex, so a recorder may call back into the player without deadlocking.
    if (recorder)
        recorder(event);
    return started;
}

// Updates the timing and reports Stopped even when nothing was playing.
void SoundPlayer::stop()
{
    Recorder recorder;
    {
        QMutexLocker lock(&d->mutex);
        recorder = d->recorder;
        d->endMs = -1;
        d->looping = false;
        // Always: the output may have been switched off while a sound was looping.
        d->post([](SoundOutput *out) { out->stop(); });
    }
    if (recorder) {
        Event event;
        event.kind = Event::Stopped;
        recorder(event);
    }
}

bool SoundPlayer::isPlaying() const
{
    QMutexLocker lock(&d->mutex);
    return d->playingLocked();
}

void SoundPlayer::setDefaultSound(const QByteArray &wave)
{
    QMutexLocker lock(&d->mutex);
    d->defaultSound = wave;
}

void SoundPlayer::setRecorder(Recorder recorder)
{
    QMutexLocker lock(&d->mutex);
    d->recorder = std::move(recorder);
}

// Only decides later plays; a sound already posted to the output keeps sounding until stop() or
// its end.
void SoundPlayer::setAudioOutputEnabled(bool enabled)
{
    QMutexLocker lock(&d->mutex);
    d->outputEnabled = enabled ? 1 : 0;
}

} // namespace Orvo
