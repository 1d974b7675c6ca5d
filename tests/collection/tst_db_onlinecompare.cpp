// The online key-person query against a local double of the service over real HTTP: the
// request as the service receives it, every kind of answer, the alarm rows of a hit with
// the type mapping, redirects, a stalled service, and the account kept out of the log.
#include "ConfigDataModule.h"
#include "DbText.h"
#include "Gbk.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "OnlineCompare.h"
#include "QueryZdryInterface.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"
#include "ZdryServiceDouble.h"

#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using ServiceDoubles::ZdryServiceAnswer;
using ServiceDoubles::ZdryServiceDouble;

namespace {

const QString Secret = u"S3cr&t=P+w%d\"密"_s;
const QString CardNum = u"110101199001011234"_s;

struct AlarmRow {
    QString alarmId, personId, name, cardNum, alarmType, personType, terminal, isShow;
    QString bkId, bkName, bkCardId, bkNote, bkZdrylx, bkZdrylxdm, bkStature, bkGsorg;
};

} // namespace

Q_DECLARE_METATYPE(ServiceDoubles::ZdryServiceAnswer)

class TstDbOnlineCompare : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    ZdryServiceDouble *m_service = nullptr;
    TLPersonInfo m_person;
    QString m_cardPhoto, m_scenePhoto;

    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    TZdryQueryAccount account(const QString &url = QString()) const
    {
        return {url.isEmpty() ? m_service->url() : url, u"uid01"_s, Secret, u"110101197001010011"_s,
                u"王五"_s, u"治安支队"_s, u"101"_s};
    }
    int count(const QString &table) const
    {
        return m_dm->GetScalarValue(u"SELECT COUNT(*) FROM "_s + table).toInt();
    }
    QList<AlarmRow> alarms() const
    {
        QSqlQuery q(m_dm->database());
        q.exec(u"SELECT a.F_AlarmId,a.F_PersonId,a.F_Name,a.F_CardNum,a.F_AlarmType,a.F_PERSONTYPE,"
               "a.F_TerminalNum,a.F_IsShow,b.F_ID,b.F_NAME,b.F_CARDID,b.F_NOTE,b.F_ZDRYLX,"
               "b.F_ZDRYLXDM,b.F_STATURE,b.F_GSORGID FROM T_AlarmInfo a LEFT JOIN T_AlarmBKRY b "
               "ON b.F_AlarmId=a.F_AlarmId ORDER BY a.F_AlarmId"_s);
        QList<AlarmRow> rows;
        while (q.next()) {
            AlarmRow r;
            QString *f[] = {&r.alarmId, &r.personId, &r.name, &r.cardNum, &r.alarmType, &r.personType,
                            &r.terminal, &r.isShow, &r.bkId, &r.bkName, &r.bkCardId, &r.bkNote,
                            &r.bkZdrylx, &r.bkZdrylxdm, &r.bkStature, &r.bkGsorg};
            for (int i = 0; i < 16; ++i)
                *f[i] = q.value(i).toString();
            rows.append(r);
        }
        return rows;
    }
    void verifyNoSecretInLog() const
    {
        const QString log = logText();
        QVERIFY(!log.contains(Secret));
        QVERIFY(!log.contains(QString::fromLatin1(QUrl::toPercentEncoding(Secret))));
        QVERIFY(!log.contains(u"UrlSecret"_s));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestAsReceived();
    void answers_data();
    void answers();
    void alarmRowsPerTypeEntry();
    void overlongAnswerFitted();
    void redirects();
    void stalledService();
    void addressWithoutScheme();
};

