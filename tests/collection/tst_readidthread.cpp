// The reader thread end to end against the simulated kits in a program folder of the test's
// own: the messages a form receives and their order, the card's photo in the record when
// the card message arrives (and never an earlier card's), port and read failures, unknown reader types, a slow handler
// that holds the polling, kit "3"'s per-round port, and a restart through the collection
// form that never has two readers on the port.
#include "CardInfo.h"
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "DbConnect.h"
#include "Frm_PersonCollect.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "ReadIDThread.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString GoodNo = u"110101198001010010"_s;

QString name(uint msg)
{
    switch (msg) {
    case OrvoMsg::WM_CARD_READ: return u"card"_s;
    case OrvoMsg::WM_READER_PORT_FAILED: return u"port-failed"_s;
    case OrvoMsg::WM_CARD_READ_FAILED: return u"read-failed"_s;
    case OrvoMsg::WM_READER_WAIT_CARD: return u"wait"_s;
    case OrvoMsg::WM_READER_READING: return u"reading"_s;
    default: return QString::number(msg);
    }
}

// Stands in for the collection form: records what arrives, in order, and what the card
// message found in place.
class RecorderForm
{
public:
    struct Got {
        QString msg;
        bool photoShown = false;
        QString cardNo;
        QString regionName;
        bool regionNameFailed = false;
        int findsBefore = 0;
        int findsAfter = 0;
    };

    explicit RecorderForm(std::function<int()> findCalls) : m_findCalls(std::move(findCalls)) {}

    Win::LRESULT handle(uint msg)
    {
        Got g;
        g.msg = name(msg);
        if (msg == OrvoMsg::WM_CARD_READ) {
            g.photoShown = !card->Photo.isNull();
            g.cardNo = card->CardNo;
            g.regionName = card->RegionName;
            g.regionNameFailed = card->RegionNameFailed;
            g.findsBefore = m_findCalls();
            if (slowMs > 0)
                QThread::msleep(slowMs);
            g.findsAfter = m_findCalls();
            card->Clear();
        }
        got << g;
        return 0;
    }
    QStringList names() const
    {
        QStringList n;
        for (const Got &g : got)
            n << g.msg;
        return n;
    }
    int count(const QString &msg) const { return int(names().count(msg)); }

    std::shared_ptr<TCardInfo> card = std::make_shared<TCardInfo>();
    QList<Got> got;
    int slowMs = 0;
    Win::MessageWindow window{[this](uint m, Win::WPARAM, Win::LPARAM) { return handle(m); }};

private:
    std::function<int()> m_findCalls;
};

} // namespace

class TstReadIDThread : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    int m_ended = 0;
    std::vector<std::unique_ptr<TReadIDThread>> m_threads;   // started by start(), owned here

    QString cards() const { return exePath() + u"Lib/SimCard/"_s; }

    OrvoTest::SimCardFolder sim() const { return OrvoTest::SimCardFolder(cards()); }
    void placeCard(const QString &number = GoodNo, bool withPhoto = true)
    {
        sim().placeCard(number, withPhoto, u"张伟"_s, true);
    }
    void force(const QString &function, int result) { sim().force(function, result); }
    // The names of the functions the kits saw, in order.
    QStringList calls() const
    {
        QStringList names;
        for (const QString &c : sim().calls())
            names << c.left(c.indexOf(u'('));
        return names;
    }
    int findCalls() const
    {
        const QStringList c = calls();
        return int(c.count(u"CVR_Authenticate"_s) + c.count(u"Syn_StartFindIDCard"_s));
    }
    QString log() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }

    std::unique_ptr<RecorderForm> newForm()
    {
        return std::make_unique<RecorderForm>([this] { return findCalls(); });
    }
    void start(RecorderForm &form, const QString &readerType)
    {
        m_dm->StationIdentity.ReaderType = readerType;
        m_threads.push_back(std::make_unique<TReadIDThread>(form.window.handle(), form.card));
        TReadIDThread *t = m_threads.back().get();
        t->OnTerminate = [this, t] {
            ++m_ended;
            // The port and the kit are gone before the handler runs.
            QVERIFY(!t->BodyRunning());
        };
    }
    // Stops reading and waits for the end of the thread.
    void stop()
    {
        m_threads.back()->RequestStop();
        QTRY_COMPARE_WITH_TIMEOUT(m_ended, 1, 5000);
        QVERIFY(m_threads.back()->isFinished());
    }

