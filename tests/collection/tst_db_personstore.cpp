// The domestic and foreign person stores on a real database: ids and their counters,
// storing persons and photos with every value bound, reading them back, the manual
// terminal's look-ups and the logged failures.
#include "ConfigDataModule.h"
#include "FPersonOper.h"
#include "Gbk.h"
#include "LPersonOper.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString Terminal = u"R014401000001"_s;
const QDateTime T0(QDate(2024, 3, 5), QTime(10, 20, 30, 456));

// Text that breaks any statement it is pasted into, with blanks the readers trim (short
// enough for the narrowest column it goes into, which the server enforces).
QString hostile(const QString &tag)
{
    return u" "_s + tag + u"');DROP TABLE T_LPerson;--O'B\"\\张三%_ "_s;
}

QByteArray imageBytes(Qt::GlobalColor color)
{
    return OrvoTest::filledPng(color, 5, 4);
}

struct Call {
    QString personId, cardPhoto, scenePhoto;
};

} // namespace

class TstDbPersonStore : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QDateTime m_now = T0;
    QList<Call> m_compared;

    QString logText() const
    {
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = exePath() + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    QSqlDatabase db() const { return m_dm->database(); }
    QString scalar(const QString &sql, const QVariantMap &binds = {}) const
    {
        return m_dm->GetScalarValue(sql, binds);
    }
    int photoRows(const QString &id) const
    {
        return scalar(u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId=:id"_s, {{u"id"_s, id}}).toInt();
    }

    // The station's source with a clock and a comparison the test controls.
    TPersonStoreSource source(TPersonStoreSource::Program program = TPersonStoreSource::Program::Station)
    {
        TPersonStoreSource s = TPersonStoreSource::station();
        s.program = program;
        s.now = [this] { return m_now; };
        s.compare = [this](const TLPersonInfo &p, const QString &card, const QString &scene) {
            m_compared.append({p.PersonId, card, scene});
            return true;
        };
        return s;
    }

    static TLPersonInfo domestic(const QString &id, const QString &cardNum)
    {
        TLPersonInfo p;
        p.PersonId = id;
        p.Name = hostile(u"name"_s);
        p.Name_PY = u"zs'x"_s;
        p.Sex = u"1"_s;
        p.BirthDay = u"19800101"_s;
        p.Nation = u"01"_s;
        p.CardType = u"11"_s;
        p.CardNum = cardNum;
        p.Region = u"110000"_s;
        p.Address = hostile(u"addr"_s);
        p.RegPerson = hostile(u"op"_s);
        p.RegTime = u"202403051020"_s;
        p.RegLinkType = u"'1380000'"_s;
        p.IsUpload = u"0"_s;
        p.CompanyNum = u"C'01"_s;
        p.TerminalNum = Terminal;
        p.Version = u"1.0.0.1"_s;
        p.CollectType = u"0"_s;
        p.OrderId = u"ignored"_s;
        return p;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nextIdScheme_data();
    void nextIdScheme();
    void domesticStoreAndReadBack();
    void idsWithinOneSecond();
    void takenIdsAreSkipped();
    void comparisonSwitch_data();
    void comparisonSwitch();
    void domesticFailures();
    void manualTerminalBuild();
    void foreignStoreAndLookUps();
    void foreignFailures();
    void textsFitTheirColumns();
    void lostReplyIsNotStoredTwice();
    void twoProgramsOneTerminal();
    void lockHeldElsewhere();
};

void TstDbPersonStore::initTestCase()
{
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbPersonStore::init()
{
    QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(u"R014401000001"_s)}), qPrintable(fixtureError()));
    m_cfg->CompareFlags = u"YYY"_s;
    m_now = T0;
    m_compared.clear();
    for (const char *table : {"T_LPerson", "T_FPerson", "T_PersonPhoto"})
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM "_s + QString::fromLatin1(table)));
}

void TstDbPersonStore::cleanup()
{
    tearDownStation();
}

