// TPersonCompare on a real database: which lists the switches check, how each list matches
// (plain text, Base64 of GBK, 15/18-character numbers, deadline, relief, type filter), the
// alarm rows with their ids around the four-digit boundary, the list copies made by the
// database, the photos, the nation/region scheme, and that a failing step never costs the
// other alarms of the comparison.
#include "ConfigDataModule.h"
#include "Gbk.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "PersonCompare.h"
#include "SqlDialect.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"
#include "ZdryServiceDouble.h"

#include <QDate>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Prefix of every person id and alarm id built here (alarm ids are Terminal + today() + sequence),
// and the number init() turns into the station identity.
const QString Terminal = u"1016501000001"_s;
// Card18 is 18 characters and Card15 is 15; localControlList shows that a list holding only the
// 18-character number is missed by the 15-character one.
const QString Card18 = u"15010219900101001X"_s;
const QString Card15 = u"150102900101001"_s;

// The surveillance and fugitive lists hold their numbers in this encoded form, while the local
// control list holds plain text (see fillAllLists).
QString b64(const QString &s) { return TStrOper::EncodeBase64(s); }
// Current date as yyyyMMdd; it names the day's log file read by logText() and forms the date part
// of the alarm ids checked in alarmIdAcrossFourDigits.
QString today() { return QDate::currentDate().toString(u"yyyyMMdd"_s); }

// The list columns of the three lists, as the copies take them over.
const QStringList LkCols = {u"F_ID"_s, u"F_Name"_s, u"F_CardNum"_s, u"F_Nation"_s, u"F_Sex"_s,
    u"F_Region"_s, u"F_RegionAddress"_s, u"F_NowRegion"_s, u"F_NowAddress"_s, u"F_RYLB"_s,
    u"F_AQJJ"_s, u"F_Note"_s, u"F_AddTime"_s, u"F_AddPerson"_s, u"F_OperTime"_s, u"F_OperPerson"_s};
// F_ZDRYLXDM is not among these columns, so verifyCopy never compares the type code;
// surveillanceRowsEachAlarmed checks separately that the copy leaves it empty.
const QStringList BkCols = {u"F_ID"_s, u"F_NAME"_s, u"F_AGNAME"_s, u"F_SEX"_s,
    u"F_BIRTHDAYMIN"_s, u"F_BIRTHDAYMAX"_s, u"F_CARDID"_s, u"F_NATIONALITY"_s,
    u"F_HOMEREGION"_s, u"F_HOMEADDRESS"_s, u"F_NOWREGION"_s, u"F_NOWADDRESS"_s,
    u"F_CARDKIND1"_s, u"F_CARDID1"_s, u"F_CARDKIND2"_s, u"F_CARDID2"_s, u"F_STATURE"_s,
    u"F_CASEKIND"_s, u"F_PRIZE"_s, u"F_DIRECTORGREGION"_s, u"F_ORGID"_s, u"F_DIRECTOR"_s,
    u"F_LINKWAY"_s, u"F_NOTE"_s, u"F_ISRELIEVE"_s, u"F_SCHEMENUM"_s, u"F_AFFECTREGION"_s,
    u"F_DEADLINE"_s, u"F_CARDID18"_s, u"F_ALARMMETHOD"_s, u"F_INPUTPERSON"_s,
    u"F_INPUTTIME"_s, u"F_OPEPERSON"_s, u"F_OPETIME"_s, u"F_INPUTORGID"_s,
    u"F_DIRECTORTEL"_s, u"F_GSORGID"_s, u"F_ZDRYLX"_s};
// RYID is the key that verifyCopy uses to find the fugitive list row behind a copy.
const QStringList ZtCols = {u"RYID"_s, u"RYBH"_s, u"JRYBH"_s, u"XM"_s, u"XB_DM"_s,
    u"CSRQ_SX"_s, u"CSRQ_XX"_s, u"SFZH"_s, u"MZ_DM"_s, u"SG"_s, u"KY_DM"_s, u"ZY_DM"_s,
    u"HJD_QH"_s, u"HJD_XZ"_s, u"XZD_QH"_s, u"XZD_XZ"_s, u"JG_QH"_s, u"JG_XZ"_s, u"ZWBH"_s,
    u"DNA"_s, u"RYFJXX"_s, u"AJBH"_s, u"AJLB_DM"_s, u"ZTLX_DM"_s, u"JJ"_s, u"JYAQ"_s,
    u"TPRQ"_s, u"TPFX_QH"_s, u"LASJ"_s, u"LA_DWQH"_s, u"LA_DWDM"_s, u"LA_DWXC"_s,
    u"LA_DWXT_DM"_s, u"ZB_DWQH"_s, u"ZB_DWDM"_s, u"ZB_DWXC"_s, u"ZB_LXR"_s, u"ZB_LXFS"_s,
    u"DJ_TBR"_s, u"DJ_RQ"_s, u"DJ_SPR"_s, u"DBJB_DM"_s, u"TJLBH"_s, u"BLYY"_s, u"BLBS"_s,
    u"SP"_s, u"SPYY"_s, u"LR_DWDM"_s, u"LRR"_s, u"LRSJ"_s, u"XG_DWDM"_s, u"XGR"_s,
    u"XGSJ"_s, u"SC_DWDM"_s, u"SCR"_s, u"SCSJ"_s, u"SC_DWXC"_s, u"SC_DWXT_DM"_s, u"SC_SPR"_s,
    u"ZKBZ"_s, u"RBKSJ_DJ"_s, u"RBKSJ_CX"_s, u"RBKSJ_SC"_s, u"SY_DWDM"_s, u"SBSJ"_s,
    u"SFZH18"_s};

// A row with a distinct short value in every column (so a shifted column in a copy shows),
// then the given values on top.
QVariantMap fullRow(const QStringList &cols, const QVariantMap &over)
{
    // Column i gets the text of i + 10, so the first three LkCols hold "10", "11" and "12"; no two
    // columns share a value.
    QVariantMap row;
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols.at(i), QString::number(i + 10));
    // Overrides are applied last, so they replace the numbered values and may add columns that
    // cols lacks (F_ZDRYLXDM is set this way for the surveillance list).
    for (auto it = over.begin(); it != over.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// One T_AlarmInfo row as alarms() reads it: F_AlarmId, F_AlarmType and F_PERSONTYPE, all taken as
// text.
struct AlarmRow {
    QString id, type, personType;
};

} // namespace

