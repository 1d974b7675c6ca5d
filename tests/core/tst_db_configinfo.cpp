// The configuration fetch storing what the service delivers: DES text whatever the id,
// update versus insert, the two ini files, a bad item among good ones, and the fetch run
// from a worker thread on that thread's own connection (as the start-up thread does).
#include "ConfigDataModule.h"
#include "ConfigInfo.h"
#include "ConfigServiceDouble.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDate>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using ServiceDoubles::ConfigServiceAnswer;
using ServiceDoubles::ConfigServiceDouble;
using ServiceDoubles::SysConfigItem;

namespace {

QString des(const QString &plain)
{
    QString hex;
    ZarndesLib::EncryptToHex(plain, hex);
    return hex;
}

struct StoredItem {
    bool found = false;
    QString value, memo, type, operTime;
    int rows = 0;
};

} // namespace

class TestDbConfigInfo : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storesItemsAsDesText();
    void writesIniFiles();
    void badItemDoesNotStopTheOthers();
    void fetchInStartupThread();

private:
    StoredItem stored(const QString &itemId) const;
    QStringList logMessages() const;
    QString repairIni() const { return m_dir.path + u"/RepairConfig/RepairConfig.ini"_s; }

    ConfigServiceDouble *m_service = nullptr;
};

void TestDbConfigInfo::initTestCase()
{
    ORVO_REQUIRE_TEST_DB();
}

void TestDbConfigInfo::init()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    QVERIFY2(makeProgramFolder(u"1"_s), qPrintable(fixtureError()));
    m_service = new ConfigServiceDouble;
    QVERIFY(m_service->listen());

    TStationIdentity id;
    id.ServerHost = m_service->host();
    id.ServerPort = QString::number(m_service->port());
    id.ServerPath = ConfigServiceDouble::path();
    id.CustomerId = u"C001"_s;
    id.CompanyId = u"3201000001"_s;
    id.SerialNo = u"SN1"_s;
    id.CompanyType = u"101"_s;
    QVERIFY2(openStation({.identity = id}), qPrintable(fixtureError()));

    // The fetch only runs when item 00000 exists; it carries the time of the last fetch.
    QVERIFY(m_cfg->AddLocalConfig(u"00000"_s, u"201901010000"_s, u"最后更新时间"_s, u"1"_s));
    QVERIFY(m_cfg->Func_GetSysConfigLastTime());
    QFile::remove(m_dir.path + u"/LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
}

void TestDbConfigInfo::cleanup()
{
    delete m_service;
    m_service = nullptr;
    tearDownStation(); // closes the main connection before the database goes
    m_db = OrvoTest::TestDatabase();
}

StoredItem TestDbConfigInfo::stored(const QString &itemId) const
{
    StoredItem item;
    QSqlQuery q(m_dm->database());
    q.prepare(u"SELECT F_ItemValue,F_ItemMemo,F_ItemType,F_OperTime FROM T_SysConfig WHERE F_ItemId = ?"_s);
    q.addBindValue(itemId);
    if (!q.exec())
        return item;
    while (q.next()) {
        ++item.rows;
        item.found = true;
        item.value = q.value(0).toString();
        item.memo = q.value(1).toString();
        item.type = q.value(2).toString();
        item.operTime = q.value(3).toString();
    }
    return item;
}

QStringList TestDbConfigInfo::logMessages() const
{
    return OrvoTest::logMessages(m_dir.path);
}

void TestDbConfigInfo::storesItemsAsDesText()
{
    // S0011 exists (seeded with type "1"; made "0" here to see that an update keeps it);
    // C0003 is a Base64-listed id and S9001 is new: both are inserted as DES text too.
    QSqlQuery q(m_dm->database());
    QVERIFY(q.exec(u"UPDATE T_SysConfig SET F_ItemType='0' WHERE F_ItemId='S0011'"_s));
    QVERIFY(q.exec(u"DELETE FROM T_SysConfig WHERE F_ItemId='C0003'"_s));

    m_service->setAnswer(ConfigServiceAnswer::result(
        u"1110"_s,
        {SysConfigItem::make(u"S0011"_s, u"T"_s, u"港澳台人员按境外人员登记"_s, u"202401021230"_s),
         SysConfigItem::make(u"C0003"_s, u"3"_s, u"列表中的编号"_s, u"202401021231"_s),
         SysConfigItem::make(u"S9001"_s, u"新的配置值"_s, u"新配置项"_s, u"2024-01-02 12:32"_s)}));

    TConfigInfo client(m_dm, m_cfg);
    QVERIFY(client.Func_GetSysConfigInfo());

    QCOMPARE(m_service->calls().value(0).lastTime, u"201901010000"_s);

    const StoredItem updated = stored(u"S0011"_s);
    QCOMPARE(updated.rows, 1);
    QCOMPARE(updated.value, des(u"T"_s));
    QCOMPARE(updated.memo, des(u"港澳台人员按境外人员登记"_s));
    QCOMPARE(updated.type, u"0"_s);
    QCOMPARE(updated.operTime, u"202401021230"_s);

    const StoredItem listed = stored(u"C0003"_s);
    QCOMPARE(listed.value, des(u"3"_s));
    QCOMPARE(listed.type, u"1"_s);
    QCOMPARE(listed.operTime, u"202401021231"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"C0003"_s), u"3"_s);

    const StoredItem added = stored(u"S9001"_s);
    QCOMPARE(added.value, des(u"新的配置值"_s));
    QCOMPARE(added.memo, des(u"新配置项"_s));
    QCOMPARE(added.type, u"1"_s);
    QCOMPARE(added.operTime, u"2024-01-02 12:32"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"S9001"_s), u"新的配置值"_s);

    QCOMPARE(logMessages(), (QStringList{u"编号为【S0011】的配置项更新成功"_s, u"编号为【C0003】的配置项添加成功"_s,
                                         u"编号为【S9001】的配置项添加成功"_s}));
}

