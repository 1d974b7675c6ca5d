// The resident-population query of the manual entry terminal against its double on
// loopback: a found person fills the page with the photo and can be stored with it; the
// daily limit stops the extra query before it reaches the service; every failure answer
// shows its box, keeps the number, fills what the number says, and still counts.
#include "ManualFixture.h"
#include "QueryCKInterface.h"
#include "QueryNetData.h"
#include "ResidentServiceDouble.h"
#include "VeskPublic.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using ServiceDoubles::ResidentServiceAnswer;
using ServiceDoubles::ResidentServiceDouble;

namespace {
const QString Number = u"110101199003070011"_s; // a man born 1990-03-07 in 北京市东城区
const QString Today = QDate::currentDate().toString(u"yyyyMMdd"_s);
} // namespace

Q_DECLARE_METATYPE(ResidentServiceAnswer)

class TstDbResidentQuery : public QObject, protected OrvoTest::ManualFixture
{
    Q_OBJECT
private:
    std::unique_ptr<ResidentServiceDouble> m_service;

    // The terminal with the query address of the double, the limit and the counter given.
    bool start(const QString &limit, const QString &counter)
    {
        return setItem(u"S0046"_s, m_service->url()) && setItem(u"S0048"_s, limit) && setCounterItem(counter)
            && startTerminal();
    }
    // The operator types a number and presses 查询.
    void query(const QString &number = Number)
    {
        TVeskPublic::ClearTestBoxes();
        m_form->Ed_LIDCard->setText(number);
        QVERIFY(m_form->Sbt_Validate->isEnabled());
        m_form->Sbt_Validate->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
        TFrm_QueryNetData::SetQueryDelayMs(10);
    }
    void init()
    {
        QVERIFY2(setUpTerminalFolder(), qPrintable(fixtureError()));
        QVERIFY(exec(u"DELETE FROM T_LPerson"_s));
        QVERIFY(exec(u"DELETE FROM T_PersonPhoto"_s));
        m_service = std::make_unique<ResidentServiceDouble>();
        QVERIFY(m_service->listen());
    }
    void cleanup()
    {
        TQueryCKInterface::SetReadTimeoutMs(0);
        tearDownTerminal();
        m_service.reset();
    }

    void foundPersonFillsThePageWithPhoto();
    void dailyLimitStopsTheExtraQuery();
    void failureAnswersShowTheirBoxAndCount_data();
    void failureAnswersShowTheirBoxAndCount();
    void shortNumberCannotBeQueried();
};

void TstDbResidentQuery::foundPersonFillsThePageWithPhoto()
{
    m_service->setAnswer(ResidentServiceAnswer::found());
    QVERIFY(start(u"10"_s, u""_s));
    ORVO_STEP(query());

    QCOMPARE(m_service->callCount(), 1);
    const auto call = m_service->calls().first();
    QCOMPARE(call.method, QByteArray("POST"));
    QVERIFY(call.contentType.startsWith("application/x-www-form-urlencoded"));
    QStringList names;
    for (const auto &f : call.form)
        names << f.first;
    QCOMPARE(names, (QStringList{u"CardId"_s, u"password"_s, u"regionid"_s, u"queryip"_s}));
    QCOMPARE(call.field(u"CardId"_s), Number);
    QCOMPARE(call.field(u"password"_s), u"kmzq##B)D!F^J"_s); // S0047 of the seed, sent whole
    QCOMPARE(call.field(u"regionid"_s), u"6501"_s);
    QVERIFY(!call.field(u"queryip"_s).isEmpty());

    QCOMPARE(TVeskPublic::AskedBoxes().size(), 0);
    QCOMPARE(m_form->Ed_Name->text(), u"王小明"_s);
    QVERIFY(m_form->Rbt_LNan->isChecked());
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1990-03-07"_s);
    QCOMPARE(m_form->Ed_Nation->text(), u"汉族"_s);
    QCOMPARE(m_form->Ed_Region->text(), u"北京市东城区"_s);
    QCOMPARE(m_form->ME_Address->toPlainText(), u"北京市东城区东华门街道1号"_s);
    QVERIFY(!m_form->Img_Card->pixmap().isNull());
    // An empty counter starts today at 0; the query made counts.
    QCOMPARE(counterItem(), Today + u"-1"_s);
    QCOMPARE(m_manual->ResidentQueryCount, 1);

    // Saved with the photo as its card photo; the password never reaches the log.
    m_form->Btn_LSave->click();
    QCOMPARE(TVeskPublic::AskedBoxes().size(), 0);
    QCOMPARE(value(u"SELECT F_Name FROM T_LPerson WHERE F_CardNum=?"_s, {Number}), u"王小明"_s);
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto p JOIN T_LPerson l ON l.F_PersonId=p.F_PersonId"
                   " WHERE l.F_CardNum=? AND p.F_FLAG='0'"_s, {Number}),
             u"1"_s);
    QVERIFY(!log().join(u'\n').contains(u"kmzq##B)D!F^J"_s));
    QVERIFY(!QFile::exists(exePath() + u"Temp/CKPhoto.jpg"_s)); // no copy of the photo stays
}

