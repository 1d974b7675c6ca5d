// The alarm pop-ups on a real database, offscreen: what each alarm type shows, read by the
// pop-up or handed to it already read (then with the main connection closed), the row
// marked shown, the stack's counts and the sound across several open pop-ups, the nation
// pop-up's countdown, and release after close.
#include "AlarmPopupStack.h"
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "Frm_NationAlarm.h"
#include "Frm_PopupAlarm.h"
#include "Gbk.h"
#include "LoadedAlarm.h"
#include "MainDataModule.h"
#include "PrivateServer.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString OwnTerminal = u"R014401000001"_s;
const QString Writer = u"popup_writer"_s;

QByteArray png(Qt::GlobalColor color)
{
    return OrvoTest::filledPng(color, 6, 8);
}

QColor pictureColor(const QLabel *label)
{
    const QPixmap pm = label->pixmap();
    return pm.isNull() ? QColor() : pm.toImage().pixelColor(0, 0);
}
} // namespace

// The suite's own PostgreSQL server, which a test stops; it outlives the test object, whose
// fixture drops its database there.
OrvoTest::PrivateServer &privateServer()
{
    static OrvoTest::PrivateServer server;
    return server;
}

class TstDbPopupAlarm : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    int m_stops = 0;
    // The station's one stack, as the main window holds it.
    std::unique_ptr<TAlarmPopupStack> m_stack;
    const QRect m_area{0, 0, 1920, 1040};

    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Writer, sql, binds, OrvoTest::Unprepared::WithoutValues);
    }
    static QString isShow(const QString &table, const QString &id)
    {
        QSqlQuery q(QSqlDatabase::database(Writer));
        q.prepare(u"SELECT F_IsShow FROM %1 WHERE F_AlarmId = ?"_s.arg(table));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }
    static bool addAlarm(const QString &table, const QString &id, const QString &type, const QString &time,
                         const QString &collectType = u"0"_s)
    {
        const bool info = table == u"T_AlarmInfo"_s;
        return exec(u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime, "
                    "F_CardNum, F_Name, F_Sex, F_Nation, F_Region, F_CollectType%2) "
                    "VALUES (?, ?, '0', ?, ?, ?, ?, '2', '03', '110101', ?%3)"_s
                        .arg(table, info ? u", F_ClientId"_s : QString(), info ? u", '3'"_s : QString()),
                    {id, type, OwnTerminal, time, u"110101199001010011"_s, QString(u"张三"_s + id), collectType});
    }
    static bool addPhoto(const QString &id, const QString &flag, Qt::GlobalColor color)
    {
        return exec(u"INSERT INTO T_AlarmPhoto (F_ID, F_AlarmId, F_PersonType, F_Photo, F_Flag) "
                    "VALUES (?, ?, 'L', ?, ?)"_s,
                    {QString(id + flag), id, png(color), flag});
    }
    // The alarm as the polling thread reads it on a connection of its own; then the main
    // connection is closed, so that a pop-up that reached for it would find nothing.
    static bool handOver(TAlarmPopupBase *popup, const QString &table, const QString &id)
    {
        TLoadedAlarm alarm;
        if (TLoadedAlarm::Load(QSqlDatabase::database(Writer), u"机场分局"_s, table, id, &alarm)
            != TLoadedAlarm::Result::Loaded)
            return false;
        popup->SetLoadedAlarm(alarm);
        QSqlDatabase::database(TDM_Main::MainConnectionName(), false).close();
        return true;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listPopupShowsEachType_data();
    void listPopupShowsEachType();
    void countersAndSoundAcrossPopups();
    void rowThatCannotBeMarkedIsNotShownTwice();
    void markWrittenAgainWhenTheDatabaseIsBack_data();
    void markWrittenAgainWhenTheDatabaseIsBack();
    void nationPopupShowsAndClosesItself();
    void nationPopupShowsHandedOverAlarm();
};