void TestDbConfigInfo::writesIniFiles()
{
    QVERIFY(!QFile::exists(repairIni()));
    const SysConfigItem tel = SysConfigItem::make(u"S0007"_s, u"400-800-1234"_s);
    SysConfigItem url = SysConfigItem::make(u"S0025"_s, u"http://repair.example/report?x=1"_s);
    const QString urlBase64 = url.itemValue;
    url.itemValue = u"  "_s + urlBase64 + u"\r\n"_s; // trimmed before it is written

    // First fetch: the telephone comes before the address, so RepairConfig.ini does not
    // exist yet when the telephone is written and only gets the address.
    m_service->setAnswer(ConfigServiceAnswer::result(u"1110"_s, {tel, url}));
    {
        TConfigInfo client(m_dm, m_cfg);
        QVERIFY(client.Func_GetSysConfigInfo());
    }
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"CompanyTel"_s), u"400-800-1234"_s);
    QCOMPARE(TFileOper::ReadIniFile(repairIni(), u"SysInfo"_s, u"RepairURL"_s), urlBase64);
    QCOMPARE(TFileOper::ReadIniFile(repairIni(), u"SysInfo"_s, u"CompanyTel"_s), QString());
    // The template of the connection stays where it was.
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s), m_db.connectionTemplate);

    // Second fetch: the file is there now and receives the telephone as well.
    m_service->setAnswer(ConfigServiceAnswer::result(u"1110"_s, {SysConfigItem::make(u"S0007"_s, u"025-1234"_s)}));
    {
        TConfigInfo client(m_dm, m_cfg);
        QVERIFY(client.Func_GetSysConfigInfo());
    }
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"CompanyTel"_s), u"025-1234"_s);
    QCOMPARE(TFileOper::ReadIniFile(repairIni(), u"SysInfo"_s, u"CompanyTel"_s), u"025-1234"_s);
    QCOMPARE(TFileOper::ReadIniFile(repairIni(), u"SysInfo"_s, u"RepairURL"_s), urlBase64);
    QCOMPARE(m_cfg->GetLocalConfig(u"S0007"_s), u"025-1234"_s);
}

void TestDbConfigInfo::badItemDoesNotStopTheOthers()
{
    // A value whose bytes end in NUL cannot be stored as DES text: that item is logged and
    // skipped, the items after it are stored.
    SysConfigItem bad = SysConfigItem::make(u"S9002"_s, QString());
    bad.itemValue = QString::fromLatin1(QByteArray("abc\0", 4).toBase64());
    m_service->setAnswer(ConfigServiceAnswer::result(
        u"1110"_s, {bad, SysConfigItem::make(u"S9003"_s, u"ok"_s), SysConfigItem::make(u"S0007"_s, u"110"_s)}));

    TConfigInfo client(m_dm, m_cfg);
    QVERIFY(client.Func_GetSysConfigInfo());
    QVERIFY(!stored(u"S9002"_s).found);
    QCOMPARE(stored(u"S9003"_s).value, des(u"ok"_s));
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"CompanyTel"_s), u"110"_s);
    const QStringList lines = logMessages();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith(u"添加系统配置项时失败,TConfigInfo->AddSysConfigInfo中错误:"_s), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), u"编号为【S9003】的配置项添加成功"_s);
    QCOMPARE(lines.at(2), u"编号为【S0007】的配置项更新成功"_s);
}

void TestDbConfigInfo::fetchInStartupThread()
{
    m_service->setAnswer(ConfigServiceAnswer::result(
        u"1110"_s, {SysConfigItem::make(u"00000"_s, u"202402020202"_s, u"最后更新时间"_s, u"202402020202"_s)}));

    bool result = false;
    QString error;
    QThread *thread = QThread::create([&] {
        if (!m_dm->OpenThreadConnection(&error))
            return;
        TConfigInfo client(m_dm, m_cfg);
        result = client.Func_GetSysConfigInfo();
        m_dm->CloseThreadConnection();
    });
    thread->setObjectName(u"InitThread"_s);
    thread->start();
    QVERIFY(thread->wait(30000));
    delete thread;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(result);

    // Item 00000 is delivered like any other item and then names the new fetch time.
    QVERIFY(m_cfg->Func_GetSysConfigLastTime());
    QCOMPARE(m_cfg->LastConfigTime, u"202402020202"_s);
}

QTEST_MAIN(TestDbConfigInfo)
#include "tst_db_configinfo.moc"
