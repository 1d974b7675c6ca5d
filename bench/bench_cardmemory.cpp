// The memory the station holds while it collects one card after another, the way cards
// arrive at a checkpoint: the simulated reader kit "1" in a program folder of its own, the
// reader thread, the collection form storing, counting and comparing each card (the demo
// watch lists loaded, every tenth card a local-list hit by default). Kit "3" and cards the
// reader refuses (a bad number: read, logged, never stored) on request.
//
// With --station the form runs docked in the real main window, with the alarm-polling
// thread and the list pop-ups: every hit is announced and its pop-up shown, and the bench
// closes each pop-up as the operator does. With --screen that main window runs on the
// platform the environment names (xcb on a virtual X screen: scripts/bench-memory.sh starts
// one) under the station's own style sheet, as OrvoGate shows it: the painting of the real
// platform and the sheet's drawing are measured too, which the offscreen platform without
// the sheet never reaches. With --repaint the whole main window draws itself again after
// every card (into a picture, every control, covered or not), as a desktop has it painted
// when another window passes over it or the screen wakes: a control that hands the style a
// new palette or state at each paint shows as growth here (Qt's pixmap cache keeps the
// pictures of each).
//
// The first cards fill the database caches (SQLite's page caches, one per connection, level
// at about 1,500 cards), so the baseline is taken after the warm-up and the growth is
// measured from there, every 500 cards, per card since the baseline: the heap in use
// (mallinfo2, every arena), the part of it outside SQLite's own memory, and the resident
// size, beside the widgets and objects alive. Flat is a few bytes per card, not kilobytes.
//
//   bench_cardmemory [cards] [--warmup N] [--hits N] [--rejected N] [--kit 1|3] [--station]
//                    [--screen] [--repaint]
//       cards      cards after the warm-up (default 10000)
//       --warmup   cards before the baseline (default 2000)
//       --hits     every Nth card is a local-list hit (default 10; 0: none)
//       --rejected every Nth card has a bad number (default 0: none)
//       --kit      the simulated reader kit (default 1)
//       --station  the real main window, alarm thread and pop-ups around the form
//       --screen   --station on the real platform (QT_QPA_PLATFORM, DISPLAY) with the style
//                  and the Qt translations, as OrvoGate's main() sets them up
//       --repaint  --screen, and the whole main window drawn again after every card
//   ORVO_TEST_DB=sqlite|pg as the database suites (pg with the cluster of ORVO_PG_HOST/PORT/
//   USER; scripts/common.sh orvo_start_pg starts one); ORVO_SOURCE_DIR and ORVO_PROGRAM_DIR
//   as CTest sets them.
#include "ConfigDataModule.h"
#include "DbConnect.h"
#include "Frm_PersonCollect.h"
#include "Frm_PopupAlarm.h"
#include "Main.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "ProgramStart.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "StationMainParts.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextStream>
#include <QThread>

#include <dlfcn.h>
#include <malloc.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int cards = 10000;
    int warmup = 2000;
    int hitEvery = 10;
    int rejectEvery = 0;
    QString kit = QStringLiteral("1");
    bool station = false;
    bool screen = false;
    bool repaint = false;
};

struct Sample {
    qint64 heap = 0;     // bytes in use on the heap
    qint64 sqlite = 0;   // of which SQLite's own (page caches, statements)
    qint64 resident = 0; // bytes resident
    int widgets = 0;
    int objects = 0;     // QObjects under the top-level widgets (themselves included)
};

int countObjects(const QObject *o)
{
    int n = 1;
    for (const QObject *child : o->children())
        n += countObjects(child);
    return n;
}

// The bytes SQLite holds, from the library the Qt driver loaded (none loaded: 0).
qint64 sqliteMemoryUsed()
{
    using MemoryUsed = long long (*)();
    static const MemoryUsed used = [] {
        void *lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<MemoryUsed>(dlsym(lib, "sqlite3_memory_used")) : nullptr;
    }();
    return used ? qint64(used()) : 0;
}

Sample sample()
{
    Sample s;
    s.sqlite = sqliteMemoryUsed();
    const struct mallinfo2 m = mallinfo2();
    s.heap = qint64(m.uordblks + m.hblkhd);
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.resident = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    const QWidgetList all = QApplication::allWidgets();
    s.widgets = int(all.size());
    for (const QWidget *w : QApplication::topLevelWidgets())
        s.objects += countObjects(w);
    return s;
}

// What the form says about a card the reader refused.
const QString RefusedText = QStringLiteral("读取身份证信息时出现错误,请尝试重新读取");