void TstDbPersonStore::nextIdScheme_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("expected");
    const QString p = Terminal + u"20240305102030"_s;
    QTest::newRow("no last id") << QString() << p + u"L01"_s;
    QTest::newRow("same second") << p + u"L01"_s << p + u"L02"_s;
    QTest::newRow("previous second") << Terminal + u"20240305102029L07"_s << p + u"L01"_s;
    QTest::newRow("other terminal") << u"R014401000002"_s + u"20240305102030L05"_s << p + u"L01"_s;
    QTest::newRow("letter not compared") << p + u"M05"_s << p + u"L06"_s;
    QTest::newRow("99 grows to 100") << p + u"L99"_s << p + u"L100"_s;
    // The whole counter counts on: after "100" comes "101", not "11" (taken long ago).
    QTest::newRow("after 100") << p + u"L100"_s << p + u"L101"_s;
    QTest::newRow("garbled counter restarts") << p + u"Lxx"_s << p + u"L01"_s;
}

void TstDbPersonStore::nextIdScheme()
{
    QFETCH(QString, last);
    QFETCH(QString, expected);
    m_dm->LastPersonId = last;
    TLPersonOper oper(source());
    QCOMPARE(oper.Func_GetNewGuestNum(), expected);
}

void TstDbPersonStore::domesticStoreAndReadBack()
{
    const QByteArray card = imageBytes(Qt::red), scene = imageBytes(Qt::blue);
    const QString cardFile = writeFile(u"card.jpg"_s, card);
    const QString sceneFile = writeFile(u"scene.jpg"_s, scene);
    QVERIFY(!cardFile.isEmpty() && !sceneFile.isEmpty());

    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"11010519800101001x"_s);
    QCOMPARE(p.PersonId, Terminal + u"20240305102030L01"_s);
    QVERIFY(oper.Func_AddPersionInfo(p, cardFile, sceneFile));

    // Raw row: values as given, initials upper-cased, the storing time as order key.
    const QVariantMap id{{u"id"_s, p.PersonId}};
    QCOMPARE(scalar(u"SELECT F_Name FROM T_LPerson WHERE F_PersonId=:id"_s, id), p.Name);
    QCOMPARE(scalar(u"SELECT F_Name_PY FROM T_LPerson WHERE F_PersonId=:id"_s, id), u"ZS'X"_s);
    QCOMPARE(scalar(u"SELECT F_OrderId FROM T_LPerson WHERE F_PersonId=:id"_s, id), u"20240305102030456"_s);
    QCOMPARE(scalar(u"SELECT F_CardNum FROM T_LPerson WHERE F_PersonId=:id"_s, id), u"11010519800101001x"_s);
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson"_s), u"1"_s);

    // Photo rows: bytes equal, type, flags, minute stamp.
    QSqlQuery q(db());
    QVERIFY(q.prepare(u"SELECT F_FLAG,F_Photo,F_PersonType,F_Time FROM T_PersonPhoto WHERE F_PersonId=:id ORDER BY F_FLAG"_s));
    q.bindValue(u":id"_s, p.PersonId);
    QVERIFY(q.exec());
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"0"_s);
    QCOMPARE(q.value(1).toByteArray(), card);
    QCOMPARE(q.value(2).toString(), u"L"_s);
    QCOMPARE(q.value(3).toString(), u"202403051020"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"1"_s);
    QCOMPARE(q.value(1).toByteArray(), scene);
    QVERIFY(!q.next());

    QCOMPARE(m_compared.size(), 1);
    QCOMPARE(m_compared.first().cardPhoto, cardFile);
    QCOMPARE(m_compared.first().scenePhoto, sceneFile);

    // Details: 18 fields, trimmed; CollectType and OrderId not read.
    TLPersonInfo back;
    QVERIFY(oper.Func_GetPersonDetail(u" "_s + p.PersonId + u" "_s, back));
    QCOMPARE(back.PersonId, p.PersonId);
    QCOMPARE(back.Name, p.Name.trimmed());
    QCOMPARE(back.Name_PY, u"ZS'X"_s);
    QCOMPARE(back.Address, p.Address.trimmed());
    QCOMPARE(back.RegPerson, p.RegPerson.trimmed());
    QCOMPARE(back.RegLinkType, p.RegLinkType);
    QCOMPARE(back.BirthDay, p.BirthDay);
    QCOMPARE(back.Region, p.Region);
    QCOMPARE(back.CompanyNum, p.CompanyNum);
    QCOMPARE(back.TerminalNum, Terminal);
    QCOMPARE(back.Version, p.Version);
    QCOMPARE(back.UploadTime, QString());
    QCOMPARE(back.CollectType, QString());
    QCOMPARE(back.OrderId, QString());
    TLPersonInfo none;
    QVERIFY(!oper.Func_GetPersonDetail(p.PersonId + u"' OR '1'='1"_s, none));
    QCOMPARE(none.PersonId, QString());

    // Photos into a picture; the staging file never stays; a missing flag leaves it alone.
    QImage picture;
    QVERIFY(oper.Func_GetPersonPhoto(p.PersonId, &picture, u"0"_s));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
    QImage img;
    QVERIFY(oper.Func_GetPersonPhoto(p.PersonId, &img, u"1"_s));
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(QDir(exePath() + u"Temp"_s).entryList(QDir::Files).isEmpty());
    QVERIFY(!oper.Func_GetPersonPhoto(p.PersonId, &picture, u"2"_s));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));

    // No photo paths: no photo rows.
    TLPersonInfo bare = domestic(oper.Func_GetNewGuestNum(), u"X1"_s);
    QVERIFY(oper.Func_AddPersionInfo(bare, QString(), QString()));
    QCOMPARE(photoRows(bare.PersonId), 0);
}

