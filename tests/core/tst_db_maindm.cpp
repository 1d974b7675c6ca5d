// TDM_Main on a real database: connections per thread, the logged SQL helpers, the
// collection counters, photo fetches and alarm case texts.
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "ThreadConnection.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test function gets its own station: init builds a fresh TDM_Main (m_dm) and cleanup removes
// it. The database made in initTestCase is kept for the whole run, so any rows a test needs are
// deleted and inserted inside that test.
class TstDbMainDm : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:

    // Reads today's log file (LogFiles/yyyyMMdd.txt) and decodes it from GBK. A missing or
    // unreadable file gives an empty string, so after clearLog an empty result means nothing has
    // been logged since.
    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    // Deletes today's log file, so that the next logText shows only the lines written after this
    // call.
    void clearLog() const
    {
        QFile::remove(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
    }
    // Writes the connection template into the DBConn key of the SysInfo section of Config.ini,
    // where the next GetConnectionDB call reads it.
    void setTemplate(const QString &tpl) const
    {
        QVERIFY(TFileOper::WriteIniFile(exePath() + u"Config/Config.ini"_s, u"SysInfo"_s, u"DBConn"_s, tpl));
    }
    // A 4 by 3 red PNG. alarmPhotoShownWithoutTempFile checks the decoded image against exactly
    // this size.
    static QByteArray pngBytes() { return OrvoTest::filledPng(Qt::red, 4, 3); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectionFromTemplate();
    void connectionsBelongToThreads();
    void threadConnectionOutlastsAnOutage_data();
    void threadConnectionOutlastsAnOutage();
    void mainConnectionOutlastsAnOutage();
    void sqlHelpersBindAndLog();
    void failedStatementIsOneLogLine();
    void personStatCounts();
    void personPhotoToTemp();
    void alarmPhotoShownWithoutTempFile();
    void alarmCaseTexts_data();
    void alarmCaseTexts();
    void alarmCaseTextFailures();
    void zdryTypeNames();
    void lookupFailuresLogged();
    void countersAfterRestart();
    void storedPersonCountBounded_data();
    void storedPersonCountBounded();
};

void TstDbMainDm::initTestCase()
{
    // Runs once for the whole run. Every test below uses this database through m_db and through
    // m_dm's connection.
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbMainDm::init()
{
    // connectionFromTemplate checks this terminal number. The DutyUnit set below is the unit name
    // that the alarm case text of type "03" expects.
    TStationIdentity identity = OrvoTest::identityOf(u"R014401000001"_s);
    identity.DutyUnit = u"机场分局"_s;
    // TDM_Main alone is under test here.
    QVERIFY2(setUpStation({.identity = identity, .config = false}), qPrintable(fixtureError()));
}

void TstDbMainDm::cleanup()
{
    tearDownStation();
    // The singleton must be gone here, or the next init would find a stale TDM_Main.
    QVERIFY(TDM_Main::instance() == nullptr);
}

void TstDbMainDm::connectionFromTemplate()
{
    // The fixture's data module is the one that instance() returns.
    QCOMPARE(TDM_Main::instance(), m_dm);
    QCOMPARE(m_dm->ExePath, exePath());
    QVERIFY(m_dm->database().isOpen());
    QCOMPARE(m_dm->TerminalNum(), u"R014401000001"_s);

    // An empty template: false at once, nothing logged, the old connection closed.
    clearLog();
    // An empty template has to close the connection that init opened, and log nothing.
    ORVO_STEP(setTemplate(QString()));
    QVERIFY(!m_dm->GetConnectionDB());
    QVERIFY(!m_dm->database().isOpen());
    QCOMPARE(logText(), QString());

    // A template that cannot be opened: false and one log line, without the credential.
    ORVO_STEP(setTemplate(u"QSQLITE;database=/nonexistent-orvo-dir/x/orvo.db"_s));
    // The SQLite file's directory does not exist, so the open fails and the failure is logged.
    QVERIFY(!m_dm->GetConnectionDB());
    QVERIFY(logText().contains(u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s));

    // Restores the fixture's own template so that the connection opens again before the region
    // look-up.
    ORVO_STEP(setTemplate(m_db.connectionTemplate));
    QVERIFY(m_dm->GetConnectionDB());
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_NAME FROM T_REGION WHERE F_CODE=:c"_s,
                                  QVariantMap{{u"c"_s, u"110000"_s}}),
             u"北京市"_s);
}

