// The start-up thread against a real database and the configuration service double: the
// reports a window receives in order, the fetch only when item 00000 exists, the schema
// check, the failures that end the start-up, and the whole run through the start-up form.
#include "ConfigDataModule.h"
#include "ConfigServiceDouble.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "Frm_InitInfo.h"
#include "Gbk.h"
#include "InitThread.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "SqlDialect.h"
#include "StationIdentity.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace OrvoMsg;
using ServiceDoubles::ConfigServiceAnswer;
using ServiceDoubles::ConfigServiceDouble;
using ServiceDoubles::SysConfigItem;

using Reports = QList<unsigned>;
Q_DECLARE_METATYPE(Reports)
Q_DECLARE_METATYPE(ServiceDoubles::ConfigServiceAnswer)

class TestDbInitThread : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stagesWithoutItem00000();
    void fetchWhenItem00000Exists_data();
    void fetchWhenItem00000Exists();
    void connectionFailure_data();
    void connectionFailure();
    void schemaVersion_data();
    void schemaVersion();
    void badIdentity_data();
    void badIdentity();
    void wholeRunThroughTheForm();
    void missingIndexIsNamedOnce();

private:
    // Starts a thread reporting to a recording window and waits until it has ended.
    Reports runThread();
    QStringList logMessages() const;
    QString stationIni() const { return m_dir.path + u"/Config/Station.ini"_s; }
    QString logFile() const
    {
        return m_dir.path + u"/LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s;
    }

    TStationIdentity m_identity;
    ConfigServiceDouble *m_service = nullptr;
};

void TestDbInitThread::initTestCase()
{
    ORVO_REQUIRE_TEST_DB();
}

void TestDbInitThread::init()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));

    m_service = new ConfigServiceDouble;
    QVERIFY(m_service->listen());
    m_identity = TStationIdentity();
    m_identity.SerialNo = u"SN1"_s;
    m_identity.CompanyId = u"3201000001"_s;
    m_identity.CompanyName = u"测试站"_s;
    m_identity.CustomerId = u"C001"_s;
    m_identity.CompanyType = u"101"_s;
    m_identity.ServerHost = m_service->host();
    m_identity.ServerPort = QString::number(m_service->port());
    m_identity.ServerPath = ConfigServiceDouble::path();
    m_identity.ReaderType = u"0"_s;
    m_identity.AdminName = u"admin"_s;
    m_identity.AdminPass = u"secret"_s;
    m_identity.DBCredential = m_db.credential;
    QVERIFY(StationIdentityStore::write(stationIni(), m_identity));

    // The thread under test reads the identity from Station.ini and opens the connection
    // itself, so the data modules start bare.
    m_dm = new TDM_Main(exePath());
    m_cfg = new TDM_Config(m_dm);
    TVeskPublic::ClearTestBoxes();
}

void TestDbInitThread::cleanup()
{
    TInitThread::SetKitFolders({}, {});
    TFrm_InitInfo::SetDBConnectOpener({});
    TFrm_InitInfo::SetTerminateHook({});
    delete m_service;
    m_service = nullptr;
    tearDownStation();
    m_db = OrvoTest::TestDatabase();
}

Reports TestDbInitThread::runThread()
{
    Reports received;
    Win::MessageWindow window([&](uint msg, Win::WPARAM w, Win::LPARAM l) {
        if (w == 0 && l == 0)
            received << msg;
        return Win::LRESULT(0);
    });
    TInitThread thread(window.handle());
    // The thread opens the main connection through this thread, so keep serving events.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 60000); }();
    return received;
}

QStringList TestDbInitThread::logMessages() const
{
    return OrvoTest::logMessages(m_dir.path);
}