void TstDbOnlineCompare::initTestCase()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbOnlineCompare::init()
{
    // The tests that need an account make their own TDM_Config.
    QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(u"1016501000001"_s), .config = false}),
             qPrintable(fixtureError()));
    for (const QString &t : {u"T_AlarmPhoto"_s, u"T_AlarmBKRY"_s, u"T_AlarmInfo"_s})
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM "_s + t));

    m_service = new ZdryServiceDouble;
    QVERIFY(m_service->listen());
    TQueryZdryInterface::SetReadTimeoutMs(0);

    m_person = TLPersonInfo();
    m_person.PersonId = u"10165010000012024010112000000L01"_s.left(30);
    m_person.Name = u"李四"_s;
    m_person.Name_PY = u"LS"_s;
    m_person.Sex = u"1"_s;
    m_person.BirthDay = u"19900101"_s;
    m_person.Nation = u"01"_s;
    m_person.CardType = u"11"_s;
    m_person.CardNum = CardNum;
    m_person.Region = u"110101"_s;
    m_person.Address = u"北京市东城区"_s;
    m_person.RegTime = u"202401011200"_s;
    m_person.CompanyNum = u"C001"_s;
    m_person.TerminalNum = u"1016501000001"_s;
    m_person.CollectType = u"0"_s;

    m_cardPhoto = exePath() + u"Temp/card.jpg"_s;
    m_scenePhoto = exePath() + u"Temp/scene.jpg"_s;
    for (const QString &p : {m_cardPhoto, m_scenePhoto}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(p.toUtf8());
    }
}

void TstDbOnlineCompare::cleanup()
{
    TQueryZdryInterface::SetReadTimeoutMs(0);
    delete m_service;
    m_service = nullptr;
    tearDownStation();
}

// The station's account (TDM_Config) and identity go out as the two JSON parts, member
// order kept, with values that would break an unencoded form.
void TstDbOnlineCompare::requestAsReceived()
{
    TDM_Config config(m_dm);
    config.KeyPersonQueryURL = m_service->url();
    config.QueryUid = u"uid&01"_s;
    config.QueryPwd = Secret;
    config.QueryUserCardId = u"110101197001010011"_s;
    config.QueryUserName = u"王五"_s;
    config.QueryUserDept = u"治安支队 = 一科"_s;
    m_service->setAnswer(ZdryServiceAnswer::withCode(u"0"_s));

    TOnlineCompare compare;
    QVERIFY(!compare.Func_OnlineCompare(m_person, m_cardPhoto, m_scenePhoto));
    QCOMPARE(m_service->callCount(), 1);
    const auto call = m_service->calls().first();
    QCOMPARE(call.method, QByteArray("POST"));
    QCOMPARE(call.path, QByteArray("/zdry/query"));
    QVERIFY(call.contentType.startsWith("application/x-www-form-urlencoded"));

    QStringList formKeys;
    for (const auto &f : call.form)
        formKeys.append(f.first);
    QCOMPARE(formKeys, (QStringList{u"validate"_s, u"params"_s, u"queryip"_s}));
    QCOMPARE(call.field(u"queryip"_s), TSysOper::GetLocalIP(true));

    QVERIFY(call.validateOk);
    QCOMPARE(call.validateOrder, (QStringList{u"uid"_s, u"pwd"_s, u"requestUserCardId"_s,
                                              u"requestUserName"_s, u"requestUserDept"_s}));
    QCOMPARE(call.validate.value(u"uid"_s).toString(), u"uid&01"_s);
    QCOMPARE(call.validate.value(u"pwd"_s).toString(), Secret);
    QCOMPARE(call.validate.value(u"requestUserCardId"_s).toString(), u"110101197001010011"_s);
    QCOMPARE(call.validate.value(u"requestUserName"_s).toString(), u"王五"_s);
    QCOMPARE(call.validate.value(u"requestUserDept"_s).toString(), u"治安支队 = 一科"_s);

    QVERIFY(call.paramsOk);
    const QStringList paramNames{u"XM"_s, u"SFZH"_s, u"XB"_s, u"CSRQ"_s, u"MZ"_s, u"ZZ"_s,
                                 u"QFJG"_s, u"YXQX"_s, u"HCDD"_s, u"HCSJ"_s, u"BZ"_s, u"HCLY"_s};
    QCOMPARE(call.paramsOrder, paramNames);
    for (const QString &n : paramNames) {
        const QString expected = n == u"SFZH" ? CardNum : n == u"HCLY" ? u"101"_s : QString();
        QCOMPARE(call.params.value(n).toString(), expected);
    }
    QCOMPARE(count(u"T_AlarmInfo"_s), 0);
    ORVO_STEP(verifyNoSecretInLog());
}