// Per-test harness: init() sets up a station and empties the alarm and list tables, each test
// fills the lists, runs a TPersonCompare, then reads back the alarm rows, copies, photos and the
// day's log. m_dm, m_cfg, m_db and exePath() are used here without being declared in this class.
class TstDbPersonCompare : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Paths of the two marker photo files that init() writes under Temp; photoIds() checks stored
    // photos against their contents.
    QString m_cardPhoto, m_scenePhoto;

    QSqlDatabase db() const { return m_dm->database(); }
    // Reads the whole of today's log file and decodes it from GBK; it returns an empty string when
    // the file cannot be opened, so a later contains() check then fails.
    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + today() + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }

    // Fixed person with nation "01" and region "150000", on which the nation/region cases rely;
    // only the number can be changed.
    static TLPersonInfo person(const QString &card = Card18)
    {
        TLPersonInfo p;
        p.PersonId = Terminal + u"20240101120000L01"_s;
        p.Name = u"王小明"_s;
        p.Name_PY = u"WXM"_s;
        p.Sex = u"1"_s;
        p.BirthDay = u"19900101"_s;
        p.Nation = u"01"_s;
        p.CardType = u"11"_s;
        p.CardNum = card;
        p.Region = u"150000"_s;
        p.Address = u"内蒙古自治区呼和浩特市演示路2号"_s;
        p.RegTime = u"202401011200"_s;
        p.CompanyNum = u"C001"_s;
        p.TerminalNum = Terminal;
        p.CollectType = u"0"_s;
        return p;
    }

    // QVariantMap iterates in key order, and both loops walk the same map, so each column name
    // lines up with its named placeholder.
    void insertRow(const QString &table, const QVariantMap &row) const
    {
        QStringList cols, holders;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << it.key();
            holders << u":"_s + it.key();
        }
        QSqlQuery q(db());
        // A failing QVERIFY returns only from this helper, which is why callers wrap it in
        // ORVO_STEP.
        QVERIFY(q.prepare(u"INSERT INTO "_s + table + u"("_s + cols.join(u',') + u") VALUES("_s
                          + holders.join(u',') + u")"_s));
        for (auto it = row.begin(); it != row.end(); ++it)
            q.bindValue(u":"_s + it.key(), it.value());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    void exec(const QString &sql) const
    {
        QSqlQuery q(db());
        // The statement text is added to the error so a failing setup step shows which SQL it was.
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u" / "_s + sql));
    }
    // Sets the last id drawn so that the next two draws are last + 1 and last + 2. SQLite keeps
    // the sequence as a one-row table, while the other backend uses a real sequence set with
    // setval.
    void setSequence(qint64 last) const
    {
        if (OrvoTest::backend() == DbConnect::Backend::SQLite)
            ORVO_STEP(exec(u"UPDATE SEQ_ALARMINFO_ALARMID SET F_LastValue=%1"_s.arg(last)));
        else
            ORVO_STEP(exec(u"SELECT setval('seq_alarminfo_alarmid', %1)"_s.arg(last)));
    }
    // All alarm rows ordered by id; tests that depend on the order of ids sort them again
    // themselves.
    QList<AlarmRow> alarms() const
    {
        QList<AlarmRow> out;
        QSqlQuery q(db());
        q.exec(u"SELECT F_AlarmId,F_AlarmType,F_PERSONTYPE FROM T_AlarmInfo ORDER BY F_AlarmId"_s);
        while (q.next())
            out << AlarmRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        return out;
    }
    QStringList alarmTypes() const
    {
        QStringList t;
        for (const AlarmRow &a : alarms())
            t << a.type;
        return t;
    }
    // sql is everything after FROM and may end in a WHERE clause with positional ? marks filled
    // from binds. A failed query yields -1, which never equals an expected count.
    int count(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(u"SELECT COUNT(*) FROM "_s + sql);
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (!q.exec() || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    // Every column of the copy equals the list row it was made from.
    void verifyCopy(const QString &copy, const QString &list, const QString &key,
                    const QStringList &cols, const QString &alarmId, const QString &keyValue) const
    {
        // The same column list is selected from both tables, so column i of the copy is compared
        // with column i of the list row.
        const QString c = cols.join(u',');
        QSqlQuery a(db()), b(db());
        // The copy is found by its alarm id and the list row by its own key column.
        QVERIFY(a.prepare(u"SELECT "_s + c + u" FROM "_s + copy + u" WHERE F_AlarmId=?"_s));
        a.addBindValue(alarmId);
        QVERIFY(a.exec() && a.next());
        QVERIFY(b.prepare(u"SELECT "_s + c + u" FROM "_s + list + u" WHERE "_s + key + u"=?"_s));
        b.addBindValue(keyValue);
        QVERIFY(b.exec() && b.next());
        // Because fullRow gives every column a distinct value, a copy that shifts or drops a
        // column fails here, naming the column that differs.
        for (int i = 0; i < cols.size(); ++i)
            QCOMPARE(a.value(i).toString(), b.value(i).toString());
        // Exactly one copy row per alarm.
        QVERIFY(!a.next());
    }
    // Returns each photo id of the alarm in id order. A photo whose bytes don't match its flag
    // (flag "0" must be the card marker, any other flag the scene marker), or whose person type is
    // not "L", is returned as "bad:<id>", so a comparison against id + "0" / id + "1" fails with
    // the id shown.
    QStringList photoIds(const QString &alarmId) const
    {
        QStringList ids;
        QSqlQuery q(db());
        q.prepare(u"SELECT F_ID,F_Flag,F_Photo,F_PersonType FROM T_AlarmPhoto WHERE F_AlarmId=? ORDER BY F_ID"_s);
        q.addBindValue(alarmId);
        q.exec();
        while (q.next()) {
            const QByteArray expected = q.value(1).toString() == u"0"_s ? "CARD-JPEG" : "SCENE-JPEG";
            if (q.value(2).toByteArray() == expected && q.value(3).toString() == u"L"_s)
                ids << q.value(0).toString();
            else
                ids << u"bad:"_s + q.value(0).toString();
        }
        return ids;
    }
    // One entry in each list for Card18 (local plain, the others Base64).
    void fillAllLists() const
    {
        // LK1 holds Card18 as plain text.
        ORVO_STEP(insertRow(u"T_LKRY_JBXX"_s, fullRow(LkCols, {{u"F_ID"_s, u"LK1"_s}, {u"F_CardNum"_s, Card18}})));
        // BK1 matches through F_CARDID18, is not relieved, runs to 20991231 and has type code 1,
        // so every filter used with it here admits it.
        ORVO_STEP(insertRow(u"T_BKRY_JBXX"_s, fullRow(BkCols, {{u"F_ID"_s, u"BK1"_s}, {u"F_CARDID18"_s, b64(Card18)},
            {u"F_ISRELIEVE"_s, u"0"_s}, {u"F_DEADLINE"_s, u"20991231"_s}, {u"F_ZDRYLXDM"_s, u"1"_s}})));
        // ZT1 matches through SFZH18 only.
        ORVO_STEP(insertRow(u"T_ZTRY_JBXX"_s, fullRow(ZtCols, {{u"RYID"_s, u"ZT1"_s}, {u"SFZH18"_s, b64(Card18)}})));
    }
    // Settings handed straight to the TPersonCompare constructor. The defaults admit every
    // surveillance type ("@"), use no nation scheme and switch online comparison off ("0").
    TCompareSettings settings(const QString &flags, const QString &filter = u"@"_s,
                              const QString &scheme = QString(), const QString &online = u"0"_s) const
    {
        TCompareSettings s;
        s.CompareFlags = flags;
        s.BKTypeFilter = filter;
        s.NationScheme = scheme;
        s.OnlineCompareMode = online;
        s.TerminalNum = Terminal;
        return s;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void switches_data();
    void switches();
    void onlineQueryThroughService();
    void localControlList();
    void surveillanceMatching_data();
    void surveillanceMatching();
    void surveillanceRowsEachAlarmed();
    void fugitiveList_data();
    void fugitiveList();
    void alarmIdAcrossFourDigits();
    void photos_data();
    void photos();
    void failingPhotoKeepsOtherAlarms();
    void manualBuildOnePhoto();
    void onlineRunErrorLogged_data();
    void onlineRunErrorLogged();
    void nationRegion_data();
    void nationRegion();
    void nationRegionRowAndPhotos();
    void nationRegionCodesUnanswered_data();
    void nationRegionCodesUnanswered();
    void demoListsHit();
    void noSequenceIsLoggedNotStored();
    void checkThatCannotRun_data();
    void checkThatCannotRun();
};

void TstDbPersonCompare::initTestCase()
{
    // One database for the whole run; per-test state is reset in init().
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbPersonCompare::init()
{
    // A fresh station for each test. The filter and online mode in the configuration are reset
    // because switches() and onlineQueryThroughService() change m_cfg.
    QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(Terminal)}), qPrintable(fixtureError()));
    m_cfg->BKTypeFilter = u"@"_s;
    m_cfg->OnlineCompareMode = u"0"_s;

    // Each alarm table, copy table and list starts empty, so every count in a test comes from that
    // test alone; the alarm id sequence is not reset.
    for (const QString &t : {u"T_AlarmInfo"_s, u"T_AlarmPhoto"_s, u"T_AlarmLKRY"_s, u"T_AlarmBKRY"_s,
                             u"T_AlarmZTRY"_s, u"T_AlarmGWRY"_s, u"T_LKRY_JBXX"_s, u"T_BKRY_JBXX"_s,
                             u"T_ZTRY_JBXX"_s})
        ORVO_STEP(exec(u"DELETE FROM "_s + t));

    m_cardPhoto = exePath() + u"Temp/card.jpg"_s;
    m_scenePhoto = exePath() + u"Temp/scene.jpg"_s;
    // Writes the marker bytes that photoIds() expects for flag "0" (card) and for the other flag
    // (scene).
    for (const auto &[path, bytes] : {std::pair{m_cardPhoto, QByteArray("CARD-JPEG")},
                                      std::pair{m_scenePhoto, QByteArray("SCENE-JPEG")}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
}

void TstDbPersonCompare::cleanup()
{
    tearDownStation();
}

// Which checks S0041 / S0049 / S0044 switch on, read from the station's configuration.
void TstDbPersonCompare::switches_data()
{
    // Flag characters in order: local control (alarm type 03), surveillance (02), fugitives (01).
    // Only an upper-case "Y" switches a check on, and missing characters count as off, as the "one
    // character" and "lower case" rows show.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("types");   // alarm types written, sorted
    QTest::addColumn<int>("onlineCalls");
    QTest::addColumn<int>("nationAlarms");

    QTest::newRow("all") << u"YYY"_s << u"0"_s << QString() << QStringList{u"01"_s, u"02"_s, u"03"_s} << 0 << 0;
    QTest::newRow("local only") << u"YNN"_s << u"0"_s << QString() << QStringList{u"03"_s} << 0 << 0;
    QTest::newRow("one character") << u"Y"_s << u"0"_s << QString() << QStringList{u"03"_s} << 0 << 0;
    QTest::newRow("surveillance only") << u"NYN"_s << u"0"_s << QString() << QStringList{u"02"_s} << 0 << 0;
    QTest::newRow("fugitives only") << u"NNY"_s << u"0"_s << QString() << QStringList{u"01"_s} << 0 << 0;
    QTest::newRow("lower case") << u"yyy"_s << u"0"_s << QString() << QStringList{} << 0 << 0;
    QTest::newRow("empty") << QString() << u"0"_s << QString() << QStringList{} << 0 << 0;
    // Online mode "1" with the surveillance flag on calls the online callback once instead of
    // reading the list. The callback here writes nothing, so no 02 alarm comes from BK1.
    QTest::newRow("online 1") << u"YYY"_s << u"1"_s << QString() << QStringList{u"01"_s, u"03"_s} << 1 << 0;
    // A mode other than "0" or "1", here "x", still takes the online branch once and never falls
    // back to the list.
    QTest::newRow("online other") << u"NYN"_s << u"x"_s << QString() << QStringList{} << 1 << 0;
    // The online callback is only reached through the surveillance flag; with that flag off it is
    // never called.
    QTest::newRow("online off by flag") << u"NNY"_s << u"1"_s << QString() << QStringList{u"01"_s} << 0 << 0;
    // A nation scheme runs even when all three lists are off, and its alarms go to T_AlarmGWRY
    // rather than T_AlarmInfo.
    QTest::newRow("scheme with NNN") << u"NNN"_s << u"0"_s << u"0|01"_s << QStringList{} << 0 << 1;
    QTest::newRow("scheme after lists") << u"YNY"_s << u"0"_s << u"15|01"_s << QStringList{u"01"_s, u"03"_s} << 0 << 1;
}

void TstDbPersonCompare::switches()
{
    QFETCH(QString, flags);
    QFETCH(QString, online);
    QFETCH(QString, scheme);
    QFETCH(QStringList, types);
    QFETCH(int, onlineCalls);
    QFETCH(int, nationAlarms);

    fillAllLists();
    // cmp is default-constructed below, so the flags, mode and scheme set here in m_cfg are what
    // it compares with.
    m_cfg->CompareFlags = flags;
    m_cfg->OnlineCompareMode = online;
    m_cfg->NationScheme = scheme;

    TPersonCompare cmp;
    int calls = 0;
    // The comparisons sit in an inner lambda because a failing QCOMPARE returns from it only; the
    // callback still counts the call and returns true.
    cmp.SetOnlineCompare([&](const TLPersonInfo &p, const QString &card, const QString &scene) {
        ++calls;
        [&] {
            QCOMPARE(p.CardNum, Card18);
            QCOMPARE(card, m_cardPhoto);
            QCOMPARE(scene, m_scenePhoto);
        }();
        return true;
    });
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto);

    QStringList got = alarmTypes();
    got.sort();
    QCOMPARE(got, types);
    QCOMPARE(calls, onlineCalls);
    QCOMPARE(count(u"T_AlarmGWRY"_s), nationAlarms);
    // The person pointer is held only during a run and cleared afterwards;
    // failingPhotoKeepsOtherAlarms sets it by hand before calling an insert step directly.
    QVERIFY(cmp.Person == nullptr);
}

// The real online branch against the local key-person service: it replaces the surveillance
// list, and the fugitive check still follows.
void TstDbPersonCompare::onlineQueryThroughService()
{
    ServiceDoubles::ZdryServiceDouble service;
    QVERIFY(service.listen());
    service.setAnswer(ServiceDoubles::ZdryServiceAnswer::found(
        ServiceDoubles::ZdryServiceAnswer::samplePerson(u"0101 涉毒人员,0301 其他"_s)));
    fillAllLists();
    m_cfg->CompareFlags = u"NYY"_s;
    m_cfg->OnlineCompareMode = u"1"_s;
    // The online branch takes its service address from the configuration.
    m_cfg->KeyPersonQueryURL = service.url();

    TPersonCompare cmp;
    const TLPersonInfo p = person();
    // No scene photo is passed, so only the card photo can be stored.
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, QString());

    QCOMPARE(service.callCount(), 1);
    // The service receives the plain 18-character number under SFZH.
    QCOMPARE(service.calls().first().params.value(u"SFZH"_s).toString(), Card18);
    QStringList got = alarmTypes();
    got.sort();
    // 02 comes from the service answer and 01 from the fugitive list; the local list is switched
    // off by the first flag.
    QCOMPARE(got, (QStringList{u"01"_s, u"02"_s}));
    // The online alarm's copy is made from the answer, not from the list row BK1.
    QCOMPARE(count(u"T_AlarmBKRY WHERE F_ID='BK1'"_s), 0);
    QCOMPARE(count(u"T_AlarmBKRY"_s), 1);
}

