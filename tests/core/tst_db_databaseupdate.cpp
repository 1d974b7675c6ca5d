// The schema upgrade from version 0 to version 1 on a real database of each backend: the
// columns and the default type text, the version item, the runs that must change nothing,
// and a broken table that must not stop the other steps.
#include "ConfigDataModule.h"
#include "DataBaseUpdate.h"
#include "DbConnect.h"
#include "DbSchema.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QStringList kAllSteps = {
    u"在T_BKRY_JBXX表中新增F_ZDRYLX字段成功"_s, u"更新T_BKRY_JBXX表中F_ZDRYLX字段值成功"_s,
    u"修改T_BKRY_JBXX表中主键长度成功"_s,     u"在T_AlarmBKRY表中新增F_ZDRYLX字段成功"_s,
    u"修改T_AlarmBKRY表中F_ID字段长度成功"_s, u"更新T_AlarmBKRY表中F_ZDRYLX字段值成功"_s,
};

const QString kId20 = u"BK000000000000000001"_s;
const QString kId32 = u"BK000000000000000000000000000032"_s;

} // namespace

class TestDbDataBaseUpdate : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upgradesVersionZero_data();
    void upgradesVersionZero();
    void columnsAlreadyThere();
    void versionOneIsLeftAlone();
    void otherVersionsFail_data();
    void otherVersionsFail();
    void brokenTableDoesNotStopTheOthers();
    void missingIndexesAreAdded();

private:
    void makeVersionZero();
    void addListRows();
    bool exec(const QString &sql);
    QStringList zdrylxValues(const QString &table);
    QStringList logMessages() const;
    void clearLog() const;

};

void TestDbDataBaseUpdate::initTestCase()
{
    ORVO_REQUIRE_TEST_DB();
}

void TestDbDataBaseUpdate::init()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    QVERIFY2(setUpStation({.idCardPort = u"1"_s}), qPrintable(fixtureError()));
    clearLog();
}

void TestDbDataBaseUpdate::cleanup()
{
    tearDownStation();
    m_db = OrvoTest::TestDatabase();
}

bool TestDbDataBaseUpdate::exec(const QString &sql)
{
    QSqlQuery q(m_dm->database());
    if (q.exec(sql))
        return true;
    qWarning() << sql << q.lastError().text();
    return false;
}

// The shipped schema is version 1; the delta takes it back to version 0.
void TestDbDataBaseUpdate::makeVersionZero()
{
    QSqlDatabase db = m_dm->database();
    QString error;
    QVERIFY2(OrvoTest::makeVersion0(db, &error), qPrintable(error));
    QVERIFY(!m_cfg->ExistsConfigInfo(u"C9999"_s));
}

void TestDbDataBaseUpdate::addListRows()
{
    QVERIFY(exec(u"INSERT INTO T_BKRY_JBXX (F_ID, F_NAME) VALUES ('%1', 'YQ==')"_s.arg(kId20)));
    QVERIFY(exec(u"INSERT INTO T_BKRY_JBXX (F_ID, F_NAME) VALUES ('BK2', 'Yg==')"_s));
    QVERIFY(exec(u"INSERT INTO T_AlarmBKRY (F_AlarmId, F_ID) VALUES ('A1', '%1')"_s.arg(kId20)));
}

