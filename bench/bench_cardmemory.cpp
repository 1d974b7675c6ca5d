// The heap the station holds while it collects one card after another, the way cards arrive
// at a checkpoint: the simulated reader kit "1" in a program folder of its own, the reader
// thread, the collection form storing, counting and comparing each card (the demo watch
// lists loaded, every tenth card a local-list hit). The heap in use is printed every 250
// cards; after the first few hundred (database caches filling) it must stay flat.
//
//   bench_cardmemory [cards]        (default 2000; ORVO_TEST_DB=sqlite|pg as the database
//                                    suites, pg with the cluster of ORVO_PG_HOST/PORT/USER;
//                                    ORVO_SOURCE_DIR and ORVO_PROGRAM_DIR as CTest sets them)
#include "ConfigDataModule.h"
#include "Frm_PersonCollect.h"
#include "MainDataModule.h"
#include "SoundPlayer.h"
#include "StationFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTextStream>
#include <QThread>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

class Bench : public OrvoTest::StationFixture
{
public:
    int run(int cards)
    {
        QTextStream out(stdout);
        TStationIdentity identity = OrvoTest::identityOf(u"1016501000001"_s);
        identity.ReaderType = u"1"_s;
        QString error;
        if (!createDatabase(true, true) || !makeProgramFolder(u"1001"_s)
            || !OrvoTest::installSimKits(m_dir.path, &error)
            || !openStation({.identity = identity, .loadItems = true})) {
            out << fixtureError() << error << Qt::endl;
            return 1;
        }
        m_cfg->OnlineCompareMode = u"0"_s;
        m_cfg->ReadInterval = 100;
        const QString cardDir = exePath() + u"Lib/SimCard/"_s;
        QImage photo(102, 126, QImage::Format_RGB888);
        photo.fill(Qt::darkCyan);
        photo.save(cardDir + u"photo.bmp.tmp"_s, "BMP");

        auto *form = new TFrm_PersonCollect;
        form->show();
        qint64 first = 0;
        for (int i = 1; i <= cards; ++i) {
            const bool hit = i % 10 == 0;
            const QString number = hit ? u"11010519920315002X"_s : u"110101198001010010"_s;
            QFile::remove(cardDir + u"photo.bmp"_s);
            QFile::copy(cardDir + u"photo.bmp.tmp"_s, cardDir + u"photo.bmp"_s);
            QFile card(cardDir + u"card.txt"_s);
            card.open(QIODevice::WriteOnly | QIODevice::Truncate);
            card.write((u"serial="_s + QString::number(i) + u"\nname="_s + (hit ? u"李娜"_s : u"张伟"_s)
                        + u"\nsex=男\nnation=汉\nbirth="_s + number.mid(6, 8)
                        + u"\naddress=北京市东城区东华门大街12号\nid="_s + number
                        + u"\noffice=北京市公安局东城分局\nvalidfrom=20150312\nvalidto=20350312\n"_s)
                           .toUtf8());
            card.close();
            // The card is stored when the last id moves on.
            const QString before = m_dm->LastPersonId;
            QDeadlineTimer deadline(10000);
            while (m_dm->LastPersonId == before && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(2);
            }
            if (m_dm->LastPersonId == before) {
                out << "card " << i << " was not stored: " << form->Lb_ErrorTip->text() << Qt::endl;
                break;
            }
            if (i == 250)
                first = heapInUse();
            if (i % 250 == 0)
                out << i << " cards: heap in use " << heapInUse() << " bytes"
                    << (i > 250 ? u", %1 bytes per card since card 250"_s.arg((heapInUse() - first) / (i - 250))
                                : QString())
                    << Qt::endl;
        }
        m_dm->IsReading = false;
        QDeadlineTimer deadline(5000);
        while (m_dm->ReaderRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        delete form;
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
        return 0;
    }

private:
    static qint64 heapInUse()
    {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    const int cards = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    return Bench().run(cards > 0 ? cards : 2000);
}