void TstDbPersonCompare::localControlList()
{
    // Held twice, plain text: one alarm, for one of the rows. A Base64 number is no hit.
    ORVO_STEP(insertRow(u"T_LKRY_JBXX"_s, fullRow(LkCols, {{u"F_ID"_s, u"LKA"_s}, {u"F_CardNum"_s, Card18},
                                                 {u"F_Name"_s, u"李娜 'x'"_s}})));
    // LKA and LKB hold the same plain number; LKA's name contains quotes, which only reach the
    // table intact because insertRow binds its values.
    ORVO_STEP(insertRow(u"T_LKRY_JBXX"_s, fullRow(LkCols, {{u"F_ID"_s, u"LKB"_s}, {u"F_CardNum"_s, Card18}})));
    // LKC holds the Base64 form of Card15, which matches neither person used below.
    ORVO_STEP(insertRow(u"T_LKRY_JBXX"_s, fullRow(LkCols, {{u"F_ID"_s, u"LKC"_s}, {u"F_CardNum"_s, b64(Card15)}})));

    TPersonCompare cmp(QSqlDatabase(), settings(u"Y"_s));
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, QString(), QString());
    const QList<AlarmRow> a = alarms();
    QCOMPARE(a.size(), 1);
    QCOMPARE(a.first().type, u"03"_s);
    // Local control alarms carry person type "30".
    QCOMPARE(a.first().personType, u"30"_s);

    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT F_ID FROM T_AlarmLKRY"_s) && q.next());
    const QString key = q.value(0).toString();
    // Either duplicate may be the one copied; the single alarm above shows that the second one was
    // not alarmed.
    QVERIFY(key == u"LKA"_s || key == u"LKB"_s);
    verifyCopy(u"T_AlarmLKRY"_s, u"T_LKRY_JBXX"_s, u"F_ID"_s, LkCols, a.first().id, key);

    // The alarm row carries the person.
    QVERIFY(q.exec(u"SELECT F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,F_BirthDay,F_CardType,F_CardNum,"
                   "F_Region,F_Address,F_RegTime,F_CompanyNum,F_TerminalNum,F_IsShow,F_IsDeal,"
                   "F_CollectType,F_AlarmTime FROM T_AlarmInfo"_s) && q.next());
    // Same order as the SELECT above; F_IsShow and F_IsDeal both start at "0".
    const QStringList expected = {p.PersonId, p.Name, p.Name_PY, p.Sex, p.Nation, p.BirthDay,
        p.CardType, p.CardNum, p.Region, p.Address, p.RegTime, p.CompanyNum, p.TerminalNum,
        u"0"_s, u"0"_s, p.CollectType};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(q.value(i).toString(), expected.at(i));
    // Only the length of the alarm time is checked, since its value depends on the clock.
    QCOMPARE(q.value(16).toString().size(), 14);

    // The 15-character number misses the plain list (it holds the 18-character one).
    ORVO_STEP(exec(u"DELETE FROM T_AlarmInfo"_s));
    const TLPersonInfo p15 = person(Card15);
    cmp.Func_CompareAlarmAPI(p15, QString(), QString());
    QCOMPARE(alarms().size(), 0);
}