void TstDbResidentQuery::dailyLimitStopsTheExtraQuery()
{
    // An earlier day's counter: the first query of today starts the count again.
    m_service->setAnswer(ResidentServiceAnswer::notFound(u"查无此人"_s));
    QVERIFY(start(u"2"_s, u"20240301-7"_s));
    ORVO_STEP(query());
    ORVO_STEP(query());
    QCOMPARE(m_service->callCount(), 2);
    ORVO_STEP(query());
    QCOMPARE(m_service->callCount(), 2); // stopped before it reached the service
    const TMessageBoxRecord box = TVeskPublic::LastBox();
    QCOMPARE(box.Text, u"今日查询常口库次数已超上限,不能进行查询常口操作!"_s);
    QVERIFY(box.TopMost);
    QCOMPARE(counterItem(), Today + u"-3"_s);
    QVERIFY(log().contains(u"今日查询常口库次数已超上限,不能进行查询常口操作"_s));
    // Refused, the page still keeps the number and what it says.
    QCOMPARE(m_form->Ed_LIDCard->text(), Number);
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1990-03-07"_s);

    // With no limit nothing is refused, and the counter goes on counting.
    stopTerminal();
    QVERIFY(setItem(u"S0048"_s, u"0"_s));
    QVERIFY(startTerminal());
    ORVO_STEP(query());
    QCOMPARE(m_service->callCount(), 3);
    QCOMPARE(counterItem(), Today + u"-4"_s);
}

void TstDbResidentQuery::failureAnswersShowTheirBoxAndCount_data()
{
    QTest::addColumn<ResidentServiceAnswer>("answer");
    QTest::addColumn<QString>("message");
    const QString error = u"查询全国常口库错误"_s;
    QTest::newRow("IsSuccess false with Msg") << ResidentServiceAnswer::notFound(u"查无此人"_s) << u"查无此人"_s;
    QTest::newRow("IsSuccess false without Msg") << ResidentServiceAnswer::notFoundWithoutMsg() << QString();
    QTest::newRow("null") << ResidentServiceAnswer::raw("null") << error;
    QTest::newRow("not JSON") << ResidentServiceAnswer::raw("<html>busy</html>") << error;
    QTest::newRow("HTTP 500") << ResidentServiceAnswer::httpError(500) << error;
    QTest::newRow("redirect to another host") << ResidentServiceAnswer::redirect("OTHER") << error;
    QTest::newRow("past the time-out") << ResidentServiceAnswer::delayed(3000) << error;
}

void TstDbResidentQuery::failureAnswersShowTheirBoxAndCount()
{
    QFETCH(ResidentServiceAnswer, answer);
    QFETCH(QString, message);
    // A second service on another port: a redirect there must not be followed.
    ResidentServiceDouble other;
    QVERIFY(other.listen());
    if (answer.location == "OTHER")
        answer.location = other.url().toUtf8();
    TQueryCKInterface::SetReadTimeoutMs(500);
    m_service->setAnswer(answer);
    QVERIFY(start(u"10"_s, u""_s));
    m_form->Ed_Name->setText(u"旧名字"_s);
    ORVO_STEP(query());

    QCOMPARE(m_service->callCount(), 1);
    QCOMPARE(other.callCount(), 0);
    QCOMPARE(TVeskPublic::AskedBoxes().size(), 1);
    const TMessageBoxRecord box = TVeskPublic::LastBox();
    QCOMPARE(box.Text, message);
    QCOMPARE(box.Caption, u"提示"_s);
    QCOMPARE(box.Icon, QMessageBox::Warning);
    QVERIFY(!box.TopMost);
    // The page is cleared, the number kept and what it says filled in.
    QCOMPARE(m_form->Ed_LIDCard->text(), Number);
    QCOMPARE(m_form->Ed_Name->text(), QString());
    QVERIFY(m_form->Rbt_LNan->isChecked());
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1990-03-07"_s);
    QCOMPARE(m_form->Ed_Region->text(), u"北京市东城区"_s);
    QVERIFY(m_form->Img_Card->pixmap().isNull());
    // Every query made counts.
    QCOMPARE(counterItem(), Today + u"-1"_s);
}

void TstDbResidentQuery::shortNumberCannotBeQueried()
{
    QVERIFY(start(u"10"_s, u""_s));
    m_form->Ed_LIDCard->setText(Number.left(15));
    QVERIFY(!m_form->Sbt_Validate->isEnabled());
    // Enter on a 15-character number: the query refuses it (no 18 characters) and the
    // page is filled from the number itself; nothing reaches the service or is counted.
    TVeskPublic::ClearTestBoxes();
    m_form->Ed_LIDCard->setText(u"110101900307001"_s);
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
    QCOMPARE(m_service->callCount(), 0);
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1990-03-07"_s);
    QCOMPARE(m_form->Ed_Region->text(), u"北京市东城区"_s);
}

QTEST_MAIN(TstDbResidentQuery)
#include "tst_db_residentquery.moc"
