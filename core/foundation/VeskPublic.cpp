/*
 * Shows every message box of the program through one path and loads and plays the two feedback
 * sounds. Each box is first built into a TMessageBoxRecord; in test mode it is recorded and
 * answered from a queue of preset answers (else with what Enter would pick) instead of being
 * shown. A mutex guards the test state, which tests drive through SetTestMode, SetNextAnswer,
 * AskedBoxes, LastBox and ClearTestBoxes. Sounds go into a TSoundBuffers owned elsewhere and
 * registered with SetSoundBuffers: built-in resources and files from the AlarmSound folder fill
 * separate slots, and playing prefers the file's data over the resource.
 */
#include "VeskPublic.h"

#include "SoundPlayer.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

// The built-in sounds are compiled into this library (OrvoSounds.qrc); a static
// library's resources have to be registered by hand.
static void initSoundResources()
{
    // A static local is initialised once even when several threads reach it together, so the
    // resources are registered exactly once.
    static const bool done = [] {
        Q_INIT_RESOURCE(OrvoSounds);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

struct BoxHook {
    QMutex mutex;
    int testMode = -1;  // -1: decided by the platform at first use
    QList<QMessageBox::StandardButton> answers;
    QList<TMessageBoxRecord> asked;
};

BoxHook &hook()
{
    static BoxHook h;
    return h;
}

// Must be called with h.mutex held: it may write testMode on the first call.
bool testModeLocked(BoxHook &h)
{
    // Decided once and then kept; SetTestMode replaces the result at any time, before or after.
    if (h.testMode < 0) {
        // An offscreen run has nobody to press a button: never block on a real box there.
        h.testMode = (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                      && QGuiApplication::platformName() == u"offscreen"_s) ? 1 : 0;
    }
    return h.testMode == 1;
}

// What Enter chooses: the default button, else the first button as Windows orders them
// (Ok before Yes before No before Cancel, which is the order of the flag values).
QMessageBox::StandardButton enterAnswer(const TMessageBoxRecord &box)
{
    if (box.DefaultButton != QMessageBox::NoButton)
        return box.DefaultButton;
    const uint flags = uint(box.Buttons);
    if (flags == 0)
        return QMessageBox::Ok;
    // Keeps only the lowest set bit of the flags, the button with the smallest value: for Yes | No
    // with no default that is Yes.
    return QMessageBox::StandardButton(flags & (~flags + 1));
}

QMessageBox::StandardButton runBox(TMessageBoxRecord box)
{
    {
        BoxHook &h = hook();
        QMutexLocker lock(&h.mutex);
        if (testModeLocked(h)) {
            // Preset answers are used in the order they were queued, one per box; when the queue
            // is empty the box gets its Enter answer.
            box.Answer = h.answers.isEmpty() ? enterAnswer(box) : h.answers.takeFirst();
            h.asked.append(box);
            return box.Answer;
        }
    }
    QMessageBox dialog(box.Icon, box.Caption, box.Text, box.Buttons);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (box.TopMost)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (box.DefaultButton != QMessageBox::NoButton)
        dialog.setDefaultButton(box.DefaultButton);
    const int result = dialog.exec();
    // exec() of a box built from standard buttons returns the chosen button's value.
    return QMessageBox::StandardButton(result);
}

QMessageBox::StandardButton makeBox(const QString &text, const QString &caption,
                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, bool topMost)
{
    TMessageBoxRecord box;
    box.Text = text;
    box.Caption = caption;
    box.Icon = icon;
    box.Buttons = buttons;
    box.DefaultButton = defaultButton;
    box.TopMost = topMost;
    return runBox(box);
}

// Written once by TDM_Main before any thread starts, only read afterwards.
TSoundBuffers *g_soundBuffers = nullptr;

// Finds resource <type>/<name> of the built-in resources, both matched without regard to
// letter case. Empty when there is none.
QString findResource(const QString &type, const QString &name)
{
    initSoundResources();
    const QDir root(u":/"_s);
    // Only the first level under the resource root is searched; the first folder and file that
    // match, ignoring case, win.
    for (const QString &dir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dir.compare(type, Qt::CaseInsensitive) != 0)
            continue;
        const QDir typeDir(u":/"_s + dir);
        for (const QString &entry : typeDir.entryList(QDir::Files)) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return typeDir.filePath(entry);
        }
    }
    return QString();
}