// Surveillance rows for the person's numbers; which of them the filter and the row's state
// admit. Rows: S1 type 1 by F_CARDID18, S2 type 2 by F_CARDID (15 characters), S3 type 3
// deadline today, S4 ended yesterday, S5 relieved, S6 plain-text number, S7 type " 2",
// S8 an empty type (which only "@" admits).
void TstDbPersonCompare::surveillanceMatching_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("ids");

    // Card18: S1 by F_CARDID18, S3 by F_CARDID with a deadline of today (still in force), S8
    // admitted by "@" despite its empty type; S4 has ended, S5 is relieved and S6 is plain text.
    QTest::newRow("all types, 18") << u"@"_s << Card18 << QStringList{u"S1"_s, u"S3"_s, u"S8"_s};
    // Card15 hits S2 and S7 through F_CARDID; "@" admits S7's type " 2" as it is.
    QTest::newRow("all types, 15") << u"@"_s << Card15 << QStringList{u"S2"_s, u"S7"_s};
    QTest::newRow("1,2") << u"1,2"_s << Card18 << QStringList{u"S1"_s};
    QTest::newRow("1,2 on 15") << u"1,2"_s << Card15 << QStringList{u"S2"_s};
    // Filter items keep their blanks: " 2" admits S7 but not S2, and "1" admits neither row found
    // for Card15.
    QTest::newRow("1, 2 keeps the blank") << u"1, 2"_s << Card15 << QStringList{u"S7"_s};
    QTest::newRow("3") << u"3"_s << Card18 << QStringList{u"S3"_s};
    QTest::newRow("empty admits none") << QString() << Card18 << QStringList{};
    // The empty item between the commas does not admit S8's empty type, leaving only S1 (type 1)
    // and S3 (type 3).
    QTest::newRow("empty item admits none") << u"1,,3"_s << Card18 << QStringList{u"S1"_s, u"S3"_s};
    // The filter's text only ever matches a type value and never widens the query, so this row
    // admits nothing.
    QTest::newRow("quote in filter") << u"1') OR ('1'='1"_s << Card18 << QStringList{};
}

void TstDbPersonCompare::surveillanceMatching()
{
    QFETCH(QString, filter);
    QFETCH(QString, card);
    QFETCH(QStringList, ids);

    const QString yesterday = QDate::currentDate().addDays(-1).toString(u"yyyyMMdd"_s);
    struct R { QString id, col, number, relieve, deadline, code; };
    const QList<R> rows = {
        {u"S1"_s, u"F_CARDID18"_s, b64(Card18), u"0"_s, u"20991231"_s, u"1"_s},
        {u"S2"_s, u"F_CARDID"_s, b64(Card15), u"0"_s, u"20991231"_s, u"2"_s},
        {u"S3"_s, u"F_CARDID"_s, b64(Card18), u"0"_s, today(), u"3"_s},
        {u"S4"_s, u"F_CARDID18"_s, b64(Card18), u"0"_s, yesterday, u"1"_s},
        {u"S5"_s, u"F_CARDID18"_s, b64(Card18), u"1"_s, u"20991231"_s, u"1"_s},
        {u"S6"_s, u"F_CARDID18"_s, Card18, u"0"_s, u"20991231"_s, u"1"_s},
        {u"S7"_s, u"F_CARDID"_s, b64(Card15), u"0"_s, u"20991231"_s, u" 2"_s},
        {u"S8"_s, u"F_CARDID18"_s, b64(Card18), u"0"_s, u"20991231"_s, u""_s},
    };
    for (const R &r : rows) {
        // Both number columns default to "x", so a row can match only through the column named in
        // r.col.
        QVariantMap over{{u"F_ID"_s, r.id}, {u"F_CARDID"_s, u"x"_s}, {u"F_CARDID18"_s, u"x"_s},
                         {u"F_ISRELIEVE"_s, r.relieve}, {u"F_DEADLINE"_s, r.deadline},
                         {u"F_ZDRYLXDM"_s, r.code}};
        over.insert(r.col, r.number);
        ORVO_STEP(insertRow(u"T_BKRY_JBXX"_s, fullRow(BkCols, over)));
    }

    // Only the surveillance check runs, from the list, since online mode stays "0".
    TPersonCompare cmp(QSqlDatabase(), settings(u"NY"_s, filter));
    const TLPersonInfo p = person(card);
    cmp.Func_CompareAlarmAPI(p, QString(), QString());

    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT F_ID FROM T_AlarmBKRY ORDER BY F_ID"_s));
    QStringList got;
    while (q.next())
        got << q.value(0).toString();
    QCOMPARE(got, ids);
    // One alarm per admitted row, with none left over.
    QCOMPARE(alarms().size(), ids.size());
}

