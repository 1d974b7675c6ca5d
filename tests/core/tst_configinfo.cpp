// The configuration service client against the local double over real loopback HTTP: what
// the station sends, how every answer and every transport failure ends up in the daily log.
// (Storing the received items is covered by tst_db_configinfo.)
#include "ConfigDataModule.h"
#include "ConfigInfo.h"
#include "ConfigServiceDouble.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using ServiceDoubles::ConfigServiceAnswer;
using ServiceDoubles::ConfigServiceDouble;

// Registers the double's answer type with the meta-type system, which
// QTest::addColumn<ConfigServiceAnswer> and QFETCH need before the transportFailures rows can
// carry whole answers.
Q_DECLARE_METATYPE(ServiceDoubles::ConfigServiceAnswer)

namespace {

// Fixed start of the log line for a fetch that fails in transport or parsing. transportFailures
// and connectionRefused expect the reason right after it, so a changed text breaks every prefix
// match there.
const QString kFetchFailed = u"获取系统配置信息失败,TConfigInfo->Func_GetSysConfigInfo中错误:"_s;

// Messages of today's daily log (time stamp and program tag cut off).
QStringList logMessages()
{
    // Same path as clearLog: today's file under LogFiles/ in the exe path, which initTestCase
    // points at the temporary folder. A missing file gives an empty list, so a test that logs
    // nothing compares against {}.
    QFile f(TSysOper::GetExePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString tag = u"-----MAIN: "_s;
    QStringList out;
    // The log is GBK text with CRLF line ends; SkipEmptyParts keeps the final CRLF from adding an
    // empty entry that would break the exact list compares.
    const QStringList lines = Gbk::decode(f.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (const QString &line : lines)
        out.append(line.mid(19 + tag.size()));
    return out;
}

// Deletes today's log. init calls it after building TDM_Config, whose constructor already writes a
// line, so each test sees only the lines its own call adds.
void clearLog()
{
    QFile::remove(TSysOper::GetExePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
}

} // namespace

// Each test gets a fresh main and config module and a listening double from init, and cleanup
// frees them, so no answer, call record or identity change carries over between tests.
class TestConfigInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestCarriesIdentityAndLastTime();
    void serviceUrl_data();
    void serviceUrl();
    void resultCodes_data();
    void resultCodes();
    void transportFailures_data();
    void transportFailures();
    void slowAnswerWithinReadTimeout();
    void connectionRefused();
    void runsInAThreadWithoutEventLoop();
    void storedValuesReadBackAsFetched();
    void fetchedBytesAreEnciphered();

private:
    void pointAtDouble();

    // Lives for the whole test case and serves as the exe path, so log and Config.ini files land
    // in it.
    QTemporaryDir m_dir;
    TDM_Main *m_main = nullptr;
    TDM_Config *m_config = nullptr;
    ConfigServiceDouble *m_service = nullptr;
};

void TestConfigInfo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The trailing slash is needed because paths are built as exe path plus "LogFiles/" or
    // "Config/" with no separator in between.
    TSysOper::SetExePath(m_dir.path() + u'/');
}

void TestConfigInfo::init()
{
    m_main = new TDM_Main(m_dir.path() + u'/');
    m_config = new TDM_Config(m_main); // logs the missing reader port of this bare folder
    clearLog();
    m_service = new ConfigServiceDouble;
    // listen must succeed before pointAtDouble reads host() and port() into the station identity.
    QVERIFY(m_service->listen());
    pointAtDouble();
}

void TestConfigInfo::cleanup()
{
    // Frees in the reverse order of init; m_config was built on m_main and goes first.
    delete m_service;
    delete m_config;
    delete m_main;
    m_service = nullptr;
    m_config = nullptr;
    m_main = nullptr;
}

void TestConfigInfo::pointAtDouble()
{
    // Writes straight into the main module's identity, which each TConfigInfo built later uses for
    // the URL and the header fields.
    TStationIdentity &id = m_main->StationIdentity;
    id.ServerHost = m_service->host();
    id.ServerPort = QString::number(m_service->port());
    id.ServerPath = ConfigServiceDouble::path();
    id.CustomerId = u"客户0001"_s;
    id.CompanyId = u"3201000001"_s;
    // Long enough for the Base64 text to wrap after 76 characters.
    id.SerialNo = u"SN-"_s + QString(70, u'7');
    id.CompanyType = u"101"_s;
}

void TestConfigInfo::requestCarriesIdentityAndLastTime()
{
    // Must come back unchanged as the lastTime of the recorded call.
    m_config->LastConfigTime = u"201812312359"_s;
    // A plain no-update answer: the test looks only at what was sent, and the fetch returns false
    // for it.
    m_service->setAnswer(ConfigServiceAnswer::result(u"4001"_s));

    TConfigInfo client(m_main, m_config);
    QVERIFY(!client.Func_GetSysConfigInfo());

    const auto calls = m_service->calls();
    QCOMPARE(calls.size(), 1);
    const auto &call = calls.first();
    QCOMPARE(call.method, QByteArray("POST"));
    QCOMPARE(call.path, QByteArray("/ConfigService.asmx"));
    // The SOAPAction header value includes the double quotes and joins the service namespace and
    // the operation name with a slash.
    QCOMPARE(call.soapAction, QByteArray("\"ZARN.ConfigService/Func_GetSysConfigInfo\""));
    QVERIFY(call.contentType.startsWith("text/xml"));
    QVERIFY(call.envelopeOk);
    QCOMPARE(call.operation, u"Func_GetSysConfigInfo"_s);
    QCOMPARE(call.operationNamespace, u"ZARN.ConfigService"_s);
    QCOMPARE(call.headerNamespace, u"ZARN.ConfigService"_s);
    QCOMPARE(call.lastTime, u"201812312359"_s);

    const TStationIdentity &id = m_main->StationIdentity;
    // Each header field, once decoded by the double, must equal the identity field the station
    // holds.
    QCOMPARE(call.decodedHeader(u"F_CUSTOMERID"_s), id.CustomerId);
    QCOMPARE(call.decodedHeader(u"F_COMPANYID"_s), id.CompanyId);
    QCOMPARE(call.decodedHeader(u"F_SOFTDOGID"_s), id.SerialNo);
    QCOMPARE(call.decodedHeader(u"F_COMPANYTYPE"_s), id.CompanyType);
    // The scrambled values carry a letter between every two Base64 characters; the company
    // type goes as plain Base64.
    const QString customer = call.headerFields.value(u"F_CUSTOMERID"_s);
    // A letter between every two of n Base64 characters gives n + (n − 1) = 2n − 1 characters; 8
    // Base64 characters, for example, become 15. The count uses the TrimStr-ed Base64.
    QCOMPARE(customer.size(), 2 * TStrOper::TrimStr(TStrOper::EncodeBase64(id.CustomerId)).size() - 1);
    // Odd positions 1, 3, 5 … hold the inserted characters; each must be an ASCII letter.
    for (qsizetype i = 1; i < customer.size(); i += 2)
        QVERIFY2(customer.at(i).isLetter() && customer.at(i).unicode() < 128, qPrintable(customer));
    // "MTAx" is the Base64 of "101", the company type set in pointAtDouble.
    QCOMPARE(call.headerFields.value(u"F_COMPANYTYPE"_s), u"MTAx"_s);
}

void TestConfigInfo::serviceUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    // Blanks around host, port and path are dropped, and the scheme is always http here.
    QTest::newRow("with port") << u" 10.1.2.3 "_s << u" 8080 "_s << u" ZARN/ConfigService.asmx "_s
                               << u"http://10.1.2.3:8080/ZARN/ConfigService.asmx"_s;
    // A port of blanks only leaves the port and its colon out of the URL.
    QTest::newRow("without port") << u"config.example"_s << u"  "_s << u"cs.asmx"_s
                                  << u"http://config.example/cs.asmx"_s;
}