class Bench : public OrvoTest::StationFixture
{
public:
    int run(const Options &o)
    {
        QTextStream out(stdout);
        TStationIdentity identity = OrvoTest::identityOf(u"1016501000001"_s);
        identity.ReaderType = o.kit;
        QString error;
        if (!createDatabase(true, true) || !makeProgramFolder(u"1001"_s)
            || !OrvoTest::installSimKits(m_dir.path, &error) || !copyAssets(&error)
            || !openStation({.identity = identity, .loadItems = true})) {
            out << fixtureError() << error << Qt::endl;
            return 1;
        }
        m_cfg->OnlineCompareMode = u"0"_s;
        m_cfg->ReadInterval = 100;
        // Kit "3" writes its picture into the current folder.
        QDir::setCurrent(exePath());
        const QString cardDir = exePath() + u"Lib/SimCard/"_s;
        QImage photo(102, 126, QImage::Format_RGB888);
        photo.fill(Qt::darkCyan);
        photo.save(cardDir + u"photo.bmp.tmp"_s, "BMP");

        TFrm_PersonCollect *form = nullptr;
        std::unique_ptr<TFrm_Main> main;
        if (o.station) {
            main = openMainWindow(o.screen);
            form = main ? qobject_cast<TFrm_PersonCollect *>(main->collectForm()) : nullptr;
        } else {
            form = new TFrm_PersonCollect;
            form->show();
        }
        if (!form) {
            out << "the collection form did not open" << Qt::endl;
            return 1;
        }
        out << (OrvoTest::backend() == DbConnect::Backend::PostgreSQL ? "PostgreSQL" : "SQLite") << ", "
            << (o.station ? "main window with alarm thread and pop-ups" : "collection form") << ", "
            << (o.screen ? u"platform %1 with the station's style, "_s.arg(QGuiApplication::platformName())
                         : QString())
            << (o.screen ? u"screen %1x%2, "_s.arg(QGuiApplication::primaryScreen()->size().width())
                                .arg(QGuiApplication::primaryScreen()->size().height())
                         : QString())
            << (o.repaint ? u"whole window painted after every card, "_s : QString())
            << "kit " << o.kit << ", "
            << (o.hitEvery > 0 ? u"every %1th card a hit"_s.arg(o.hitEvery) : u"no hits"_s)
            << (o.rejectEvery > 0 ? u", every %1th card refused"_s.arg(o.rejectEvery) : QString()) << Qt::endl;

        Sample base;
        int popups = 0;
        const int total = o.warmup + o.cards;
        for (int i = 1; i <= total; ++i) {
            const bool hit = o.hitEvery > 0 && i % o.hitEvery == 0;
            const bool rejected = o.rejectEvery > 0 && i % o.rejectEvery == 0;
            const QString number = rejected ? u"11010519800101001"_s
                                   : hit    ? u"11010519920315002X"_s
                                            : u"110101198001010010"_s;
            QFile::remove(cardDir + u"photo.bmp"_s);
            QFile::copy(cardDir + u"photo.bmp.tmp"_s, cardDir + u"photo.bmp"_s);
            QFile card(cardDir + u"card.txt"_s);
            card.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // Cards differ the way a queue of people does: names and addresses of other
            // lengths, both sexes; the texts of the form change from one card to the next.
            static const QStringList names{u"张伟"_s, u"欧阳明华"_s, u"王芳"_s, u"司马相如"_s, u"陈明"_s,
                                           u"李"_s, u"诸葛孔明亮"_s};
            static const QStringList streets{u"东华门大街"_s, u"王府井大街"_s, u"北河沿大街"_s, u"南池子大街"_s,
                                             u"东四十二条胡同"_s, u"景山前街"_s};
            const QString name = hit ? u"李娜"_s : names.at(i % names.size());
            const QString sex = (hit || i % 2 == 0) ? u"女"_s : u"男"_s;
            const QString address = u"北京市东城区"_s + streets.at(i % streets.size()) + QString::number(i % 997)
                                    + u"号"_s;
            card.write((u"serial="_s + QString::number(i) + u"\nname="_s + name
                        + u"\nsex="_s + sex + u"\nnation=汉\nbirth="_s + number.mid(6, 8)
                        + u"\naddress="_s + address + u"\nid="_s + number
                        + u"\noffice=北京市公安局东城分局\nvalidfrom=20150312\nvalidto=20350312\n"_s)
                           .toUtf8());
            card.close();
            // The card is stored when the last id moves on; a refused one is reported.
            const QString before = m_dm->LastPersonId;
            const auto done = [&] {
                return rejected ? form->Lb_ErrorTip->text() == RefusedText : m_dm->LastPersonId != before;
            };
            QDeadlineTimer deadline(10000);
            while (!done() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                popups += closePopups();
                QThread::msleep(2);
            }
            if (!done()) {
                out << "card " << i << " was not stored: " << form->Lb_ErrorTip->text() << Qt::endl;
                break;
            }
            // Every control of the window draws itself, hidden behind others or not.
            if (o.repaint && main)
                main->grab();
            if (i == o.warmup) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                base = sample();
                out << "baseline after " << i << " cards: heap " << base.heap << " bytes (SQLite "
                    << base.sqlite << "), resident "
                    << base.resident / 1024 << " KiB, " << base.widgets << " widgets, " << base.objects
                    << " objects" << Qt::endl;
            } else if (i > o.warmup && (i - o.warmup) % 500 == 0) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const Sample now = sample();
                const int n = i - o.warmup;
                out << i << " cards: heap " << now.heap << " (" << (now.heap - base.heap) / n
                    << " bytes per card; outside SQLite " << (now.heap - now.sqlite - base.heap + base.sqlite) / n
                    << "), resident " << now.resident / 1024 << " KiB ("
                    << (now.resident - base.resident) / n << " bytes per card), " << now.widgets
                    << " widgets, " << now.objects << " objects, " << popups << " pop-ups closed" << Qt::endl;
            }
        }
        form->StopReading();
        QDeadlineTimer deadline(5000);
        while (m_dm->ReaderRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (main) {
            closePopups();
            TVeskPublic::SetNextAnswer(QMessageBox::Yes);
            main->FormClose();
            main.reset();
        } else {
            delete form;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
        return 0;
    }

private:
    // The pictures of the form and the pop-ups and the alarm sounds, as a station has them.
    bool copyAssets(QString *error)
    {
        for (const QString &folder : {u"Image"_s, u"AlarmSound"_s}) {
            const QDir source(OrvoTest::sourceDir() + u"/assets/"_s + folder);
            for (const QString &f : source.entryList(QDir::Files)) {
                QFile::remove(exePath() + folder + u'/' + f);
                if (!QFile::copy(source.filePath(f), exePath() + folder + u'/' + f)) {
                    *error = source.filePath(f);
                    return false;
                }
            }
        }
        return true;
    }

    // The real main window with its collection form, alarm thread and pop-ups.
    std::unique_ptr<TFrm_Main> openMainWindow(bool screen)
    {
        auto main = std::make_unique<TFrm_Main>(OrvoTest::stationMainParts(m_cfg));
        if (!main->FormCreate())
            return nullptr;
        if (screen) {
            // As OrvoGate shows it: the whole screen, maximised.
            if (const QScreen *s = QGuiApplication::primaryScreen())
                main->setGeometry(s->availableGeometry());
            main->showMaximized();
        } else {
            main->resize(1280, 800);
            main->show();
        }
        QDeadlineTimer deadline(10000);
        while ((!main->collectForm() || !m_dm->ReaderRunning) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return main;
    }

    // The operator closes every pop-up that is open.
    static int closePopups()
    {
        int closed = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<TFrm_PopupAlarm *>(w); p && p->isVisible()) {
                p->Lb_CloseClick();
                ++closed;
            }
        }
        return closed;
    }
};

} // namespace

