// TDM_Config on a real database: item encodings, the item load with its defaults, clamps
// and first-failure stop, the face-compare switch, code and region look-ups.
#include "ConfigDataModule.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Every item the load reads, with a value that passes.
const QList<QPair<QString, QString>> GoodItems = {
    {u"S0016"_s, u"1"_s}, {u"S0018"_s, u"7"_s}, {u"S0019"_s, u"1000"_s}, {u"S0020"_s, u"2"_s},
    {u"S0023"_s, u"3"_s}, {u"S0024"_s, u"300"_s}, {u"S0001"_s, u"1"_s},
    {u"C0004"_s, u"tf.wav"_s}, {u"C0005"_s, u"other.wav"_s},
};

// Builds a fresh map of the current field values at each call, so it reads the module as it is at
// that moment. An unknown name gives an invalid QVariant, whose toString is empty.
QVariant fieldOf(const TDM_Config &c, const QString &name)
{
    const QHash<QString, QVariant> f = {
        {u"ItemS0016"_s, c.ItemS0016}, {u"ClearMode"_s, c.ClearMode}, {u"ClearDays"_s, c.ClearDays},
        {u"ClearKeepNum"_s, c.ClearKeepNum}, {u"AlarmInterval"_s, c.AlarmInterval},
        {u"ItemS0036"_s, c.ItemS0036}, {u"ReadInterval"_s, c.ReadInterval},
        {u"ItemS0026"_s, c.ItemS0026}, {u"ButtonFlags"_s, c.ButtonFlags},
        {u"ExportPrintFlags"_s, c.ExportPrintFlags}, {u"BlankFlags"_s, c.BlankFlags},
        {u"CompareFlags"_s, c.CompareFlags}, {u"ManualAutoClose"_s, c.ManualAutoClose},
        {u"QueryClientNum"_s, c.QueryClientNum}, {u"FixedOpenTime"_s, c.FixedOpenTime},
        {u"OnlineCompareMode"_s, c.OnlineCompareMode}, {u"ServiceTel"_s, c.ServiceTel},
        {u"QueryUid"_s, c.QueryUid}, {u"QueryPwd"_s, c.QueryPwd},
        {u"QueryUserCardId"_s, c.QueryUserCardId}, {u"QueryUserName"_s, c.QueryUserName},
        {u"QueryUserDept"_s, c.QueryUserDept},
    };
    return f.value(name);
}

} // namespace

