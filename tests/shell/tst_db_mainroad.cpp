// The station's main road in one process, offscreen: a card laid on the simulated reader goes
// through the real reader thread and the collection form docked in the real main window, is
// stored with its photo, compared against the demo watch lists, announced by the real
// polling thread and shown in a pop-up with its looping alarm sound; alarm rows written by
// another program are announced too, also while the window's thread cannot reach the
// database; and the whole road survives the database going away and coming back.
#include "AlarmPopupStack.h"
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "DetectAlarmThread.h"
#include "Frm_AlarmPersonInfo.h"
#include "Frm_DealAlarm.h"
#include "Frm_LockScreen.h"
#include "Frm_NationAlarm.h"
#include "Frm_PersonCollect.h"
#include "Frm_PopupAlarm.h"
#include "Gbk.h"
#include "Main.h"
#include "MainDataModule.h"
#include "PasswordHash.h"
#include "ReadIDThread.h"
#include "SoundPlayer.h"
#include "StationMainParts.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Terminal = u"1016501000001"_s;   // the demo station
const QString Checker = u"mainroad_checker"_s; // the test's own connection ("another program")
const int IntervalMs = 300;                    // S0030 for this run
// An alarm row of this station's as another program writes it: table, then id, type,
// terminal, time and name bound.
const QString AlarmRowInsert =
    u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime, "
    "F_CardNum, F_Name, F_Sex, F_Nation, F_Region, F_CollectType) "
    "VALUES (?, ?, '0', ?, ?, '110101199001010011', ?, '2', '01', '110101', '0')"_s;

template<typename T>
QList<T *> visiblePopups()
{
    QList<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<T *>(w); p && p->isVisible())
            found << p;
    }
    return found;
}

template<typename T>
T *popupFor(const QString &alarmId)
{
    for (T *p : visiblePopups<T>()) {
        if (p->AlarmId == alarmId)
            return p;
    }
    return nullptr;
}

} // namespace

class TstDbMainRoad : public QObject
{
    Q_OBJECT
private:
    OrvoTest::TestDatabase m_db;
    OrvoTest::ProgramDir m_dir;
    std::unique_ptr<TDM_Main> m_dm;
    std::unique_ptr<TDM_Config> m_cfg;
    std::unique_ptr<TFrm_Main> m_main;
    QList<Orvo::SoundPlayer::Event> m_sounds;
    int m_terminates = 0;

    QString exe() const { return m_dir.path + u"/"_s; }
    QString cardDir() const { return exe() + u"Lib/SimCard"_s; }
    TFrm_PersonCollect *collectForm() const
    {
        return m_main ? qobject_cast<TFrm_PersonCollect *>(m_main->collectForm()) : nullptr;
    }