void TestConfigInfo::serviceUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, path);
    QFETCH(QString, url);
    m_main->StationIdentity.ServerHost = host;
    m_main->StationIdentity.ServerPort = port;
    m_main->StationIdentity.ServerPath = path;
    TConfigInfo client(m_main, m_config);
    // ServiceUrl is read without sending anything, so the double sees no call.
    QCOMPARE(client.ServiceUrl().toString(), url);
}

void TestConfigInfo::resultCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("logLine");
    // Only 1110 comes with an empty item list; its line means nothing was received.
    QTest::newRow("1110 empty list") << u"1110"_s << u"未获取到系统配置信息"_s;
    QTest::newRow("4001") << u"4001"_s << u"没有要更新的配置项"_s;
    QTest::newRow("4002") << u"4002"_s << u"未找到配置更新记录,无法更新系统配置"_s;
    QTest::newRow("4003") << u"4003"_s << u"未找到默认配置项,无法更新系统配置"_s;
    QTest::newRow("1000") << u"1000"_s << u"获取系统配置信息失败,企业已停用"_s;
    QTest::newRow("1004") << u"1004"_s << u"获取系统配置信息失败,企业状态未知"_s;
    QTest::newRow("1003") << u"1003"_s << u"获取系统配置信息失败,企业不存在"_s;
    QTest::newRow("1111") << u"1111"_s << u"验证企业信息时失败,不能获取配置信息"_s;
    QTest::newRow("0001") << u"0001"_s << u"解密表头错误,不能获取配置信息"_s;
    // An unknown code is written after the fixed text; an empty code leaves that text ending in
    // its colon.
    QTest::newRow("other") << u"9009"_s << u"获取系统配置信息失败,返回值:9009"_s;
    QTest::newRow("empty code") << QString() << u"获取系统配置信息失败,返回值:"_s;
}

