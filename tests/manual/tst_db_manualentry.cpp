// The manual entry terminal's form on a real database: a domestic person on a watch list
// becomes a stored person and an alarm row that the station's polling thread announces; a
// foreign person is stored; the checks before saving refuse what they must; earlier
// records fill the page; every save counts.
#include "CodePickerBase.h"
#include "DatabaseOutage.h"
#include "DbAccess.h"
#include "DetectAlarmThread.h"
#include "ManualFixture.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZdryServiceDouble.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// 李娜 of the demo's local control list.
const QString ListedCard = u"11010519920315002X"_s;
// A man born on 1 January 1980 in 110101 (北京市东城区), on no list.
const QString ManCard = u"110101198001010010"_s;
const QString Today = QDate::currentDate().toString(u"yyyyMMdd"_s);
const QString NoDatabase = u"数据库没有响应,信息未保存,请稍后重试"_s;
} // namespace

class TstDbManualEntry : public QObject, protected OrvoTest::ManualFixture
{
    Q_OBJECT
private:
    // Fills page 0 as the operator would (the read-only edits as their pickers would).
    void fillDomestic(const QString &cardType, const QString &number, const QString &name,
                      const QString &birth)
    {
        m_form->Cb_LCardType->setEditText(cardType);
        m_form->Ed_LIDCard->setText(number);
        m_form->Ed_Name->setText(name);
        m_form->MEd_LBirthDay->setText(birth);
    }
    void fillForeign(const QString &number, const QString &surname, const QString &givenName,
                     const QString &nationality)
    {
        m_form->Page_Person->setCurrentIndex(1);
        m_form->Ed_FCardNum->setText(number);
        m_form->Ed_SurName->setText(surname);
        m_form->Ed_EngName->setText(givenName);
        m_form->Ed_Nationality->setText(nationality);
    }

    // The schema owner's connection: it outlives an outage (the outage's keeper), renames
    // tables away, and reads what the terminal stored when the station's connection is gone.
    static QString owner() { return u"manualentry_owner"_s; }
    QString ownerValue(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(owner(), false));
        return q.exec(sql) && q.next() ? q.value(0).toString() : u"<none>"_s;
    }
    // Every statement on the table fails until bringBack().
    bool takeAway(const QString &table)
    {
        if (!OrvoTest::execOn(owner(), u"ALTER TABLE %1 RENAME TO %1_Away"_s.arg(table), {},
                              OrvoTest::Unprepared::WithoutValues))
            return false;
        m_away << table;
        return true;
    }
    bool bringBack()
    {
        bool ok = true;
        for (const QString &table : std::as_const(m_away))
            ok = OrvoTest::execOn(owner(), u"ALTER TABLE %1_Away RENAME TO %1"_s.arg(table), {},
                                  OrvoTest::Unprepared::WithoutValues)
                 && ok;
        m_away.clear();
        return ok;
    }
    QStringList m_away;

private slots:
    void initTestCase() { QVERIFY2(createDatabase(true, true), qPrintable(fixtureError())); }
    void init()
    {
        QVERIFY2(setUpTerminalFolder(), qPrintable(fixtureError()));
        QVERIFY(DbConnect::open(owner(), m_db.ownerTemplate, m_db.credential));
        QVERIFY(exec(u"DELETE FROM T_LPerson"_s));
        QVERIFY(exec(u"DELETE FROM T_FPerson"_s));
        QVERIFY(exec(u"DELETE FROM T_PersonStat"_s));
        QVERIFY(exec(u"DELETE FROM T_AlarmInfo"_s));
        QVERIFY(setItem(u"S0046"_s, QString())); // no resident query here
    }
    void cleanup()
    {
        bringBack();
        DbConnect::close(owner());
        tearDownTerminal();
    }

    void listedDomesticPersonIsStoredAlarmedAndAnnounced();
    void domesticWithoutIdNumberTakesDefaults();
    void saveAfterRestart();
    void outageRefusesTheSaveUntilTheDatabaseIsBack_data();
    void outageRefusesTheSaveUntilTheDatabaseIsBack();
    void failedLookUpRefusesTheSave_data();
    void failedLookUpRefusesTheSave();
    void dayCountStaysWhenItCannotBeRead();
    void foreignPersonIsStoredAndCounted();
    void domesticChecksRefuse_data();
    void domesticChecksRefuse();
    void foreignChecksRefuse_data();
    void foreignChecksRefuse();
    void idNumberSexComesFromTheNumber();
    void earlierRecordFillsThePage();
    void enterOnShortIdNumberRefuses();
    void pickersFillTheReadOnlyEdits();
    void pickerFieldsOpenWhenEntered_data();
    void pickerFieldsOpenWhenEntered();
    void keysOfTheForm();
    void listsOpenWhateverHadTheFocus_data();
    void listsOpenWhateverHadTheFocus();
    void onlineKeyPersonQueryAlarms();
};