// Loads one built-in sound into *target. The log texts differ per sound.
bool loadResource(const QString &name, QByteArray TSoundBuffers::*target,
                  const QString &notFound, const QString &notLoadable, const QString &otherError)
{
    try {
        // A missing buffer record is thrown so that it reaches the catch below and is logged with
        // this sound's otherError text.
        if (!g_soundBuffers)
            throw std::runtime_error("no sound buffers registered");
        const QString path = findResource(u"wave"_s, name);
        if (path.isEmpty()) {
            TFileOper::WriteLog(notFound);
            return false;
        }
        QFile file(path);
        QByteArray data;
        // A file that cannot be opened leaves data empty and is logged with the same notLoadable
        // text as an empty file.
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        if (data.isEmpty()) {
            TFileOper::WriteLog(notLoadable);
            return false;
        }
        g_soundBuffers->*target = data;
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(otherError + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void playBuffer(const QByteArray &file, const QByteArray &resource, const QString &errorLine)
{
    try {
        // Data loaded from a file wins over the built-in resource; with both empty nothing plays
        // and nothing is logged.
        const QByteArray &wave = file.isEmpty() ? resource : file;
        if (wave.isEmpty())
            return;
        // No default sound when the data is bad, and never cut a sound that still plays.
        Orvo::SoundPlayer::instance().playData(wave, Orvo::SoundPlayer::NoStop);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(errorLine + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

void TVeskPublic::ShowInfo(const QString &text)
{
    makeBox(text, u"Orvo"_s, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, true);
}

void TVeskPublic::ShowError(const QString &text)
{
    makeBox(text, u"错误"_s, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, true);
}

void TVeskPublic::ShowWarning(const QString &text)
{
    makeBox(text, u"错误"_s, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, true);
}

bool TVeskPublic::AskYesNo(const QString &text, bool secondDefault)
{
    // With secondDefault No is the default button, so in test mode with no preset answer the box
    // answers No.
    const auto answer = makeBox(text, u"提示"_s, QMessageBox::Question,
                                QMessageBox::Yes | QMessageBox::No,
                                secondDefault ? QMessageBox::No : QMessageBox::Yes, true);
    // Every answer except Yes, closing the box included, counts as No.
    return answer == QMessageBox::Yes;
}

QMessageBox::StandardButton TVeskPublic::ShowTopMostBox(const QString &text, const QString &caption,
                                                        QMessageBox::Icon icon,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return makeBox(text, caption, icon, buttons, defaultButton, true);
}

QMessageBox::StandardButton TVeskPublic::AppMessageBox(const QString &text, const QString &caption,
                                                       QMessageBox::Icon icon,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return makeBox(text, caption, icon, buttons, defaultButton, false);
}

void TVeskPublic::SetTestMode(bool on)
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    // An explicit setting replaces the platform check for good, in either direction.
    h.testMode = on ? 1 : 0;
}

bool TVeskPublic::IsTestMode()
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    return testModeLocked(h);
}

void TVeskPublic::SetNextAnswer(QMessageBox::StandardButton answer)
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    h.answers.append(answer);
}

QList<TMessageBoxRecord> TVeskPublic::AskedBoxes()
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    // A copy, so the caller may keep it while more boxes are recorded.
    return h.asked;
}

TMessageBoxRecord TVeskPublic::LastBox()
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    // An empty default record when no box has been asked yet.
    return h.asked.isEmpty() ? TMessageBoxRecord() : h.asked.constLast();
}

void TVeskPublic::ClearTestBoxes()
{
    BoxHook &h = hook();
    QMutexLocker lock(&h.mutex);
    // Clears both the recorded boxes and any preset answers still queued, so one test's leftovers
    // cannot answer the next test's boxes.
    h.asked.clear();
    h.answers.clear();
}

void TVeskPublic::SetSoundBuffers(TSoundBuffers *buffers)
{
    // Written without the mutex; the comment above g_soundBuffers gives the order this relies on.
    g_soundBuffers = buffers;
}

TSoundBuffers *TVeskPublic::SoundBuffers()
{
    return g_soundBuffers;
}

bool TVeskPublic::LoadSuccessSound()
{
    return loadResource(u"Success"_s, &TSoundBuffers::SuccessResource,
                        u"未查找到Success声音资源文件"_s, u"未能加载Success声音资源文件"_s,
                        u"加载资源文件中成功的声音到内存失败,LoadSuccessSound中错误:"_s);
}

bool TVeskPublic::LoadFailureSound()
{
    return loadResource(u"Failure"_s, &TSoundBuffers::FailureResource,
                        u"未找到Failure声音资源文件"_s, u"未能加载Failure声音资源文件"_s,
                        u"加载资源文件中错误的声音到内存失败,LoadFailureSound中错误:"_s);
}

bool TVeskPublic::LoadFailureSoundByFile(const QString &fileName, bool successSlot,
                                         const QString &programDir)
{
    try {
        // An empty programDir falls back to the executable's folder, and a missing trailing '/' is
        // added before the AlarmSound folder.
        QString dir = programDir.isEmpty() ? TSysOper::GetExePath() : programDir;
        if (!dir.endsWith(u'/'))
            dir += u'/';
        const QString path = dir + u"AlarmSound/"_s + fileName;
        // Returns before the buffer check, so a missing file answers false even when no buffers
        // are registered.
        if (!QFileInfo(path).isFile())
            return false;  // a missing file is normal and not logged
        if (!g_soundBuffers)
            throw std::runtime_error("no sound buffers registered");
        QFile file(path);
        // Open and read errors are thrown with Qt's error text and logged below, unlike a missing
        // file.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        (successSlot ? g_soundBuffers->SuccessWave : g_soundBuffers->FailureWave) = data;
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"加载读卡成功声音文件到内存失败,LoadFailureSoundByFile中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TVeskPublic::PlaySuccessSound()
{
    // With no buffers registered, playing is silently skipped rather than logged.
    if (!g_soundBuffers)
        return;
    playBuffer(g_soundBuffers->SuccessWave, g_soundBuffers->SuccessResource,
               u"播放成功的声音文件时错误,PlaySuccessSound中错误:"_s);
}

void TVeskPublic::PlayFailureSound()
{
    if (!g_soundBuffers)
        return;
    playBuffer(g_soundBuffers->FailureWave, g_soundBuffers->FailureResource,
               u"播放失败的声音文件时错误,PlayFailureSound中错误:"_s);
}