    static QSqlDatabase checker() { return QSqlDatabase::database(Checker, false); }
    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Checker, sql, binds, OrvoTest::Unprepared::WithoutValues);
    }
    static QStringList column(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(checker());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        QStringList values;
        if (!q.exec()) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return {u"<error>"_s};
        }
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    static QString value(const QString &sql, const QVariantList &binds = {})
    {
        return column(sql, binds).value(0, u"<none>"_s);
    }
    QString logText() const
    {
        QFile f(exe() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }

    // Lays a card on the simulated reader the way the operator's tool does.
    bool placeCard(const QStringList &args)
    {
        QProcess p;
        p.start(OrvoTest::programDir() + u"/orvo-card"_s,
                QStringList{u"--carddir"_s, cardDir(), u"place"_s} + args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning("orvo-card: %s", p.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    int personCount(const QString &cardNum) const
    {
        return value(u"SELECT COUNT(*) FROM T_LPerson WHERE F_CardNum = ?"_s, {cardNum}).toInt();
    }
    // The looping alarm sounds started since index `from`.
    QStringList loopsSince(qsizetype from) const
    {
        QStringList files;
        for (qsizetype i = from; i < m_sounds.size(); ++i) {
            const auto &e = m_sounds.at(i);
            if (e.kind == Orvo::SoundPlayer::Event::Played && e.loop)
                files << QFileInfo(e.source).fileName();
        }
        return files;
    }
    static void closeAllPopups()
    {
        for (TFrm_PopupAlarm *p : visiblePopups<TFrm_PopupAlarm>())
            p->Lb_CloseClick();
        for (TFrm_NationAlarm *p : visiblePopups<TFrm_NationAlarm>())
            p->Lb_CloseClick();
        QCoreApplication::processEvents();
    }

    // Reads one card end to end; *personId is the stored person's id.
    void readCard(const QStringList &args, const QString &cardNum, QString *personId)
    {
        const int before = personCount(cardNum);
        QVERIFY(placeCard(args));
        QTRY_COMPARE_WITH_TIMEOUT(personCount(cardNum), before + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(collectForm()->Lb_IDCard->text() == cardNum
                                     && collectForm()->Lb_LSaveTip->text().contains(u"保存成功"_s), 10000);
        *personId = value(u"SELECT F_PersonId FROM T_LPerson WHERE F_CardNum = ? ORDER BY F_PersonId DESC"_s,
                          {cardNum});
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void cardRoad_data();
    void cardRoad();
    void alarmFromAnotherProgram();
    void alarmWhileMainConnectionUnusable();
    void lockLeavesNoWindowUsable();
    void databaseOutage();
};

void TstDbMainRoad::initTestCase()
{
    ORVO_REQUIRE_TEST_DB();
    qunsetenv("ORVO_SIMKIT_CARDDIR");
    TVeskPublic::SetTestMode(true);
    m_db = OrvoTest::createDatabase(true, true);
    QVERIFY2(m_db.isValid(), qPrintable(m_db.error));

    // A program folder of our own with the simulated kits, the alarm sounds and pictures.
    m_dir = OrvoTest::makeProgramDir();
    QVERIFY(m_dir.isValid());
    const QString built = OrvoTest::programDir() + u"/Lib/"_s;
    QDir root(m_dir.path);
    for (const QString &d : {u"Lib/HSDLL"_s, u"Lib/XZXDLL"_s, u"Lib/SimCard"_s, u"LogFiles"_s, u"Config"_s,
                             u"Temp"_s, u"Image"_s, u"AlarmSound"_s})
        QVERIFY(root.mkpath(d));
    QVERIFY(QFile::copy(built + u"HSDLL/libtermb.so"_s, exe() + u"Lib/HSDLL/libtermb.so"_s));
    for (const QString &f : {u"Alarm.wav"_s, u"OtherAlarm.wav"_s}) {
        QFile::remove(exe() + u"AlarmSound/"_s + f);
        QVERIFY(QFile::copy(OrvoTest::sourceDir() + u"/assets/AlarmSound/"_s + f, exe() + u"AlarmSound/"_s + f));
    }
    for (const QString &f : QDir(OrvoTest::sourceDir() + u"/assets/Image"_s).entryList(QDir::Files)) {
        QFile::remove(exe() + u"Image/"_s + f);
        QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/"_s + f, exe() + u"Image/"_s + f);
    }
    TSysOper::SetExePath(exe());
    QDir::setCurrent(exe());
    QVERIFY(TFileOper::WriteIniFile(exe() + u"Config/Config.ini"_s, u"SysInfo"_s, u"DBConn"_s,
                                    m_db.connectionTemplate));
    QVERIFY(OrvoTest::openConnection(m_db, Checker));

    Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
    Orvo::SoundPlayer::instance().setRecorder([this](const Orvo::SoundPlayer::Event &e) { m_sounds << e; });

    // The demo station with the reader of kit "1".
    m_dm = std::make_unique<TDM_Main>(exe());
    m_dm->StationIdentity.CompanyType = u"101"_s;
    m_dm->StationIdentity.CompanyId = u"6501000001"_s;
    m_dm->StationIdentity.CompanyName = u"演示检查站"_s;
    m_dm->StationIdentity.CustomerId = u"C001"_s;
    m_dm->StationIdentity.ReaderType = u"1"_s;
    m_dm->StationIdentity.DBCredential = m_db.credential;
    m_dm->Version = u"1.0.0.1"_s;
    QVERIFY(m_dm->GetConnectionDB());
    QCOMPARE(m_dm->TerminalNum(), Terminal);
    m_cfg = std::make_unique<TDM_Config>(m_dm.get());
    QVERIFY(m_cfg->SetLocalConfig(u"S0030"_s, QString::number(IntervalMs)));

    // The real main window with its real collection form, pop-ups and threads; only the
    // start-up form, the login and the companion programs are left out.
    TMainParts parts = OrvoTest::stationMainParts(m_cfg.get());
    parts.terminate = [this] { ++m_terminates; };

    m_main = std::make_unique<TFrm_Main>(std::move(parts));
    QVERIFY(m_main->FormCreate());
    QCOMPARE(m_cfg->AlarmInterval, IntervalMs);
    QVERIFY(!m_cfg->NationScheme.isEmpty());
    m_main->resize(1280, 800);
    m_main->show();
    QTRY_VERIFY_WITH_TIMEOUT(collectForm() != nullptr, 5000);
    QCOMPARE(m_dm->MainFormHandle, m_main->handle());
    QTRY_VERIFY_WITH_TIMEOUT(m_main->alarmThread() && m_main->alarmThread()->isRunning(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_dm->ReaderRunning, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(collectForm()->Lb_Info->text(), u"请放卡..."_s, 10000);
}

void TstDbMainRoad::cleanupTestCase()
{
    closeAllPopups();
    if (m_main) {
        TVeskPublic::SetNextAnswer(QMessageBox::Yes);
        QVERIFY(m_main->FormClose());
        QVERIFY(m_main->alarmThread()->isFinished());
        QVERIFY(!collectForm()->ReaderThreadRunning());
        QCOMPARE(m_terminates, 1);
        m_main.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Orvo::SoundPlayer::instance().setRecorder({});
    QSqlDatabase::removeDatabase(Checker);
    m_cfg.reset();
    m_dm.reset();
    QDir::setCurrent(QDir::tempPath());
    TSysOper::SetExePath(QString());
}

void TstDbMainRoad::init()
{
    closeAllPopups();
    QTRY_VERIFY(!Orvo::SoundPlayer::instance().isPlaying());
}

void TstDbMainRoad::cardRoad_data()
{
    QTest::addColumn<QStringList>("placeArgs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cardNum");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("listType");   // T_AlarmInfo type, "" for none
    QTest::addColumn<QString>("copyTable");  // its list copy
    QTest::addColumn<QString>("title");      // the list pop-up's title
    QTest::addColumn<QString>("sound");      // the looping alarm sound
    QTest::addColumn<QString>("nationType"); // T_AlarmGWRY type, "" for none
    QTest::addColumn<QString>("nationTitle");

    QTest::newRow("local control list") << QStringList{u"11010519920315002X"_s} << u"李娜"_s
        << u"11010519920315002X"_s << u"2"_s << u"03"_s << u"T_AlarmLKRY"_s
        << u"发现本地临控人员,请处理!"_s << u"OtherAlarm.wav"_s << QString() << QString();
    QTest::newRow("surveillance") << QStringList{u"440306197508080039"_s} << u"王强"_s
        << u"440306197508080039"_s << u"1"_s << u"02"_s << u"T_AlarmBKRY"_s
        << u"发现涉稳重点人员(演示)"_s << u"OtherAlarm.wav"_s << QString() << QString();
    QTest::newRow("fugitive") << QStringList{u"320102198811200049"_s} << u"刘芳"_s
        << u"320102198811200049"_s << u"2"_s << u"01"_s << u"T_AlarmZTRY"_s
        << u"发现在逃人员，请处理！"_s << u"Alarm.wav"_s << QString() << QString();
    // The demo scheme "6501|01" asks for home region 6501 and nation 01 (汉).
    QTest::newRow("nation and region") << QStringList{u"650102197002140068"_s}
        << u"赵敏"_s << u"650102197002140068"_s << u"2"_s << QString() << QString() << QString()
        << QString() << u"11"_s << u"预警方案:民族和户籍地为预警条件"_s;
    QTest::newRow("on no list") << QStringList{u"110101198001010010"_s} << u"张伟"_s
        << u"110101198001010010"_s << u"1"_s << QString() << QString() << QString() << QString()
        << QString() << QString();
}

void TstDbMainRoad::cardRoad()
{
    QFETCH(QStringList, placeArgs);
    QFETCH(QString, name);
    QFETCH(QString, cardNum);
    QFETCH(QString, sex);
    QFETCH(QString, listType);
    QFETCH(QString, copyTable);
    QFETCH(QString, title);
    QFETCH(QString, sound);
    QFETCH(QString, nationType);
    QFETCH(QString, nationTitle);

    const qsizetype soundMark = m_sounds.size();
    QString personId;
    ORVO_STEP(readCard(placeArgs, cardNum, &personId));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(m_dm->LastPersonId, personId);
    QCOMPARE(collectForm()->Lb_LSaveTip->text(), u"【"_s + name + u"】的信息保存成功"_s);

    // The person and its card photo.
    QSqlQuery q(checker());
    q.prepare(u"SELECT F_Name, F_Sex, F_Nation, F_Region, F_BirthDay, F_CardType, F_TerminalNum, F_RegPerson "
              "FROM T_LPerson WHERE F_PersonId = ?"_s);
    q.addBindValue(personId);
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toString(), name);
    QCOMPARE(q.value(1).toString(), sex);
    QCOMPARE(q.value(2).toString(), u"01"_s);
    QVERIFY2(q.value(3).toString().startsWith(cardNum.left(4)), qPrintable(q.value(3).toString()));
    QCOMPARE(q.value(4).toString(), cardNum.mid(6, 8));
    QCOMPARE(q.value(5).toString(), u"11"_s);
    QCOMPARE(q.value(6).toString(), Terminal);
    QCOMPARE(q.value(7).toString(), u"演示操作员"_s);
    q.finish(); // an open SQLite statement would hold the checker on an old snapshot
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId = ? AND F_Flag = '0'"_s, {personId}),
             u"1"_s);

    // The alarm rows the comparison wrote.
    const QStringList listAlarms = column(u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_PersonId = ?"_s, {personId});
    const QStringList nationAlarms = column(u"SELECT F_AlarmId FROM T_AlarmGWRY WHERE F_PersonId = ?"_s, {personId});
    QCOMPARE(listAlarms.size(), listType.isEmpty() ? 0 : 1);
    QCOMPARE(nationAlarms.size(), nationType.isEmpty() ? 0 : 1);

    if (!listType.isEmpty()) {
        const QString id = listAlarms.first();
        QCOMPARE(value(u"SELECT F_AlarmType FROM T_AlarmInfo WHERE F_AlarmId = ?"_s, {id}), listType);
        QCOMPARE(value(u"SELECT F_TerminalNum FROM T_AlarmInfo WHERE F_AlarmId = ?"_s, {id}), Terminal);
        QCOMPARE(value(u"SELECT COUNT(*) FROM "_s + copyTable + u" WHERE F_AlarmId = ?"_s, {id}), u"1"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmPhoto WHERE F_AlarmId = ? AND F_Flag = '0'"_s, {id}), u"1"_s);

        // Announced by the polling thread, shown, marked, sounding until closed.
        QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(id) != nullptr, 15000);
        TFrm_PopupAlarm *popup = popupFor<TFrm_PopupAlarm>(id);
        QCOMPARE(popup->AlarmType, listType);
        QCOMPARE(popup->Lb_Title->text(), title);
        QCOMPARE(popup->Lb_Name->text(), name);
        QCOMPARE(popup->Lb_CardNum->text(), cardNum);
        QVERIFY(!popup->Img_Head->pixmap().isNull());
        QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmInfo WHERE F_AlarmId = ?"_s, {id}), u"1"_s);
        QCOMPARE(m_main->openPopupCount(), 1);
        QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
        QCOMPARE(loopsSince(soundMark), QStringList{sound});

        const qsizetype closeMark = m_sounds.size();
        popup->Lb_CloseClick();
        QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
        bool stopped = false;
        for (qsizetype i = closeMark; i < m_sounds.size(); ++i)
            stopped = stopped || m_sounds.at(i).kind == Orvo::SoundPlayer::Event::Stopped;
        QVERIFY(stopped);
        QTRY_COMPARE(m_main->openPopupCount(), 0);
        QCOMPARE(m_main->popupStack()->StackCount(), 0);
    }

    if (!nationType.isEmpty()) {
        const QString id = nationAlarms.first();
        QCOMPARE(value(u"SELECT F_AlarmType FROM T_AlarmGWRY WHERE F_AlarmId = ?"_s, {id}), nationType);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmPhoto WHERE F_AlarmId = ? AND F_Flag = '0'"_s, {id}), u"1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(id) != nullptr, 15000);
        TFrm_NationAlarm *popup = popupFor<TFrm_NationAlarm>(id);
        QCOMPARE(popup->Lb_Title->text(), nationTitle);
        QCOMPARE(popup->Lb_Name->text(), name);
        QCOMPARE(popup->Lb_CardNum->text(), cardNum);
        QVERIFY(!popup->Img_Head->pixmap().isNull());
        QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmGWRY WHERE F_AlarmId = ?"_s, {id}), u"1"_s);
        QTRY_COMPARE(collectForm()->Lb_WZNUM->text(), u"1"_s); // the high-risk count was refreshed
        QVERIFY(loopsSince(soundMark).isEmpty());          // a nation alarm does not sound
        popup->Lb_CloseClick();
    }

    if (listType.isEmpty() && nationType.isEmpty()) {
        // Several polling cycles later there is still nothing to show.
        QTest::qWait(IntervalMs * 5);
        QVERIFY(visiblePopups<TFrm_PopupAlarm>().isEmpty());
        QVERIFY(visiblePopups<TFrm_NationAlarm>().isEmpty());
        QVERIFY(loopsSince(soundMark).isEmpty());
    }
}

void TstDbMainRoad::alarmFromAnotherProgram()
{
    // A list alarm and a nation alarm that another station program wrote for this terminal,
    // and one for another terminal, which stays unshown.
    const QString now = QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
    const QString insert = u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime, "
                           "F_CardNum, F_Name, F_Sex, F_Nation, F_Region, F_CollectType) "
                           "VALUES (?, ?, '0', ?, ?, ?, ?, '1', '01', '110101', '0')"_s;
    QVERIFY(exec(insert.arg(u"T_AlarmInfo"_s),
                 {u"XA000000000000000000000000001"_s, u"01"_s, u"1016501000002"_s, now, u"110101199001010011"_s,
                  u"别站人员"_s}));
    const qsizetype soundMark = m_sounds.size();
    QVERIFY(exec(insert.arg(u"T_AlarmInfo"_s),
                 {u"XA000000000000000000000000002"_s, u"03"_s, Terminal, now, u"110101199001010011"_s,
                  u"外来人员"_s}));
    QVERIFY(exec(insert.arg(u"T_AlarmGWRY"_s),
                 {u"XG000000000000000000000000001"_s, u"01"_s, Terminal, now, u"650102199001010011"_s,
                  u"外来民族"_s}));

    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(u"XA000000000000000000000000002"_s), 10000);
    TFrm_PopupAlarm *popup = popupFor<TFrm_PopupAlarm>(u"XA000000000000000000000000002"_s);
    QCOMPARE(popup->Lb_Name->text(), u"外来人员"_s);
    QCOMPARE(popup->Lb_Title->text(), u"发现本地临控人员,请处理!"_s);
    QCOMPARE(loopsSince(soundMark), QStringList{u"OtherAlarm.wav"_s});
    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(u"XG000000000000000000000000001"_s), 10000);
    QCOMPARE(popupFor<TFrm_NationAlarm>(u"XG000000000000000000000000001"_s)->Lb_Title->text(),
             u"预警方案:民族为预警条件"_s);
    QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmInfo WHERE F_AlarmId = 'XA000000000000000000000000002'"_s), u"1"_s);
    QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmGWRY WHERE F_AlarmId = 'XG000000000000000000000000001'"_s), u"1"_s);

    QTest::qWait(IntervalMs * 3);
    QCOMPARE(visiblePopups<TFrm_PopupAlarm>().size(), 1);
    QCOMPARE(value(u"SELECT F_IsShow FROM T_AlarmInfo WHERE F_AlarmId = 'XA000000000000000000000000001'"_s), u"0"_s);
    popup->Lb_CloseClick();
    QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());
}

// The screen lock with real windows: while it is up no window of the station takes a click
// (a pop-up raised before it, its details, a pop-up raised meanwhile), the pop-ups that
// arrive still show and sound and the blue one still closes by its countdown, and the
// password box keeps the keyboard; after the unlock everything works as before.
void TstDbMainRoad::lockLeavesNoWindowUsable()
{
    const QString now = QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
    const QString insert = AlarmRowInsert;
    const QString beforeId = u"LA000000000000000000000000001"_s;
    const QString duringId = u"LA000000000000000000000000002"_s;
    const QString nationId = u"LG000000000000000000000000001"_s;
    const auto details = [] {
        QList<TFrm_AlarmPersonInfo *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<TFrm_AlarmPersonInfo *>(w); d && d->isVisible())
                found << d;
        }
        return found;
    };
    const auto dealDialogs = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<TFrm_DealAlarm *>(w) && w->isVisible();
        return n;
    };
    // A click as the mouse gives it: to the window, where the window system delivers it.
    const auto click = [](QWidget *target) {
        QWidget *window = target->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          target->mapTo(window, target->rect().center()));
    };

    QVERIFY(exec(insert.arg(u"T_AlarmInfo"_s), {beforeId, u"03"_s, Terminal, now, u"锁前临控"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(beforeId), 10000);
    TFrm_PopupAlarm *before = popupFor<TFrm_PopupAlarm>(beforeId);
    click(before->Lb_ViewPerson);
    QTRY_COMPARE(details().size(), 1);
    TFrm_AlarmPersonInfo *detail = details().first();

    m_cfg->UserInfo.UserPass = PasswordHash::hash(u"1234"_s, 1000);
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    QPointer<TFrm_LockScreen> lock;
    bool checked = false;
    const qsizetype soundMark = m_sounds.size();
    QTimer::singleShot(0, this, [&] {
        // Whatever goes wrong below, the lock does not stay up.
        QTimer::singleShot(60000, this, [&] {
            if (lock && lock->isVisible()) {
                lock->Unlocked = true;
                lock->accept();
            }
        });
        lock = qobject_cast<TFrm_LockScreen *>(QApplication::activeModalWidget());
        QVERIFY(lock);
        QTRY_COMPARE(QGuiApplication::focusWindow(), lock->windowHandle());

        // Nothing raised before the lock takes a click.
        click(before->Lb_ViewPerson);
        click(before->Lb_Close);
        click(detail->Btn_DealAlarm);
        click(detail->Btn_Close);
        click(m_main->button(u"Sbt_Exit"_s));
        QTest::qWait(200);
        QVERIFY(before->isVisible());
        QCOMPARE(details().size(), 1);
        QVERIFY(detail->isVisible());
        QCOMPARE(dealDialogs(), 0);

        // Alarms that come meanwhile still show and sound; the blue one closes by itself.
        QVERIFY(exec(insert.arg(u"T_AlarmInfo"_s), {duringId, u"01"_s, Terminal, now, u"锁中在逃"_s}));
        QVERIFY(exec(insert.arg(u"T_AlarmGWRY"_s), {nationId, u"11"_s, Terminal, now, u"锁中民族"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(duringId), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(nationId), 10000);
        QVERIFY(loopsSince(soundMark).contains(u"Alarm.wav"_s));
        TFrm_PopupAlarm *during = popupFor<TFrm_PopupAlarm>(duringId);
        TFrm_NationAlarm *nation = popupFor<TFrm_NationAlarm>(nationId);
        QTRY_COMPARE(QGuiApplication::focusWindow(), lock->windowHandle());
        QVERIFY(lock->Ed_Pass->hasFocus());
        click(during->Lb_ViewPerson);
        click(during->Lb_Close);
        click(nation->Lb_ViewPerson);
        QTest::qWait(200);
        QVERIFY(during->isVisible());
        QCOMPARE(details().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!popupFor<TFrm_NationAlarm>(nationId), 10000);

        // The keyboard goes to the password box: a wrong password, then the right one.
        QTRY_COMPARE(QGuiApplication::focusWindow(), lock->windowHandle());
        for (const char c : QByteArray("12345\r"))
            QTest::keyClick(QGuiApplication::focusWindow(), c == '\r' ? Qt::Key_Return : Qt::Key(c));
        QVERIFY(lock->isVisible());
        QCOMPARE(lock->Ed_Pass->text(), QString());
        for (const char c : QByteArray("1234"))
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key(c));
        checked = true;
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    });
    m_main->Sbt_LockClick();   // 锁屏离开
    QVERIFY(checked);
    QVERIFY(!lock || !lock->isVisible());
    QVERIFY(!lock || lock->Unlocked);

    // Unlocked: the pop-ups, the details and the handling take clicks again.
    TFrm_PopupAlarm *during = popupFor<TFrm_PopupAlarm>(duringId);
    QVERIFY(during);
    click(during->Lb_ViewPerson);
    QTRY_COMPARE(details().size(), 2);
    click(detail->Btn_DealAlarm);
    QTRY_COMPARE(dealDialogs(), 1);
    QPointer<TFrm_DealAlarm> deal = detail->findChild<TFrm_DealAlarm *>();
    QVERIFY(deal && deal->isVisible());
    click(deal->Btn_Cancel);
    QTRY_COMPARE(dealDialogs(), 0);
    for (TFrm_AlarmPersonInfo *d : details())
        click(d->Btn_Close);
    QTRY_COMPARE(details().size(), 0);
    click(before->Lb_Close);
    QTRY_VERIFY(!popupFor<TFrm_PopupAlarm>(beforeId));
    click(during->Lb_Close);
    QTRY_VERIFY(!popupFor<TFrm_PopupAlarm>(duringId));
    QTRY_VERIFY(!Orvo::SoundPlayer::instance().isPlaying());
}

void TstDbMainRoad::alarmWhileMainConnectionUnusable()
{
    // The main connection is closed and cannot be opened again: the pop-ups show what the
    // polling thread read on its own connection, the window's thread reads nothing.
    QSqlDatabase main = QSqlDatabase::database(TDM_Main::MainConnectionName(), false);
    QVERIFY(main.isOpen());
    main.close();
    if (OrvoTest::backend() == DbConnect::Backend::PostgreSQL)
        main.setPort(1);
    else
        main.setDatabaseName(exe() + u"missing/none.db"_s);
    const auto restore = qScopeGuard([this] {
        // Made afresh from the template: the one tampered with above is not the station's.
        DbConnect::close(TDM_Main::MainConnectionName());
        QVERIFY(m_dm->GetConnectionDB());
    });

    const QString now = QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
    const QString insert = AlarmRowInsert;
    const QString listId = u"ZA000000000000000000000000001"_s;
    const QString nationId = u"ZG000000000000000000000000001"_s;
    const qsizetype soundMark = m_sounds.size();
    QVERIFY(exec(u"INSERT INTO T_AlarmLKRY (F_AlarmId, F_RYLB, F_AQJJ) VALUES (?, ?, ?)"_s,
                 {listId, u"重点关注"_s, u"本地布控"_s}));
    QVERIFY(exec(u"INSERT INTO T_AlarmPhoto (F_ID, F_AlarmId, F_PersonType, F_Photo, F_Flag) VALUES (?, ?, 'L', ?, '0')"_s,
                 {QString(listId + u'0'), listId, OrvoTest::filledPng(Qt::red, 6, 8)}));
    QVERIFY(exec(insert.arg(u"T_AlarmInfo"_s), {listId, u"03"_s, Terminal, now, u"断连临控"_s}));
    QVERIFY(exec(insert.arg(u"T_AlarmGWRY"_s), {nationId, u"11"_s, Terminal, now, u"断连民族"_s}));

    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(listId), 10000);
    TFrm_PopupAlarm *popup = popupFor<TFrm_PopupAlarm>(listId);
    QCOMPARE(popup->Lb_Title->text(), u"发现本地临控人员,请处理!"_s);
    QCOMPARE(popup->Lb_Name->text(), u"断连临控"_s);
    QCOMPARE(popup->Lb_Sex->text(), u"女性"_s);
    QCOMPARE(popup->Lb_PersonType->text(), u"人员类别:"_s);
    QCOMPARE(popup->Lb_Nation->text(), u"重点关注"_s);
    QVERIFY2(popup->Me_Note->toPlainText().contains(u"案情简介:本地布控"_s), qPrintable(popup->Me_Note->toPlainText()));
    QCOMPARE(popup->Img_Head->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(loopsSince(soundMark), QStringList{u"OtherAlarm.wav"_s});

    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(nationId), 10000);
    TFrm_NationAlarm *nation = popupFor<TFrm_NationAlarm>(nationId);
    QCOMPARE(nation->Lb_Title->text(), u"预警方案:民族和户籍地为预警条件"_s);
    QCOMPARE(nation->Lb_Name->text(), u"断连民族"_s);
    QVERIFY(!nation->Lb_Nation->text().isEmpty());
    QVERIFY(!nation->Me_Region->toPlainText().isEmpty());

    // Both marked shown off the window's thread; the main connection was never reopened.
    QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmInfo WHERE F_AlarmId = ?"_s, {listId}), u"1"_s);
    QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmGWRY WHERE F_AlarmId = ?"_s, {nationId}), u"1"_s);
    QVERIFY(!main.isOpen());
    closeAllPopups();
}

void TstDbMainRoad::databaseOutage()
{
    const QString now = QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
    auto addAlarm = [&](const QString &table, const QString &id, const QString &type, const QString &name) {
        return exec(u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_IsShow, F_TerminalNum, F_AlarmTime, F_CardNum, "
                    "F_Name, F_Sex, F_Nation, F_Region, F_CollectType) "
                    "VALUES (?, ?, '0', ?, ?, '110101199001010011', ?, '1', '01', '110101', '0')"_s.arg(table),
                    {id, type, Terminal, now, name});
    };
    const int alarmsBefore = value(u"SELECT COUNT(*) FROM T_AlarmInfo"_s).toInt();

    // The database goes away under every connection of the station.
    OrvoTest::DatabaseOutage outage(m_db, checker());
    QVERIFY2(outage.begin(), qPrintable(outage.error()));
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"DetectAlarmThread中查询报警信息时失败,SQL:"_s), 15000);

    // A card read while the database is away: the reader thread's region look-up, the storing
    // thread and the counters all fail to open their connections again, for longer than any
    // attempt lasts.
    QVERIFY(placeCard({u"110101198001010010"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(collectForm()->Lb_IDCard->text(), u"110101198001010010"_s, 20000);
    if (OrvoTest::backend() == DbConnect::Backend::PostgreSQL)
        QTRY_VERIFY_WITH_TIMEOUT(collectForm()->Lb_ErrorTip->text().contains(u"失败"_s), 20000);

    // Alarms written while the station cannot poll.
    QVERIFY(addAlarm(outage.table(u"T_AlarmInfo"_s), u"YA000000000000000000000000001"_s, u"01"_s, u"断线期间"_s));
    QVERIFY(addAlarm(outage.table(u"T_AlarmGWRY"_s), u"YG000000000000000000000000001"_s, u"11"_s, u"断线民族"_s));
    QTest::qWait(IntervalMs * 3);
    QVERIFY(visiblePopups<TFrm_PopupAlarm>().isEmpty());

    // The database comes back.
    QVERIFY2(outage.end(), qPrintable(outage.error()));
    const qsizetype logMark = logText().size();
    const int personsBefore = value(u"SELECT COUNT(*) FROM T_LPerson"_s).toInt();
    // An alarm written after the restore.
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"YA000000000000000000000000002"_s, u"02"_s, u"恢复之后"_s));

    // Everything written during and after the outage comes through, each shown and marked.
    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(u"YG000000000000000000000000001"_s), 30000);
    QCOMPARE(popupFor<TFrm_NationAlarm>(u"YG000000000000000000000000001"_s)->Lb_Name->text(), u"断线民族"_s);
    for (const QString &id : {u"YA000000000000000000000000001"_s, u"YA000000000000000000000000002"_s}) {
        QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(id), 30000);
        QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmInfo WHERE F_AlarmId = ?"_s, {id}), u"1"_s);
    }
    QTRY_COMPARE(value(u"SELECT F_IsShow FROM T_AlarmGWRY WHERE F_AlarmId = 'YG000000000000000000000000001'"_s), u"1"_s);
    QVERIFY(Orvo::SoundPlayer::instance().isPlaying());
    closeAllPopups();
    QVERIFY(!Orvo::SoundPlayer::instance().isPlaying());

    // A card read after the restore is stored and compared as before.
    QString personId;
    ORVO_STEP(readCard({u"320102198811200049"_s}, u"320102198811200049"_s, &personId));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_LPerson"_s).toInt(), personsBefore + 1);
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId = ?"_s, {personId}), u"1"_s);
    QVERIFY(value(u"SELECT F_Region FROM T_LPerson WHERE F_PersonId = ?"_s, {personId}).startsWith(u"3201"_s));
    const QString alarmId = value(u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_PersonId = ?"_s, {personId});
    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_PopupAlarm>(alarmId), 15000);
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmInfo"_s).toInt(), alarmsBefore + 3);
    QTRY_COMPARE(value(u"SELECT COUNT(*) FROM T_AlarmInfo WHERE F_IsShow = '0' AND F_TerminalNum = ?"_s, {Terminal}),
             u"0"_s);
    closeAllPopups();

    // The nation/region card needs the region the reader thread looks up on its own
    // connection: stored with it, it raises its pop-up.
    ORVO_STEP(readCard({u"650102197002140068"_s}, u"650102197002140068"_s, &personId));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(value(u"SELECT F_Region FROM T_LPerson WHERE F_PersonId = ?"_s, {personId}).startsWith(u"6501"_s));
    const QString nationId = value(u"SELECT F_AlarmId FROM T_AlarmGWRY WHERE F_PersonId = ?"_s, {personId});
    QTRY_VERIFY_WITH_TIMEOUT(popupFor<TFrm_NationAlarm>(nationId), 15000);
    QVERIFY(!logText().mid(logMark).contains(DbAccess::noConnectionText()));
    closeAllPopups();
}

QTEST_MAIN(TstDbMainRoad)
#include "tst_db_mainroad.moc"