class TstDbConfig : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:

    // The whole of today's log, decoded from GBK; empty if the file does not exist.
    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    // The raw stored text of one item, with the id bound as a value.
    QString storedValue(const QString &id) const
    {
        return m_dm->GetScalarValue(u"SELECT F_ItemValue FROM T_SysConfig WHERE F_ItemId=:id"_s,
                                    QVariantMap{{u"id"_s, id}});
    }
    // Delete then insert, so the id has exactly one row; the text is stored as given, with no
    // encoding.
    void putRaw(const QString &id, const QString &stored) const
    {
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId=:id"_s, QVariantMap{{u"id"_s, id}}));
        QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_SysConfig(F_ItemId,F_ItemValue,F_ItemType) VALUES(:id,:v,'1')"_s,
                                  QVariantMap{{u"id"_s, id}, {u"v"_s, stored}}));
    }
    // Stores the value in the form encodeItemValue picks for that id, the form the module itself
    // writes.
    void put(const QString &id, const QString &value) const
    {
        ORVO_STEP(putRaw(id, TDM_Config::encodeItemValue(id, value)));
    }
    // Resets the table to the passing items and creates the two sound files that C0004 and C0005
    // name, so a load from here succeeds with no missing sound.
    void loadGoodItems() const
    {
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig"_s));
        for (const auto &it : GoodItems)
            put(it.first, it.second);
        QDir().mkpath(exePath() + u"AlarmSound"_s);
        for (const QString &n : {u"tf.wav"_s, u"other.wav"_s}) {
            QFile f(exePath() + u"AlarmSound/"_s + n);
            // Opening write-only creates an empty file; it is closed when f leaves the loop body.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void portSettings();
    void listedAndUnlistedEncodings();
    void insertedListedItemsReadAsDes();
    void missingAndBadItems();
    void lastConfigTime();
    void loadDefaultsAndClamps_data();
    void loadDefaultsAndClamps();
    void loadStopsAtFirstBadItem_data();
    void loadStopsAtFirstBadItem();
    void loadWithoutItemsFailsAtFirst();
    void soundWarning();
    void faceCompareSwitch();
    void codeLookups();
    void regionLookups_data();
    void regionLookups();
};

void TstDbConfig::initTestCase()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbConfig::init()
{
    // The ID card port written for the station becomes PortNum 1001 in portSettings.
    QVERIFY2(setUpStation({.idCardPort = u"1001"_s}), qPrintable(fixtureError()));
    // Clears the message boxes recorded so far, so AskedBoxes counts only this test's boxes.
    TVeskPublic::ClearTestBoxes();
}

void TstDbConfig::cleanup()
{
    tearDownStation();
}

void TstDbConfig::portSettings()
{
    QCOMPARE(TDM_Config::instance(), m_cfg);
    QCOMPARE(m_cfg->PortNum, 1001);
    QCOMPARE(m_cfg->ComBaud, 115200);
    const QString ini = exePath() + u"Config/Config.ini"_s;
    // An unreadable baud rate gives ComBaud 0 while the port number is still read.
    QVERIFY(TFileOper::WriteIniFile(ini, u"IDCard"_s, u"combaud"_s, u"fast"_s));
    TDM_Config badBaud(m_dm);
    QCOMPARE(badBaud.PortNum, 1001);
    QCOMPARE(badBaud.ComBaud, 0);
    // An empty port number zeroes both values, even with a valid baud rate, and the constructor
    // logs the read failure.
    QVERIFY(TFileOper::WriteIniFile(ini, u"IDCard"_s, u"portnum"_s, QString()));
    QVERIFY(TFileOper::WriteIniFile(ini, u"IDCard"_s, u"combaud"_s, u"9600"_s));
    TDM_Config noPort(m_dm);
    QCOMPARE(noPort.PortNum, 0);
    QCOMPARE(noPort.ComBaud, 0);
    QVERIFY(logText().contains(u"读取配置文件信息失败,TDM_Config->DataModuleCreate中错误:"_s));
}

void TstDbConfig::listedAndUnlistedEncodings()
{
    // The rows must exist first: SetLocalConfig updates existing rows only, as missingAndBadItems
    // shows.
    ORVO_STEP(putRaw(u"C0008"_s, u"x"_s));
    ORVO_STEP(putRaw(u"C0004"_s, u"x"_s));
    QVERIFY(m_cfg->SetLocalConfig(u"C0008"_s, u"Y"_s));
    QVERIFY(m_cfg->SetLocalConfig(u"C0004"_s, u"警报 'a'.wav"_s));
    // "WQ==" is the Base64 of "Y".
    QCOMPARE(storedValue(u"C0008"_s), u"WQ=="_s); // Base64
    QString hex;
    // Encrypting the same text again gives the same hex, which lets the stored value be compared
    // directly.
    QVERIFY(ZarndesLib::EncryptToHex(u"警报 'a'.wav"_s, hex));
    QCOMPARE(storedValue(u"C0004"_s), hex);      // DES
    QCOMPARE(m_cfg->GetLocalConfig(u"C0008"_s), u"Y"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"C0004"_s), u"警报 'a'.wav"_s);

    // The id is trimmed in SQL but tested untrimmed against the list: " C0008 " is not
    // listed, so it is written as DES text, and read back the same way.
    QVERIFY(m_cfg->SetLocalConfig(u" C0008 "_s, u"N"_s));
    QVERIFY(ZarndesLib::EncryptToHex(u"N"_s, hex));
    QCOMPARE(storedValue(u"C0008"_s), hex);
    QCOMPARE(m_cfg->GetLocalConfig(u" C0008 "_s), u"N"_s);

    // The list test is a substring test.
    QVERIFY(TDM_Config::isListedId(u"C0001"_s));
    // "0002,C" is found inside the list text, so it counts as listed although it is no id.
    QVERIFY(TDM_Config::isListedId(u"0002,C"_s));
    // An empty id counts as not listed, though an empty text is found in any text.
    QVERIFY(!TDM_Config::isListedId(QString()));
    // C0004 is not listed, which is why its value was stored as DES above.
    QVERIFY(!TDM_Config::isListedId(u"C0004"_s));
}