void TstDbPersonStore::idsWithinOneSecond()
{
    // The collection form seeds the last id at its creation; a person stored in that
    // second gets 02, the next one 03, the first of the next second 01 again.
    m_dm->LastPersonId = Terminal + T0.toString(u"yyyyMMddHHmmss"_s) + u"L01"_s;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        if (i == 2)
            m_now = T0.addSecs(1);
        TLPersonOper oper(source());
        TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"N"_s + QString::number(i));
        QVERIFY(oper.Func_AddPersionInfo(p, QString(), QString()));
        m_dm->LastPersonId = p.PersonId;
        ids << p.PersonId;
    }
    QCOMPARE(ids, (QStringList{Terminal + u"20240305102030L02"_s, Terminal + u"20240305102030L03"_s,
                               Terminal + u"20240305102031L01"_s}));
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson"_s), u"3"_s);
}

void TstDbPersonStore::takenIdsAreSkipped()
{
    // A store that failed half-way leaves its row but not the last id: the next id handed
    // out in that second must not collide with it.
    const QString first = Terminal + u"20240305102030L01"_s;
    {
        TLPersonOper oper(source());
        TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"A"_s);
        QCOMPARE(p.PersonId, first);
        QVERIFY(!oper.Func_AddPersionInfo(p, exePath() + u"missing.jpg"_s, QString()));
    }
    TLPersonOper oper(source());
    QCOMPARE(oper.Func_GetNewGuestNum(), Terminal + u"20240305102030L02"_s);

    // A record that still carries a taken id is stored under the next free one.
    TLPersonInfo again = domestic(first, u"B"_s);
    QVERIFY(oper.Func_AddPersionInfo(again, QString(), QString()));
    QCOMPARE(again.PersonId, Terminal + u"20240305102030L02"_s);
    QCOMPARE(scalar(u"SELECT F_CardNum FROM T_LPerson WHERE F_PersonId=:id"_s, {{u"id"_s, again.PersonId}}),
             u"B"_s);
    QVERIFY(logText().contains(u"人员编号:"_s + first + u"已被占用,改用编号:"_s + again.PersonId));
    QCOMPARE(m_compared.last().personId, again.PersonId);
}

void TstDbPersonStore::comparisonSwitch_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("cardNum");
    QTest::addColumn<bool>("compared");
    QTest::newRow("all on") << u"YYY"_s << u"C1"_s << true;
    QTest::newRow("NNN off") << u"NNN"_s << u"C1"_s << false;
    QTest::newRow("lower nnn still runs") << u"nnn"_s << u"C1"_s << true;
    QTest::newRow("empty card number") << u"YYY"_s << QString() << false;
}