// Three matching rows: three alarms with their own ids, copies equal to the rows (the copy
// leaves F_ZDRYLXDM empty, the code goes to F_PERSONTYPE), the photos of each.
void TstDbPersonCompare::surveillanceRowsEachAlarmed()
{
    // Type codes "1", "22" and none; the expected person types at the end are "01", "022" and "0",
    // i.e. "0" followed by the code.
    const QStringList codes = {u"1"_s, u"22"_s, QString()};
    for (int i = 0; i < 3; ++i) {
        QVariantMap over{{u"F_ID"_s, u"M%1"_s.arg(i)}, {u"F_CARDID18"_s, b64(Card18)},
                         {u"F_ISRELIEVE"_s, u"0"_s}, {u"F_DEADLINE"_s, u"20991231"_s},
                         {u"F_NAME"_s, b64(u"赵六"_s)}};
        if (!codes.at(i).isNull())
            over.insert(u"F_ZDRYLXDM"_s, codes.at(i));   // the third row has NULL
        ORVO_STEP(insertRow(u"T_BKRY_JBXX"_s, fullRow(BkCols, over)));
    }
    TPersonCompare cmp(QSqlDatabase(), settings(u"NYN"_s));
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto);

    const QList<AlarmRow> a = alarms();
    QCOMPARE(a.size(), 3);
    QStringList personTypes;
    for (const AlarmRow &r : a) {
        QCOMPARE(r.type, u"02"_s);
        personTypes << r.personType;
        QSqlQuery q(db());
        q.prepare(u"SELECT F_ID,F_ZDRYLXDM FROM T_AlarmBKRY WHERE F_AlarmId=?"_s);
        q.addBindValue(r.id);
        QVERIFY(q.exec() && q.next());
        // The copy leaves the type code empty even though the list row had one.
        QVERIFY(q.value(1).toString().isEmpty());
        verifyCopy(u"T_AlarmBKRY"_s, u"T_BKRY_JBXX"_s, u"F_ID"_s, BkCols, r.id, q.value(0).toString());
        // Each alarm has its own card photo (id + "0") and scene photo (id + "1").
        QCOMPARE(photoIds(r.id), (QStringList{r.id + u"0"_s, r.id + u"1"_s}));
    }
    personTypes.sort();
    QCOMPARE(personTypes, (QStringList{u"0"_s, u"01"_s, u"022"_s}));
}

void TstDbPersonCompare::fugitiveList_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("expected");   // RYID alarmed, "" none
    // Z18 is found by SFZH18 and Z15 by the Base64 SFZH. ZP holds its number only as plain text,
    // so a person with that number is not alarmed.
    QTest::newRow("18 by SFZH18") << Card18 << u"Z18"_s;
    QTest::newRow("15 by SFZH") << Card15 << u"Z15"_s;
    QTest::newRow("plain only") << u"150102199001010000"_s << QString();
}

void TstDbPersonCompare::fugitiveList()
{
    QFETCH(QString, card);
    QFETCH(QString, expected);
    // SFZH is "x" here, so Z18 can only be reached through SFZH18.
    ORVO_STEP(insertRow(u"T_ZTRY_JBXX"_s, fullRow(ZtCols, {{u"RYID"_s, u"Z18"_s}, {u"SFZH"_s, u"x"_s},
                                                 {u"SFZH18"_s, b64(Card18)}, {u"XM"_s, b64(u"刘芳"_s)}})));
    ORVO_STEP(insertRow(u"T_ZTRY_JBXX"_s, fullRow(ZtCols, {{u"RYID"_s, u"Z15"_s}, {u"SFZH"_s, b64(Card15)},
                                                 {u"SFZH18"_s, u"x"_s}})));
    ORVO_STEP(insertRow(u"T_ZTRY_JBXX"_s, fullRow(ZtCols, {{u"RYID"_s, u"ZP"_s},
                                                 {u"SFZH"_s, u"150102199001010000"_s}})));

    TPersonCompare cmp(QSqlDatabase(), settings(u"NNY"_s));
    const TLPersonInfo p = person(card);
    // With no scene photo, each fugitive alarm stores only the card photo.
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, QString());

    const QList<AlarmRow> a = alarms();
    if (expected.isEmpty()) {
        QCOMPARE(a.size(), 0);
        return;
    }
    QCOMPARE(a.size(), 1);
    QCOMPARE(a.first().type, u"01"_s);
    // Fugitive alarms carry person type "20".
    QCOMPARE(a.first().personType, u"20"_s);
    verifyCopy(u"T_AlarmZTRY"_s, u"T_ZTRY_JBXX"_s, u"RYID"_s, ZtCols, a.first().id, expected);
    QCOMPARE(photoIds(a.first().id), QStringList{a.first().id + u"0"_s});
}

void TstDbPersonCompare::alarmIdAcrossFourDigits()
{
    // Terminal (13 characters) + date (8) + a sequence padded to at least four digits: 7 gives
    // "0007" (25 characters), and 12345 stays five digits (26 characters).
    const QString prefix = Terminal + today();
    QCOMPARE(TAlarmWriter::FormatAlarmId(Terminal, 7), prefix + u"0007"_s);
    QCOMPARE(TAlarmWriter::FormatAlarmId(Terminal, 12345), prefix + u"12345"_s);

    // Two surveillance hits drawn across 9999 -> 10000: both alarms whole.
    for (const QString &id : {u"B1"_s, u"B2"_s})
        ORVO_STEP(insertRow(u"T_BKRY_JBXX"_s, fullRow(BkCols, {{u"F_ID"_s, id}, {u"F_CARDID18"_s, b64(Card18)},
            {u"F_ISRELIEVE"_s, u"0"_s}, {u"F_DEADLINE"_s, u"20991231"_s}, {u"F_ZDRYLXDM"_s, u"1"_s}})));
    // The next two draws are 9999 and 10000.
    setSequence(9998);
    TPersonCompare cmp(QSqlDatabase(), settings(u"NYN"_s));
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, QString());

    QStringList ids;
    for (const AlarmRow &a : alarms())
        ids << a.id;
    // As text, "…10000" sorts before "…9999" because '1' < '9', so the five-digit id comes first.
    ids.sort();
    QCOMPARE(ids, (QStringList{prefix + u"10000"_s, prefix + u"9999"_s}));
    QCOMPARE(ids.last().size(), 25);
    QCOMPARE(ids.first().size(), 26);
    for (const QString &id : ids) {
        // Each id has exactly one copy and its own photo, so the two alarms were not merged into
        // one id.
        QCOMPARE(count(u"T_AlarmBKRY WHERE F_AlarmId=?"_s, {id}), 1);
        QCOMPARE(photoIds(id), QStringList{id + u"0"_s});
    }
}

void TstDbPersonCompare::photos_data()
{
    QTest::addColumn<bool>("card");
    QTest::addColumn<bool>("scene");
    QTest::addColumn<QStringList>("suffixes");
    // The "none" row stores no photo rows at all; the scene photo alone is stored under suffix
    // "1".
    QTest::newRow("none") << false << false << QStringList{};
    QTest::newRow("scene only") << false << true << QStringList{u"1"_s};
    QTest::newRow("both") << true << true << QStringList{u"0"_s, u"1"_s};
}

void TstDbPersonCompare::photos()
{
    QFETCH(bool, card);
    QFETCH(bool, scene);
    QFETCH(QStringList, suffixes);
    ORVO_STEP(insertRow(u"T_LKRY_JBXX"_s, fullRow(LkCols, {{u"F_ID"_s, u"LK1"_s}, {u"F_CardNum"_s, Card18}})));
    TPersonCompare cmp(QSqlDatabase(), settings(u"Y"_s));
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, card ? m_cardPhoto : QString(), scene ? m_scenePhoto : QString());
    const QList<AlarmRow> a = alarms();
    QCOMPARE(a.size(), 1);
    QStringList expected;
    for (const QString &s : suffixes)
        expected << a.first().id + s;
    QCOMPARE(photoIds(a.first().id), expected);
}