void TstDbMainDm::connectionsBelongToThreads()
{
    // A worker without its own connection gets nothing (and the failure is logged);
    // with one it runs the same helpers; GetConnectionDB from a worker opens the
    // GUI thread's connection while the GUI thread serves events.
    QString withoutOwn, withOwn;
    bool reopened = false;
    // The order matters. The look-up runs before the worker has any connection, so it returns
    // empty. GetConnectionDB then reopens the GUI thread's connection, and only after that does
    // the worker open and close its own.
    QThread *worker = QThread::create([&] {
        withoutOwn = m_dm->GetScalarValue(u"SELECT F_NAME FROM T_REGION WHERE F_CODE='110000'"_s);
        reopened = m_dm->GetConnectionDB();
        if (m_dm->OpenThreadConnection())
            withOwn = m_dm->GetScalarValue(u"SELECT F_NAME FROM T_REGION WHERE F_CODE='110000'"_s);
        m_dm->CloseThreadConnection();
    });
    worker->setObjectName(u"TReadIDThread"_s);
    worker->start();
    // QTRY keeps processing events on the GUI thread while it waits up to 20 s. The worker's
    // GetConnectionDB call is expected to succeed here only because those events are served.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
    delete worker;
    QCOMPARE(withoutOwn, QString());
    QCOMPARE(withOwn, u"北京市"_s);
    QVERIFY(reopened);
    // The GUI thread's connection is still open after the worker has closed its own, and it still
    // answers queries.
    QVERIFY(m_dm->database().isOpen());
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_NAME FROM T_REGION WHERE F_CODE='110000'"_s), u"北京市"_s);
}

// The database stays away longer than any attempt to open a worker's connection again:
// whichever way the worker holds its connection, its first statement after the database is
// back works, without the thread starting again.
void TstDbMainDm::threadConnectionOutlastsAnOutage_data()
{
    // openAtStart picks OpenAt::Now; otherwise OpenAt::FirstEnsure is used.
    QTest::addColumn<bool>("openAtStart");
    QTest::addColumn<bool>("ensureFirst");   // the worker ensures its connection before a statement
    QTest::addColumn<bool>("ownHelpers");    // statements on DbConnect::threadConnection() itself
    QTest::addColumn<bool>("startsAway");    // the thread starts while the database is away
    // The reader thread's region look-up, the import, the purge.
    QTest::newRow("opened at start, data module helpers") << true << false << false << false;
    QTest::newRow("opened at start, own statements") << true << false << true << false;
    // In this row the outage begins before the worker starts, so the connection opened at start
    // fails first.
    QTest::newRow("started while away") << true << false << false << true;
    // The card storing, alarm polling and counting threads.
    QTest::newRow("ensured before each use") << false << true << false << false;
}