void TstDbPersonStore::comparisonSwitch()
{
    QFETCH(QString, flags);
    QFETCH(QString, cardNum);
    QFETCH(bool, compared);
    m_cfg->CompareFlags = flags;
    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), cardNum);
    QVERIFY(oper.Func_AddPersionInfo(p, QString(), QString()));
    QCOMPARE(m_compared.size(), compared ? 1 : 0);
    QCOMPARE(logText().contains(u"人员编号:"_s + p.PersonId + u"的证件号码为空,不能比对数据!"_s),
             cardNum.isEmpty());
}

void TstDbPersonStore::domesticFailures()
{
    ORVO_SKIP_ON_ROW_ROLE();
    const QString addFailed = u"添加国内人员信息失败,TLPersonOper->Func_AddPersionInfo中错误:"_s;

    // Missing photo file: the person stays (with the photo that could be read), answers
    // false, and is still compared so that a watch-list hit is not missed.
    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"F1"_s);
    const QString missing = exePath() + u"nowhere/card.jpg"_s;
    const QString sceneFile = writeFile(u"scene.jpg"_s, imageBytes(Qt::green));
    QVERIFY(!oper.Func_AddPersionInfo(p, missing, sceneFile));
    QVERIFY(logText().contains(addFailed + u"无法读取照片文件:"_s + missing));
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson WHERE F_PersonId=:id"_s, {{u"id"_s, p.PersonId}}), u"1"_s);
    QCOMPARE(photoRows(p.PersonId), 1); // the scene photo that could be read
    QCOMPARE(m_compared.size(), 1);

    // Closed connection: every operation logs its line and fails; ids need no database.
    db().close();
    TLPersonInfo q = domestic(oper.Func_GetNewGuestNum(), u"F2"_s);
    QCOMPARE(q.PersonId, Terminal + u"20240305102030L01"_s);
    QVERIFY(!oper.Func_AddPersionInfo(q, QString(), QString()));
    QVERIFY(logText().contains(addFailed));
    TLPersonInfo r;
    QVERIFY(!oper.Func_GetPersonDetail(p.PersonId, r));
    QVERIFY(logText().contains(u"获取编号为:"_s + p.PersonId
                               + u" 国内人员信息详情时失败,TLPersonOper->Func_GetPersonDetail中错误:"_s));
    QImage img;
    QVERIFY(!oper.Func_GetPersonPhoto(p.PersonId, &img, u"1"_s));
    QVERIFY(img.isNull());
    QVERIFY(logText().contains(u"获取编号为:"_s + p.PersonId
                               + u" 的人员照片时失败,TLPersonOper->Func_GetPersonPhoto中错误:"_s));
    QVERIFY(!oper.Func_GetPersonInfoByIDCard(u"11"_s, u"F1"_s, r));
    QVERIFY(logText().contains(u"获取证件类型为:11;证件号码为:F1 国内人员信息详情时失败,"
                               "TLPersonOper->Func_GetPersonInfoByIDCard中错误:"_s));
    QCOMPARE(m_compared.size(), 1);

    // A new store opens the closed connection again.
    TLPersonOper reopened(source());
    QVERIFY(db().isOpen());
    QVERIFY(reopened.Func_GetPersonDetail(p.PersonId, r));

    // A photo the database refuses takes the card's transaction down with it, but never the
    // person: stored again on its own, without the photo, and the answer says so.
    QVERIFY(m_dm->ExecuteInfo(u"ALTER TABLE T_PersonPhoto RENAME TO T_PersonPhoto_Off"_s, QVariantMap()));
    const qsizetype logged = logText().size();
    TLPersonInfo s = domestic(reopened.Func_GetNewGuestNum(), u"F3"_s);
    const bool stored = reopened.Func_AddPersionInfo(s, sceneFile, QString());
    QVERIFY(m_dm->ExecuteInfo(u"ALTER TABLE T_PersonPhoto_Off RENAME TO T_PersonPhoto"_s, QVariantMap()));
    QVERIFY(!stored);
    QVERIFY(reopened.MaybeStored());
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson WHERE F_PersonId=:id"_s, {{u"id"_s, s.PersonId}}), u"1"_s);
    QCOMPARE(photoRows(s.PersonId), 0);
    QCOMPARE(m_compared.size(), 2);
    QVERIFY(logText().mid(logged).contains(addFailed));
}