void TstDbPopupAlarm::initTestCase()
{
    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    ORVO_REQUIRE_TEST_DB();
    QVERIFY2(privateServer().setUp(), qPrintable(privateServer().error()));
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbPopupAlarm::init()
{
    QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));
    for (const QString &name : {u"Alarm_Red.jpg"_s, u"Alarm_Yellaw.jpg"_s, u"Alarm_Blue.jpg"_s}) {
        QFile::remove(exePath() + u"Image/"_s + name);
        QVERIFY(QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/"_s + name, exePath() + u"Image/"_s + name));
    }
    TStationIdentity identity = OrvoTest::identityOf(u"R014401000001"_s);
    identity.DutyUnit = u"机场分局"_s;
    QVERIFY2(openStation({.identity = identity}), qPrintable(fixtureError()));

    QVERIFY(OrvoTest::openConnection(m_db, Writer));
    for (const char *table : {"T_AlarmInfo", "T_AlarmGWRY", "T_AlarmPhoto", "T_AlarmLKRY", "T_AlarmBKRY", "T_AlarmZTRY"})
        QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(table)));
    m_stops = 0;
    Orvo::SoundPlayer::instance().setRecorder([this](const Orvo::SoundPlayer::Event &e) {
        if (e.kind == Orvo::SoundPlayer::Event::Stopped)
            ++m_stops;
    });
    m_stack = std::make_unique<TAlarmPopupStack>();
}

void TstDbPopupAlarm::cleanup()
{
    Orvo::SoundPlayer::instance().setRecorder({});
    m_stack.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSqlDatabase::removeDatabase(Writer);
    tearDownStation();
}

void TstDbPopupAlarm::listPopupShowsEachType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("collectType");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fourthLabel");
    QTest::addColumn<QString>("fourthValue");
    QTest::addColumn<QString>("caseText");
    QTest::addColumn<QColor>("photo");        // scene photo when stored, else card photo
    QTest::addColumn<QString>("background");  // picture expected behind the pop-up
    QTest::addColumn<bool>("handedOver");     // read before, the main connection closed

    for (const bool handedOver : {false, true}) {
        const char *how = handedOver ? "handed over" : "read by the pop-up";
        QTest::addRow("fugitive, both photos, %s", how) << u"01"_s << u"0"_s << u"发现警情"_s
            << u"发现在逃人员，请处理！"_s << u"人员民族:"_s << u"回族"_s << u"案情简介:持刀伤人"_s
            << QColor(Qt::red) << u"Alarm_Red.jpg"_s << handedOver;
        QTest::addRow("surveillance, card photo only, %s", how) << u"02"_s << u"0"_s << u"发现警情"_s
            << u"发现涉毒人员"_s << u"人员民族:"_s << u"回族"_s << u"案情简介:长期吸毒"_s
            << QColor(Qt::blue) << u"Alarm_Yellaw.jpg"_s << handedOver;
        QTest::addRow("local control at a gate, no photo, %s", how) << u"03"_s << u"2"_s << u"3号闸机发现警情"_s
            << u"发现本地临控人员,请处理!"_s << u"人员类别:"_s << u"重点关注"_s << u"案情简介:本地布控"_s
            << QColor() << u"Alarm_Yellaw.jpg"_s << handedOver;
    }
}

void TstDbPopupAlarm::listPopupShowsEachType()
{
    QFETCH(QString, type);
    QFETCH(QString, collectType);
    QFETCH(QString, header);
    QFETCH(QString, title);
    QFETCH(QString, fourthLabel);
    QFETCH(QString, fourthValue);
    QFETCH(QString, caseText);
    QFETCH(QColor, photo);
    QFETCH(QString, background);
    QFETCH(bool, handedOver);

    const QString id = u"P"_s + type;
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, id, type, u"20240101080000"_s, collectType));
    if (type == u"01"_s) {
        QVERIFY(exec(u"INSERT INTO T_AlarmZTRY (F_AlarmId, JYAQ) VALUES (?, ?)"_s,
                     {id, TStrOper::EncodeBase64(u"持刀伤人"_s)}));
        QVERIFY(addPhoto(id, u"1"_s, Qt::red));
        QVERIFY(addPhoto(id, u"0"_s, Qt::blue));
    } else if (type == u"02"_s) {
        QVERIFY(exec(u"INSERT INTO T_AlarmBKRY (F_AlarmId, F_NOTE, F_ZDRYLX) VALUES (?, ?, ?)"_s,
                     {id, TStrOper::EncodeBase64(u"长期吸毒"_s), TStrOper::EncodeBase64(u"涉毒人员"_s)}));
        QVERIFY(addPhoto(id, u"0"_s, Qt::blue));
    } else {
        QVERIFY(exec(u"INSERT INTO T_AlarmLKRY (F_AlarmId, F_RYLB, F_AQJJ) VALUES (?, ?, ?)"_s,
                     {id, u"重点关注"_s, u"本地布控"_s}));
    }

    auto *popup = new TFrm_PopupAlarm;
    QPointer<TFrm_PopupAlarm> guard(popup);
    popup->AlarmType = type;
    if (handedOver)
        QVERIFY(handOver(popup, u"T_AlarmInfo"_s, id));
    QVERIFY(m_stack->Show(popup, m_area));
    // Everything happened inside show(), as the polling thread waits in its send meanwhile.
    QVERIFY(popup->Loaded());
    QCOMPARE(popup->AlarmId, id);
    QTRY_COMPARE(isShow(u"T_AlarmInfo"_s, id), u"1"_s);
    QCOMPARE(popup->Label7->text(), header);
    QCOMPARE(popup->Lb_Title->text(), title);
    QCOMPARE(popup->Lb_CardNum->text(), u"110101199001010011"_s);
    QCOMPARE(popup->Lb_Name->text(), u"张三"_s + id);
    QCOMPARE(popup->Lb_Sex->text(), u"女性"_s);
    QCOMPARE(popup->Lb_PersonType->text(), fourthLabel);
    QCOMPARE(popup->Lb_Nation->text(), fourthValue);
    QVERIFY2(popup->Me_Note->toPlainText().contains(caseText), qPrintable(popup->Me_Note->toPlainText()));
    QCOMPARE(pictureColor(popup->Img_Head), photo);
    QCOMPARE(popup->Img_Back->pixmap().size(), QPixmap(exePath() + u"Image/"_s + background).size());
    QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(m_stack->OpenCount(), 1);
    QCOMPARE(m_stack->StackCount(), 1);

    popup->Lb_CloseClick();
    QVERIFY(!popup->isVisible());
    QCOMPARE(m_stack->OpenCount(), 0);
    QCOMPARE(m_stack->StackCount(), 0);
    QCOMPARE(m_stops, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull()); // released after its close
}

