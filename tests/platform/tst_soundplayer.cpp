// The single-channel sound player: WAVE parsing, the play/loop/stop/no-stop rules seen
// through the recorder seam, and the real audio path on a machine without sound hardware.
#include "SoundPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

using namespace Qt::StringLiterals;
using Orvo::SoundPlayer;

namespace {

QByteArray le32(quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); }
QByteArray le16(quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); }

// A silent PCM WAVE image of the given length.
QByteArray makeWave(int ms, int rate = 8000, int bits = 16, int channels = 1, int formatTag = 1)
{
    const int block = channels * bits / 8;
    const QByteArray data(qsizetype(rate) * ms / 1000 * block, bits == 8 ? char(0x80) : '\0');
    QByteArray fmt = le16(quint16(formatTag)) + le16(quint16(channels)) + le32(quint32(rate))
            + le32(quint32(rate * block)) + le16(quint16(block)) + le16(quint16(bits));
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt
            + QByteArray("data") + le32(quint32(data.size())) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

struct Recorded {
    QList<SoundPlayer::Event> events;
    QList<SoundPlayer::Event::Kind> kinds() const
    {
        QList<SoundPlayer::Event::Kind> k;
        for (const auto &e : events)
            k.append(e.kind);
        return k;
    }
};

} // namespace

class tst_SoundPlayer : public QObject
{
    Q_OBJECT

private:
    SoundPlayer &player = SoundPlayer::instance();
    Recorded rec;

private slots:
    void init()
    {
        player.setAudioOutputEnabled(false);
        player.setDefaultSound(QByteArray());
        player.stop();
        rec = Recorded();
        player.setRecorder([this](const SoundPlayer::Event &e) { rec.events.append(e); });
    }
    void cleanup() { player.setRecorder({}); player.stop(); }

    void waveDuration_data()
    {
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("16-bit mono") << makeWave(250) << qint64(250);
        QTest::newRow("8-bit stereo 11025") << makeWave(400, 11025, 8, 2) << qint64(400);
        QTest::newRow("float") << makeWave(100, 8000, 32, 1, 3) << qint64(100);
        QTest::newRow("empty data chunk") << makeWave(0) << qint64(0);
        QTest::newRow("not RIFF") << QByteArray("hello world, not a wave") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
        QTest::newRow("compressed (ADPCM)") << makeWave(100, 8000, 4, 1, 2) << qint64(-1);
        QByteArray noData = makeWave(100);
        noData.truncate(36);  // header and fmt only
        QTest::newRow("no data chunk") << noData << qint64(-1);
        QByteArray cut = makeWave(1000);
        cut.truncate(44 + 8000);  // data chunk claims 16000 bytes, holds 8000
        QTest::newRow("truncated data") << cut << qint64(500);
    }
    void waveDuration()
    {
        QFETCH(QByteArray, wave);
        QFETCH(qint64, ms);
        QCOMPARE(SoundPlayer::waveDurationMs(wave), ms);
    }

    void oneShotEndsByItself()
    {
        const QByteArray wave = makeWave(150);
        QVERIFY(player.playData(wave));
        QVERIFY(player.isPlaying());
        QCOMPARE(rec.kinds(), QList{SoundPlayer::Event::Played});
        QCOMPARE(rec.events[0].source, u"memory"_s);
        QCOMPARE(rec.events[0].data, wave);
        QVERIFY(!rec.events[0].loop);
        QTRY_VERIFY_WITH_TIMEOUT(player.isIdle(), 2000);
    }

    void loopPlaysUntilStopped()
    {
        QVERIFY(player.playData(makeWave(50), SoundPlayer::Loop));
        QTest::qWait(200);  // four times its length
        QVERIFY(player.isPlaying());
        QVERIFY(rec.events[0].loop);
        player.stop();
        QVERIFY(player.isIdle());
        QCOMPARE(rec.kinds(), (QList{SoundPlayer::Event::Played, SoundPlayer::Event::Stopped}));
    }

    void noStopLeavesPlayingSound()
    {
        const QByteArray first = makeWave(50);
        QVERIFY(player.playData(first, SoundPlayer::Loop));
        QVERIFY(!player.playData(makeWave(80), SoundPlayer::NoStop));
        QCOMPARE(rec.kinds(), (QList{SoundPlayer::Event::Played, SoundPlayer::Event::Refused}));
        // The loop is still the sound that plays.
        QTest::qWait(120);
        QVERIFY(player.isPlaying());

        // Without NoStop the new sound replaces it (and, being short, ends).
        QVERIFY(player.playData(makeWave(80)));
        QTRY_VERIFY_WITH_TIMEOUT(player.isIdle(), 2000);

        // Once idle, NoStop plays.
        QVERIFY(player.playData(makeWave(80), SoundPlayer::NoStop));
        QVERIFY(player.isPlaying());
    }

    void invalidDataAndDefaultSound()
    {
        const QByteArray junk("RIFF....WAVEjunk");
        QVERIFY(!player.playData(junk));
        QVERIFY(player.isIdle());
        QCOMPARE(rec.kinds(), QList{SoundPlayer::Event::Invalid});

        // Bad data does not cut a sound that plays.
        QVERIFY(player.playData(makeWave(60), SoundPlayer::Loop));
        QVERIFY(!player.playData(junk));
        QVERIFY(player.isPlaying());
        player.stop();

        // UseDefault: silent when no default is set, the default sound when one is.
        QVERIFY(!player.playData(junk, SoundPlayer::UseDefault));
        const QByteArray fallback = makeWave(70);
        player.setDefaultSound(fallback);
        QVERIFY(player.playData(junk, SoundPlayer::UseDefault));
        QVERIFY(rec.events.last().usedDefault);
        QCOMPARE(rec.events.last().data, fallback);
    }

    void playFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"Alarm.wav"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(makeWave(60));
        f.close();

        QVERIFY(player.playFile(path, SoundPlayer::Loop));
        QCOMPARE(rec.events.last().source, path);
        QVERIFY(player.isPlaying());
        player.stop();

        QVERIFY(!player.playFile(dir.filePath(u"missing.wav"_s)));
        QCOMPARE(rec.events.last().kind, SoundPlayer::Event::Invalid);
        QVERIFY(!player.playFile(QString()));
    }

    // The real audio path: a machine without a sound device (or without a sound server)
    // stays silent and quiet; calls from a worker thread are fine.
    void realOutputWithoutDevice()
    {
        player.setAudioOutputEnabled(true);
        QVERIFY(player.playData(makeWave(100), SoundPlayer::Loop));
        QTest::qWait(300);
        QVERIFY(player.isPlaying());
        QThread *worker = QThread::create([this] {
            player.stop();
            player.playData(makeWave(40, 22050, 16, 2));
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_VERIFY_WITH_TIMEOUT(player.isIdle(), 2000);
        QTest::qWait(200);  // let the queued output calls run
        player.stop();
        QTest::qWait(50);
    }
};

QTEST_GUILESS_MAIN(tst_SoundPlayer)
#include "tst_soundplayer.moc"