void TstDbPersonStore::manualTerminalBuild()
{
    // The manual terminal keeps its own last ids and settings.
    const QString manualTerminal = u"M024401000009"_s;
    QString lastPerson = manualTerminal + u"20240305102030M01"_s;
    QString lastForeign = manualTerminal + u"20240305102030F01"_s;
    TPersonStoreSource s = source(TPersonStoreSource::Program::Manual);
    s.terminalNum = [&] { return manualTerminal; };
    s.lastPersonId = [&] { return lastPerson; };
    s.lastForeignId = [&] { return lastForeign; };
    s.compareFlags = [] { return u"YNN"_s; };

    TLPersonOper oper(s);
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"44010119900101123x"_s);
    QCOMPARE(p.PersonId, manualTerminal + u"20240305102030M02"_s);
    lastPerson = p.PersonId;
    p.CardType = u"13"_s;
    p.CollectType = u"1"_s;
    const QByteArray photo = imageBytes(Qt::yellow);
    QVERIFY(oper.Func_AddPersionInfo(p, writeFile(u"CKPhoto.jpg"_s, photo)));
    QCOMPARE(scalar(u"SELECT F_CardNum FROM T_LPerson WHERE F_PersonId=:id"_s, {{u"id"_s, p.PersonId}}),
             u"44010119900101123X"_s);
    QCOMPARE(scalar(u"SELECT F_FLAG FROM T_PersonPhoto WHERE F_PersonId=:id"_s, {{u"id"_s, p.PersonId}}), u"0"_s);
    QCOMPARE(photoRows(p.PersonId), 1);
    QCOMPARE(m_compared.size(), 1);
    QCOMPARE(m_compared.first().scenePhoto, QString());
    QCOMPARE(oper.Func_GetNewGuestNum(), manualTerminal + u"20240305102030M03"_s);

    // Foreign ids count on their own.
    TFPersonOper foreign(s);
    QCOMPARE(foreign.Func_GetNewGuestNum(), manualTerminal + u"20240305102030F02"_s);

    // Look-ups by card: "11" matches the number under any card type.
    struct Case { QString type, num; bool found; };
    const QList<Case> cases = {
        {u"11"_s, u" 44010119900101123X "_s, true},
        {u"13"_s, u"44010119900101123X"_s, true},
        {u"14"_s, u"44010119900101123X"_s, false},
        {u"11"_s, u"44010119900101123X' OR '1'='1"_s, false},
    };
    for (const Case &c : cases) {
        TLPersonInfo r;
        r.Name = u"unchanged"_s;
        QCOMPARE(oper.Func_GetPersonInfoByIDCard(c.type, c.num, r), c.found);
        QCOMPARE(r.Name, c.found ? p.Name.trimmed() : u"unchanged"_s);
        if (c.found) {
            QCOMPARE(r.CardType, u"13"_s);
            QCOMPARE(r.Address, p.Address.trimmed());
            QCOMPARE(r.BirthDay, p.BirthDay);
            QCOMPARE(r.Region, p.Region);
            QCOMPARE(r.PersonId, QString());
        }
    }
}