void TstDbConfig::insertedListedItemsReadAsDes()
{
    // Inserts are DES whatever the id, also for listed ids; reading them gives the text.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId IN ('C0001','C0009','S0045')"_s));
    // AddLocalConfig also takes a memo and an item type.
    QVERIFY(m_cfg->AddLocalConfig(u"C0001"_s, u"Y"_s, u"备注"_s, u"1"_s));
    QVERIFY(m_cfg->AddLocalConfig(u"S0045"_s, u"http://gate/ws"_s, u"门"_s, u"1"_s));
    QString hex;
    QVERIFY(ZarndesLib::EncryptToHex(u"Y"_s, hex));
    QCOMPARE(storedValue(u"C0001"_s), hex);
    QCOMPARE(m_cfg->GetLocalConfig(u"C0001"_s), u"Y"_s);
    QCOMPARE(m_cfg->GetLocalConfig(u"S0045"_s), u"http://gate/ws"_s);
    QSqlQuery q(m_dm->database());
    QVERIFY(q.exec(u"SELECT F_ItemMemo,F_ItemType,F_OperTime FROM T_SysConfig WHERE F_ItemId='C0001'"_s));
    QVERIFY(q.next());
    QString memo;
    // The memo is stored DES-enciphered as well.
    QVERIFY(ZarndesLib::DecryptFromHex(q.value(0).toString(), memo));
    QCOMPARE(memo, u"备注"_s);
    QCOMPARE(q.value(1).toString(), u"1"_s);
    // The operation time is stored as 12 characters.
    QCOMPARE(q.value(2).toString().size(), 12);

    // A Base64 value that happens to look like hex stays a Base64 reading when it is text.
    const QString b64 = TStrOper::EncodeBase64(u"1234567890AB"_s).trimmed(); // "MTIzNDU2Nzg5MEFC"
    ORVO_STEP(putRaw(u"C0009"_s, b64));
    // The value is read back as the Base64 text it is, not deciphered as hex.
    QCOMPARE(m_cfg->GetLocalConfig(u"C0009"_s), u"1234567890AB"_s);
}

void TstDbConfig::missingAndBadItems()
{
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId IN ('S0099','S0098')"_s));
    QVERIFY(!m_cfg->ExistsConfigInfo(u"S0099"_s));
    QCOMPARE(m_cfg->GetLocalConfig(u"S0099"_s), QString());
    QVERIFY(m_cfg->SetLocalConfig(u"S0099"_s, u"v"_s)); // ran, created nothing
    QVERIFY(!m_cfg->ExistsConfigInfo(u"S0099"_s));
    // The hostile id is bound as a value and finds no row.
    QVERIFY(!m_cfg->ExistsConfigInfo(u"x' OR '1'='1"_s));
    QVERIFY(!m_cfg->ExistsConfigInfo(QString()));

    // Text that is not hex cannot be deciphered: the read gives empty and logs the failure.
    ORVO_STEP(putRaw(u"S0098"_s, u"not hex!"_s));
    // The id is trimmed for the look-up, so the padded id finds the row.
    QVERIFY(m_cfg->ExistsConfigInfo(u" S0098 "_s));
    QCOMPARE(m_cfg->GetLocalConfig(u"S0098"_s), QString());
    QVERIFY(logText().contains(u"获了本地配置信息失败,TDM_Config->GetLocalConfig错误:"_s));
    // Empty values stay empty on both backends.
    QVERIFY(m_cfg->SetLocalConfig(u"S0098"_s, QString()));
    QCOMPARE(m_cfg->GetLocalConfig(u"S0098"_s), QString());
}