void TstDbOnlineCompare::answers_data()
{
    QTest::addColumn<ZdryServiceAnswer>("answer");
    QTest::addColumn<int>("alarms");
    QTest::addColumn<QString>("logLine"); // "" = the run logs nothing

    const auto person = ZdryServiceAnswer::samplePerson(u"05 涉毒人员,06 重点上访"_s);
    const QString postFailed = u"查询全国常口信息失败,错误原因:"_s;
    const QString parseFailed = u"解析查询重点人员返回值失败,错误原因:"_s;

    QTest::newRow("found, result as JSON text") << ZdryServiceAnswer::found(person, true) << 2 << QString();
    QTest::newRow("found, result as object") << ZdryServiceAnswer::found(person, false) << 2 << QString();
    ZdryServiceAnswer numeric = ZdryServiceAnswer::found(person);
    numeric.codeAsNumber = true;
    QTest::newRow("found, code as number") << numeric << 2 << QString();
    QTest::newRow("found, empty type list")
        << ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(QString())) << 0 << QString();
    QTest::newRow("found, only 03 and null entries")
        << ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(u"03 前科,null,"_s)) << 0 << QString();
    QTest::newRow("not found") << ZdryServiceAnswer::withCode(u"0"_s) << 0 << QString();
    QTest::newRow("code 2") << ZdryServiceAnswer::withCode(u"2"_s) << 0 << QString();
    QTest::newRow("failure code") << ZdryServiceAnswer::withCode(u"-1"_s) << 0
                                  << u"查询重点人员失败,返回值-1"_s;
    QTest::newRow("null") << ZdryServiceAnswer::raw("null") << 0 << QString();
    QTest::newRow("empty body") << ZdryServiceAnswer::raw("") << 0 << QString();
    QTest::newRow("malformed") << ZdryServiceAnswer::raw("{\"code\":\"1\",\"result\":") << 0 << QString();
    QTest::newRow("array") << ZdryServiceAnswer::raw("[1]") << 0 << QString();
    // Numbers beyond any integer type are read as text, never converted.
    QTest::newRow("huge code") << ZdryServiceAnswer::raw("{\"code\":1e19}") << 0 << QString();
    QTest::newRow("huge numbers in the result")
        << ZdryServiceAnswer::raw("{\"code\":\"1\",\"result\":{\"ZDRYBH\":1e19,\"SG\":-1e300,"
                                  "\"XL\":\"05 涉毒人员\"}}")
        << 1 << QString();
    QTest::newRow("found without result") << ZdryServiceAnswer::raw("{\"code\":\"1\"}") << 0 << parseFailed;
    QTest::newRow("found, result not JSON")
        << ZdryServiceAnswer::raw("{\"code\":\"1\",\"result\":\"XM=1\"}") << 0 << parseFailed;
    QTest::newRow("HTTP 500") << ZdryServiceAnswer::httpError(500) << 0 << postFailed;
    QTest::newRow("HTTP 404") << ZdryServiceAnswer::httpError(404) << 0 << postFailed;
    ZdryServiceAnswer drop;
    drop.kind = ZdryServiceAnswer::Kind::Drop;
    QTest::newRow("connection dropped") << drop << 0 << postFailed;
}

void TstDbOnlineCompare::answers()
{
    QFETCH(ZdryServiceAnswer, answer);
    QFETCH(int, alarms);
    QFETCH(QString, logLine);
    m_service->setAnswer(answer);
    const QString before = logText();

    // An account in the address must not reach the log either.
    const QString url = u"http://acct:UrlSecret@127.0.0.1:%1/zdry/query"_s.arg(m_service->port());
    TOnlineCompare compare(account(url));
    QCOMPARE(compare.Func_OnlineCompare(m_person, QString(), QString()), alarms > 0);
    // Qt's network stack sends once more when a connection closes without any answer.
    if (answer.kind == ZdryServiceAnswer::Kind::Drop)
        QVERIFY(m_service->callCount() >= 1);
    else
        QCOMPARE(m_service->callCount(), 1);
    QCOMPARE(count(u"T_AlarmInfo"_s), alarms);
    QCOMPARE(count(u"T_AlarmBKRY"_s), alarms);
    QCOMPARE(count(u"T_AlarmPhoto"_s), 0);

    const QString added = logText().mid(before.size());
    if (logLine.isEmpty())
        QCOMPARE(added, QString());
    else
        QVERIFY2(added.contains(logLine), qPrintable(added));
    ORVO_STEP(verifyNoSecretInLog());
}