void TstDbPopupAlarm::countersAndSoundAcrossPopups()
{
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"S1"_s, u"02"_s, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"S2"_s, u"02"_s, u"20240101080100"_s));

    QList<TFrm_PopupAlarm *> popups;
    QList<bool> shown;
    QList<TFrm_PopupAlarm *> closed;
    for (int i = 0; i < 3; ++i) {
        auto *p = new TFrm_PopupAlarm;
        connect(p, &TFrm_PopupAlarm::Closed, this, [&closed](TFrm_PopupAlarm *c) { closed.append(c); });
        p->AlarmType = u"02"_s;
        shown << m_stack->Show(p, m_area);
        popups.append(p);
    }
    // Two notices of the same type: two different rows, each marked; the third finds none and
    // is closed again at once, taking no place.
    QCOMPARE(shown, (QList<bool>{true, true, false}));
    QCOMPARE(popups[0]->AlarmId, u"S1"_s);
    QCOMPARE(popups[1]->AlarmId, u"S2"_s);
    QVERIFY(!popups[2]->Loaded());
    QVERIFY(popups[2]->AlarmId.isEmpty());
    QVERIFY(!popups[2]->isVisible());
    QTRY_COMPARE(isShow(u"T_AlarmInfo"_s, u"S1"_s), u"1"_s);
    QTRY_COMPARE(isShow(u"T_AlarmInfo"_s, u"S2"_s), u"1"_s);
    QCOMPARE(m_stack->StackCount(), 2);
    QCOMPARE(m_stack->OpenCount(), 2);

    // The alarms still on screen keep their sound and their places.
    QCOMPARE(m_stops, 0);   // not even the empty one stopped anything
    m_stack->RestartSound(exePath() + u"AlarmSound/Alarm.wav"_s, 0);
    QCOMPARE(m_stops, 1);   // the restart itself
    popups[0]->Lb_CloseClick();
    QCOMPARE(m_stops, 1);
    QCOMPARE(m_stack->StackCount(), 2);
    popups[1]->close(); // any way of closing counts the same
    QCOMPARE(m_stops, 2);
    QCOMPARE(m_stack->OpenCount(), 0);
    QCOMPARE(m_stack->StackCount(), 0);
    QCOMPARE(closed.size(), 3);

    // A pop-up whose alarm could not be loaded, alone, stops the sound the main window started.
    auto *empty = new TFrm_PopupAlarm;
    empty->AlarmType = u"01"_s;
    QVERIFY(!m_stack->Show(empty, m_area));
    QCOMPARE(m_stops, 3);
    QCOMPARE(m_stack->OpenCount(), 0);
}