void TstDbMainDm::threadConnectionOutlastsAnOutage()
{
    QFETCH(bool, openAtStart);
    QFETCH(bool, ensureFirst);
    QFETCH(bool, ownHelpers);
    QFETCH(bool, startsAway);
    // A separate "keeper" connection, which DatabaseOutage uses to take T_REGION away and bring it
    // back.
    QVERIFY2(OrvoTest::openConnection(m_db, u"keeper"_s), "keeper connection");
    auto outage = std::make_unique<OrvoTest::DatabaseOutage>(m_db, QSqlDatabase::database(u"keeper"_s, false),
                                                             QStringList{u"T_REGION"_s});
    if (startsAway)
        QVERIFY2(outage->begin(), qPrintable(outage->error()));

    // The source is taken on the test thread before the worker starts, and the worker's lambda
    // captures it.
    const TThreadConnection::Source source = TThreadConnection::Source::fromMainModule();
    // toWorker lets the worker run one step and toTest reports that the step is done. answers is
    // touched only between these handoffs, so it needs no lock.
    QSemaphore toWorker, toTest;
    QStringList answers;   // one per step, "" for a failed look-up
    QThread *worker = QThread::create([&] {
        // A new TThreadConnection lives for the whole worker lambda. Its constructor arguments
        // follow the openAtStart column.
        TThreadConnection connection(source, TThreadConnection::LogFailures::Yes,
                                     openAtStart ? TThreadConnection::OpenAt::Now
                                                 : TThreadConnection::OpenAt::FirstEnsure);
        auto lookUp = [&] {
            if (ensureFirst)
                connection.ensure();
            const QString sql = u"SELECT F_NAME FROM T_REGION WHERE F_CODE='110000'"_s;
            answers << (ownHelpers ? DbAccess::scalar(DbConnect::threadConnection(), sql).toString()
                                   : m_dm->GetScalarValue(sql));
        };
        // Three steps of two look-ups each. The second look-up of a pair shows what state the
        // first one left the connection in.
        for (int step = 0; step < 3; ++step) {
            toWorker.acquire();
            lookUp();
            lookUp();
            toTest.release();
        }
    });
    worker->setObjectName(u"TReadIDThread"_s);
    worker->start();
    // The guard releases three steps so that the worker always finishes, even if a QVERIFY
    // returned early. It then waits for and deletes the worker, and ends the outage before the
    // keeper connection is removed.
    const auto cleanup = qScopeGuard([&] {
        toWorker.release(3);
        worker->wait(30000);
        delete worker;
        outage.reset();
        QSqlDatabase::removeDatabase(u"keeper"_s);
    });
    // A step fails if the worker does not report back within 60 s.
    auto step = [&] { toWorker.release(); return toTest.tryAcquire(1, 60000); };

    // Without startsAway the sequence is: works, away (fails), back (works), which uses the three
    // steps. With startsAway it is: fails, works, plus one unchecked step at the end.
    if (!startsAway) {
        QVERIFY(step());
        QCOMPARE(answers.takeFirst(), u"北京市"_s);
        QCOMPARE(answers.takeFirst(), u"北京市"_s);
        QVERIFY2(outage->begin(), qPrintable(outage->error()));
    }
    // Away: every look-up fails, each one after trying to open the connection again.
    QVERIFY(step());
    // Both look-ups of the away step come back empty.
    QCOMPARE(answers, (QStringList{QString(), QString()}));
    answers.clear();
    QVERIFY2(outage->end(), qPrintable(outage->error()));
    // Back: the very next statement works.
    QVERIFY(step());
    // Both look-ups succeed once the database is back, and the worker thread was never restarted.
    QCOMPARE(answers, (QStringList{u"北京市"_s, u"北京市"_s}));
    answers.clear();
    // The third step of the startsAway row lets the worker finish its loop. Its answers are not
    // checked.
    if (startsAway)
        QVERIFY(step());
}

// A window asks for the main connection while the database is away (it found it closed): the
// connection stays, and the first statement after the database is back works.
void TstDbMainDm::mainConnectionOutlastsAnOutage()
{
    // SQLite cannot refuse a connection, so this test runs only against PostgreSQL.
    if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
        QSKIP("only a server can refuse the connection");
    const QString sql = u"SELECT F_NAME FROM T_REGION WHERE F_CODE='110000'"_s;
    QVERIFY2(OrvoTest::openConnection(m_db, u"keeper"_s), "keeper connection");
    {
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false));
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        // The failed statement returns an empty string and leaves the main connection closed.
        QCOMPARE(m_dm->GetScalarValue(sql), QString());
        QVERIFY(!m_dm->database().isOpen());
        // While the database is away, a window's request to reopen the connection fails.
        QVERIFY(!m_dm->GetConnectionDB());
        QVERIFY2(outage.end(), qPrintable(outage.error()));
    }
    QSqlDatabase::removeDatabase(u"keeper"_s);
    // The first statement after the outage works with no explicit reconnect.
    QCOMPARE(m_dm->GetScalarValue(sql), u"北京市"_s);
}