// An unreadable scene photo: every surveillance entry still gets its alarm, copy and card
// photo, and the failure is in the log.
void TstDbPersonCompare::failingPhotoKeepsOtherAlarms()
{
    // Three active type-1 entries for Card18, each of which becomes its own alarm.
    for (const QString &id : {u"P1"_s, u"P2"_s, u"P3"_s})
        ORVO_STEP(insertRow(u"T_BKRY_JBXX"_s, fullRow(BkCols, {{u"F_ID"_s, id}, {u"F_CARDID18"_s, b64(Card18)},
            {u"F_ISRELIEVE"_s, u"0"_s}, {u"F_DEADLINE"_s, u"20991231"_s}, {u"F_ZDRYLXDM"_s, u"1"_s}})));
    TPersonCompare cmp(QSqlDatabase(), settings(u"NYN"_s));
    const TLPersonInfo p = person();
    // The scene photo path names a file that init() never wrote.
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, exePath() + u"Temp/missing.jpg"_s);

    const QList<AlarmRow> a = alarms();
    QCOMPARE(a.size(), 3);
    for (const AlarmRow &r : a) {
        QCOMPARE(count(u"T_AlarmBKRY WHERE F_AlarmId=?"_s, {r.id}), 1);
        // Only the card photo is stored for each alarm; the missing scene photo stops none of the
        // three.
        QCOMPARE(photoIds(r.id), QStringList{r.id + u"0"_s});
    }
    const QString log = logText();
    // One error line per surveillance entry.
    QCOMPARE(log.count(u"函数InsertBKAlarmInfo中错误:"_s), 3);
    QVERIFY(log.contains(u"将报警信息插到预警表中时失败,人员编号:"_s + p.PersonId
                         + u";布控人员编号:"_s));
    QVERIFY(log.contains(u"missing.jpg"_s));

    // A list entry gone before its copy: the alarm row stays and the loss is logged.
    cmp.Person = &p;
    QVERIFY(!cmp.InsertLKAlarmInfo(u"GONE"_s));
    // The alarm row for GONE is written even though the copy fails, so the count goes from 3 to 4.
    QCOMPARE(alarms().size(), 4);
    QVERIFY(logText().contains(u";本地临控编号:GONE,函数InsertLKAlarmInfo中错误:"_s));
}

void TstDbPersonCompare::manualBuildOnePhoto()
{
    fillAllLists();
    // Three list hits plus the "0|01" scheme entry make four alarms: three in T_AlarmInfo and one
    // in T_AlarmGWRY.
    TCompareSettings s = settings(u"YYY"_s, u"@"_s, u"0|01"_s);
    s.ManualBuild = true;
    TPersonCompare cmp(QSqlDatabase(), s);
    TLPersonInfo p = person();
    p.CollectType = u"1"_s;
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto);
    QCOMPARE(alarms().size(), 3);
    // Four photos for four alarms, none of them with flag '1', so a manual build stores only the
    // card photo.
    QCOMPARE(count(u"T_AlarmPhoto"_s), 4);
    QCOMPARE(count(u"T_AlarmPhoto WHERE F_Flag='1'"_s), 0);
    QCOMPARE(count(u"T_AlarmInfo WHERE F_CollectType='1'"_s), 3);
}

// An error escaping the online run is logged in the words of the program that ran it, and
// the fugitive check still follows.
void TstDbPersonCompare::onlineRunErrorLogged_data()
{
    // The log line differs with ManualBuild; both carry the exception's message.
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("line");
    QTest::newRow("station") << false << u"调用在线比对接口失败,错误原因:服务中断"_s;
    QTest::newRow("manual terminal") << true << u"在线比对重点人员失败,错误原因:服务中断"_s;
}

void TstDbPersonCompare::onlineRunErrorLogged()
{
    QFETCH(bool, manual);
    QFETCH(QString, line);
    fillAllLists();
    TCompareSettings s = settings(u"NYY"_s, u"@"_s, QString(), u"1"_s);
    s.ManualBuild = manual;
    TPersonCompare cmp(QSqlDatabase(), s);
    // The callback throws; Func_CompareAlarmAPI must catch it, otherwise this test would end at
    // the call.
    cmp.SetOnlineCompare([](const TLPersonInfo &, const QString &, const QString &) -> bool {
        throw std::runtime_error("服务中断");
    });
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto);
    QVERIFY2(logText().contains(line), qPrintable(logText()));
    // Only the fugitive alarm: the surveillance list is not used as a fallback after the failed
    // online run.
    QCOMPARE(alarmTypes(), QStringList{u"01"_s});
}

// Person nation 01, region 150000. Each expected alarm as "type:entry".
void TstDbPersonCompare::nationRegion_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("nation");
    QTest::addColumn<QStringList>("expected");

    const QString n = u"01"_s;
    // Entries are "region|nation". A region part of "0" gives alarm type 01, any other gives 11;
    // F_CompareType holds the entry as written.
    QTest::newRow("every region") << u"0|01"_s << n << QStringList{u"01:0|01"_s};
    // "15", "1500" and "150000" are beginnings of the person's region 150000 and hit; "1501" is
    // not and misses.
    QTest::newRow("prefix 15") << u"15|01"_s << n << QStringList{u"11:15|01"_s};
    QTest::newRow("prefix 1500") << u"1500|01"_s << n << QStringList{u"11:1500|01"_s};
    QTest::newRow("whole code") << u"150000|01"_s << n << QStringList{u"11:150000|01"_s};
    QTest::newRow("other region") << u"1501|01"_s << n << QStringList{};
    QTest::newRow("other nation") << u"15|02"_s << n << QStringList{};
    // An entry without a bar is still alarmed, as type 11.
    QTest::newRow("no bar") << u"01"_s << n << QStringList{u"11:01"_s};
    // An empty region part hits, and an empty nation part misses.
    QTest::newRow("empty region") << u"|01"_s << n << QStringList{u"11:|01"_s};
    QTest::newRow("empty nation") << u"15|"_s << n << QStringList{};
    // Blanks are kept, and the stored entry keeps them too.
    QTest::newRow("blanks kept") << u" 15 | 01 "_s << n << QStringList{u"11: 15 | 01 "_s};
    QTest::newRow("two entries") << u"15|01,0|01"_s << n << QStringList{u"11:15|01"_s, u"01:0|01"_s};
    QTest::newRow("00 is a prefix") << u"00|01"_s << n << QStringList{};
    // A repeated entry is alarmed twice, under two alarm ids.
    QTest::newRow("twice") << u"0|01,0|01"_s << n << QStringList{u"01:0|01"_s, u"01:0|01"_s};
    QTest::newRow("separator only") << u","_s << n << QStringList{};
    // "," alarms nothing for nation 01, but once, with an empty entry, for a person whose nation
    // is empty.
    QTest::newRow("separator, no nation") << u","_s << QString() << QStringList{u"11:"_s};
    QTest::newRow("case sensitive") << u"0|aB"_s << u"ab"_s << QStringList{};
    // "15'" does not match the start of 150000, so only "0|01" is alarmed and the quote affects
    // nothing else.
    QTest::newRow("quote kept") << u"0|01,15'|01"_s << n << QStringList{u"01:0|01"_s};
}

void TstDbPersonCompare::nationRegion()
{
    QFETCH(QString, scheme);
    QFETCH(QString, nation);
    QFETCH(QStringList, expected);

    // All three lists are off, so any alarm comes from the scheme.
    TPersonCompare cmp(QSqlDatabase(), settings(u"NNN"_s, u"@"_s, scheme));
    TLPersonInfo p = person();
    p.Nation = nation;
    cmp.Func_CompareAlarmAPI(p, QString(), QString());

    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT F_AlarmType,F_CompareType,F_AlarmId FROM T_AlarmGWRY ORDER BY F_AlarmId"_s));
    QStringList got;
    QSet<QString> ids;
    while (q.next()) {
        got << q.value(0).toString() + u":"_s + q.value(1).toString();
        ids.insert(q.value(2).toString());
    }
    QCOMPARE(got, expected);
    // Each scheme alarm has its own id.
    QCOMPARE(ids.size(), expected.size());
    // Scheme alarms never go to T_AlarmInfo.
    QCOMPARE(alarms().size(), 0);
}