void TstDbPopupAlarm::rowThatCannotBeMarkedIsNotShownTwice()
{
    ORVO_SKIP_ON_ROW_ROLE();
    // The row can be read but not updated.
    if (OrvoTest::backend() == DbConnect::Backend::PostgreSQL) {
        QVERIFY(exec(u"CREATE OR REPLACE FUNCTION orvo_refuse() RETURNS trigger AS $$ "
                     "BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"_s));
        QVERIFY(exec(u"CREATE TRIGGER refuse_m1 BEFORE UPDATE ON T_AlarmInfo FOR EACH ROW "
                     "WHEN (OLD.F_AlarmId = 'M1') EXECUTE FUNCTION orvo_refuse()"_s));
    } else {
        QVERIFY(exec(u"CREATE TRIGGER refuse_m1 BEFORE UPDATE ON T_AlarmInfo "
                     "WHEN OLD.F_AlarmId = 'M1' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    }
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"M1"_s, u"01"_s, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"M2"_s, u"01"_s, u"20240101080100"_s));

    auto *first = new TFrm_PopupAlarm;
    first->AlarmType = u"01"_s;
    QVERIFY(m_stack->Show(first, m_area));
    auto *second = new TFrm_PopupAlarm;
    second->AlarmType = u"01"_s;
    QVERIFY(m_stack->Show(second, m_area));
    // The rows are marked on the stack's marking thread: M1's refusal is logged there.
    const auto log = [this] {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    };
    QTRY_VERIFY(log().contains(u"更新报警显示标志位时失败,错误原因:"_s));
    QTRY_COMPARE(isShow(u"T_AlarmInfo"_s, u"M2"_s), u"1"_s);
    QVERIFY(exec(u"DROP TRIGGER refuse_m1"_s + (OrvoTest::backend() == DbConnect::Backend::PostgreSQL
                                                   ? u" ON T_AlarmInfo"_s : QString())));

    QCOMPARE(first->AlarmId, u"M1"_s);
    QCOMPARE(isShow(u"T_AlarmInfo"_s, u"M1"_s), u"0"_s); // left unshown, as it could not be marked
    QCOMPARE(second->AlarmId, u"M2"_s);                   // not M1 a second time
    first->close();
    second->close();
}

// The pop-up was shown while the server was stopped: its mark is written once the database
// is back, so a station started afresh would not raise the alarm again; the log tells the
// failure once, not at every try.
void TstDbPopupAlarm::markWrittenAgainWhenTheDatabaseIsBack_data()
{
    QTest::addColumn<bool>("rowHeld");
    QTest::newRow("database away") << false;
    QTest::newRow("row held past the lock time-out") << true;
}

void TstDbPopupAlarm::markWrittenAgainWhenTheDatabaseIsBack()
{
    QFETCH(bool, rowHeld);
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"R1"_s, u"01"_s, u"20240101080000"_s));
    auto *popup = new TFrm_PopupAlarm;
    popup->AlarmType = u"01"_s;
    QVERIFY(handOver(popup, u"T_AlarmInfo"_s, u"R1"_s));
    const auto log = [this] {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    };
    const bool pg = OrvoTest::backend() == DbConnect::Backend::PostgreSQL;
    if (rowHeld) {
        // Another session holds the row (on SQLite: the file's write lock) past the server's
        // lock time-out (the busy timeout): the mark is cancelled, and tried again.
        QVERIFY(exec(pg ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s));
        if (pg)
            QVERIFY(exec(u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_AlarmId = 'R1' FOR UPDATE"_s));
        QVERIFY(m_stack->Show(popup, m_area));
        QCOMPARE(popup->AlarmId, u"R1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(u"更新报警显示标志位时失败"_s), 30000);
        QTest::qWait(500);
        QCOMPARE(m_stack->UnwrittenMarks(), 1);
        QTest::qWait(TAlarmPopupStack::MarkRetryMs * 2);
        QVERIFY(exec(u"COMMIT"_s));
    } else {
        // SQLite has no server to stop: another program holds the file's write lock past the
        // busy timeout instead.
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(Writer), &privateServer(), {});
        QVERIFY2(pg ? outage.begin() : exec(u"BEGIN EXCLUSIVE"_s), qPrintable(outage.error()));
        QVERIFY(m_stack->Show(popup, m_area));
        QCOMPARE(popup->AlarmId, u"R1"_s);
        // Tried and tried again while the database is away.
        QTest::qWait(TAlarmPopupStack::MarkRetryMs * 3);
        QCOMPARE(m_stack->UnwrittenMarks(), 1);
        QVERIFY2(pg ? outage.end() : exec(u"COMMIT"_s), qPrintable(outage.error()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_stack->UnwrittenMarks(), 0, 30000);
    QSqlDatabase::removeDatabase(Writer);
    QVERIFY(OrvoTest::openConnection(m_db, Writer));
    QCOMPARE(isShow(u"T_AlarmInfo"_s, u"R1"_s), u"1"_s);
    QVERIFY(log().count(u"更新报警显示标志位时失败"_s) <= 1);
    popup->close();
}

void TstDbPopupAlarm::nationPopupShowsAndClosesItself()
{
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G1"_s, u"11"_s, u"20240101080000"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G2"_s, u"01"_s, u"20240101080000"_s));
    QVERIFY(addPhoto(u"G1"_s, u"0"_s, Qt::green));

    auto *popup = new TFrm_NationAlarm;
    QPointer<TFrm_NationAlarm> guard(popup);
    QStringList times;
    connect(popup->Timer_Close, &QTimer::timeout, this, [&times, popup] { times.append(popup->Lb_Time->text()); });
    bool closed = false;
    connect(popup, &TFrm_NationAlarm::Closed, this, [&closed] { closed = true; });
    popup->AlarmType = u"11"_s;
    popup->show();
    QVERIFY(popup->Loaded());
    QCOMPARE(popup->AlarmId, u"G1"_s);
    QTRY_COMPARE(isShow(u"T_AlarmGWRY"_s, u"G1"_s), u"1"_s);
    QCOMPARE(isShow(u"T_AlarmGWRY"_s, u"G2"_s), u"0"_s);
    QCOMPARE(popup->Lb_Title->text(), u"预警方案:民族和户籍地为预警条件"_s);
    QCOMPARE(popup->Lb_Nation->text(), u"回族"_s);
    QVERIFY(!popup->Me_Region->toPlainText().isEmpty());
    QCOMPARE(popup->Me_Region->toPlainText(), m_cfg->GetRegionNameWithFallback(u"110101"_s));
    QCOMPARE(pictureColor(popup->Img_Head), QColor(Qt::green));
    QCOMPARE(popup->Lb_Time->text(), u"5"_s);
    QCOMPARE(popup->Countdown, 6);

    // Left alone it counts down and closes itself, then goes away.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
    QCOMPARE(times, (QStringList{u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"1"_s, u"1"_s}));
    QVERIFY(!popup->isVisible() || guard.isNull());
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_stops, 0); // the nation pop-up never touches the sound

    // The countdown may end while the detail form is open: the pop-up closes, but lives on
    // until the detail form has returned.
    auto *second = new TFrm_NationAlarm;
    QPointer<TFrm_NationAlarm> secondGuard(second);
    second->AlarmType = u"01"_s;
    second->show();
    QCOMPARE(second->AlarmId, u"G2"_s);
    QCOMPARE(second->Lb_Title->text(), u"预警方案:民族为预警条件"_s);
    bool aliveWhileClosed = false;
    connect(second, &TFrm_NationAlarm::ViewPersonRequested, this, [&](const QString &alarmId) {
        QCOMPARE(alarmId, u"G2"_s);
        second->Countdown = 1;
        QEventLoop modal;
        connect(second, &TFrm_NationAlarm::Closed, &modal, &QEventLoop::quit);
        QTimer::singleShot(5000, &modal, &QEventLoop::quit);
        modal.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveWhileClosed = !secondGuard.isNull() && !second->isVisible();
    });
    second->Lb_ViewPersonClick();
    QVERIFY(aliveWhileClosed);
    QTRY_VERIFY(secondGuard.isNull());
}