void TstDbMainDm::sqlHelpersBindAndLog()
{
    // Clears the table so that GetRecordCount below can expect exactly two rows.
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_ZN_ORG"_s));
    // Named binding. The apostrophe in the id and the spaces around the name are stored as data.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_ZN_ORG(F_ID,F_NAME) VALUES(:id,:name)"_s,
                              QVariantMap{{u"id"_s, u"O'1"_s}, {u"name"_s, u"  名 称  "_s}}));
    // Positional binding with "?" placeholders.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_ZN_ORG(F_ID,F_NAME) VALUES(?,?)"_s,
                              QVariantList{u"O2"_s, u"二"_s}));
    // A change that matches nothing still reports success.
    QVERIFY(m_dm->ExecuteInfo(u"UPDATE T_ZN_ORG SET F_NAME='x' WHERE F_ID='none'"_s));

    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_NAME FROM T_ZN_ORG WHERE F_ID=:id"_s,
                                  QVariantMap{{u"id"_s, u"O'1"_s}}),
             u"  名 称  "_s); // untrimmed
    QCOMPARE(m_dm->GetOrgName(u"O'1"_s), u"  名 称  "_s);
    // This text is compared as a value, so no organisation matches it and the result is empty.
    QCOMPARE(m_dm->GetOrgName(u"x' OR '1'='1"_s), QString());
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_NAME FROM T_ZN_ORG WHERE F_ID='none'"_s), QString());
    // Two rows: O'1 and O2. The UPDATE that matched nothing added none.
    QCOMPARE(m_dm->GetRecordCount(u"SELECT F_ID FROM T_ZN_ORG"_s), 2);
    QCOMPARE(m_dm->GetRecordCount(u"SELECT F_ID FROM T_ZN_ORG WHERE F_ID=?"_s, QVariantList{u"O2"_s}), 1);

    clearLog();
    // F_UserPass has no placeholder in the statement. The log may show the bound value 'val' but
    // must never show "secret".
    QVERIFY(!m_dm->ExecuteInfo(u"UPDATE T_NoSuchTable SET a=:v"_s,
                               QVariantMap{{u"v"_s, u"val"_s}, {u"F_UserPass"_s, u"secret"_s}}));
    // Failed queries give 0 and an empty string, and each one writes a line with the method's own
    // text.
    QCOMPARE(m_dm->GetRecordCount(u"SELECT * FROM T_NoSuchTable"_s), 0);
    QCOMPARE(m_dm->GetScalarValue(u"SELECT x FROM T_NoSuchTable WHERE y=?"_s, QVariantList{42}), QString());
    const QString log = logText();
    QVERIFY(log.contains(u"执行非查询语句时失败,DM_Main->ExecuteInfo中错误:"_s));
    QVERIFY(log.contains(u"UPDATE T_NoSuchTable SET a=:v"_s));
    QVERIFY(log.contains(u"'val'"_s));
    QVERIFY(!log.contains(u"secret"_s));
    QVERIFY(log.contains(u"返回查询条数时失败，SQL语句:SELECT * FROM T_NoSuchTable; DM_Main->GetRecordCount中错误:"_s));
    QVERIFY(log.contains(u"根据SQL语句返回一个值时失败,SQL语句:SELECT x FROM T_NoSuchTable WHERE y=? [参数:'42']"
                         ";DM_Main->GetScalarValue中错误原因:"_s));
}