private slots:
    void initTestCase()
    {
        qunsetenv("ORVO_SIMKIT_CARDDIR");
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }

    void init()
    {
        m_ended = 0;
        TVeskPublic::ClearTestBoxes();
        QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));
        QString error;
        QVERIFY2(OrvoTest::installSimKits(m_dir.path, &error), qPrintable(error));
        // Kit "3" writes its photo into the current folder.
        QDir::setCurrent(exePath());
        QVERIFY2(openStation({.identity = OrvoTest::identityOf(u"1016501000001"_s)}), qPrintable(fixtureError()));
        m_cfg->PortNum = 1001;
        m_cfg->ComBaud = 115200;
        m_cfg->ReadInterval = 100;
    }

    void cleanup()
    {
        // Let a thread still in a send be served before waiting for it.
        for (const std::unique_ptr<TReadIDThread> &t : m_threads)
            t->RequestStop();
        for (const std::unique_ptr<TReadIDThread> &t : m_threads)
            QTRY_VERIFY_WITH_TIMEOUT(t->isFinished(), 5000);
        m_threads.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(QDir::tempPath());
        tearDownStation();
    }

    // Kit "1": wait, reading, then the card with its photo in the picture and the region
    // name looked up on the thread's own connection. A card placed again is read again.
    void kit1CardRoad()
    {
        auto form = newForm();
        ORVO_STEP(placeCard());
        ORVO_STEP(start(*form, u"1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        QCOMPARE(form->names().mid(0, 3), (QStringList{u"wait"_s, u"reading"_s, u"card"_s}));
        const RecorderForm::Got card = form->got.at(2);
        QVERIFY(card.photoShown);
        QCOMPARE(card.cardNo, GoodNo);
        QCOMPARE(card.regionName, u"北京市东城区"_s);
        QVERIFY(!QFile::exists(exePath() + u"zp.jpg"_s));

        ORVO_STEP(placeCard());
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 2, 5000);
        QCOMPARE(form->count(u"reading"_s), 2);
        QCOMPARE(form->count(u"wait"_s), 1);

        ORVO_STEP(stop());
        QCOMPARE(calls().count(u"CVR_InitComm"_s), 1);
        QCOMPARE(calls().last(), u"CVR_CloseComm"_s);
        QCOMPARE(form->got.size(), 5);
    }

    // Ways the thread ends by itself, with exactly the messages the form gets.
    void endsByItself_data()
    {
        QTest::addColumn<QString>("readerType");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("portTouched");

        QTest::newRow("kit 1 port fails") << u"1"_s << u"CVR_InitComm"_s << 0
                                          << QStringList{u"wait"_s, u"port-failed"_s} << QString() << true;
        QTest::newRow("kit 3 options refused") << u"3"_s << u"Syn_SetMaxRFByte"_s << 1
                                               << QStringList{u"wait"_s, u"port-failed"_s} << QString() << false;
        QTest::newRow("type 2") << u"2"_s << QString() << 0 << QStringList{u"wait"_s}
                                << u"未知读卡器类型:2"_s << false;
        QTest::newRow("type not a number") << QString() << QString() << 0
                                           << QStringList{u"port-failed"_s, u"wait"_s}
                                           << u"未知读卡器类型:"_s << false;
    }
    void endsByItself()
    {
        QFETCH(QString, readerType);
        QFETCH(QString, forced);
        QFETCH(int, result);
        QFETCH(QStringList, messages);
        QFETCH(QString, logLine);
        QFETCH(bool, portTouched);

        if (!forced.isEmpty())
            ORVO_STEP(force(forced, result));
        auto form = newForm();
        ORVO_STEP(placeCard());
        ORVO_STEP(start(*form, readerType));
        QTRY_COMPARE_WITH_TIMEOUT(m_ended, 1, 5000);
        QCOMPARE(form->names(), messages);
        QVERIFY(!m_threads.back()->StopAsked());   // nobody asked it to end
        if (!logLine.isEmpty())
            QVERIFY(log().contains(logLine));
        // No polling took place.
        QCOMPARE(findCalls(), 0);
        QCOMPARE(calls().contains(u"CVR_InitComm"_s) || calls().contains(u"Syn_OpenPort"_s), portTouched);
    }

    // A failed read is reported and the polling goes on: the card placed again is read.
    void readFailureKeepsPolling()
    {
        ORVO_STEP(force(u"CVR_Read_Content"_s, 0));
        auto form = newForm();
        ORVO_STEP(placeCard());
        ORVO_STEP(start(*form, u"1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"read-failed"_s), 1, 5000);
        QCOMPARE(form->names(), (QStringList{u"wait"_s, u"reading"_s, u"read-failed"_s}));
        const int finds = findCalls();
        QTRY_VERIFY_WITH_TIMEOUT(findCalls() > finds + 1, 5000);

        QFile::remove(cards() + u"force.ini"_s);
        ORVO_STEP(placeCard());
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        QCOMPARE(form->names().mid(3), (QStringList{u"reading"_s, u"card"_s}));
        ORVO_STEP(stop());
    }

    // A read without a photo still reaches the form, without a photo, and the thread goes
    // on polling.
    void cardWithoutPhoto()
    {
        auto form = newForm();
        form->card->Photo = QImage(10, 10, QImage::Format_RGB32);
        ORVO_STEP(placeCard(GoodNo, false));
        ORVO_STEP(start(*form, u"1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        QVERIFY(!form->got.last().photoShown);
        QCOMPARE(form->got.last().cardNo, GoodNo);
        QVERIFY(log().contains(u"读二代证信息失败,函数ReadIDCardInfo中错误:"_s));
        ORVO_STEP(placeCard());
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 2, 5000);
        QVERIFY(form->got.last().photoShown);
        ORVO_STEP(stop());
    }

    // A card without a photo read after a rejected card (bad number, with a photo) comes
    // without a photo: the picture of the rejected read is never handed on. (Both kits.)
    void rejectedCardLeavesNoPhoto_data()
    {
        QTest::addColumn<QString>("readerType");
        QTest::newRow("kit 1") << u"1"_s;
        QTest::newRow("kit 3") << u"3"_s;
    }
    void rejectedCardLeavesNoPhoto()
    {
        QFETCH(QString, readerType);
        auto form = newForm();
        ORVO_STEP(placeCard(u"11010119800101001A"_s, true));
        ORVO_STEP(start(*form, readerType));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"read-failed"_s), 1, 5000);
        QVERIFY(log().contains(u"读卡身份证号不正确,有非法字符!不能入库!身份证号:11010119800101001A"_s));

        ORVO_STEP(placeCard(GoodNo, false));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        QCOMPARE(form->got.last().cardNo, GoodNo);
        QVERIFY(!form->got.last().photoShown);
        QVERIFY(!QFile::exists(exePath() + u"zp.jpg"_s));
        ORVO_STEP(stop());
    }

    // The region name looked up on the thread's own connection while the database does not
    // answer: the card comes with the fact, not with a region that merely has no name; once
    // the database answers again the next card has its name.
    void regionLookUpUnanswered_data() { rejectedCardLeavesNoPhoto_data(); }
    void regionLookUpUnanswered()
    {
        QFETCH(QString, readerType);
        const QString keeper = u"outageKeeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        const auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        auto form = newForm();
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false), {u"T_REGION"_s});
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            ORVO_STEP(placeCard());
            ORVO_STEP(start(*form, readerType));
            QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 10000);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        QCOMPARE(form->got.last().cardNo, GoodNo);
        QCOMPARE(form->got.last().regionName, QString());
        QVERIFY(form->got.last().regionNameFailed);
        QVERIFY(log().contains(u"根据地区代码获取地区名称,TDM_Config->Func_GetRegionNameById错误:"_s));

        ORVO_STEP(placeCard());
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 2, 10000);
        QCOMPARE(form->got.last().regionName, u"北京市东城区"_s);
        QVERIFY(!form->got.last().regionNameFailed);
        ORVO_STEP(stop());
    }

    // While the form handles a card, the kit is not asked for cards.
    void slowHandlerHoldsPolling()
    {
        auto form = newForm();
        form->slowMs = 800;
        ORVO_STEP(placeCard());
        ORVO_STEP(start(*form, u"1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        const RecorderForm::Got card = form->got.at(2);
        QVERIFY(card.findsBefore > 0);
        QCOMPARE(card.findsAfter, card.findsBefore);
        // Polling resumes afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(findCalls() > card.findsAfter, 5000);
        ORVO_STEP(stop());
    }

    // Kit "3" opens and closes its port every round; a reader that stops answering is
    // retried silently and reads again once it is back.
    void kit3Rounds()
    {
        auto form = newForm();
        ORVO_STEP(force(u"Syn_OpenPort"_s, 1));
        ORVO_STEP(start(*form, u"3"_s));
        QTRY_VERIFY_WITH_TIMEOUT(calls().count(u"Syn_OpenPort"_s) >= 3, 5000);
        QCOMPARE(form->names(), QStringList{u"wait"_s});
        QCOMPARE(findCalls(), 0);

        QFile::remove(cards() + u"force.ini"_s);
        ORVO_STEP(placeCard());
        QTRY_COMPARE_WITH_TIMEOUT(form->count(u"card"_s), 1, 5000);
        QCOMPARE(form->names().mid(0, 3), (QStringList{u"wait"_s, u"reading"_s, u"card"_s}));
        QVERIFY(form->got.at(2).photoShown);
        QCOMPARE(form->got.at(2).regionName, u"北京市东城区"_s);
        ORVO_STEP(stop());
        // Every open was paired with a close.
        const QStringList c = calls();
        QCOMPARE(c.count(u"Syn_ClosePort"_s), c.count(u"Syn_OpenPort"_s) + 1);
    }

    // The collection form asked to restart while its stopped reader is still finishing:
    // the new reader opens the port only after the old one closed it, and there is never
    // more than one reader thread.
    void restartNeverTwoThreads()
    {
        m_dm->StationIdentity.ReaderType = u"1"_s;
        m_cfg->ReadInterval = 1000;
        int most = 0;
        QTimer sampler;
        auto *form = new TFrm_PersonCollect;
        // The form owns one reader at a time; count every reader it has held whose body still
        // runs (one freed after its end drops out).
        QList<QPointer<TReadIDThread>> held;
        connect(&sampler, &QTimer::timeout, this, [&most, &held, form] {
            if (TReadIDThread *t = form->ReaderThread(); t && !held.contains(t))
                held << t;
            int n = 0;
            for (const QPointer<TReadIDThread> &t : std::as_const(held))
                n += t && t->BodyRunning() ? 1 : 0;
            most = qMax(most, n);
        });
        sampler.start(1);

        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(calls().contains(u"CVR_Authenticate"_s), 5000);
        QVERIFY(m_dm->ReaderRunning);
        QVERIFY(form->Btn_Rdz->isHidden());

        // Stop (screen lock) and restart (unlock) at once, while the thread sleeps or polls.
        Win::SendMessage(m_dm->CollectFormHandle, OrvoMsg::WM_COLLECT_STOP_READER, 0, 0);
        QVERIFY(!m_dm->IsReading);
        Win::SendMessage(m_dm->CollectFormHandle, OrvoMsg::WM_COLLECT_RESTART_READER, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls().count(u"CVR_InitComm"_s), 2, 5000);
        QVERIFY(m_dm->IsReading);
        QVERIFY(m_dm->ReaderRunning);
        QVERIFY(form->Btn_Rdz->isHidden());
        QCOMPARE(form->Lb_ErrorTip->text(), QString());
        QCOMPARE(form->Lb_Info->text(), u"请放卡..."_s);

        // A restart while the reader runs changes nothing.
        Win::SendMessage(m_dm->CollectFormHandle, OrvoMsg::WM_COLLECT_RESTART_READER, 0, 0);
        QTest::qWait(300);
        QCOMPARE(calls().count(u"CVR_InitComm"_s), 2);

        // Ports strictly alternate: open, close, open.
        QStringList ports;
        for (const QString &c : calls())
            if (c == u"CVR_InitComm"_s || c == u"CVR_CloseComm"_s)
                ports << c;
        QCOMPARE(ports, (QStringList{u"CVR_InitComm"_s, u"CVR_CloseComm"_s, u"CVR_InitComm"_s}));
        QCOMPARE(most, 1);

        // Stopping for good shows the restart button and the disconnected text.
        form->StopReading();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Btn_Rdz->isHidden(), 5000);
        QCOMPARE(form->Lb_ErrorTip->text(), u"二代证读卡器连接失败,请点击【重启读卡器】按钮"_s);
        QVERIFY(!m_dm->ReaderRunning);
        delete form;
    }
};

QTEST_MAIN(TstReadIDThread)
#include "tst_readidthread.moc"