void TestConfigInfo::resultCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, logLine);
    // Items that come with a code other than 1110 are not stored (there is no database
    // here: touching one would add a failure line).
    m_service->setAnswer(ConfigServiceAnswer::result(
        code, code == u"1110" ? QList<ServiceDoubles::SysConfigItem>{}
                              : QList{ServiceDoubles::SysConfigItem::make(u"S0007"_s, u"123"_s)}));

    TConfigInfo client(m_main, m_config);
    QVERIFY(!client.Func_GetSysConfigInfo());
    // Exactly one line, the one for that code, and no failure line from a database access.
    QCOMPARE(logMessages(), QStringList{logLine});
    // The call must leave no Config.ini in the temporary folder.
    QVERIFY(!QFile::exists(m_dir.path() + u"/Config/Config.ini"_s));
}

void TestConfigInfo::transportFailures_data()
{
    QTest::addColumn<ConfigServiceAnswer>("answer");
    QTest::addColumn<QString>("message"); // what follows the fixed text; prefix match

    QTest::newRow("soap fault") << ConfigServiceAnswer::fault(u"服务器无法处理请求。 ---> 表头无效"_s)
                                << u"服务器无法处理请求。 ---> 表头无效"_s;
    // A Malformed answer with its default body.
    ConfigServiceAnswer malformed;
    malformed.kind = ConfigServiceAnswer::Kind::Malformed;
    QTest::newRow("malformed xml") << malformed << u"Invalid answer of the configuration service"_s;
    ConfigServiceAnswer notSoap;
    notSoap.kind = ConfigServiceAnswer::Kind::Malformed;
    // A well-formed HTML body is treated like broken XML and gives the same reason.
    notSoap.rawBody = "<html><body>maintenance</body></html>";
    QTest::newRow("not a soap answer") << notSoap << u"Invalid answer of the configuration service"_s;
    ConfigServiceAnswer httpError;
    httpError.kind = ConfigServiceAnswer::Kind::HttpError;
    httpError.httpStatus = 503;
    QTest::newRow("http 503") << httpError << u"HTTP 503"_s;
    ConfigServiceAnswer http500;
    http500.kind = ConfigServiceAnswer::Kind::HttpError;
    http500.httpStatus = 500;
    QTest::newRow("http 500 without fault") << http500 << u"HTTP 500"_s;
    ConfigServiceAnswer silence;
    silence.kind = ConfigServiceAnswer::Kind::Silence;
    // The 300 ms read time-out of transportFailures ends the wait. The reason names the URL, whose
    // port changes each run, hence the prefix.
    QTest::newRow("silence") << silence << u"No answer from http://127.0.0.1:"_s;
    ConfigServiceAnswer drop;
    drop.kind = ConfigServiceAnswer::Kind::Drop;
    // An empty expected text checks only the fixed start; the length check below still demands a
    // reason after it.
    QTest::newRow("dropped connection") << drop << QString();
}