QStringList TestDbDataBaseUpdate::zdrylxValues(const QString &table)
{
    QStringList out;
    QSqlQuery q(m_dm->database());
    if (!q.exec(u"SELECT F_ZDRYLX FROM "_s + table + u" ORDER BY F_ID"_s))
        return {u"<query failed>"_s};
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

QStringList TestDbDataBaseUpdate::logMessages() const
{
    return OrvoTest::logMessages(m_dir.path);
}

void TestDbDataBaseUpdate::clearLog() const
{
    QFile::remove(m_dir.path + u"/LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
}

void TestDbDataBaseUpdate::upgradesVersionZero_data()
{
    QTest::addColumn<QString>("storedVersion"); // "<none>": no C9999 row
    QTest::newRow("no version item") << u"<none>"_s;
    QTest::newRow("version 0") << u"0"_s;
    QTest::newRow("empty version") << QString();
}

void TestDbDataBaseUpdate::upgradesVersionZero()
{
    QFETCH(QString, storedVersion);
    makeVersionZero();
    addListRows();
    const bool hadItem = storedVersion != u"<none>";
    if (hadItem)
        QVERIFY(m_cfg->AddLocalConfig(u"C9999"_s, storedVersion, u"旧的说明"_s, u"0"_s));
    clearLog();

    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(update.Func_UpdateDataBase());

    QCOMPARE(logMessages(), kAllSteps);
    QVERIFY(update.FieldExists(u"T_BKRY_JBXX"_s, u"f_zdrylx"_s));
    QVERIFY(update.FieldExists(u" t_alarmbkry "_s, u" F_ZDRYLX "_s));
    QCOMPARE(zdrylxValues(u"T_BKRY_JBXX"_s), QStringList(2, TDataBaseUpdate::DefaultZdrylx));
    QCOMPARE(zdrylxValues(u"T_AlarmBKRY"_s), QStringList{TDataBaseUpdate::DefaultZdrylx});
    // The key takes 32 characters now (the version-0 server column held 20).
    QVERIFY(exec(u"INSERT INTO T_BKRY_JBXX (F_ID) VALUES ('%1')"_s.arg(kId32)));
    QVERIFY(exec(u"INSERT INTO T_AlarmBKRY (F_AlarmId, F_ID) VALUES ('A2', '%1')"_s.arg(kId32)));

    // Exactly one version item, holding "1" as DES text.
    QSqlQuery q(m_dm->database());
    QVERIFY(q.exec(u"SELECT F_ItemValue, F_ItemMemo, F_ItemType FROM T_SysConfig WHERE F_ItemId='C9999'"_s));
    QVERIFY(q.next());
    QString plain;
    QVERIFY(ZarndesLib::DecryptFromHex(q.value(0).toString(), plain));
    QCOMPARE(plain, u"1"_s);
    QVERIFY(ZarndesLib::DecryptFromHex(q.value(1).toString(), plain));
    QCOMPARE(plain, hadItem ? u"旧的说明"_s : u"数据库当前版本"_s);
    QCOMPARE(q.value(2).toString(), u"0"_s);
    QVERIFY(!q.next());

    // A second start finds version 1 and changes nothing.
    clearLog();
    QVERIFY(exec(u"UPDATE T_BKRY_JBXX SET F_ZDRYLX='kept'"_s));
    TDataBaseUpdate again(m_dm, m_cfg);
    QVERIFY(again.Func_UpdateDataBase());
    QCOMPARE(logMessages(), QStringList());
    QCOMPARE(zdrylxValues(u"T_BKRY_JBXX"_s), QStringList(3, u"kept"_s));
}

void TestDbDataBaseUpdate::columnsAlreadyThere()
{
    // A version-1 schema whose version item says 0 (the version was not stored last time):
    // the columns are not added again, every row's type is reset once more.
    addListRows();
    QVERIFY(exec(u"UPDATE T_BKRY_JBXX SET F_ZDRYLX='own'"_s));
    QVERIFY(m_cfg->SetLocalConfig(u"C9999"_s, u"0"_s));
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), u"0"_s);
    clearLog();

    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(update.Func_UpdateDataBase());
    QCOMPARE(logMessages(), (QStringList{kAllSteps.at(1), kAllSteps.at(2), kAllSteps.at(4), kAllSteps.at(5)}));
    QCOMPARE(zdrylxValues(u"T_BKRY_JBXX"_s), QStringList(2, TDataBaseUpdate::DefaultZdrylx));
    QCOMPARE(zdrylxValues(u"T_AlarmBKRY"_s), QStringList{TDataBaseUpdate::DefaultZdrylx});
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), u"1"_s);
}