void TstDbPersonCompare::nationRegionRowAndPhotos()
{
    // The person hits both entries, giving two alarm rows.
    TPersonCompare cmp(QSqlDatabase(), settings(u"NNN"_s, u"@"_s, u"15|01,0|01"_s));
    const TLPersonInfo p = person();
    cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto);

    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT F_AlarmId,F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,F_BirthDay,F_CardType,"
                   "F_CardNum,F_Region,F_Address,F_RegTime,F_CompanyNum,F_TerminalNum,F_IsShow,"
                   "F_IsDeal,F_CollectType,F_AlarmTime FROM T_AlarmGWRY"_s));
    int rows = 0;
    const QStringList expected = {p.PersonId, p.Name, p.Name_PY, p.Sex, p.Nation, p.BirthDay,
        p.CardType, p.CardNum, p.Region, p.Address, p.RegTime, p.CompanyNum, p.TerminalNum,
        u"0"_s, u"0"_s, p.CollectType};
    while (q.next()) {
        ++rows;
        const QString id = q.value(0).toString();
        QVERIFY(id.startsWith(Terminal + today()));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(q.value(i + 1).toString(), expected.at(i));
        QCOMPARE(q.value(17).toString().size(), 14);
        // Each scheme alarm stores both photos under its own id.
        QCOMPARE(photoIds(id), (QStringList{id + u"0"_s, id + u"1"_s}));
    }
    QCOMPARE(rows, 2);
}

// The person's region or nation code went unanswered (stored empty): an entry that depends
// on it is neither a hit nor a miss, so the comparison did not run to its end; the entries
// that can be decided without it are alarmed all the same. Person nation 01, region 150000.
void TstDbPersonCompare::nationRegionCodesUnanswered_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("regionUnanswered");
    QTest::addColumn<bool>("nationUnanswered");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<QStringList>("expected");   // "type:entry"

    // Region unanswered: "15|01" cannot be decided, so there is no alarm and the run reports
    // false.
    QTest::newRow("region: entry names one") << u"YYY"_s << u"15|01"_s << true << false << false << QStringList{};
    // "0|01" needs no region, so it is alarmed and the run completes.
    QTest::newRow("region: every region") << u"YYY"_s << u"0|01"_s << true << false << true << QStringList{u"01:0|01"_s};
    QTest::newRow("region: empty region part") << u"NNN"_s << u"|01"_s << true << false << true
                                               << QStringList{u"11:|01"_s};
    // The undecided entry makes the run report false, but the decided "0|01" is still alarmed.
    QTest::newRow("region: decided one alarmed") << u"YYY"_s << u"15|01,0|01"_s << true << false << false
                                                 << QStringList{u"01:0|01"_s};
    // Nation 02 differs from 01, a miss decided without the region, so the run completes.
    QTest::newRow("region: other nation is a miss") << u"NNN"_s << u"15|02"_s << true << false << true << QStringList{};
    // Nation unanswered: every entry with a nation part is undecided, including an empty one.
    QTest::newRow("nation: every region") << u"NNN"_s << u"0|01"_s << false << true << false << QStringList{};
    QTest::newRow("nation: empty nation part") << u"NNN"_s << u"0|"_s << false << true << false << QStringList{};
    // Region 16 is not a beginning of 150000, a miss decided without the nation.
    QTest::newRow("nation: other region is a miss") << u"NNN"_s << u"16|01"_s << false << true << true << QStringList{};
    QTest::newRow("both, online query") << u"NYN"_s << u"15|01"_s << true << true << false << QStringList{};
    // Without a scheme nothing depends on the codes, so the run completes.
    QTest::newRow("no scheme") << u"YYY"_s << QString() << true << true << true << QStringList{};
}

void TstDbPersonCompare::nationRegionCodesUnanswered()
{
    QFETCH(QString, flags);
    QFETCH(QString, scheme);
    QFETCH(bool, regionUnanswered);
    QFETCH(bool, nationUnanswered);
    QFETCH(bool, ran);
    QFETCH(QStringList, expected);

    // Only the "NYN" row switches online mode on; its callback below returns false.
    const bool online = flags == u"NYN"_s;
    TPersonCompare cmp(QSqlDatabase(), settings(flags, u"@"_s, scheme, online ? u"1"_s : u"0"_s));
    cmp.SetOnlineCompare([](const TLPersonInfo &, const QString &, const QString &) { return false; });
    TLPersonInfo p = person();
    if (regionUnanswered)
        p.Region.clear();
    if (nationUnanswered)
        p.Nation.clear();
    // The codes are both cleared on the person and declared unanswered before the run.
    cmp.SetCodesUnanswered(regionUnanswered, nationUnanswered);
    QCOMPARE(cmp.Func_CompareAlarmAPI(p, QString(), QString()), ran);

    QSqlQuery q(db());
    QVERIFY(q.exec(u"SELECT F_AlarmType,F_CompareType FROM T_AlarmGWRY ORDER BY F_AlarmId"_s));
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + u":"_s + q.value(1).toString();
    QCOMPARE(got, expected);
    // The warning is logged exactly when the run reports false.
    QCOMPARE(logText().contains(p.PersonId + u"的民族地区比对未能完成,可能漏报,已提示操作员"_s), !ran);

    // Held for one comparison only: the next one decides on the codes it is given.
    QVERIFY(cmp.Func_CompareAlarmAPI(person(), QString(), QString()));
}