void TestConfigInfo::transportFailures()
{
    QFETCH(ConfigServiceAnswer, answer);
    QFETCH(QString, message);
    m_service->setAnswer(answer);

    TConfigInfo client(m_main, m_config);
    // Keeps the silence row to about 300 ms instead of a default wait.
    client.SetReadTimeoutMs(300);
    QVERIFY(!client.Func_GetSysConfigInfo());

    const QStringList lines = logMessages();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(kFetchFailed + message), qPrintable(lines.first()));
    // Longer than the fixed start means a reason follows, which matters most for the
    // dropped-connection row.
    QVERIFY2(lines.first().size() > kFetchFailed.size(), "the reason is part of the line");
    // The transport sends a request again once when the peer closed the connection unanswered.
    QVERIFY(m_service->callCount() >= 1 && m_service->callCount() <= 2);
}

void TestConfigInfo::slowAnswerWithinReadTimeout()
{
    // The connect time-out covers the connection only: an answer that takes longer than it
    // but comes within the read time-out is taken.
    ConfigServiceAnswer slow = ConfigServiceAnswer::result(u"4001"_s);
    // 1000 ms is above the 300 ms connect time-out set below and well under the 5000 ms read
    // time-out.
    slow.delayMs = 1000;
    m_service->setAnswer(slow);

    TConfigInfo client(m_main, m_config);
    client.SetConnectTimeoutMs(300);
    client.SetReadTimeoutMs(5000);
    QVERIFY(!client.Func_GetSysConfigInfo());
    // The no-update line proves the late answer was read and parsed, not dropped as a time-out.
    QCOMPARE(logMessages(), QStringList{u"没有要更新的配置项"_s});
}

void TestConfigInfo::connectionRefused()
{
    // Taken before close, so the identity below gets the number the double listened on.
    const QString port = QString::number(m_service->port());
    m_service->close(); // nothing listens on the port any more
    m_main->StationIdentity.ServerPort = port;

    TConfigInfo client(m_main, m_config);
    QVERIFY(!client.Func_GetSysConfigInfo());
    const QStringList lines = logMessages();
    QCOMPARE(lines.size(), 1);
    // With nothing listening, the reason right after the fixed text is "Connection refused".
    QVERIFY2(lines.first().startsWith(kFetchFailed + u"Connection refused"_s), qPrintable(lines.first()));
}

void TestConfigInfo::runsInAThreadWithoutEventLoop()
{
    // The start-up thread runs the fetch straight from run(), with no event loop of its own.
    m_service->setAnswer(ConfigServiceAnswer::result(u"4002"_s));
    bool result = true;
    // The lambda captures by reference; result starts true, so the final check fails if the thread
    // never ran the fetch.
    QThread *thread = QThread::create([&] {
        TConfigInfo client(m_main, m_config);
        result = client.Func_GetSysConfigInfo();
    });
    thread->start();
    // wait returns false if the thread is still running after 20 s, which fails the test instead
    // of hanging it.
    QVERIFY(thread->wait(20000));
    // Deleted only after wait has seen the thread finish.
    delete thread;
    QVERIFY(!result);
    QCOMPARE(logMessages(), QStringList{u"未找到配置更新记录,无法更新系统配置"_s});
    // A normal answer is fetched with exactly one request, with no retry.
    QCOMPARE(m_service->callCount(), 1);
}