void TstDbConfig::lastConfigTime()
{
    // Without the 00000 row the read returns false and leaves LastConfigTime as it was.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId='00000'"_s));
    m_cfg->LastConfigTime = u"keep"_s;
    QVERIFY(!m_cfg->Func_GetSysConfigLastTime());
    QCOMPARE(m_cfg->LastConfigTime, u"keep"_s);
    put(u"00000"_s, u"20240102030405"_s);
    QVERIFY(m_cfg->Func_GetSysConfigLastTime());
    QCOMPARE(m_cfg->LastConfigTime, u"20240102030405"_s);
}

void TstDbConfig::loadDefaultsAndClamps_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value"); // "<none>" deletes the row
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    const QString none = u"<none>"_s;
    // S0030: below 200 becomes 200, empty or missing becomes 500, 201 stays.
    QTest::newRow("S0030 150 -> 200") << u"S0030"_s << u"150"_s << u"AlarmInterval"_s << QVariant(200);
    QTest::newRow("S0030 empty -> 500") << u"S0030"_s << QString() << u"AlarmInterval"_s << QVariant(500);
    QTest::newRow("S0030 missing -> 500") << u"S0030"_s << none << u"AlarmInterval"_s << QVariant(500);
    QTest::newRow("S0030 201 stays") << u"S0030"_s << u"201"_s << u"AlarmInterval"_s << QVariant(201);
    // S0036: zero or negative becomes 2.
    QTest::newRow("S0036 0 -> 2") << u"S0036"_s << u"0"_s << u"ItemS0036"_s << QVariant(2);
    QTest::newRow("S0036 -3 -> 2") << u"S0036"_s << u"-3"_s << u"ItemS0036"_s << QVariant(2);
    QTest::newRow("S0036 5 stays") << u"S0036"_s << u"5"_s << u"ItemS0036"_s << QVariant(5);
    // S0024: outside 100 to 5000 becomes 200; both bounds themselves stay.
    QTest::newRow("S0024 50 -> 200") << u"S0024"_s << u"50"_s << u"ReadInterval"_s << QVariant(200);
    QTest::newRow("S0024 6000 -> 200") << u"S0024"_s << u"6000"_s << u"ReadInterval"_s << QVariant(200);
    QTest::newRow("S0024 100 stays") << u"S0024"_s << u"100"_s << u"ReadInterval"_s << QVariant(100);
    QTest::newRow("S0024 5000 stays") << u"S0024"_s << u"5000"_s << u"ReadInterval"_s << QVariant(5000);
    // S0027: fewer than five flags gives YYNNN, more are kept.
    QTest::newRow("S0027 short") << u"S0027"_s << u"YYNN"_s << u"ButtonFlags"_s << QVariant(u"YYNNN"_s);
    QTest::newRow("S0027 long stays") << u"S0027"_s << u"NNNNNY"_s << u"ButtonFlags"_s << QVariant(u"NNNNNY"_s);
    QTest::newRow("S0028 short") << u"S0028"_s << u"Y"_s << u"ExportPrintFlags"_s << QVariant(u"NN"_s);
    QTest::newRow("S0040 no length check") << u"S0040"_s << u"Y"_s << u"BlankFlags"_s << QVariant(u"Y"_s);
    // A missing row gives these defaults.
    QTest::newRow("S0040 empty") << u"S0040"_s << none << u"BlankFlags"_s << QVariant(u"NN"_s);
    QTest::newRow("S0041 empty") << u"S0041"_s << none << u"CompareFlags"_s << QVariant(u"YYY"_s);
    QTest::newRow("S0038 empty") << u"S0038"_s << none << u"ManualAutoClose"_s << QVariant(u"Y"_s);
    QTest::newRow("S0042 empty") << u"S0042"_s << none << u"QueryClientNum"_s << QVariant(u"0"_s);
    QTest::newRow("S0026 empty") << u"S0026"_s << none << u"ItemS0026"_s << QVariant(u"200"_s);
    QTest::newRow("S0049 empty") << u"S0049"_s << none << u"OnlineCompareMode"_s << QVariant(u"0"_s);
    QTest::newRow("C0008 empty") << u"C0008"_s << none << u"FixedOpenTime"_s << QVariant(u"N"_s);
    QTest::newRow("C0008 Base64 Y") << u"C0008"_s << u"Y"_s << u"FixedOpenTime"_s << QVariant(u"Y"_s);
    QTest::newRow("S0007 text") << u"S0007"_s << u"400-'800'"_s << u"ServiceTel"_s << QVariant(u"400-'800'"_s);
    QTest::newRow("S0050 five") << u"S0050"_s << u"uid,pwd,440101199001011234,王五,刑侦"_s
                                << u"QueryUserDept"_s << QVariant(u"刑侦"_s);
    // Blanks split pieces too: "Wang Wu" becomes two, so the fifth piece is "Wu".
    QTest::newRow("S0050 blank splits") << u"S0050"_s << u"uid,pwd,card,Wang Wu,dept"_s
                                        << u"QueryUserDept"_s << QVariant(u"Wu"_s);
    // Quoted pieces keep their commas and a doubled quote becomes one quote.
    QTest::newRow("S0050 quoted") << u"S0050"_s << u"uid,\"p,w\"\"d\",card,\"Wang Wu\",dept"_s
                                  << u"QueryPwd"_s << QVariant(u"p,w\"d"_s);
    // Five pieces with the last one empty load, giving an empty department.
    QTest::newRow("S0050 empty pieces") << u"S0050"_s << u"a,,c,d,"_s << u"QueryUserDept"_s << QVariant(QString());
    // Without S0050 the query user fields keep their earlier values.
    QTest::newRow("S0050 empty leaves") << u"S0050"_s << none << u"QueryUid"_s << QVariant(u"before"_s);
}