void TstDbManualEntry::listedDomesticPersonIsStoredAlarmedAndAnnounced()
{
    QVERIFY(startTerminal());
    QCOMPARE(m_form->Cb_LCardType->currentText(), u"居民身份证"_s); // S0021
    fillDomestic(u"居民身份证"_s, ListedCard, u"李娜"_s, u""_s);
    m_form->Ed_Nation->setText(u"汉族"_s);
    m_form->Btn_LSave->click();

    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(m_form->Lb_LSaveTip->text(), u"【李娜】的信息保存成功"_s);
    QCOMPARE(m_form->Ed_LIDCard->text(), QString()); // cleared for the next one
    QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);

    // Stored with the terminal's "M" id, the operator and the number's data.
    const QString id = value(u"SELECT F_PersonId FROM T_LPerson WHERE F_CardNum=?"_s, {ListedCard});
    QVERIFY2(id.startsWith(terminal()) && id.mid(27, 1) == u"M", qPrintable(id));
    QCOMPARE(value(u"SELECT F_Sex FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"2"_s);
    QCOMPARE(value(u"SELECT F_BirthDay FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"19920315"_s);
    QCOMPARE(value(u"SELECT F_Region FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"110105"_s);
    QCOMPARE(value(u"SELECT F_RegPerson FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"演示操作员"_s);
    QCOMPARE(value(u"SELECT F_CompanyNum FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"C000000001"_s);
    QCOMPARE(value(u"SELECT F_CollectType FROM T_LPerson WHERE F_PersonId=?"_s, {id}), u"1"_s);
    // Counted as a manual entry of this terminal.
    QCOMPARE(value(u"SELECT F_CollectLNum FROM T_PersonStat WHERE F_ClientId=? AND F_CollectType='1'"
                   " AND F_CollectDate=?"_s, {terminal(), Today}),
             u"1"_s);
    QCOMPARE(value(u"SELECT F_COLLECTNAME FROM T_PersonStat WHERE F_ClientId=?"_s, {terminal()}), u"手工采集"_s);

    // The local control list hit is an alarm row of this terminal ...
    const QString alarmId = value(u"SELECT F_AlarmId FROM T_AlarmInfo WHERE F_PersonId=? AND F_AlarmType='03'"_s, {id});
    QVERIFY2(alarmId != u"<none>", "no alarm row");
    QCOMPARE(value(u"SELECT F_TerminalNum FROM T_AlarmInfo WHERE F_AlarmId=?"_s, {alarmId}), terminal());
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmLKRY WHERE F_AlarmId=?"_s, {alarmId}), u"1"_s);

    // ... that the station's polling thread announces to its main window.
    QList<qintptr> notices;
    Win::MessageWindow mainWindow([&](uint msg, Win::WPARAM w, Win::LPARAM) -> Win::LRESULT {
        if (msg == OrvoMsg::WM_ALARM_NOTIFY) {
            notices << w;
            exec(u"UPDATE T_AlarmInfo SET F_IsShow='1' WHERE F_AlarmId=?"_s, {alarmId}); // the pop-up
        }
        return 0;
    }, u"TFrm_Main"_s);
    m_dm->MainFormHandle = mainWindow.handle();
    m_cfg->AlarmInterval = 200;
    TDetectAlarmThread thread(terminal());
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(notices, QList<qintptr>{3}, 10000);
    QVERIFY(thread.Stop(10000));
    Win::AbortBlockingSends(false);
}

void TstDbManualEntry::domesticWithoutIdNumberTakesDefaults()
{
    QVERIFY(startTerminal());
    fillDomestic(u"户口簿"_s, u"HK-778899"_s, QString(), QString());
    m_form->Btn_LSave->click();
    QCOMPARE(boxTexts(), QStringList());
    // No name: "未填写", and the tip names the number instead.
    QCOMPARE(m_form->Lb_LSaveTip->text(), u"【HK-778899】的信息保存成功"_s);
    const QString where = u" FROM T_LPerson WHERE F_CardNum='HK-778899'"_s;
    QCOMPARE(value(u"SELECT F_Name"_s + where), u"未填写"_s);
    QCOMPARE(value(u"SELECT F_Sex"_s + where), u"9"_s);
    QCOMPARE(value(u"SELECT F_CardType"_s + where), u"14"_s);
    QCOMPARE(value(u"SELECT F_Nation"_s + where), value(u"SELECT F_CODE FROM T_CODE WHERE F_CODETYPE='002' AND F_NAME='汉族'"_s));
    QCOMPARE(value(u"SELECT COALESCE(F_BirthDay,'')"_s + where), QString());
}

// The server ends the terminal's session (a restart): the next save stores the person once.
void TstDbManualEntry::saveAfterRestart()
{
    if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
        QSKIP("only a server ends sessions");
    QVERIFY(startTerminal());
    QString error;
    QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
    fillDomestic(u"户口簿"_s, u"HK-445566"_s, u"重启后"_s, QString());
    m_form->Btn_LSave->click();
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(m_form->Lb_LSaveTip->text(), u"【重启后】的信息保存成功"_s);
    // Read on the terminal's connection (the fixture's own went with the restart too).
    QCOMPARE(DbAccess::scalar(m_manual->database(), u"SELECT COUNT(*) FROM T_LPerson WHERE F_CardNum=?"_s,
                              {u"HK-445566"_s})
                 .toInt(),
             1);
}

// The database goes away (PostgreSQL refuses every session; on SQLite the save's tables are
// renamed away). Saves during the outage each try to open the connection again and fail, so
// the outage outlasts those attempts: each one stores nothing and says why. Once the database
// is back, the same page stores the whole person, checked and completed from the number.
void TstDbManualEntry::outageRefusesTheSaveUntilTheDatabaseIsBack_data()
{
    QTest::addColumn<int>("savesDuring");
    QTest::addColumn<bool>("enterDuring"); // Enter on the number between the saves
    QTest::newRow("idle through the outage") << 0 << false;
    QTest::newRow("saving during the outage") << 2 << false;
    QTest::newRow("saving and Enter during the outage") << 2 << true;
}

void TstDbManualEntry::outageRefusesTheSaveUntilTheDatabaseIsBack()
{
    QFETCH(int, savesDuring);
    QFETCH(bool, enterDuring);
    QVERIFY(startTerminal());
    fillDomestic(u"居民身份证"_s, ManCard, QString(), QString());
    OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(owner(), false),
                                    {u"T_CODE"_s, u"T_REGION"_s, u"T_LPerson"_s, u"T_PersonStat"_s});
    QVERIFY2(outage.begin(), qPrintable(outage.error()));
    for (int i = 0; i < savesDuring; ++i) {
        if (enterDuring && i > 0)
            QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
        TVeskPublic::ClearTestBoxes();
        m_form->Btn_LSave->click();
        QCOMPARE(boxTexts(), QStringList{NoDatabase});
        QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Critical);
        QCOMPARE(ownerValue(u"SELECT COUNT(*) FROM "_s + outage.table(u"T_LPerson"_s)), u"0"_s);
        QCOMPARE(m_form->Ed_LIDCard->text(), ManCard); // the page stays for the next try
    }
    if (savesDuring > 0)
        QVERIFY(log().contains(u"保存国内人员信息失败,CheckLocalInfo中错误:"_s + NoDatabase));
    QVERIFY2(outage.end(), qPrintable(outage.error()));

    TVeskPublic::ClearTestBoxes();
    m_form->Btn_LSave->click();
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(m_form->Lb_LSaveTip->text(), u"【"_s + ManCard + u"】的信息保存成功"_s);
    const QString where = u" FROM T_LPerson WHERE F_CardNum='"_s + ManCard + u"'"_s;
    QCOMPARE(ownerValue(u"SELECT COUNT(*)"_s + where), u"1"_s);
    QCOMPARE(ownerValue(u"SELECT F_CardType"_s + where), u"11"_s);
    QCOMPARE(ownerValue(u"SELECT F_Sex"_s + where), u"1"_s);
    QCOMPARE(ownerValue(u"SELECT F_BirthDay"_s + where), u"19800101"_s);
    QCOMPARE(ownerValue(u"SELECT F_Region"_s + where), u"110101"_s);
    QCOMPARE(ownerValue(u"SELECT F_Address"_s + where), u"北京市东城区"_s);
    QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
}

// Each look-up a save rests on, failing alone (its table renamed away): the save stores and
// counts nothing and says why; with the table back, the same page saves.
void TstDbManualEntry::failedLookUpRefusesTheSave_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("cardType"); // "" = the foreign page
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("logged");
    QTest::newRow("card type, which decides the number's checks")
        << u"T_CODE"_s << u"居民身份证"_s << ManCard << QString() << u"保存国内人员信息失败,CheckLocalInfo中错误:"_s;
    QTest::newRow("region names of the ID number")
        << u"T_REGION"_s << u"居民身份证"_s << ManCard << QString() << u"保存国内人员信息失败,CheckLocalInfo中错误:"_s;
    QTest::newRow("region code of the region chosen")
        << u"T_REGION"_s << u"户口簿"_s << u"HK-1"_s << u"北京市东城区"_s << u"保存国内人员信息失败,SaveLocalInfo中错误:"_s;
    QTest::newRow("nationality and card type codes of a foreign person")
        << u"T_CODE"_s << QString() << u"E1"_s << QString() << u"保存国外人员信息失败,SaveForeignInfo中错误:"_s;
}

void TstDbManualEntry::failedLookUpRefusesTheSave()
{
    QFETCH(QString, away);
    QFETCH(QString, cardType);
    QFETCH(QString, number);
    QFETCH(QString, region);
    QFETCH(QString, logged);
    const bool foreign = cardType.isEmpty();
    const QString usa = value(u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE='003' AND F_CODE='USA'"_s);
    QVERIFY(startTerminal());
    if (foreign) {
        fillForeign(number, u"SMITH"_s, u"JOHN"_s, usa);
    } else {
        fillDomestic(cardType, number, u"某人"_s, QString());
        m_form->Ed_Region->setText(region);
    }
    QPushButton *save = foreign ? m_form->Btn_FSave : m_form->Btn_LSave;
    QVERIFY(takeAway(away));
    TVeskPublic::ClearTestBoxes();
    save->click();
    QCOMPARE(boxTexts(), QStringList{NoDatabase});
    QVERIFY(log().contains(logged + NoDatabase));
    const QString persons = u"SELECT COUNT(*) FROM %1"_s.arg(foreign ? u"T_FPerson"_s : u"T_LPerson"_s);
    QCOMPARE(ownerValue(persons), u"0"_s);
    QCOMPARE(ownerValue(u"SELECT COUNT(*) FROM T_PersonStat"_s), u"0"_s);

    QVERIFY(bringBack());
    TVeskPublic::ClearTestBoxes();
    save->click();
    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(ownerValue(persons), u"1"_s);
    if (!region.isEmpty())
        QCOMPARE(ownerValue(u"SELECT F_Region FROM T_LPerson"_s), u"110101"_s);
}

// A count that cannot be read after a save is not "none today": the count shown stays.
void TstDbManualEntry::dayCountStaysWhenItCannotBeRead()
{
    QVERIFY(startTerminal());
    fillDomestic(u"户口簿"_s, u"K7"_s, u"甲"_s, QString());
    m_form->Btn_LSave->click();
    QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
    QVERIFY(takeAway(u"T_PersonStat"_s));
    fillDomestic(u"户口簿"_s, u"K8"_s, u"乙"_s, QString());
    m_form->Btn_LSave->click();
    QCOMPARE(ownerValue(u"SELECT COUNT(*) FROM T_LPerson"_s), u"2"_s);
    QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
}

void TstDbManualEntry::foreignPersonIsStoredAndCounted()
{
    QVERIFY(startTerminal());
    m_form->Page_Person->setCurrentIndex(1);
    QCOMPARE(m_form->Cb_FCardType->currentText(), u"普通护照"_s); // S0022
    m_form->Ed_FCardNum->setText(u"E12345678"_s);
    m_form->Ed_SurName->setText(u"SMITH"_s);
    m_form->Ed_EngName->setText(u"JOHN"_s);
    m_form->Ed_Nationality->setText(value(u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE='003' AND F_CODE='USA'"_s));
    m_form->MEd_FBirthDay->setText(u"1980-02-29"_s);
    m_form->Rbt_FNan->setChecked(true);
    m_form->Btn_FSave->click();

    QCOMPARE(boxTexts(), QStringList());
    QCOMPARE(m_form->Lb_FSaveTip->text(), u"【SMITH JOHN】的信息保存成功"_s);
    const QString id = value(u"SELECT F_PersonId FROM T_FPerson WHERE F_CardNum='E12345678'"_s);
    QVERIFY2(id.startsWith(terminal()) && id.mid(27, 1) == u"F", qPrintable(id));
    QCOMPARE(value(u"SELECT F_CardType FROM T_FPerson WHERE F_PersonId=?"_s, {id}), u"94"_s);
    QCOMPARE(value(u"SELECT F_Nationality FROM T_FPerson WHERE F_PersonId=?"_s, {id}), u"USA"_s);
    QCOMPARE(value(u"SELECT F_Birthday FROM T_FPerson WHERE F_PersonId=?"_s, {id}), u"19800229"_s);
    QCOMPARE(value(u"SELECT F_Sex FROM T_FPerson WHERE F_PersonId=?"_s, {id}), u"1"_s);
    QCOMPARE(value(u"SELECT F_CollectFNum FROM T_PersonStat WHERE F_ClientId=? AND F_CollectType='1'"_s, {terminal()}),
             u"1"_s);
    // Foreign persons are not compared.
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmInfo"_s), u"0"_s);

    // The second entry of the day updates the same row.
    m_form->Ed_FCardNum->setText(u"E7"_s);
    m_form->Ed_SurName->setText(u"DOE"_s);
    m_form->Ed_EngName->setText(u"JANE"_s);
    m_form->Ed_Nationality->setText(value(u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE='003' AND F_CODE='USA'"_s));
    m_form->Btn_FSave->click();
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonStat WHERE F_ClientId=?"_s, {terminal()}), u"1"_s);
    QCOMPARE(value(u"SELECT F_CollectNum FROM T_PersonStat WHERE F_ClientId=?"_s, {terminal()}), u"2"_s);
    QCOMPARE(m_form->Lb_DayCountPerson->text(), u"2"_s);
}

void TstDbManualEntry::domesticChecksRefuse_data()
{
    QTest::addColumn<QString>("cardType");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("message"); // "" = saved
    const QString tomorrow = QDate::currentDate().addDays(1).toString(u"yyyy-MM-dd"_s);
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    QTest::newRow("no card type") << u""_s << u"X1"_s << u""_s << u"请选择【证件类型】"_s;
    QTest::newRow("card type not listed") << u"身份证"_s << u"X1"_s << u""_s << u"您选择【证件类型】不正确,请重新选择"_s;
    QTest::newRow("no number") << u"户口簿"_s << u"  "_s << u""_s << u"【证件号码】不能为空"_s;
    QTest::newRow("ID number of 17") << u"居民身份证"_s << ListedCard.left(17) << u""_s << u"您填写的【证件号码】长度不正确"_s;
    QTest::newRow("ID number of no region")
        << u"居民身份证"_s << u"990105199203150021"_s << u""_s
        << u"您输入的【身份证号】中【户籍地区】不正确!\r身份证号【990105199203150021】"_s;
    QTest::newRow("birth not a date") << u"户口簿"_s << u"X1"_s << u"1990-13-01"_s << u"请填写正确的【出生日期】！"_s;
    QTest::newRow("birth tomorrow") << u"户口簿"_s << u"X1"_s << tomorrow << u"【出生日期】不能大于当天！"_s;
    QTest::newRow("birth today") << u"户口簿"_s << u"X1"_s << today << u""_s;
}

void TstDbManualEntry::domesticChecksRefuse()
{
    QFETCH(QString, cardType);
    QFETCH(QString, number);
    QFETCH(QString, birth);
    QFETCH(QString, message);
    QVERIFY(startTerminal());
    fillDomestic(cardType, number, u"某人"_s, birth);
    m_form->Btn_LSave->click();
    const QString stored = value(u"SELECT COUNT(*) FROM T_LPerson"_s);
    if (message.isEmpty()) {
        QCOMPARE(boxTexts(), QStringList());
        QCOMPARE(stored, u"1"_s);
        return;
    }
    QVERIFY2(!boxTexts().isEmpty(), "no box");
    QCOMPARE(boxTexts().first(), message);
    QCOMPARE(stored, u"0"_s);
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonStat"_s), u"0"_s);
}

void TstDbManualEntry::foreignChecksRefuse_data()
{
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("nationality");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("message");
    const QString tomorrow = QDate::currentDate().addDays(1).toString(u"yyyy-MM-dd"_s);
    QTest::newRow("no surname") << u""_s << u"美国"_s << u""_s << u"【英文姓】不能为空"_s;
    QTest::newRow("no nationality") << u"SMITH"_s << u""_s << u""_s << u"【国籍】不能为空,请选择"_s;
    QTest::newRow("birth not a date") << u"SMITH"_s << u"美国"_s << u"2001-02-30"_s << u"请填写正确的【出生日期】"_s;
    QTest::newRow("birth tomorrow") << u"SMITH"_s << u"美国"_s << tomorrow << u"【出生日期】不能大于当天"_s;
}

void TstDbManualEntry::foreignChecksRefuse()
{
    QFETCH(QString, surname);
    QFETCH(QString, nationality);
    QFETCH(QString, birth);
    QFETCH(QString, message);
    QVERIFY(startTerminal());
    m_form->Page_Person->setCurrentIndex(1);
    m_form->Ed_FCardNum->setText(u"E1"_s);
    m_form->Ed_SurName->setText(surname);
    m_form->Ed_EngName->setText(u"JOHN"_s);
    m_form->Ed_Nationality->setText(nationality);
    m_form->MEd_FBirthDay->setText(birth);
    m_form->Btn_FSave->click();
    QCOMPARE(boxTexts(), QStringList{message});
    QCOMPARE(value(u"SELECT COUNT(*) FROM T_FPerson"_s), u"0"_s);
}

void TstDbManualEntry::idNumberSexComesFromTheNumber()
{
    // 110101198001010010: a man. The operator checked 女; the analysis corrects it.
    QVERIFY(startTerminal());
    fillDomestic(u"居民身份证"_s, u"110101198001010010"_s, u"张伟"_s, QString());
    m_form->Rbt_LNv->setChecked(true);
    m_form->Btn_LSave->click();
    QCOMPARE(value(u"SELECT F_Sex FROM T_LPerson WHERE F_CardNum='110101198001010010'"_s), u"1"_s);
    QCOMPARE(value(u"SELECT F_BirthDay FROM T_LPerson WHERE F_CardNum='110101198001010010'"_s), u"19800101"_s);
}

void TstDbManualEntry::earlierRecordFillsThePage()
{
    QVERIFY(startTerminal());
    fillDomestic(u"居民身份证"_s, ListedCard, u"李娜"_s, QString());
    m_form->Ed_Nation->setText(u"回族"_s);
    m_form->ME_Address->setPlainText(u"北京市朝阳区演示路1号"_s);
    m_form->Btn_LSave->click();
    QCOMPARE(boxTexts(), QStringList());

    // Typing the 18th character fills the page from the earlier record.
    m_form->Ed_LIDCard->setText(ListedCard);
    QCOMPARE(m_form->Ed_Name->text(), u"李娜"_s);
    QVERIFY(m_form->Rbt_LNv->isChecked());
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1992-03-15"_s);
    QCOMPARE(m_form->Ed_Nation->text(), u"回族"_s);
    QCOMPARE(m_form->Ed_Region->text(), u"北京市朝阳区"_s);
    QCOMPARE(m_form->ME_Address->toPlainText(), u"北京市朝阳区演示路1号"_s);

    // A foreign number, with Enter.
    m_form->Page_Person->setCurrentIndex(1);
    m_form->Ed_FCardNum->setText(u"P1"_s);
    m_form->Ed_SurName->setText(u"DOE"_s);
    m_form->Ed_EngName->setText(u"JANE"_s);
    m_form->Ed_Nationality->setText(value(u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE='003' AND F_CODE='USA'"_s));
    m_form->Rbt_FNv->setChecked(true);
    m_form->Btn_FSave->click();
    m_form->Ed_FCardNum->setText(u"P1"_s);
    QTest::keyClick(m_form->Ed_FCardNum, Qt::Key_Return);
    QCOMPARE(m_form->Ed_SurName->text(), u"DOE"_s);
    QCOMPARE(m_form->Ed_EngName->text(), u"JANE"_s);
    QVERIFY(m_form->Rbt_FNv->isChecked());
}

void TstDbManualEntry::enterOnShortIdNumberRefuses()
{
    QVERIFY(startTerminal());
    m_form->Ed_LIDCard->setText(ListedCard.left(17));
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
    QCOMPARE(boxTexts(), QStringList{u"您填写的【身份证号】位数不对,请核对!"_s});
    TVeskPublic::ClearTestBoxes();
    m_form->Ed_LIDCard->clear();
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
    QCOMPARE(boxTexts(), QStringList{u"国内人员【证件号码】不能为空"_s});
    // A 15-digit number without a query address fills the page from the number itself.
    TVeskPublic::ClearTestBoxes();
    m_form->Ed_LIDCard->setText(u"110101800101001"_s);
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
    QCOMPARE(boxTexts(), QStringList());
    QVERIFY(m_form->Rbt_LNv->isChecked() || m_form->Rbt_LNan->isChecked());
    QCOMPARE(m_form->MEd_LBirthDay->text(), u"1980-01-01"_s);
    QCOMPARE(m_form->Ed_Region->text(), u"北京市东城区"_s);
    QCOMPARE(m_form->ME_Address->toPlainText(), u"北京市东城区"_s);
}

void TstDbManualEntry::pickersFillTheReadOnlyEdits()
{
    QVERIFY(startTerminal());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    TCodePickerBase *codes = m_form->CodePicker();
    TCodePickerBase *regions = m_form->RegionPicker();
    QVERIFY(codes && regions);

    // Entering the empty nation edit opens the nation list under it.
    m_form->Ed_Nation->setFocus();
    QTRY_VERIFY(codes->isVisible());
    QCOMPARE(codes->TargetEdit.data(), m_form->Ed_Nation);
    QVERIFY(!regions->isVisible());
    int row = -1;
    for (int i = 0; i < codes->RowCount(); ++i) {
        if (codes->NameAt(i) == u"回族")
            row = i;
    }
    QVERIFY(row >= 0);
    codes->DBGrid_Code->setCurrentIndex(codes->DBGrid_Code->model()->index(row, 0));
    QVERIFY(codes->SelectCodeInfo());
    QCOMPARE(m_form->Ed_Nation->text(), u"回族"_s);
    codes->hide();

    // Entering it again with a name does not open it; Down does.
    m_form->Ed_Name->setFocus();
    m_form->Ed_Nation->setFocus();
    QVERIFY(!codes->isVisible());
    QTest::keyClick(m_form->Ed_Nation, Qt::Key_Down);
    QVERIFY(codes->isVisible());

    // A click on the region edit opens the region picker and closes the other one; the
    // chosen region goes into the empty address when the edit is left.
    QTest::mouseClick(m_form->Ed_Region, Qt::LeftButton);
    QVERIFY(regions->isVisible());
    QVERIFY(!codes->isVisible());
    for (int i = 0; i < regions->RowCount(); ++i) {
        if (regions->CodeAt(i) == u"110105")
            regions->DBGrid_Code->setCurrentIndex(regions->DBGrid_Code->model()->index(i, 0));
    }
    QVERIFY(regions->SelectCodeInfo());
    QCOMPARE(m_form->Ed_Region->text(), u"北京市朝阳区"_s);
    m_form->Ed_Region->setFocus();
    m_form->ME_Address->setFocus();
    QCOMPARE(m_form->ME_Address->toPlainText(), u"北京市朝阳区"_s);
    QVERIFY(!regions->isVisible());
}

// Each picker field of both pages, entered by a click into its empty text or by the
// keyboard, opens its picker under it, and the picker stays open once it has the keyboard
// (the field is not left by that). Esc closes it, and coming back to the form does not open
// it again; a row picked by keyboard fills the field.
void TstDbManualEntry::pickerFieldsOpenWhenEntered_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("from");   // the field whose key enters it ("" for a click)
    QTest::addColumn<bool>("backwards");
    for (const char *how : {"click", "keyboard"}) {
        const bool click = QByteArray(how) == "click";
        QTest::addRow("Ed_Nation, %s", how) << 0 << u"Ed_Nation"_s
                                            << (click ? QString() : u"MEd_LBirthDay"_s) << false;
        QTest::addRow("Ed_Region, %s", how) << 0 << u"Ed_Region"_s
                                            << (click ? QString() : u"ME_Address"_s) << true;
        QTest::addRow("Ed_Nationality, %s", how) << 1 << u"Ed_Nationality"_s
                                                 << (click ? QString() : u"Ed_EngName"_s) << false;
    }
}

void TstDbManualEntry::pickerFieldsOpenWhenEntered()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, from);
    QFETCH(bool, backwards);
    QVERIFY(startTerminal());
    m_form->Page_Person->setCurrentIndex(page);
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *edit = m_form->findChild<QLineEdit *>(field);
    QVERIFY(edit && edit->text().isEmpty());
    TCodePickerBase *picker = field == u"Ed_Region"_s ? m_form->RegionPicker() : m_form->CodePicker();
    TCodePickerBase *other = picker == m_form->RegionPicker() ? m_form->CodePicker() : m_form->RegionPicker();

    const auto enter = [&] {
        if (from.isEmpty()) {
            QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {},
                              edit->mapTo(m_form.get(), QPoint(6, edit->height() / 2)));
        } else {
            auto *start = m_form->findChild<QWidget *>(from);
            start->setFocus();
            QTRY_VERIFY(start->hasFocus());
            QTest::keyClick(start, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
    };
    // Open, and still open once the picker has the keyboard and everything has settled.
    const auto opened = [&] {
        QTRY_VERIFY(picker->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(picker));
        QTest::qWait(100);
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->TargetEdit.data(), edit);
        QVERIFY(!other->isVisible());
        QVERIFY(picker->RowCount() > 0);
        QCOMPARE(QApplication::focusWidget(), picker->Ed_QueryFilter);
    };

    enter();
    ORVO_STEP(opened());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!picker->isVisible());
    // The keyboard is back in the form.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(m_form.get()));
    QTest::qWait(100);
    QVERIFY(!picker->isVisible());
    QCOMPARE(edit->text(), QString());

    // A click into the field, which kept the form's focus, opens it again; a row picked by
    // keyboard.
    QVERIFY(edit->hasFocus());
    QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {},
                      edit->mapTo(m_form.get(), QPoint(6, edit->height() / 2)));
    ORVO_STEP(opened());
    const QString first = picker->NameAt(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), picker->DBGrid_Code);
    QTest::keyClick(picker->DBGrid_Code, Qt::Key_Home);
    QTest::keyClick(picker->DBGrid_Code, Qt::Key_Return);
    QVERIFY(!picker->isVisible());
    QCOMPARE(edit->text(), first);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(m_form.get()));
    QTest::qWait(100);
    QVERIFY(!picker->isVisible());
    if (field == u"Ed_Region"_s) {
        // Leaving the region field fills the empty address with it.
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(m_form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(m_form->ME_Address->toPlainText(), first);
    }
}

void TstDbManualEntry::keysOfTheForm()
{
    // S0002 "Y" of the seed: F1 switches between the pages.
    QVERIFY(startTerminal());
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_F1);
    QCOMPARE(m_form->Page_Person->currentIndex(), 1);
    QTest::keyClick(m_form->Ed_FCardNum, Qt::Key_F1);
    QCOMPARE(m_form->Page_Person->currentIndex(), 0);

    // F2 clears the page, Ctrl+S saves it.
    fillDomestic(u"户口簿"_s, u"K1"_s, u"甲"_s, QString());
    QTest::keyClick(m_form->Ed_Name, Qt::Key_F2);
    QCOMPARE(m_form->Ed_LIDCard->text(), QString());
    QCOMPARE(m_form->Cb_LCardType->currentText(), u"居民身份证"_s);
    fillDomestic(u"户口簿"_s, u"K1"_s, u"甲"_s, QString());
    QTest::keyClick(m_form->Ed_Name, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(value(u"SELECT F_Name FROM T_LPerson WHERE F_CardNum='K1'"_s), u"甲"_s);

    // The foreign number takes letters and digits only, and the characters of S0004.
    m_form->Page_Person->setCurrentIndex(1);
    QTest::keyClicks(m_form->Ed_FCardNum, u"ab-1 /2"_s);
    QCOMPARE(m_form->Ed_FCardNum->text(), u"AB12"_s);
    stopTerminal();
    QVERIFY(setItem(u"S0004"_s, u"-/"_s));
    QVERIFY(startTerminal());
    m_form->Page_Person->setCurrentIndex(1);
    QTest::keyClicks(m_form->Ed_FCardNum, u"ab-1 /2"_s);
    QCOMPARE(m_form->Ed_FCardNum->text(), u"AB-1/2"_s);
    QVERIFY(setItem(u"S0004"_s, QString()));

    // With S0002 "N" the tabs are hidden and F1 stays on page 0.
    stopTerminal();
    QVERIFY(setItem(u"S0002"_s, u"N"_s));
    QVERIFY(startTerminal());
    QVERIFY(!m_form->Page_Person->tabBar()->isVisible());
    QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_F1);
    QCOMPARE(m_form->Page_Person->currentIndex(), 0);
    QVERIFY(setItem(u"S0002"_s, u"Y"_s));
}

// Each card-type list opens by mouse and by keyboard after its box took the focus (a click
// into its text, Tab or Shift+Tab), under the application's sheet as the terminal runs, and
// the box shows the focus colour while the operator is in it.
void TstDbManualEntry::listsOpenWhateverHadTheFocus_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");   // "click", "tab", "backtab" or "none"
    QTest::addColumn<QString>("open");    // "arrow", "alt+down" or "f4"
    for (int page : {0, 1}) {
        const char *box = page == 0 ? "Cb_LCardType" : "Cb_FCardType";
        for (const char *focus : {"click", "tab", "backtab"}) {
            for (const char *open : {"arrow", "alt+down", "f4"})
                QTest::addRow("%s, %s, %s", box, focus, open) << page << QString::fromLatin1(focus)
                                                              << QString::fromLatin1(open);
        }
        QTest::addRow("%s, arrow alone", box) << page << u"none"_s << u"arrow"_s;
    }
}

void TstDbManualEntry::listsOpenWhateverHadTheFocus()
{
    QFETCH(int, page);
    QFETCH(QString, focus);
    QFETCH(QString, open);
    OrvoStyle::Apply(qApp);
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QVERIFY(startTerminal());
    m_form->Page_Person->setCurrentIndex(page);
    QComboBox *box = page == 0 ? m_form->Cb_LCardType : m_form->Cb_FCardType;
    QLineEdit *after = page == 0 ? m_form->Ed_LIDCard : m_form->Ed_FCardNum;
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    after->setFocus();
    QTRY_VERIFY(after->hasFocus());

    if (focus == u"click"_s) {
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(4, box->lineEdit()->height() / 2));
    } else if (focus == u"backtab"_s) {
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (focus == u"tab"_s) {
        // Round the page: no field keeps Tab for itself.
        for (int i = 0; i < 40 && !box->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (focus != u"none"_s) {
        QVERIFY(box->hasFocus());
        QCOMPARE(OrvoStyle::EditColour(box), OrvoStyle::FocusColour);
    }
    if (open == u"arrow"_s)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    else
        QTest::keyClick(QApplication::focusWidget(), open == u"f4"_s ? Qt::Key_F4 : Qt::Key_Down,
                        open == u"f4"_s ? Qt::NoModifier : Qt::AltModifier);
    QTRY_VERIFY(box->view()->isVisible());

    // Picked with the keyboard: the list closes and the box keeps the focus and its colour.
    const QString last = box->itemText(box->count() - 1);
    QTest::keyClick(box->view(), Qt::Key_End);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentText(), last);
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(OrvoStyle::EditColour(box), OrvoStyle::FocusColour);
    after->setFocus();
    QTRY_VERIFY(!box->hasFocus());
    QVERIFY(OrvoStyle::EditColour(box) != OrvoStyle::FocusColour);
}

void TstDbManualEntry::onlineKeyPersonQueryAlarms()
{
    // S0049 not "0": the key-person service is asked in place of the surveillance list, and
    // its hit is an alarm of this terminal.
    ServiceDoubles::ZdryServiceDouble service;
    QVERIFY(service.listen());
    service.setAnswer(ServiceDoubles::ZdryServiceAnswer::found(
        ServiceDoubles::ZdryServiceAnswer::samplePerson(u"05 涉毒人员"_s)));
    QVERIFY(setItem(u"S0049"_s, u"1"_s));
    QVERIFY(setItem(u"S0051"_s, service.url()));
    QVERIFY(setItem(u"S0050"_s, u"uid,pwd,110101198001010010,查询员,某单位"_s));
    QVERIFY(startTerminal());
    fillDomestic(u"户口簿"_s, u"K2"_s, u"乙"_s, QString());
    m_form->Btn_LSave->click();
    QVERIFY(setItem(u"S0049"_s, u"0"_s));
    QVERIFY(setItem(u"S0051"_s, QString()));
    QVERIFY(setItem(u"S0050"_s, QString()));

    QCOMPARE(service.callCount(), 1);
    const QString id = value(u"SELECT F_PersonId FROM T_LPerson WHERE F_CardNum='K2'"_s);
    QCOMPARE(value(u"SELECT F_TerminalNum FROM T_AlarmInfo WHERE F_PersonId=? AND F_AlarmType='02'"_s, {id}),
             terminal());
}

QTEST_MAIN(TstDbManualEntry)
#include "tst_db_manualentry.moc"