void TstDbPopupAlarm::nationPopupShowsHandedOverAlarm()
{
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"G3"_s, u"01"_s, u"20240101080000"_s));
    QVERIFY(addPhoto(u"G3"_s, u"1"_s, Qt::yellow));
    const QString region = m_cfg->GetRegionNameWithFallback(u"110101"_s);
    QVERIFY(!region.isEmpty());

    auto *popup = new TFrm_NationAlarm;
    popup->AlarmType = u"01"_s;
    QVERIFY(handOver(popup, u"T_AlarmGWRY"_s, u"G3"_s));
    popup->show();
    QVERIFY(popup->Loaded());
    QCOMPARE(popup->AlarmId, u"G3"_s);
    QCOMPARE(popup->Lb_Title->text(), u"预警方案:民族为预警条件"_s);
    QCOMPARE(popup->Lb_Name->text(), u"张三G3"_s);
    QCOMPARE(popup->Lb_Sex->text(), u"女性"_s);
    QCOMPARE(popup->Lb_Nation->text(), u"回族"_s);
    QCOMPARE(popup->Me_Region->toPlainText(), region);
    QCOMPARE(pictureColor(popup->Img_Head), QColor(Qt::yellow));
    QTRY_COMPARE(isShow(u"T_AlarmGWRY"_s, u"G3"_s), u"1"_s);
    popup->close();
}

QTEST_MAIN(TstDbPopupAlarm)
#include "tst_db_popupalarm.moc"