// The server's error text (several lines on PostgreSQL) and a bound value with line breaks
// stay inside the one line of the failure.
void TstDbMainDm::failedStatementIsOneLogLine()
{
    clearLog();
    // "UPDAT" is a syntax error. The bound value carries a CR LF and text shaped like a date,
    // which must not start a new log line.
    QVERIFY(!m_dm->ExecuteInfo(u"UPDAT T_ZN_ORG SET F_NAME=:v"_s, QVariantMap{{u"v"_s, u"a\r\n2024-01-01 forged"_s}}));
    QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // One LF and one CR, so the line ending is the only line break. The value's CR LF appears
    // escaped as the text \r\n.
    QCOMPARE(bytes.count('\n'), 1);
    QCOMPARE(bytes.count('\r'), 1);
    QVERIFY(bytes.endsWith("\r\n"));
    const QString line = Gbk::decode(bytes);
    QVERIFY2(line.contains(u"'a\\r\\n2024-01-01 forged'"_s), qPrintable(line));
    QVERIFY(line.contains(u"执行非查询语句时失败,DM_Main->ExecuteInfo中错误:"_s));
}

void TstDbMainDm::personStatCounts()
{
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_PersonStat"_s));
    const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
    // Type "0" is counted twice as "L" and once as "F". Type "7" with "x" is counted once as
    // foreign.
    m_dm->UpdatePersonStat(u"L"_s, u"0"_s);
    m_dm->UpdatePersonStat(u"L"_s, u"0"_s);
    m_dm->UpdatePersonStat(u"F"_s, u"0"_s);
    m_dm->UpdatePersonStat(u"x"_s, u"7"_s); // not "L": foreign; not "0": manual

    QSqlQuery q(m_dm->database());
    // Ordered by F_CollectType, so the "0" row comes before the "7" row.
    QVERIFY(q.exec(u"SELECT F_ClientId,F_CollectType,F_CollectDate,F_CollectLNum,F_CollectFNum,"
                   "F_CollectNum,F_COLLECTNAME FROM T_PersonStat ORDER BY F_CollectType"_s));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"R014401000001"_s);
    QCOMPARE(q.value(1).toString(), u"0"_s);
    QCOMPARE(q.value(2).toString(), today);
    // Local count 2, foreign count 1, and F_CollectNum is their sum, 3.
    QCOMPARE(q.value(3).toInt(), 2);
    QCOMPARE(q.value(4).toInt(), 1);
    QCOMPARE(q.value(5).toInt(), 3);
    QCOMPARE(q.value(6).toString(), u"二代证读卡采集"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toString(), u"7"_s);
    // The "x" call added only to the foreign column. The local column keeps the database default
    // of 0.
    QCOMPARE(q.value(3).toInt(), 0); // the other column keeps the database default
    QCOMPARE(q.value(4).toInt(), 1);
    QCOMPARE(q.value(5).toInt(), 1);
    QCOMPARE(q.value(6).toString(), u"手工采集"_s);
    QVERIFY(!q.next());

    // The form's two figures: today's count beside an older day's, and all of them.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_PersonStat(F_ClientId,F_CollectType,F_CollectDate,F_CollectNum) "
                              "VALUES('R014401000001','0','20200101',5)"_s));
    QString day, total;
    // day is the sum of today's rows of every type (3 + 1 = 4). total adds the older row's 5,
    // giving 9.
    QVERIFY(m_dm->GetCollectedCounts(&day, &total));
    QCOMPARE(day, u"4"_s);
    QCOMPARE(total, u"9"_s);
}

void TstDbMainDm::personPhotoToTemp()
{
    const QByteArray photo = pngBytes();
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_PersonPhoto"_s));
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_PersonPhoto(F_PersonId,F_PersonType,F_Photo,F_FLAG) VALUES(?,?,?,?)"_s,
                              QVariantList{u"P1"_s, u"L"_s, photo, u"0"_s}));
    // Temp is removed first, so the test also shows that GetPersonPhoto creates the folder.
    QDir(exePath() + u"Temp"_s).removeRecursively();
    const QString path = m_dm->GetPersonPhoto(u"P1"_s, u"L"_s, u"0"_s);
    // The path is always Temp/ShowImage.jpg, whatever the image format. The PNG bytes are written
    // there unchanged.
    QCOMPARE(path, exePath() + u"Temp/ShowImage.jpg"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), photo);
    // Flag "1" matches no row, so the result is an empty path.
    QCOMPARE(m_dm->GetPersonPhoto(u"P1"_s, u"L"_s, u"1"_s), QString());
    // The quote in the id is matched as data and finds no row.
    QCOMPARE(m_dm->GetPersonPhoto(u"P1' OR '1'='1"_s, u"L"_s, u"0"_s), QString());
}