// Whatever the fetch stores must read back as it was fetched, for the Base64-listed ids
// too (which are read as Base64 when they are not DES text): a broad table of the values
// such items hold, dates and numbers above all.
void TestConfigInfo::storedValuesReadBackAsFetched()
{
    // Edge values: empty, zero, a sign, blanks around a digit, letters, CJK text, a URL, a phone
    // number, control characters and an exponent form.
    QStringList values{QString(), u"0"_s, u"-1"_s, u" 8 "_s, u"Y"_s, u"N"_s, u"是"_s, u"港澳台人员按境外人员登记"_s,
                       u"http://10.1.2.3:8080/repair"_s, u"400-800-0000"_s, u"a\tb\r\nc"_s, u"1e19"_s};
    // Every third day from 2000-01-01 through 2030 in four formats. For 2000-01-31 the time is
    // hour 31 % 24 = 7 and minute 1 × 4 = 4; minutes never pass 48 and hours never pass 23, so
    // every QTime is valid.
    for (QDate d(2000, 1, 1); d.year() < 2031; d = d.addDays(3)) {
        values << d.toString(u"yyyy-MM-dd"_s) << d.toString(u"yyyyMMdd"_s)
               << QDateTime(d, QTime(d.day() % 24, d.month() * 4)).toString(u"yyyyMMddHHmm"_s)
               << QDateTime(d, QTime(d.day() % 24, d.month() * 4, 7)).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }
    // n runs 0, 7, … 19999, which is 2858 values, each as an integer, times 1013 (at most
    // 20258987, within int) and divided by 100 with two decimals, for example n = 7 gives "0.07".
    for (int n = 0; n < 20000; n += 7)
        values << QString::number(n) << QString::number(n * 1013) << QString::number(n / 100.0, 'f', 2);

    const QStringList ids{u"C0001"_s, u"C0003"_s, u"C0009"_s, u"S0011"_s};
    int wrong = 0;
    QString firstWrong;
    for (const QString &value : std::as_const(values)) {
        QString stored;
        // StoredText turns the Base64 text received for a value into its stored form and must
        // succeed for every value.
        QVERIFY(TConfigInfo::StoredText(TStrOper::EncodeBase64(value), &stored));
        for (const QString &id : ids) {
            bool ok = false;
            const QString back = TDM_Config::decodeItemValue(id, stored, &ok);
            // Failures are counted and only the first is kept, so one run reports how many of all
            // value and id pairs went wrong.
            if (!ok || back != value) {
                if (!wrong++)
                    firstWrong = id + u": "_s + value + u" -> "_s + back;
            }
        }
    }
    QVERIFY2(wrong == 0, qPrintable(QString::number(wrong) + u" wrong, first "_s + firstWrong));
}

// The bytes under the Base64 are enciphered as they came, valid GBK or not.
void TestConfigInfo::fetchedBytesAreEnciphered()
{
    // Byte strings that are not valid GBK next to the GBK encoding of a Chinese text.
    const QList<QByteArray> samples{QByteArray("\xFF\xFE" "ab"), QByteArray("\x81\x20\x80"),
                                    Gbk::encode(u"北京"_s), QByteArray("x\0y")};
    for (const QByteArray &bytes : samples) {
        QString stored;
        // The raw bytes go in as Base64, as the service sends them.
        QVERIFY(TConfigInfo::StoredText(QString::fromLatin1(bytes.toBase64()), &stored));
        // The stored text is the hex of the DES ciphertext; deciphering it with the first 8 bytes
        // of the GBK-encoded key text must give back the bytes unchanged.
        QCOMPARE(ZarndesLib::DecryptString(QByteArray::fromHex(stored.toLatin1()),
                                           Gbk::encode(ZarndesLib::DesKeyText()).left(8)),
                 bytes);
    }
    QString stored, error;
    // These bytes end in a NUL (length 3 given explicitly); StoredText refuses them and reports
    // the library's trailing-NUL error text.
    QVERIFY(!TConfigInfo::StoredText(QString::fromLatin1(QByteArray("ab\0", 3).toBase64()), &stored, &error));
    QCOMPARE(error, QString::fromUtf16(ZarndesLib::kErrorTrailingNul));
}

QTEST_MAIN(TestConfigInfo)
#include "tst_configinfo.moc"