void TestDbDataBaseUpdate::versionOneIsLeftAlone()
{
    addListRows();
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), u"1"_s); // the shipped schema is version 1
    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(update.Func_UpdateDataBase());
    QCOMPARE(logMessages(), QStringList());
    QCOMPARE(zdrylxValues(u"T_BKRY_JBXX"_s), QStringList(2, QString()));
}

void TestDbDataBaseUpdate::otherVersionsFail_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("00") << u"00"_s;
    QTest::newRow("-1") << u"-1"_s;
    QTest::newRow("2") << u"2"_s;
}

void TestDbDataBaseUpdate::otherVersionsFail()
{
    // Below 1 for the start-up check, but not "0": no step runs and the start ends.
    QFETCH(QString, version);
    makeVersionZero();
    QVERIFY(m_cfg->AddLocalConfig(u"C9999"_s, version, u"数据库当前版本"_s, u"0"_s));
    clearLog();

    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(!update.Func_UpdateDataBase());
    QCOMPARE(logMessages(), QStringList());
    QVERIFY(!update.FieldExists(u"T_BKRY_JBXX"_s, u"F_ZDRYLX"_s));
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), version);
}

void TestDbDataBaseUpdate::brokenTableDoesNotStopTheOthers()
{
    // The alarm copy is missing: its steps fail and are logged, the list's steps succeed
    // and the version is still set to 1.
    makeVersionZero();
    addListRows();
    QVERIFY(exec(u"DROP TABLE T_AlarmBKRY"_s));
    clearLog();

    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(update.Func_UpdateDataBase());
    QCOMPARE(m_cfg->GetLocalConfig(u"C9999"_s), u"1"_s);
    QCOMPARE(zdrylxValues(u"T_BKRY_JBXX"_s), QStringList(2, TDataBaseUpdate::DefaultZdrylx));

    const QStringList lines = logMessages();
    const QStringList expected = {
        kAllSteps.at(0), kAllSteps.at(1), kAllSteps.at(2),
        u"判断表:T_AlarmBKRY中字段:F_ZDRYLX是否存在失败,错误原因:"_s,
        u"执行非查询语句时失败,SQL语句:"_s + update.AddZdrylxStatement(u"T_AlarmBKRY"_s)
            + u"; TDataBaseUpdate->ExecuteConfigInfo中错误:"_s,
        u"在T_AlarmBKRY表中新增F_ZDRYLX字段失败"_s,
    };
    QVERIFY2(lines.size() >= expected.size(), qPrintable(lines.join(u'\n')));
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(expected.at(i)), qPrintable(lines.at(i)));
    // Widening and the update fail as well, on every backend.
    QVERIFY2(lines.contains(u"更新T_AlarmBKRY表中F_ZDRYLX字段值失败"_s), qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.last(), u"更新T_AlarmBKRY表中F_ZDRYLX字段值失败"_s);
    QVERIFY2(lines.contains(u"修改T_AlarmBKRY表中F_ID字段长度失败"_s), qPrintable(lines.join(u'\n')));
    QVERIFY(!lines.contains(u"修改T_AlarmBKRY表中F_ID字段长度成功"_s));
}

QTEST_MAIN(TestDbDataBaseUpdate)
void TestDbDataBaseUpdate::missingIndexesAreAdded()
{
    makeVersionZero();   // an old database: no indexes of unshown alarms, statistics, purge
    TDataBaseUpdate update(m_dm, m_cfg);
    QVERIFY(update.UpdateIndexes());
    // The names are taken now, and a second start changes nothing.
    for (const QString &name : {u"IX_AlarmInfo_Unshown"_s, u"IX_AlarmGWRY_Unshown"_s, u"IX_PersonStat_Type"_s,
                                u"IX_Old_LPerson_TermId"_s, u"IX_Old_FPerson_TermId"_s}) {
        QSqlQuery q(m_dm->database());
        QVERIFY2(!q.exec(u"CREATE INDEX %1 ON T_AlarmInfo (F_AlarmId)"_s.arg(name)), qPrintable(name));
    }
    QVERIFY(update.UpdateIndexes());
}

#include "tst_db_databaseupdate.moc"