void TstDbPersonStore::foreignStoreAndLookUps()
{
    const QString manualTerminal = u"M024401000009"_s;
    QString lastForeign;
    TPersonStoreSource s = source(TPersonStoreSource::Program::Manual);
    s.terminalNum = [&] { return manualTerminal; };
    s.lastForeignId = [&] { return lastForeign; };

    TFPersonOper oper(s);
    TFPersonInfo f;
    f.PersonId = oper.Func_GetNewGuestNum();
    QCOMPARE(f.PersonId, manualTerminal + u"20240305102030F01"_s);
    lastForeign = f.PersonId;
    f.SurName = hostile(u"sur"_s);
    f.EngName = u"O'NEIL"_s;
    f.Sex = u"2"_s;
    f.Birthday = u"19750607"_s;
    f.Nationality = u"USA"_s;
    f.CardType = u"14"_s;
    f.CardNum = u"E123'45"_s;
    f.VisaType = u"L"_s;
    f.VisaNum = hostile(u"visa"_s);
    f.VisaOrg = u"org"_s;
    f.EnterPort = u"port"_s;
    f.EnterDate = u"20240301"_s;
    f.StayDate = u"30"_s;
    f.RegPerson = hostile(u"op"_s);
    f.RegTime = u"202403051020"_s;
    f.RegLinkType = u"tel"_s;
    f.IsUpload = u"0"_s;
    f.CompanyNum = u"C01"_s;
    f.TerminalNum = manualTerminal;
    f.Version = u"1.0.0.1"_s;
    // OrderId left empty: stored empty.
    QVERIFY(oper.Func_AddPersonInfo(f));
    QCOMPARE(oper.Func_GetNewGuestNum(), manualTerminal + u"20240305102030F02"_s);

    // Written exactly as held: no trimming, no case change, no photo, no comparison.
    const QVariantMap id{{u"id"_s, f.PersonId}};
    QCOMPARE(scalar(u"SELECT F_SurName FROM T_FPerson WHERE F_PersonId=:id"_s, id), f.SurName);
    QCOMPARE(scalar(u"SELECT F_CardNum FROM T_FPerson WHERE F_PersonId=:id"_s, id), f.CardNum);
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_FPerson WHERE F_PersonId=:id AND F_OrderId=''"_s, id), u"1"_s);
    QCOMPARE(photoRows(f.PersonId), 0);
    QVERIFY(m_compared.isEmpty());

    // Look-up by card type and number (the type always counts here).
    TFPersonInfo r;
    QVERIFY(oper.Func_GetPersonInfoByIDCard(u" 14"_s, u" E123'45 "_s, r));
    QCOMPARE(r.SurName, f.SurName.trimmed());
    QCOMPARE(r.EngName, f.EngName);
    QCOMPARE(r.Sex, f.Sex);
    QCOMPARE(r.Birthday, f.Birthday);
    QCOMPARE(r.Nationality, f.Nationality);
    QCOMPARE(r.CardNum, QString());
    TFPersonInfo other;
    QVERIFY(!oper.Func_GetPersonInfoByIDCard(u"11"_s, f.CardNum, other));
    QCOMPARE(other.SurName, QString());

    // Station: details of all 23 stored fields, trimmed, and the photo of type "F".
    TFPersonOper station(source());
    TFPersonInfo d;
    QVERIFY(station.Func_GetPersonDetail(f.PersonId, d));
    QCOMPARE(d.SurName, f.SurName.trimmed());
    QCOMPARE(d.EngName, f.EngName);
    QCOMPARE(d.CardNum, f.CardNum);
    QCOMPARE(d.VisaNum, f.VisaNum.trimmed());
    QCOMPARE(d.EnterPort, f.EnterPort);
    QCOMPARE(d.StayDate, f.StayDate);
    QCOMPARE(d.RegPerson, f.RegPerson.trimmed());
    QCOMPARE(d.TerminalNum, manualTerminal);
    QCOMPARE(d.OrderId, QString());
    QImage img;
    QVERIFY(!station.Func_GetPersonPhoto(f.PersonId, &img, u"0"_s));
    QVERIFY(img.isNull());
    const QByteArray photo = imageBytes(Qt::cyan);
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_PersonPhoto(F_PersonId,F_PersonType,F_Photo,F_FLAG,F_Time)"
                              "values(:id,'F',:photo,'0','202403051020')"_s,
                              QVariantMap{{u"id"_s, f.PersonId}, {u"photo"_s, photo}}));
    QVERIFY(station.Func_GetPersonPhoto(f.PersonId, &img, u"0"_s));
    QCOMPARE(img.pixelColor(1, 1), QColor(Qt::cyan));
    // The same id as a domestic person has no photo.
    TLPersonOper domesticStore(source());
    QVERIFY(!domesticStore.Func_GetPersonPhoto(f.PersonId, &img, u"0"_s));

    // A record carrying a taken id is stored under the next free one.
    TFPersonInfo dup = f;
    dup.CardNum = u"E999"_s;
    QVERIFY(oper.Func_AddPersonInfo(dup));
    QCOMPARE(dup.PersonId, manualTerminal + u"20240305102030F02"_s);
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_FPerson"_s), u"2"_s);
}

