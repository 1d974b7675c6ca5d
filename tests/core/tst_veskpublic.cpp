// The system's message boxes (through the test hook, and one real box driven by a timer)
// and the success/failure sounds (built-in resources, files in AlarmSound/, no-stop).
#include "SoundPlayer.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Orvo::SoundPlayer;

// Registering these enums as metatypes lets QTest::addColumn and QFETCH carry icon and button
// values in data rows.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// A valid silent WAVE image of the given length (8 kHz, 16-bit mono), marked by its rate.
QByteArray makeWave(int ms, quint32 rate = 8000)
{
    // Silent samples, two bytes each, sized in qsizetype: 40 ms at 11025 Hz gives 11025 * 40 /
    // 1000 = 441 samples, so 882 bytes (the division truncates).
    QByteArray data(qsizetype(rate) * ms / 1000 * 2, '\0');
    // Each helper copies the value's bytes as they lie in memory, 4 or 2 of them.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // Format chunk: PCM tag 1, one channel, the sample rate, byte rate rate*2 (two bytes per
    // sample), block align 2, 16 bits per sample.
    const QByteArray fmt = le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    // "WAVE", then a 16-byte "fmt " chunk, then a "data" chunk whose length field is the sample
    // byte count.
    const QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(quint32(data.size())) + data;
    // The RIFF size counts everything after it: for the 40 ms example, 4 + 8 + 16 + 8 + 882 = 918.
    return "RIFF" + le32(quint32(body.size())) + body;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure, so the caller's QVERIFY catches a partly written sound
    // file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_VeskPublic : public QObject
{
    Q_OBJECT

private:
    // Registered with TVeskPublic in init and reset to empty there, so each test starts with no
    // built-in or file sound.
    TSoundBuffers buffers;
    // Every event the SoundPlayer recorder reports, in order, including refusals.
    QList<SoundPlayer::Event> played;

private slots:
    void initTestCase()
    {
        // The offscreen platform answers boxes by itself: nobody would press a button.
        QVERIFY(TVeskPublic::IsTestMode());
        // Output is off so nothing is heard; the recorder still sees every play request.
        SoundPlayer::instance().setAudioOutputEnabled(false);
        SoundPlayer::instance().setRecorder([this](const SoundPlayer::Event &e) { played.append(e); });
    }
    void init()
    {
        // Turned back on here because realBoxIsTopMostAndEnterTakesDefault switches it off.
        TVeskPublic::SetTestMode(true);
        TVeskPublic::ClearTestBoxes();
        buffers = TSoundBuffers();
        TVeskPublic::SetSoundBuffers(&buffers);
        // Stopping first keeps a sound still running from an earlier test from turning this test's
        // first play into a refusal.
        SoundPlayer::instance().stop();
        played.clear();
    }
    void cleanup()
    {
        // An empty exe path makes later lookups fall back to the application folder again.
        TVeskPublic::SetSoundBuffers(nullptr);
        TSysOper::SetExePath(QString());
    }

    void standardBoxes_data()
    {
        // 0 calls ShowInfo, 1 ShowError, anything else ShowWarning.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("info") << 0 << u"Orvo"_s << QMessageBox::Information;
        QTest::newRow("error") << 1 << u"错误"_s << QMessageBox::Critical;
        // Same caption as the error box; only the icon differs.
        QTest::newRow("warning") << 2 << u"错误"_s << QMessageBox::Warning;
    }
    void standardBoxes()
    {
        QFETCH(int, which);
        QFETCH(QString, caption);
        QFETCH(QMessageBox::Icon, icon);
        const QString text = u"读卡器端口打开失败"_s;
        if (which == 0)
            TVeskPublic::ShowInfo(text);
        else if (which == 1)
            TVeskPublic::ShowError(text);
        else
            TVeskPublic::ShowWarning(text);
        // Each call records exactly one box.
        QCOMPARE(TVeskPublic::AskedBoxes().size(), 1);
        const TMessageBoxRecord box = TVeskPublic::LastBox();
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Caption, caption);
        QCOMPARE(box.Icon, icon);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // These standard boxes are top-most, unlike the AppMessageBox box checked in
        // answersAreUsedInOrder.
        QVERIFY(box.TopMost);
    }

    void askYesNo_data()
    {
        // True makes No the default button, false makes Yes the default.
        QTest::addColumn<bool>("secondDefault");
        QTest::addColumn<QMessageBox::StandardButton>("queued");  // NoButton: just Enter
        QTest::addColumn<bool>("result");
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        // No answer queued, so Enter takes the default No and AskYesNo returns false.
        QTest::newRow("Enter, No default") << true << QMessageBox::NoButton << false << QMessageBox::No;
        QTest::newRow("Enter, Yes default") << false << QMessageBox::NoButton << true << QMessageBox::Yes;
        QTest::newRow("Yes chosen") << true << QMessageBox::Yes << true << QMessageBox::No;
        QTest::newRow("No chosen") << false << QMessageBox::No << false << QMessageBox::Yes;
    }
    void askYesNo()
    {
        QFETCH(bool, secondDefault);
        QFETCH(QMessageBox::StandardButton, queued);
        QFETCH(bool, result);
        QFETCH(QMessageBox::StandardButton, defaultButton);
        // Only rows that name a button queue one; NoButton rows test the Enter path.
        if (queued != QMessageBox::NoButton)
            TVeskPublic::SetNextAnswer(queued);
        QCOMPARE(TVeskPublic::AskYesNo(u"是否确认退出本系统?"_s, secondDefault), result);
        const TMessageBoxRecord box = TVeskPublic::LastBox();
        QCOMPARE(box.Caption, u"提示"_s);
        QCOMPARE(box.Icon, QMessageBox::Question);
        QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.DefaultButton, defaultButton);
        QVERIFY(box.TopMost);
    }

    void answersAreUsedInOrder()
    {
        // Answers are used first in, first out: No goes to the first box, Cancel to the second.
        TVeskPublic::SetNextAnswer(QMessageBox::No);
        TVeskPublic::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!TVeskPublic::AskYesNo(u"a"_s, false));
        QCOMPARE(TVeskPublic::AppMessageBox(u"b"_s, u"提示"_s, QMessageBox::Question,
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
                 QMessageBox::Cancel);
        // Queue used up: the next box gets its Enter answer.
        QVERIFY(TVeskPublic::AskYesNo(u"c"_s, false));
        const auto boxes = TVeskPublic::AskedBoxes();
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes[1].Text, u"b"_s);
        QVERIFY(!boxes[1].TopMost);  // the application's own box is not top-most
        QCOMPARE(boxes[1].Answer, QMessageBox::Cancel);
        TVeskPublic::ClearTestBoxes();
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
        // After clearing, LastBox returns a record with empty text instead of failing.
        QVERIFY(TVeskPublic::LastBox().Text.isEmpty());
    }

    // Outside test mode a real box is shown: top-most, modal, with the right default.
    void realBoxIsTopMostAndEnterTakesDefault()
    {
        // Outside test mode a real QMessageBox runs its own modal loop; the zero-delay timer fires
        // once that loop is running.
        TVeskPublic::SetTestMode(false);
        bool checked = false;
        QTimer::singleShot(0, this, [&checked] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *box = qobject_cast<QMessageBox *>(modal);
            // Closing any other modal widget keeps the loop from blocking the test run.
            if (!box) {  // never leave a modal loop running
                if (modal)
                    modal->close();
                return;
            }
            // secondDefault true must make No the box's default button.
            checked = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
                    && box->windowTitle() == u"提示"_s && box->text() == u"继续?"_s
                    && static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::No);
            // Return presses the default, so AskYesNo sees No and returns false.
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool yes = TVeskPublic::AskYesNo(u"继续?"_s, true);
        // Restored before the checks so a failing QVERIFY cannot leave real boxes on for later
        // tests.
        TVeskPublic::SetTestMode(true);
        QVERIFY(checked);
        QVERIFY(!yes);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());  // real boxes are not recorded
    }

    void builtInSoundsLoad()
    {
        QVERIFY(TVeskPublic::LoadSuccessSound());
        QVERIFY(TVeskPublic::LoadFailureSound());
        // Both built-in sounds must be valid waves and differ from each other; no file was read,
        // so SuccessWave stays empty.
        QVERIFY(SoundPlayer::waveDurationMs(buffers.SuccessResource) > 0);
        QVERIFY(SoundPlayer::waveDurationMs(buffers.FailureResource) > 0);
        QVERIFY(buffers.SuccessResource != buffers.FailureResource);
        QVERIFY(buffers.SuccessWave.isEmpty());

        TVeskPublic::SetSoundBuffers(nullptr);
        // With no buffers registered, loading reports failure.
        QVERIFY(!TVeskPublic::LoadSuccessSound());
    }

    void soundFileTakesPrecedence()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(u"AlarmSound"_s));
        // The AlarmSound folder exists but holds no files yet.
        TSysOper::SetExePath(dir.path() + u"/"_s);
        QVERIFY(TVeskPublic::LoadSuccessSound());
        QVERIFY(TVeskPublic::LoadFailureSound());

        // Missing files: nothing read, and the built-in sound plays.
        QVERIFY(!TVeskPublic::LoadFailureSoundByFile(u"Succeed.WAV"_s, true));
        QVERIFY(buffers.SuccessWave.isEmpty());
        TVeskPublic::PlaySuccessSound();
        QCOMPARE(played.size(), 1);
        // With SuccessWave empty, the built-in resource is what plays.
        QCOMPARE(played[0].data, buffers.SuccessResource);
        // Stopped so the next play is not refused as an interruption.
        SoundPlayer::instance().stop();

        // The 11025 Hz rate makes this file's bytes differ from both built-in sounds.
        const QByteArray own = makeWave(40, 11025);
        QVERIFY(writeFile(dir.filePath(u"AlarmSound/Faild.WAV"_s), own));
        // With false the file lands in FailureWave, leaving SuccessWave untouched.
        QVERIFY(TVeskPublic::LoadFailureSoundByFile(u"Faild.WAV"_s, false));
        QCOMPARE(buffers.FailureWave, own);
        QVERIFY(buffers.SuccessWave.isEmpty());
        played.clear();
        TVeskPublic::PlayFailureSound();
        QCOMPARE(played.size(), 1);
        QCOMPARE(played[0].kind, SoundPlayer::Event::Played);
        // A loaded file wins over the built-in resource.
        QCOMPARE(played[0].data, own);
    }

    // A second card read while the first sound plays gives no second sound and no error.
    void soundNeverInterrupts()
    {
        // 400 ms and 300 ms are long enough that the first sound is still playing when the next
        // two requests arrive.
        buffers.SuccessResource = makeWave(400);
        buffers.FailureResource = makeWave(300);
        TVeskPublic::PlaySuccessSound();
        TVeskPublic::PlayFailureSound();
        TVeskPublic::PlaySuccessSound();
        // Refused requests are still recorded, one event per call.
        QCOMPARE(played.size(), 3);
        QCOMPARE(played[0].kind, SoundPlayer::Event::Played);
        QCOMPARE(played[1].kind, SoundPlayer::Event::Refused);
        QCOMPARE(played[2].kind, SoundPlayer::Event::Refused);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());

        // Nothing at all is played while both buffers of a kind are empty.
        SoundPlayer::instance().stop();
        played.clear();
        // With both wave and resource empty, nothing is requested at all, not even a refusal.
        buffers = TSoundBuffers();
        TVeskPublic::PlaySuccessSound();
        TVeskPublic::PlayFailureSound();
        QVERIFY(played.isEmpty());
    }
};

// QTEST_MAIN creates a QApplication, which the real message box needs.
QTEST_MAIN(tst_VeskPublic)
#include "tst_veskpublic.moc"