void TstDbConfig::loadDefaultsAndClamps()
{
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    ORVO_STEP(loadGoodItems());
    if (value == u"<none>"_s)
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId=:id"_s, QVariantMap{{u"id"_s, item}}));
    else
        put(item, value);
    // Sentinel for the row that has no S0050.
    m_cfg->QueryUid = u"before"_s;
    QVERIFY(m_cfg->Func_GetLocalConfigInfo());
    // Compared as text, because expected values are numbers in some rows and strings in others.
    QCOMPARE(fieldOf(*m_cfg, field).toString(), expected.toString());
    // The load asks no message box in any of these rows.
    QCOMPARE(TVeskPublic::AskedBoxes().size(), 0);
}

void TstDbConfig::loadStopsAtFirstBadItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("loadedField");  // read before the bad item
    QTest::addColumn<QString>("untouchedField"); // read after it
    // S0016 is the first item read, so no field has been loaded before it.
    QTest::newRow("S0016 abc") << u"S0016"_s << u"abc"_s << QString() << u"ClearDays"_s;
    QTest::newRow("S0018 empty") << u"S0018"_s << QString() << u"ClearMode"_s << u"ClearKeepNum"_s;
    QTest::newRow("S0030 abc") << u"S0030"_s << u"abc"_s << u"ClearKeepNum"_s << u"ReadInterval"_s;
    QTest::newRow("S0036 x") << u"S0036"_s << u"x"_s << u"AlarmInterval"_s << u"ReadInterval"_s;
    QTest::newRow("S0024 1.5") << u"S0024"_s << u"1.5"_s << u"ItemS0036"_s << u"ServiceTel"_s;
    QTest::newRow("S0001 big") << u"S0001"_s << u"99999999999"_s << u"ReadInterval"_s << u"ServiceTel"_s;
    // Only two pieces make S0050 fail.
    QTest::newRow("S0050 two words") << u"S0050"_s << u"uid,pwd"_s << u"ServiceTel"_s << u"QueryUid"_s;
}