void TestDbInitThread::stagesWithoutItem00000()
{
    // The seed has no item 00000: the service is never asked and no fetch is reported.
    // The kit files of the station's reader go to the licence folder on the way.
    const QString kit = m_dir.path + u"/Lib/XZXDLL/"_s;
    const QString licence = m_dir.path + u"/Lib/Licence/"_s;
    QVERIFY(QDir().mkpath(kit));
    QFile lic(kit + u"license.dat"_s);
    QVERIFY(lic.open(QIODevice::WriteOnly));
    lic.write("licence");
    lic.close();
    TInitThread::SetKitFolders(
        [kit](const QString &type, const QString &) { return type == u"3"_s ? kit : QString(); },
        [licence](const QString &) { return licence; });
    m_identity.ReaderType = u"3"_s;
    QVERIFY(StationIdentityStore::write(stationIni(), m_identity));

    const Reports reports = runThread();
    QCOMPARE(reports, (Reports{WM_INIT_CONNECT_DB, WM_INIT_CHECK_VERSION, WM_INIT_SUCCESS}));
    QCOMPARE(m_service->callCount(), 0);
    QCOMPARE(m_dm->StationIdentity.TerminalNum(), u"1013201000001"_s);
    QVERIFY(m_dm->database().isOpen());
    QVERIFY(QFile::exists(licence + u"license.dat"_s));
    // A current schema costs no DDL: a station on a role with row rights only starts
    // without a failure line as well (the pgrole run).
    const QStringList failures = logMessages().filter(u"失败"_s);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void TestDbInitThread::missingIndexIsNamedOnce()
{
    // The schema's owner's database lacks one index of a later version.
    {
        const QString owner = u"orvo_test_owner"_s;
        QVERIFY(DbConnect::open(owner, m_db.ownerTemplate, m_db.credential));
        QVERIFY(OrvoTest::execOn(owner, u"DROP INDEX IX_PersonStat_Type"_s, {}, OrvoTest::Unprepared::WithoutValues));
        DbConnect::close(owner);
    }
    const Reports reports = runThread();
    QCOMPARE(reports, (Reports{WM_INIT_CONNECT_DB, WM_INIT_CHECK_VERSION, WM_INIT_SUCCESS}));
    const QStringList lines = logMessages();
    const QStringList failures = lines.filter(u"失败"_s);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    const QStringList named = lines.filter(u"IX_PersonStat_Type"_s);
    if (OrvoTest::rowRightsRole()) {
        // The role may not create it: one line names it and who must run the upgrade, and
        // the start goes on.
        QCOMPARE(named.size(), 1);
        QVERIFY2(named.first().contains(u"所有者"_s), qPrintable(named.first()));
    } else {
        QVERIFY2(named.isEmpty(), qPrintable(named.join(u'\n')));
        QList<QVariantList> found;
        QVERIFY(DbAccess::rows(m_dm->database(), SqlDialect::statement(m_dm->database(), u"IndexNames"_s),
                               QVariantMap(), &found));
        QVERIFY(found.contains(QVariantList{u"ix_personstat_type"_s}));
    }
}

void TestDbInitThread::fetchWhenItem00000Exists_data()
{
    QTest::addColumn<ConfigServiceAnswer>("answer");
    QTest::addColumn<Reports>("expected");
    QTest::newRow("items received")
        << ConfigServiceAnswer::result(u"1110"_s, {SysConfigItem::make(u"S0007"_s, u"025-8888"_s)})
        << Reports{WM_INIT_CONNECT_DB, WM_INIT_FETCH_CONFIG, WM_INIT_CONFIG_DONE, WM_INIT_CHECK_VERSION,
                   WM_INIT_SUCCESS};
    // A failed fetch is only logged; the start goes on.
    QTest::newRow("service fault")
        << ConfigServiceAnswer::fault(u"服务内部错误"_s)
        << Reports{WM_INIT_CONNECT_DB, WM_INIT_FETCH_CONFIG, WM_INIT_CHECK_VERSION, WM_INIT_SUCCESS};
}

void TestDbInitThread::fetchWhenItem00000Exists()
{
    QFETCH(ConfigServiceAnswer, answer);
    QFETCH(Reports, expected);
    QVERIFY(m_dm->GetConnectionDB());
    QVERIFY(m_cfg->AddLocalConfig(u"00000"_s, u"201901010000"_s, u"最后更新时间"_s, u"1"_s));
    m_service->setAnswer(answer);

    QCOMPARE(runThread(), expected);
    QCOMPARE(m_service->callCount(), 1);
    QCOMPARE(m_service->calls().value(0).lastTime, u"201901010000"_s);
    if (expected.contains(WM_INIT_CONFIG_DONE))
        QCOMPARE(m_cfg->GetLocalConfig(u"S0007"_s), u"025-8888"_s);
}

void TestDbInitThread::connectionFailure_data()
{
    QTest::addColumn<QString>("dbConn");
    QTest::newRow("server not listening") << u"QPSQL;host=127.0.0.1;port=1;dbname=orvo;user=orvo;password=%s"_s;
    QTest::newRow("no template") << QString();
}

void TestDbInitThread::connectionFailure()
{
    QFETCH(QString, dbConn);
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s, dbConn));
    QCOMPARE(runThread(), (Reports{WM_INIT_CONNECT_DB, WM_INIT_DB_ERROR}));
    QCOMPARE(m_service->callCount(), 0);
}