// One alarm per usable type entry: skipped entries, duplicates, entries without a blank or
// with a leading one, and the person type mapped through Config/ZdryType.ini.
void TstDbOnlineCompare::alarmRowsPerTypeEntry()
{
    const QString ini = exePath() + u"Config/ZdryType.ini"_s;
    QFile::remove(ini);
    QVERIFY(TFileOper::WriteIniFile(ini, u"ZDRYTYPE"_s, u"ZDRY_05"_s, u"15"_s));
    QVERIFY(TFileOper::WriteIniFile(ini, u"ZDRYTYPE"_s, u"ZDRY_"_s, u"77"_s));

    const QString typeList = u"05 涉毒人员,03 前科人员,0512 涉毒人员,, 03 留置人员,07,null,09 其他"_s;
    m_service->setAnswer(ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(typeList)));
    TOnlineCompare compare(account());
    QVERIFY(compare.Func_OnlineCompare(m_person, m_cardPhoto, m_scenePhoto));

    const QList<AlarmRow> rows = alarms();
    QCOMPARE(rows.size(), 5);
    // code, name, person type: in the order written (ids rise with the sequence)
    const QList<QStringList> expected{
        {u"05"_s, u"涉毒人员"_s, u"15"_s},
        {u"0512"_s, u"涉毒人员"_s, u"15"_s},
        {QString(), u"03 留置人员"_s, u"77"_s},
        {QString(), u"07"_s, u"77"_s},
        {u"09"_s, u"其他"_s, u"01"_s},
    };
    const QString prefix = u"1016501000001"_s + TDateOper::GetToday();
    for (int i = 0; i < rows.size(); ++i) {
        const AlarmRow &r = rows.at(i);
        QVERIFY2(r.alarmId.startsWith(prefix) && r.alarmId.size() == 25, qPrintable(r.alarmId));
        // The alarm row is the stored person; the copy is the service's answer.
        QCOMPARE(r.personId, m_person.PersonId);
        QCOMPARE(r.name, u"李四"_s);
        QCOMPARE(r.cardNum, CardNum);
        QCOMPARE(r.alarmType, u"02"_s);
        QCOMPARE(r.isShow, u"0"_s);
        QCOMPARE(r.terminal, m_person.TerminalNum);
        QCOMPARE(r.personType, expected.at(i).at(2));
        QCOMPARE(r.bkZdrylxdm, expected.at(i).at(0));
        QCOMPARE(TStrOper::DecodeBase64(r.bkNote), expected.at(i).at(1));
        QCOMPARE(r.bkZdrylx, r.bkNote);
        QCOMPARE(r.bkId, u"R1100000000000000000001"_s);
        QCOMPARE(TStrOper::DecodeBase64(r.bkName), u"张三"_s);
        QCOMPARE(TStrOper::DecodeBase64(r.bkCardId), CardNum);
        QCOMPARE(TStrOper::DecodeBase64(r.bkStature), u"175"_s);
        QCOMPARE(TStrOper::DecodeBase64(r.bkGsorg), u"110101000000"_s);

        QSqlQuery q(m_dm->database());
        q.prepare(u"SELECT F_ID,F_Flag,F_Photo FROM T_AlarmPhoto WHERE F_AlarmId=? ORDER BY F_Flag"_s);
        q.addBindValue(r.alarmId);
        QVERIFY(q.exec());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), r.alarmId + u"0"_s);
        QCOMPARE(q.value(2).toByteArray(), m_cardPhoto.toUtf8());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), r.alarmId + u"1"_s);
        QCOMPARE(q.value(2).toByteArray(), m_scenePhoto.toUtf8());
        QVERIFY(!q.next());
    }
    QCOMPARE(compare.Answer().Field1, u"R1100000000000000000001"_s);
}