void TstDbMainDm::alarmPhotoShownWithoutTempFile()
{
    QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_AlarmPhoto"_s));
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_AlarmPhoto(F_ID,F_AlarmId,F_Photo,F_Flag) VALUES(?,?,?,?)"_s,
                              QVariantList{u"A1_0"_s, u"A1"_s, pngBytes(), u"0"_s}));
    // A second photo row, with flag "1", whose F_Photo is NULL.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_AlarmPhoto(F_ID,F_AlarmId,F_Photo,F_Flag) VALUES(?,?,?,?)"_s,
                              QVariantList{u"A1_1"_s, u"A1"_s, QVariant(QMetaType::fromType<QByteArray>()), u"1"_s}));
    QImage image;
    // The padded id " A1 " still finds the row. The image is decoded straight into the QImage.
    QVERIFY(m_dm->Func_GetPersonPhoto(u" A1 "_s, &image, u"0"_s));
    QCOMPARE(image.size(), QSize(4, 3));

    // The cache key shows whether either failing call below touched the image.
    const qint64 before = image.cacheKey();
    QVERIFY(!m_dm->Func_GetPersonPhoto(u"A1"_s, &image, u"1"_s)); // null photo
    // This id has path characters and finds no photo. The image keeps its earlier contents.
    QVERIFY(!m_dm->Func_GetPersonPhoto(u"../../A1"_s, &image, u"0"_s));
    QCOMPARE(image.cacheKey(), before);
    // No call left a file in Temp.
    QCOMPARE(QDir(exePath() + u"Temp"_s).entryList(QDir::Files), QStringList());
}

void TstDbMainDm::alarmCaseTexts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    // The case texts put a carriage return between the organiser part and the case summary.
    const QString cr = QString(QChar(13));
    QTest::newRow("01 fugitive") << u"01"_s
        << (u"主办单位[刑侦大队];主办人[张三];主办联系方式[13800000000];"_s + cr + u"案情简介:盗窃"_s);
    QTest::newRow("02 surveillance") << u"02"_s
        << (u"主办单位[治安支队];主办人[李四];主办联系方式[020-1];"_s + cr + u"案情简介:布控"_s);
    // Type "03" takes the unit from the station identity and uses fixed texts for the contact and
    // phone. The summary is F_AQJJ, stored as plain text.
    QTest::newRow("03 local control") << u"03"_s
        << (u"主办单位[机场分局];主办人[本单位临控];主办联系方式[无];"_s + cr + u"案情简介:本地 'AQJJ'"_s);
}

