// The heap the station holds while it collects one card after another: the collection form
// stores, counts and compares each card (the demo watch lists loaded, every tenth card a
// local-list hit) and the heap in use is printed every 500 cards. It must stay flat.
//
//   bench_cardmemory [cards]        (default 3000; ORVO_TEST_DB=sqlite|pg as the database
//                                    suites, pg with the cluster of ORVO_PG_HOST/PORT/USER)
#include "ConfigDataModule.h"
#include "Frm_PersonCollect.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "WinMessage.h"

#include <QApplication>
#include <QImage>
#include <QTextStream>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

class Bench : public OrvoTest::StationFixture
{
public:
    int run(int cards)
    {
        QTextStream out(stdout);
        if (!createDatabase(true, true)) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        TStationIdentity identity = OrvoTest::identityOf(u"1016501000001"_s);
        identity.ReaderType = u"0"_s;
        if (!setUpStation({.identity = identity, .loadItems = true})) {
            out << fixtureError() << Qt::endl;
            return 1;
        }
        m_cfg->OnlineCompareMode = u"0"_s;
        auto *form = new TFrm_PersonCollect;
        form->show();
        const qint64 start = heapInUse();
        for (int i = 1; i <= cards; ++i) {
            TCardInfo &c = *form->CardInfo();
            const bool hit = i % 10 == 0;
            c.CardNo = hit ? u"11010519920315002X"_s : u"110101198001010010"_s;
            c.Name = hit ? u"李娜"_s : u"张伟"_s;
            c.SexText = hit ? u"女"_s : u"男"_s;
            c.BirthText = c.CardNo.mid(6, 4) + u'-' + c.CardNo.mid(10, 2) + u'-' + c.CardNo.mid(12, 2);
            c.NationText = u"汉族"_s;
            c.RegionCode = c.CardNo.left(6);
            c.RegionName = u"北京市东城区"_s;
            c.Address = u"北京市东城区东华门大街12号"_s;
            c.Photo = QImage(102, 126, QImage::Format_RGB32);
            c.Photo.fill(Qt::darkCyan);
            Win::SendMessage(form->Handle(), OrvoMsg::WM_CARD_READ, 0, 0);
            QCoreApplication::processEvents();
            if (i % 500 == 0)
                out << i << " cards: heap in use " << heapInUse() << " bytes, "
                    << (heapInUse() - start) / i << " bytes per card" << Qt::endl;
        }
        delete form;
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
    const int cards = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3000;
    return Bench().run(cards > 0 ? cards : 3000);
}