// Members longer than their copy's columns, and line breaks that stretch a type code, would
// cost the copy row on PostgreSQL (SQLite keeps any length): every alarm keeps its copy, each
// value fits its column, a Base64 one still decodes to the start of the service's value.
void TstDbOnlineCompare::overlongAnswerFitted()
{
    const QString name = QString(u"张"_s).repeated(60) + u"\n"_s + QString(u"三"_s).repeated(60);
    const QString address = QString(u"北京市东城区某街1号\r\n"_s).repeated(60);
    const QString number = u"R11000000000000000000010000000000000000"_s;
    const QString org = QString(u"1101010000"_s).repeated(12);
    const QString longType = QString(u"重点上访"_s).repeated(10) + u"\n人员"_s;
    // Entries parted by line breaks leave no blank until late: the code runs on past them.
    const QString typeList = u"05\t涉毒人员\n06\t重点上访 人员,07 "_s + longType;
    ServiceDoubles::ZdryMembers answer = ZdryServiceAnswer::samplePerson(typeList);
    for (auto &m : answer) {
        if (m.first == u"XM")
            m.second = name;
        else if (m.first == u"XB")
            m.second = QString(u"男"_s).repeated(12);
        else if (m.first == u"HJDXZ")
            m.second = address;
        else if (m.first == u"ZDRYBH")
            m.second = number;
        else if (m.first == u"SSGAJGDM")
            m.second = org;
    }
    m_service->setAnswer(ZdryServiceAnswer::found(answer));
    const QString before = logText();
    TOnlineCompare compare(account());
    QVERIFY(compare.Func_OnlineCompare(m_person, QString(), QString()));

    QCOMPARE(count(u"T_AlarmInfo"_s), 2);
    QCOMPARE(count(u"T_AlarmBKRY"_s), 2);
    const DbText::Widths widths = DbText::columnWidths(m_dm->database(), u"T_AlarmBKRY"_s);
    QVERIFY(!widths.isEmpty());
    QSqlQuery q(m_dm->database());
    QVERIFY(q.exec(u"SELECT * FROM T_AlarmBKRY ORDER BY F_AlarmId"_s));
    int rows = 0;
    while (q.next()) {
        ++rows;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i) {
            const int width = widths.value(r.fieldName(i).toLower(), 0);
            QVERIFY2(width == 0 || r.value(i).toString().size() <= width, qPrintable(r.fieldName(i)));
        }
        const auto decodedStart = [&r](const char *column, const QString &whole) {
            const QString value = TStrOper::DecodeBase64(r.value(QString::fromLatin1(column)).toString());
            return !value.isEmpty() && whole.startsWith(value);
        };
        QVERIFY(decodedStart("F_NAME", name));
        QVERIFY(decodedStart("F_SEX", QString(u"男"_s).repeated(12)));
        QVERIFY(decodedStart("F_HOMEADDRESS", address));
        QVERIFY(decodedStart("F_GSORGID", org));
        QVERIFY(number.startsWith(r.value(u"F_ID"_s).toString()));
        QCOMPARE(r.value(u"F_ID"_s).toString().size(), widths.value(u"f_id"_s));
        if (rows == 1) {
            QCOMPARE(r.value(u"F_ZDRYLXDM"_s).toString(),
                     u"05\t涉毒人员\n06\t重点上访"_s.left(widths.value(u"f_zdrylxdm"_s)));
        } else {
            QCOMPARE(r.value(u"F_ZDRYLXDM"_s).toString(), u"07"_s);
            QVERIFY(decodedStart("F_ZDRYLX", longType));
            QCOMPARE(TStrOper::DecodeBase64(r.value(u"F_NOTE"_s).toString()), longType);
        }
    }
    QCOMPARE(rows, 2);
    const QString added = logText().mid(before.size());
    QVERIFY2(added.contains(m_person.PersonId + u"的T_AlarmBKRY.F_NAME含无效字符或超出字段长度,已截取后保存"_s),
             qPrintable(added));
    QVERIFY2(!added.contains(u"InsertBKAlarmInfo"_s), qPrintable(added));
}