void TstDbConfig::loadStopsAtFirstBadItem()
{
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(QString, loadedField);
    QFETCH(QString, untouchedField);
    ORVO_STEP(loadGoodItems());
    // Items not in GoodItems that give their fields values other than the sentinels, so a loaded
    // field can be told from an untouched one.
    put(u"S0017"_s, u"2"_s);
    put(u"S0007"_s, u"tel"_s);
    put(item, value);
    // Sentinels: what the load has not reached keeps its old value.
    m_cfg->ClearMode = m_cfg->ServiceTel = m_cfg->QueryUid = u"old"_s;
    m_cfg->ClearDays = m_cfg->ClearKeepNum = m_cfg->ReadInterval = -42;
    m_cfg->AlarmInterval = m_cfg->ItemS0036 = -42;

    // One bad item makes the whole load return false and log the failure.
    QVERIFY(!m_cfg->Func_GetLocalConfigInfo());
    QVERIFY(logText().contains(u"获取本地配置信息失败,TDM_Config->Func_GetLocalConfigInfo中错误:"_s));
    const QString untouched = fieldOf(*m_cfg, untouchedField).toString();
    // Either sentinel means the load stopped before this field.
    QVERIFY2(untouched == u"old"_s || untouched == u"-42"_s, qPrintable(untouched));
    if (!loadedField.isEmpty()) {
        const QString loaded = fieldOf(*m_cfg, loadedField).toString();
        QVERIFY2(loaded != u"old"_s && loaded != u"-42"_s, qPrintable(loaded));
    }
    QCOMPARE(TVeskPublic::AskedBoxes().size(), 0); // no sound check after a failure
}

void TstDbConfig::loadWithoutItemsFailsAtFirst()
{
    // Removing every S item makes the load fail at the first one, S0016, whose id the log names in
    // brackets.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_SysConfig WHERE F_ItemId LIKE 'S%'"_s));
    m_cfg->ClearMode = u"old"_s;
    QVERIFY(!m_cfg->Func_GetLocalConfigInfo());
    QCOMPARE(m_cfg->ClearMode, u"old"_s);
    QVERIFY(logText().contains(u"(S0016)"_s));
}

void TstDbConfig::soundWarning()
{
    ORVO_STEP(loadGoodItems());
    // An empty C0005 counts as a missing sound; the flag is set but nothing is shown.
    put(u"C0005"_s, QString());
    QVERIFY(m_cfg->Func_GetLocalConfigInfo());
    QVERIFY(m_cfg->AlarmSoundMissing);
    QCOMPARE(TVeskPublic::AskedBoxes().size(), 0); // the data module shows nothing

    put(u"C0005"_s, u"other.wav"_s);
    QVERIFY(m_cfg->Func_GetLocalConfigInfo());
    QVERIFY(!m_cfg->AlarmSoundMissing);
    // With C0005 valid again, removing the C0004 file also sets the flag, so both sounds are
    // checked.
    QFile::remove(exePath() + u"AlarmSound/tf.wav"_s);
    QVERIFY(m_cfg->Func_GetLocalConfigInfo());
    QVERIFY(m_cfg->AlarmSoundMissing);
}

void TstDbConfig::faceCompareSwitch()
{
    // With no row, read mode turns an empty FaceCompare into "N" and leaves "Y" as it was.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_CLIENTCONFIG"_s));
    m_cfg->FaceCompare = QString();
    QCOMPARE(m_cfg->Func_UpdateCompareConfig(QString(), true), QString());
    QCOMPARE(m_cfg->FaceCompare, u"N"_s);
    m_cfg->FaceCompare = u"Y"_s;
    QCOMPARE(m_cfg->Func_UpdateCompareConfig(QString(), true), QString());
    QCOMPARE(m_cfg->FaceCompare, u"Y"_s); // no row: unchanged
    // Write mode returns "1" even when there is no row to update.
    QCOMPARE(m_cfg->Func_UpdateCompareConfig(u"Y"_s, false), u"1"_s); // no row: still "1"

    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_CLIENTCONFIG(F_ITEMID,F_ITEMVALUE) VALUES('C0002','N')"_s));
    // The value is trimmed and stored as given, quote and dashes included, since it is bound.
    QCOMPARE(m_cfg->Func_UpdateCompareConfig(u" Y' -- "_s, false), u"1"_s);
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_ITEMVALUE FROM T_CLIENTCONFIG"_s), u"Y' --"_s);
    QCOMPARE(m_cfg->Func_UpdateCompareConfig(u"Y"_s, false), u"1"_s);
    m_cfg->FaceCompare = u"N"_s;
    // Read mode takes the row's "Y" into FaceCompare.
    m_cfg->Func_UpdateCompareConfig(QString(), true);
    QCOMPARE(m_cfg->FaceCompare, u"Y"_s);
}