int main(int argc, char **argv)
{
    bool screen = false;
    for (int i = 1; i < argc; ++i)
        screen = screen || qstrcmp(argv[i], "--screen") == 0 || qstrcmp(argv[i], "--repaint") == 0;
    if (!screen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes on every pop-up raised would bury the figures.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (!text.startsWith(u"This plugin does not support"_s))
            previous(type, context, text);
    });
    QApplication app(argc, argv);
    if (screen) {
        ProgramStart::LoadQtTranslations(&app);
        OrvoStyle::Apply(&app);
    }
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    TVeskPublic::SetTestMode(true);
    Options o;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const int next = i + 1 < args.size() ? args.at(i + 1).toInt() : 0;
        if (a == u"--warmup"_s && next >= 0)
            o.warmup = next, ++i;
        else if (a == u"--hits"_s && next >= 0)
            o.hitEvery = next, ++i;
        else if (a == u"--rejected"_s && next >= 0)
            o.rejectEvery = next, ++i;
        else if (a == u"--kit"_s && i + 1 < args.size())
            o.kit = args.at(++i);
        else if (a == u"--station"_s)
            o.station = true;
        else if (a == u"--screen"_s)
            o.screen = o.station = true;
        else if (a == u"--repaint"_s)
            o.repaint = o.screen = o.station = true;
        else if (a.toInt() > 0)
            o.cards = a.toInt();
    }
    o.warmup = qMax(1, o.warmup);
    return Bench().run(o);
}