// A redirect within the service is followed; one to another host never gets the account.
void TstDbOnlineCompare::redirects()
{
    ZdryServiceDouble other;
    QVERIFY(other.listen());
    other.setAnswer(ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(u"05 涉毒人员"_s)));
    const QString before = logText();

    m_service->setAnswer(ZdryServiceAnswer::redirect(other.url().toUtf8(), 307));
    TOnlineCompare away(account());
    QVERIFY(!away.Func_OnlineCompare(m_person, QString(), QString()));
    QCOMPARE(other.callCount(), 0);
    QCOMPARE(count(u"T_AlarmInfo"_s), 0);
    QVERIFY(logText().mid(before.size()).contains(u"查询全国常口信息失败,错误原因:"_s));

    m_service->clearCalls();
    m_service->queueAnswers({ZdryServiceAnswer::redirect("/zdry/query2", 307),
                             ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(u"05 涉毒人员"_s))});
    TOnlineCompare same(account());
    QVERIFY(same.Func_OnlineCompare(m_person, QString(), QString()));
    QCOMPARE(m_service->callCount(), 2);
    QCOMPARE(m_service->calls().at(1).path, QByteArray("/zdry/query2"));
    QCOMPARE(count(u"T_AlarmInfo"_s), 1);
    ORVO_STEP(verifyNoSecretInLog());
}

// A service that stops answering costs the read time-out, raises no alarm and is logged;
// nothing queued on the waiting thread runs through the half-done comparison.
void TstDbOnlineCompare::stalledService()
{
    TQueryZdryInterface::SetReadTimeoutMs(400);
    ZdryServiceAnswer late = ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(u"05 涉毒人员"_s));
    late.delayMs = 3000;
    for (const ZdryServiceAnswer &answer : {ZdryServiceAnswer::silence(), late}) {
        m_service->setAnswer(answer);
        m_service->clearCalls();
        const QString before = logText();
        bool timerRan = false;
        QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });

        TOnlineCompare compare(account());
        QVERIFY(!compare.Func_OnlineCompare(m_person, QString(), QString()));
        QVERIFY(!timerRan);
        QCOMPARE(m_service->callCount(), 1);
        QCOMPARE(count(u"T_AlarmInfo"_s), 0);
        const QString added = logText().mid(before.size());
        QVERIFY2(added.contains(u"查询全国常口信息失败,错误原因:no answer within 400 ms"_s), qPrintable(added));
        QTRY_VERIFY(timerRan);
    }
    ORVO_STEP(verifyNoSecretInLog());
}

// The service address as people write it, without "http://"; other schemes stay refused.
void TstDbOnlineCompare::addressWithoutScheme()
{
    m_service->setAnswer(ZdryServiceAnswer::found(ZdryServiceAnswer::samplePerson(u"05 涉毒人员"_s)));
    TOnlineCompare bare(account(u" 127.0.0.1:%1/zdry/query "_s.arg(m_service->port())));
    QVERIFY(bare.Func_OnlineCompare(m_person, QString(), QString()));
    QCOMPARE(m_service->callCount(), 1);
    QCOMPARE(m_service->calls().at(0).path, QByteArray("/zdry/query"));
    QCOMPARE(count(u"T_AlarmInfo"_s), 1);

    const QString before = logText();
    TOnlineCompare file(account(u"file:///etc/passwd"_s));
    QVERIFY(!file.Func_OnlineCompare(m_person, QString(), QString()));
    QCOMPARE(m_service->callCount(), 1);
    QVERIFY(logText().mid(before.size()).contains(u"is not a valid address"_s));
}

QTEST_MAIN(TstDbOnlineCompare)
#include "tst_db_onlinecompare.moc"