// The demo watch lists, as the other systems would have filled them, are hit by their
// demo card numbers, and their GBK Base64 texts survive the copy unchanged.
void TstDbPersonCompare::demoListsHit()
{
    // A separate database holding the demo list contents; the tests below switch the station to it
    // and back.
    OrvoTest::TestDatabase demo = OrvoTest::createDatabase(true, true);
    QVERIFY2(demo.isValid(), qPrintable(demo.error));
    const QString ini = exePath() + u"Config/Config.ini"_s;
    // Points the station's configuration file and credential at database d and reconnects the data
    // module.
    auto useDatabase = [&](const OrvoTest::TestDatabase &d) {
        QVERIFY(TFileOper::WriteIniFile(ini, u"SysInfo"_s, u"DBConn"_s, d.connectionTemplate));
        m_dm->StationIdentity.DBCredential = d.credential;
        QVERIFY(m_dm->GetConnectionDB());
    };
    useDatabase(demo);

    struct Case { QString card, flags, type, copy, name; };
    // Each case switches on only the list it expects to hit and names the copy column that holds
    // the person's name.
    const QList<Case> cases = {
        {u"11010519920315002X"_s, u"Y"_s, u"03"_s, u"SELECT F_Name FROM T_AlarmLKRY WHERE F_AlarmId=?"_s, u"李娜"_s},
        {u"440306197508080039"_s, u"NY"_s, u"02"_s, u"SELECT F_NAME FROM T_AlarmBKRY WHERE F_AlarmId=?"_s, QString()},
        {u"320102198811200049"_s, u"NNY"_s, u"01"_s, u"SELECT XM FROM T_AlarmZTRY WHERE F_AlarmId=?"_s, QString()},
    };
    for (const Case &c : cases) {
        TPersonCompare cmp(QSqlDatabase(), settings(c.flags));
        const TLPersonInfo p = person(c.card);
        cmp.Func_CompareAlarmAPI(p, QString(), QString());
        QSqlQuery q(db());
        // The alarm is found by card and type rather than assumed to be the only row.
        q.prepare(u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_CardNum=? AND F_AlarmType=?"_s);
        q.addBindValue(c.card);
        q.addBindValue(c.type);
        QVERIFY2(q.exec() && q.next(), qPrintable(c.card));
        const QString id = q.value(0).toString();
        QVERIFY(q.prepare(c.copy));
        q.addBindValue(id);
        QVERIFY(q.exec() && q.next());
        const QString stored = q.value(0).toString();
        QVERIFY(!stored.isEmpty());
        // Local control is plain text; the other lists stay Base64 of GBK that decodes.
        if (!c.name.isEmpty())
            QCOMPARE(stored, c.name);
        else
            QVERIFY(!TStrOper::DecodeBase64(stored).isEmpty());
    }
    // Back to the shared test database for later tests.
    useDatabase(m_db);
}

// With the sequence gone no row with an empty id is written; every lost alarm is logged
// with the person and the list key.
void TstDbPersonCompare::noSequenceIsLoggedNotStored()
{
    ORVO_SKIP_ON_ROW_ROLE();
    fillAllLists();
    const bool sqlite = OrvoTest::backend() == DbConnect::Backend::SQLite;
    // Drops the alarm id sequence (a table on SQLite, a sequence elsewhere), so no alarm id can be
    // drawn.
    ORVO_STEP(exec(sqlite ? u"DROP TABLE SEQ_ALARMINFO_ALARMID"_s : u"DROP SEQUENCE SEQ_ALARMINFO_ALARMID"_s));

    // Hits LK1, BK1 and ZT1 plus the "0|01" scheme entry: four alarms in all.
    TPersonCompare cmp(QSqlDatabase(), settings(u"YYY"_s, u"@"_s, u"0|01"_s));
    const TLPersonInfo p = person();
    // Four hits without an alarm row: the comparison did not run to its end.
    QVERIFY(!cmp.Func_CompareAlarmAPI(p, m_cardPhoto, m_scenePhoto));
    // Counted before the sequence is restored, over every table where an alarm or photo could
    // land.
    const int stored = count(u"T_AlarmInfo"_s) + count(u"T_AlarmGWRY"_s) + count(u"T_AlarmPhoto"_s);

    // The sequence is recreated at 100 before the checks below, so a failing check does not leave
    // later tests without it.
    if (sqlite) {
        ORVO_STEP(exec(u"CREATE TABLE SEQ_ALARMINFO_ALARMID (F_Id INTEGER PRIMARY KEY CHECK (F_Id = 1), "
             "F_LastValue INTEGER NOT NULL DEFAULT 0)"_s));
        ORVO_STEP(exec(u"INSERT INTO SEQ_ALARMINFO_ALARMID (F_Id, F_LastValue) VALUES (1, 100)"_s));
    } else {
        ORVO_STEP(exec(u"CREATE SEQUENCE SEQ_ALARMINFO_ALARMID START WITH 100"_s));
    }
    QCOMPARE(stored, 0);
    const QString log = logText();
    // Each of the four alarms was tried three times.
    QCOMPARE(log.count(u"重新生成报警编号失败,错误原因:"_s), 12);
    // One warning per lost alarm.
    QCOMPARE(log.count(u"比对未能完成,可能漏报,已提示操作员"_s), 4);
    QVERIFY(log.contains(u";本地临控编号:LK1,函数InsertLKAlarmInfo中错误:"_s));
    QVERIFY(log.contains(u";布控人员编号:BK1,函数InsertBKAlarmInfo中错误:"_s));
    QVERIFY(log.contains(u";逃犯编号:ZT1,函数InsertTFAlarmInfo中错误:"_s));
    QVERIFY(log.contains(u"民族或地区比对报警信息入库时失败,报警类型:01;错误原因:"_s));
}

// A check that cannot run is tried again (the connection opened afresh when it no longer
// answers) and alarms its hit once it can; one that still cannot is reported, never passed
// off as "no hit".
void TstDbPersonCompare::checkThatCannotRun_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("alarms");
    // Each row names the fault, whether the run reports completion, and how many local control
    // alarms are expected.
    QTest::newRow("list table back after a moment") << u"briefly missing"_s << true << 1;
    QTest::newRow("connection dropped") << u"dropped"_s << true << 1;
    QTest::newRow("list table gone") << u"missing"_s << false << 0;
}

void TstDbPersonCompare::checkThatCannotRun()
{
    ORVO_SKIP_ON_ROW_ROLE();
    QFETCH(QString, fault);
    QFETCH(bool, ran);
    QFETCH(int, alarms);
    fillAllLists();
    const bool pg = OrvoTest::backend() == DbConnect::Backend::PostgreSQL;
    // Only the local control check runs.
    TPersonCompare cmp(QSqlDatabase(), settings(u"YNN"_s, u"@"_s, QString()));
    QThread *restorer = nullptr;
    // PostgreSQL: a second connection ends this connection's server session. SQLite: the
    // connection is closed directly.
    if (fault == u"dropped"_s) {
        if (pg) {
            // The server ends the session, as a restart or an administrator would.
            const QString other = u"killer"_s;
            QVERIFY(DbConnect::open(other, m_db.connectionTemplate, m_db.credential));
            {
                QSqlQuery pid(db());
                QVERIFY(pid.exec(u"SELECT pg_backend_pid()"_s) && pid.next());
                QSqlQuery kill(QSqlDatabase::database(other, false));
                QVERIFY2(kill.exec(u"SELECT pg_terminate_backend(%1)"_s.arg(pid.value(0).toLongLong())),
                         qPrintable(kill.lastError().text()));
            }
            DbConnect::close(other);
        } else {
            db().close();
        }
    } else {
        // Renaming the list table makes the local check fail until it is renamed back.
        exec(u"ALTER TABLE T_LKRY_JBXX RENAME TO T_LKRY_Off"_s);
        if (fault == u"briefly missing"_s) {
            // The list's owner puts it back while the comparison waits.
            const QString tmpl = m_db.connectionTemplate, credential = m_db.credential;
            // A Qt connection is used only in the thread that opened it, so the thread opens its
            // own connection from copies of the template and credential.
            restorer = QThread::create([tmpl, credential] {
                // The table comes back 100 ms after the thread starts, while the comparison is
                // retrying.
                QThread::msleep(100);
                DbConnect::open(u"restorer"_s, tmpl, credential);
                {
                    QSqlQuery q(QSqlDatabase::database(u"restorer"_s, false));
                    q.exec(u"ALTER TABLE T_LKRY_Off RENAME TO T_LKRY_JBXX"_s);
                }
                DbConnect::close(u"restorer"_s);
            });
            restorer->start();
        }
    }

    const TLPersonInfo p = person();
    // The run reports completion only when the check succeeded after its retries.
    QCOMPARE(cmp.Func_CompareAlarmAPI(p, QString(), QString()), ran);
    if (restorer) {
        // Waits up to ten seconds for the thread to finish putting the table back.
        QVERIFY(restorer->wait(10000));
        delete restorer;
    }
    // The table is put back after the run, so later tests find it.
    if (fault == u"missing"_s)
        exec(u"ALTER TABLE T_LKRY_Off RENAME TO T_LKRY_JBXX"_s);
    QCOMPARE(count(u"T_AlarmLKRY"_s), alarms);
    QCOMPARE(alarmTypes(), alarms ? QStringList{u"03"_s} : QStringList{});
    // The warning is logged exactly when the check never ran.
    QCOMPARE(logText().contains(p.PersonId + u"的本地临控人员比对未能完成,可能漏报,已提示操作员"_s), !ran);
}

QTEST_MAIN(TstDbPersonCompare)
#include "tst_db_personcompare.moc"