void TstDbMainDm::alarmCaseTexts()
{
    QFETCH(QString, type);
    QFETCH(QString, expected);
    // The ZTRY and BKRY columns are stored Base64 encoded. T_AlarmLKRY's F_AQJJ is not.
    auto b64 = [](const QString &s) { return TStrOper::EncodeBase64(s); };
    for (const QString &t : {u"T_AlarmZTRY"_s, u"T_AlarmBKRY"_s, u"T_AlarmLKRY"_s, u"T_ZN_ORG"_s})
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM "_s + t));
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_AlarmZTRY(F_AlarmId,JYAQ,ZB_DWXC,ZB_LXR,ZB_LXFS) VALUES(?,?,?,?,?)"_s,
                              QVariantList{u"A9"_s, b64(u"盗窃"_s), b64(u"刑侦大队"_s), b64(u"张三"_s), b64(u"13800000000"_s)}));
    // F_ORGID holds an organisation code, which is shown by the name from T_ZN_ORG inserted next.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_AlarmBKRY(F_AlarmId,F_NOTE,F_ORGID,F_DIRECTOR,F_LINKWAY,F_ZDRYLX) VALUES(?,?,?,?,?,?)"_s,
                              QVariantList{u"A9"_s, b64(u"布控"_s), b64(u"440100"_s), b64(u"李四"_s), b64(u"020-1"_s), b64(u"涉恐"_s)}));
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_ZN_ORG(F_ID,F_NAME) VALUES('440100','治安支队')"_s));
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_AlarmLKRY(F_AlarmId,F_AQJJ) VALUES(?,?)"_s,
                              QVariantList{u"A9"_s, u"本地 'AQJJ'"_s}));
    QCOMPARE(m_dm->GetAlarmCaseInfo(u"A9"_s, type), expected);
    // Only the "02" row checks GetAlarmZdryType, which returns the decoded F_ZDRYLX of the same
    // alarm.
    if (type == u"02"_s)
        QCOMPARE(m_dm->GetAlarmZdryType(u"A9"_s), u"涉恐"_s);
}

void TstDbMainDm::alarmCaseTextFailures()
{
    clearLog();
    // No list copy: empty text, no log line.
    QCOMPARE(m_dm->GetAlarmCaseInfo(u"missing"_s, u"01"_s), QString());
    QCOMPARE(m_dm->GetAlarmCaseInfo(u"x' OR '1'='1"_s, u"03"_s), QString());
    QCOMPARE(logText(), QString());
    // An unknown type: empty text with a log line.
    QCOMPARE(m_dm->GetAlarmCaseInfo(u"A9"_s, u"04"_s), QString());
    QVERIFY(logText().contains(u"获取报警编号为:A9; 报警类型:04的案情简介信息失败;错误原因:"_s));
}

void TstDbMainDm::zdryTypeNames()
{
    const QString ini = exePath() + u"Config/ZdryType.ini"_s;
    QFile::remove(ini);
    // Without the ini file, every code maps to "01".
    QCOMPARE(m_dm->GetZdryTypeName(u"11"_s), u"01"_s);
    QVERIFY(TFileOper::WriteIniFile(ini, u"ZDRYTYPE"_s, u"ZDRY_11"_s, u"05"_s));
    // An empty value also falls back to "01", as does a code with no key ("99").
    QVERIFY(TFileOper::WriteIniFile(ini, u"ZDRYTYPE"_s, u"ZDRY_12"_s, QString()));
    QCOMPARE(m_dm->GetZdryTypeName(u"11"_s), u"05"_s);
    QCOMPARE(m_dm->GetZdryTypeName(u"12"_s), u"01"_s);
    QCOMPARE(m_dm->GetZdryTypeName(u"99"_s), u"01"_s);

    // A file that cannot be read: "01", and the conversion's own log line.
    clearLog();
    QVERIFY(QFile::remove(ini));
    // A directory with the ini file's name makes reading fail. The expected log line shows the
    // failure is caught and the default "01" is returned.
    QVERIFY(QDir().mkpath(ini));
    QCOMPARE(m_dm->GetZdryTypeName(u"11"_s), u"01"_s);
    QVERIFY2(logText().contains(u"转换重点人员类型:11失败,错误原因:"_s), qPrintable(logText()));
    // Removes the directory so that the next run starts without a ZdryType.ini.
    QVERIFY(QDir(ini).removeRecursively());
}