void TstDbConfig::codeLookups()
{
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_CODE WHERE F_CODETYPE='T99'"_s));
    const QList<QVariantList> rows = {
        {u"T99"_s, u"01"_s, u" 甲 "_s, u"Y"_s, 1},
        {u"T99"_s, u"02"_s, u"O'Neil"_s, u"Y"_s, 5},
        {u"T99"_s, u"03"_s, u"丙"_s, u"Y"_s, 1},
        {u"T99"_s, u"04"_s, u"hidden"_s, u"N"_s, 9},
        // No order number: first under the descending order, on both backends.
        {u"T99"_s, u"06"_s, u"己"_s, u"Y"_s, QVariant(QMetaType::fromType<int>())},
        {u"T99"_s, u"05"_s, u"戊"_s, u"Y"_s, QVariant(QMetaType::fromType<int>())},
    };
    for (const QVariantList &r : rows)
        QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_CODE(F_CODETYPE,F_CODE,F_NAME,F_ISSHOW,F_ORDERID) VALUES(?,?,?,?,?)"_s, r));
    // The type is trimmed, hidden codes are left out and names trimmed; rows without an order
    // number come first, ties go by code ascending: 05, 06, then 02 (5), then 01 and 03 (1).
    QCOMPARE(m_cfg->Func_GetCodeNames(u" T99 "_s), (QStringList{u"戊"_s, u"己"_s, u"O'Neil"_s, u"甲"_s, u"丙"_s}));

    // The name is trimmed, and its quote is bound as a value.
    QCOMPARE(m_cfg->Func_GetCodeByName(u"T99"_s, u" O'Neil "_s), u"02"_s);
    QCOMPARE(m_cfg->Func_GetCodeByName(u"T99"_s, u"x' OR '1'='1"_s), QString());
    QCOMPARE(m_cfg->Func_GetCodeByName(u"T99' OR F_CODETYPE<>'"_s, u"甲"_s), QString());
    QCOMPARE(m_cfg->Func_GetNameByCode(u"T99"_s, u"01"_s), u"甲"_s);
    QCOMPARE(m_cfg->Func_GetNameByCode(u"T99"_s, u"01'--"_s), QString());
    // An empty code finds nothing.
    QCOMPARE(m_cfg->Func_GetNameByCode(u"T99"_s, QString()), QString());
}

void TstDbConfig::regionLookups_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("fallbackName");
    // Own row first; 991299 has none and falls back to its city 991200; 990199 has neither row nor
    // city 990100 and falls back to the province 990000.
    QTest::newRow("own row") << u"991201"_s << u"测试区"_s;
    QTest::newRow("city") << u"991299"_s << u"测试市"_s;
    QTest::newRow("province") << u"990199"_s << u"测试省"_s;
    // A two-digit code still reaches the province.
    QTest::newRow("short code") << u"99"_s << u"测试省"_s;
    QTest::newRow("unknown") << u"980101"_s << QString();
    QTest::newRow("hostile") << u"x' OR '1'='1"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TstDbConfig::regionLookups()
{
    QFETCH(QString, code);
    QFETCH(QString, fallbackName);
    // Clears every region starting with 99 so each row starts from the same four regions.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_REGION WHERE F_CODE LIKE '99%'"_s));
    for (const QVariantList &r : {QVariantList{u"990000"_s, u"测试省"_s}, QVariantList{u"991200"_s, u"测试市"_s},
                                  QVariantList{u"991201"_s, u"测试区"_s}, QVariantList{u"991202"_s, u"O'Brien 县"_s}})
        QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_REGION(F_CODE,F_NAME) VALUES(?,?)"_s, r));
    QCOMPARE(m_cfg->GetRegionNameWithFallback(code), fallbackName);
    // The name is trimmed, and its quote is bound as a value.
    QCOMPARE(m_cfg->Func_GetRegionIdByName(u" O'Brien 县 "_s), u"991202"_s);
    QCOMPARE(m_cfg->Func_GetRegionNameById(u" 991200 "_s), u"测试市"_s);
    QCOMPARE(m_cfg->Func_GetRegionIdByName(u"x' OR '1'='1"_s), QString());
}

QTEST_MAIN(TstDbConfig)
#include "tst_db_config.moc"