void TstDbPersonStore::foreignFailures()
{
    TFPersonOper oper(source(TPersonStoreSource::Program::Manual));
    TFPersonInfo r;
    r.SurName = u"unchanged"_s;
    QVERIFY(!oper.Func_GetPersonInfoByIDCard(u"14"_s, u"NOBODY"_s, r));
    QCOMPARE(r.SurName, u"unchanged"_s);

    db().close();
    TFPersonInfo f;
    f.PersonId = oper.Func_GetNewGuestNum();
    QVERIFY(!f.PersonId.isEmpty());
    QVERIFY(!oper.Func_AddPersonInfo(f));
    QVERIFY(logText().contains(u"添加国外人员信息失败,TFPersonOper->Func_AddPersonInfo中错误:"_s));
    QVERIFY(!oper.Func_GetPersonDetail(f.PersonId, r));
    QVERIFY(logText().contains(u"获取国外人员信息详情时失败,TFPersonOper->Func_GetPersonDetail中错误:"_s));
    QImage img;
    QVERIFY(!oper.Func_GetPersonPhoto(f.PersonId, &img, u"0"_s));
    QVERIFY(logText().contains(u"获取编号为:"_s + f.PersonId
                               + u" 的人员照片时失败,TFPersonOper->Func_GetPersonPhoto中错误:"_s));
    QVERIFY(!oper.Func_GetPersonInfoByIDCard(u"14"_s, u"E1"_s, r));
    QVERIFY(logText().contains(u"TFPersonOper->Func_GetPersonInfoByIDCard中错误:"_s));
}

// A card text longer than its column or holding NUL is stored alike on both backends: cut to
// the width the schema states, without the NUL, and compared; the record carries the stored
// texts on to the comparison.
void TstDbPersonStore::textsFitTheirColumns()
{
    const QString longName = QString(u"张"_s).repeated(95) + QChar(0) + u"abcdefghij"_s;
    const QString longAddress = QString(u"北京市东城区"_s).repeated(80);   // 480 characters
    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"110101198001010010"_s);
    p.Name = longName;
    p.Address = longAddress;
    p.RegPerson = u"操作员"_s + QChar(0);
    QVERIFY(oper.Func_AddPersionInfo(p, QString(), QString()));

    const QVariantMap id{{u"id"_s, p.PersonId}};
    const QString expectedName = QString(u"张"_s).repeated(95) + u"abcde"_s;
    QCOMPARE(scalar(u"SELECT F_Name FROM T_LPerson WHERE F_PersonId=:id"_s, id), expectedName);
    QCOMPARE(scalar(u"SELECT F_Address FROM T_LPerson WHERE F_PersonId=:id"_s, id), longAddress.left(400));
    QCOMPARE(scalar(u"SELECT F_RegPerson FROM T_LPerson WHERE F_PersonId=:id"_s, id), u"操作员"_s);
    QCOMPARE(p.Name, expectedName);
    QCOMPARE(m_compared.size(), 1);
    QVERIFY(logText().contains(u"人员编号:"_s + p.PersonId + u"的F_Name含无效字符或超出字段长度,已截取后保存"_s));
}

// The database kept the person although the store saw its insert fail (the reply to the
// commit was lost): placing the card again, or the store's own retry, must not store a
// second row; the row found under the id is recognised as this person's.
void TstDbPersonStore::lostReplyIsNotStoredTwice()
{
    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"110101198001010010"_s);
    // What the lost commit left: this person's row, with the order key of this store.
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_LPerson(F_PersonId,F_CardNum,F_RegTime,F_OrderId) "
                              "VALUES(:id,:card,:reg,:order)"_s,
                              QVariantMap{{u"id"_s, p.PersonId}, {u"card"_s, p.CardNum}, {u"reg"_s, p.RegTime},
                               {u"order"_s, T0.toString(u"yyyyMMddHHmmsszzz"_s)}}));
    const QString id = p.PersonId;
    QVERIFY(oper.Func_AddPersionInfo(p, QString(), QString()));
    QCOMPARE(p.PersonId, id);
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson"_s), u"1"_s);
    QCOMPARE(m_compared.size(), 1);
    QVERIFY(!oper.MaybeStored());

    // Another person's row under the next id is a collision, not a lost reply.
    TLPersonInfo other = domestic(oper.Func_GetNewGuestNum(), u"110101198001010029"_s);
    QVERIFY(m_dm->ExecuteInfo(u"INSERT INTO T_LPerson(F_PersonId,F_CardNum) VALUES(:id,'X')"_s,
                              QVariantMap{{u"id"_s, other.PersonId}}));
    QVERIFY(oper.Func_AddPersionInfo(other, QString(), QString()));
    QVERIFY(other.PersonId != id);
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson WHERE F_CardNum=:c"_s, {{u"c"_s, other.CardNum}}), u"1"_s);
}