void TestDbInitThread::schemaVersion_data()
{
    QTest::addColumn<QString>("c9999");
    QTest::addColumn<bool>("upgradeFails");
    QTest::addColumn<QString>("afterwards");
    QTest::addColumn<QString>("logLine");
    // Empty counts as "0": the upgrade runs and leaves version 1.
    QTest::newRow("empty") << QString() << false << u"1"_s << QString();
    QTest::newRow("current") << u"1"_s << false << u"1"_s << QString();
    // Not a number: no upgrade, the start goes on.
    QTest::newRow("not a number") << u"abc"_s << false << u"abc"_s
                                  << u"判断数据库是否需要升级时失败,TInitThread->IsDataBaseUpdate中错误:"_s;
    // Below 1 but no version the upgrade knows: the upgrade fails and the start ends.
    QTest::newRow("unknown old version") << u"-1"_s << true << u"-1"_s << QString();
}

void TestDbInitThread::schemaVersion()
{
    QFETCH(QString, c9999);
    QFETCH(bool, upgradeFails);
    QFETCH(QString, afterwards);
    QFETCH(QString, logLine);
    QVERIFY(m_dm->GetConnectionDB());
    QVERIFY(m_cfg->SetLocalConfig(u"C9999"_s, c9999));
    QFile::remove(logFile());

    const Reports reports = runThread();
    QCOMPARE(reports, upgradeFails
                          ? (Reports{WM_INIT_CONNECT_DB, WM_INIT_CHECK_VERSION, WM_INIT_UPGRADE_ERROR})
                          : (Reports{WM_INIT_CONNECT_DB, WM_INIT_CHECK_VERSION, WM_INIT_SUCCESS}));
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), afterwards);
    if (!logLine.isEmpty()) {
        const QStringList lines = logMessages();
        const auto hits = std::count_if(lines.cbegin(), lines.cend(),
                                        [&](const QString &l) { return l.startsWith(logLine); });
        QVERIFY2(hits == 1, qPrintable(lines.join(u'\n')));
    }
}

void TestDbInitThread::badIdentity_data()
{
    QTest::addColumn<bool>("storeExists");
    QTest::newRow("no identity store") << false;
    QTest::newRow("company id too short") << true;
}

void TestDbInitThread::badIdentity()
{
    QFETCH(bool, storeExists);
    if (storeExists) {
        m_identity.CompanyId = u"32010"_s;
        QVERIFY(StationIdentityStore::write(stationIni(), m_identity));
    } else {
        QVERIFY(QFile::remove(stationIni()));
    }
    QFile::remove(logFile());

    QCOMPARE(runThread(), (Reports{TInitThread::WM_INIT_IDENTITY_ERROR}));
    // Nothing further: no connection, no fetch.
    QVERIFY(!m_dm->database().isOpen());
    QCOMPARE(m_service->callCount(), 0);
    const QStringList lines = logMessages();
    QVERIFY2(lines.size() == 1 && lines.at(0).startsWith(u"读取本机身份信息失败,InitThread->Execute中错误:"_s),
             qPrintable(lines.join(u'\n')));
}

void TestDbInitThread::wholeRunThroughTheForm()
{
    // The form as the main window uses it: shown modally, it closes itself with InitOk set.
    QVERIFY(m_dm->GetConnectionDB());
    QVERIFY(m_cfg->AddLocalConfig(u"00000"_s, u"201901010000"_s, u"最后更新时间"_s, u"1"_s));
    m_service->setAnswer(ConfigServiceAnswer::result(u"1110"_s, {SysConfigItem::make(u"S0007"_s, u"110"_s)}));
    bool terminated = false;
    TFrm_InitInfo::SetTerminateHook([&] { terminated = true; });

    TFrm_InitInfo form;
    form.Timer_Init->setInterval(10);
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&] {
        timedOut = true;
        form.done(QDialog::Rejected);
    });
    guard.start(60000);
    form.exec();
    guard.stop();
    QVERIFY(!timedOut);

    QVERIFY(form.InitOk);
    QVERIFY(!terminated);
    QCOMPARE(form.Lb_Info->text(), u"正在验证数据库版本信息,请稍候..."_s);
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    QCOMPARE(m_service->callCount(), 1);
    // The main connection is the GUI thread's and stays open for the main window.
    QVERIFY(m_dm->database().isOpen());
    QCOMPARE(m_cfg->GetLocalConfig(u"S0007"_s), u"110"_s);
}

QTEST_MAIN(TestDbInitThread)
#include "tst_db_initthread.moc"