// With the database gone, the counter, the organisation name and the case text fail in the
// words of their own log lines.
void TstDbMainDm::lookupFailuresLogged()
{
    QVERIFY2(OrvoTest::openConnection(m_db, u"keeper"_s), "keeper connection");
    {
        // Only T_PersonStat and T_ZN_ORG are taken away.
        OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false),
                                        {u"T_PersonStat"_s, u"T_ZN_ORG"_s});
        QVERIFY2(outage.begin(), qPrintable(outage.error()));
        clearLog();
        // UpdatePersonStat has no result, so its failure shows only in the log.
        m_dm->UpdatePersonStat(u"L"_s, u"0"_s);
        QCOMPARE(m_dm->GetOrgName(u"4401"_s), QString());
        QVERIFY2(outage.end(), qPrintable(outage.error()));
    }
    // The keeper connection is removed after the outage has ended and gone out of scope.
    QSqlDatabase::removeDatabase(u"keeper"_s);
    const QString log = logText();
    QVERIFY2(log.contains(u"更新人员统计信息表失败,DM_Main->UpdatePersonStat中错误:"_s), qPrintable(log));
    QVERIFY2(log.contains(u"根据机构编号:4401获取机构名称失败,错误原因"_s), qPrintable(log));
}

// The station's counters every few seconds: the first after a restart of the server counts.
void TstDbMainDm::countersAfterRestart()
{
    // Restarting ends server sessions, which happens only on PostgreSQL.
    if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
        QSKIP("only a server ends sessions");
    m_dm->UpdatePersonStat(u"L"_s, u"0"_s);
    QString day, total;
    QVERIFY(m_dm->GetCollectedCounts(&day, &total));
    QString error;
    // After the restart, the first read of the counters gives the same figures as before it.
    QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
    QString dayAfter, totalAfter;
    QVERIFY(m_dm->GetCollectedCounts(&dayAfter, &totalAfter));
    QCOMPARE(dayAfter + u'/' + totalAfter, day + u'/' + total);
    // A card counted right after the restart is counted once.
    QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
    // The first update after a restart adds exactly one to today's count, neither lost nor
    // doubled.
    m_dm->UpdatePersonStat(u"L"_s, u"0"_s);
    QVERIFY(m_dm->GetCollectedCounts(&dayAfter, &totalAfter));
    QCOMPARE(dayAfter.toInt(), day.toInt() + 1);
}

void TstDbMainDm::storedPersonCountBounded_data()
{
    QTest::addColumn<qint64>("local");
    QTest::addColumn<qint64>("foreign");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("more");
    // The rows expect each table to count up to this bound and no further. more is true only when
    // a table holds more rows than the bound.
    const qint64 bound = TDM_Main::StoredCountBound;
    QTest::newRow("none") << qint64(0) << qint64(0) << qint64(0) << false;
    QTest::newRow("both stores") << qint64(3) << qint64(2) << qint64(5) << false;
    QTest::newRow("at the bound") << bound << qint64(0) << bound << false;
    // min(bound + 1, bound) + 2 = bound + 2, and more is true.
    QTest::newRow("domestic beyond") << bound + 1 << qint64(2) << bound + 2 << true;
    // 2 + min(bound + 5, bound) = bound + 2, and more is true.
    QTest::newRow("foreign beyond") << qint64(2) << bound + 5 << bound + 2 << true;
}

void TstDbMainDm::storedPersonCountBounded()
{
    QFETCH(qint64, local);
    QFETCH(qint64, foreign);
    QFETCH(qint64, count);
    QFETCH(bool, more);
    const auto fill = [&](const QString &table, qint64 rows) {
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM "_s + table));
        if (rows > 0) {
            // A recursive CTE inserts rows P1 to Pn in one statement.
            QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO %1 (F_PersonId) WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL "
                                      "SELECT n + 1 FROM g WHERE n < %2) SELECT 'P' || n FROM g"_s.arg(table).arg(rows)));
        }
    };
    fill(u"T_LPerson"_s, local);
    fill(u"T_FPerson"_s, foreign);
    // Both outputs start from values the expected row does not contain, so the comparisons prove
    // that GetStoredPersonCount wrote each of them.
    qint64 stored = -1;
    bool beyond = !more;
    QVERIFY(m_dm->GetStoredPersonCount(&stored, &beyond));
    QCOMPARE(stored, count);
    QCOMPARE(beyond, more);
}

QTEST_MAIN(TstDbMainDm)
#include "tst_db_maindm.moc"