// Two programs with the same terminal number storing at the same second draw the same ids
// over and over; every person is stored, each once.
void TstDbPersonStore::twoProgramsOneTerminal()
{
    constexpr int kPerProgram = 150;
    std::atomic<int> failures{0};
    auto program = [&](int n) {
        const QString name = u"program%1"_s.arg(n);
        QString error;
        if (!DbConnect::open(name, m_db.connectionTemplate, m_db.credential, &error)) {
            ++failures;
            return;
        }
        {
            QSqlDatabase conn = QSqlDatabase::database(name, false);
            TPersonStoreSource s = TPersonStoreSource::station(conn);
            QString last;
            s.terminalNum = [] { return Terminal; };
            s.lastPersonId = [&last] { return last; };
            s.compareFlags = [] { return u"NNN"_s; };
            s.now = [] { return T0; };
            for (int i = 0; i < kPerProgram; ++i) {
                TLPersonOper oper(s);
                TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"P%1-%2"_s.arg(n).arg(i));
                if (oper.Func_AddPersionInfo(p, QString(), QString()))
                    last = p.PersonId;
                else
                    ++failures;
            }
        }
        DbConnect::close(name);
    };
    QThread *a = QThread::create(program, 1);
    QThread *b = QThread::create(program, 2);
    a->start();
    b->start();
    QVERIFY(a->wait(240000));
    QVERIFY(b->wait(240000));
    delete a;
    delete b;
    QCOMPARE(failures.load(), 0);
    QCOMPARE(scalar(u"SELECT COUNT(DISTINCT F_CardNum) FROM T_LPerson"_s), QString::number(2 * kPerProgram));
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LPerson"_s), QString::number(2 * kPerProgram));
}

// Another session holds a lock on the person table: the store gives up after the lock
// time-out (it never waits for as long as the lock is held), answers false and logs why.
void TstDbPersonStore::lockHeldElsewhere()
{
    if (OrvoTest::backend() == DbConnect::Backend::PostgreSQL) {
        QCOMPARE(scalar(u"SELECT current_setting('lock_timeout')"_s), u"5s"_s);
        QCOMPARE(scalar(u"SELECT current_setting('statement_timeout')"_s), u"15s"_s);
    }
    const QString holderName = u"lockHolder"_s;
    QString error;
    QVERIFY2(DbConnect::open(holderName, m_db.connectionTemplate, m_db.credential, &error), qPrintable(error));
    {
        QSqlDatabase holder = QSqlDatabase::database(holderName, false);
        QSqlQuery q(holder);
        QVERIFY2(q.exec(OrvoTest::backend() == DbConnect::Backend::PostgreSQL ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s),
                 qPrintable(q.lastError().text()));
        if (OrvoTest::backend() == DbConnect::Backend::PostgreSQL)
            QVERIFY2(q.exec(u"LOCK TABLE T_LPerson IN SHARE MODE"_s), qPrintable(q.lastError().text()));

        m_cfg->CompareFlags = u"NNN"_s;
        TLPersonOper oper(source());
        TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"L1"_s);
        QVERIFY(!oper.Func_AddPersionInfo(p, QString(), QString()));
        QVERIFY(logText().contains(u"添加国内人员信息失败,TLPersonOper->Func_AddPersionInfo中错误:"_s));
        QVERIFY(q.exec(u"ROLLBACK"_s));
    }
    DbConnect::close(holderName);
    // Once the lock is gone the store works again.
    TLPersonOper oper(source());
    TLPersonInfo p = domestic(oper.Func_GetNewGuestNum(), u"L2"_s);
    QVERIFY(oper.Func_AddPersionInfo(p, QString(), QString()));
}

QTEST_MAIN(TstDbPersonStore)
#include "tst_db_personstore.moc"
