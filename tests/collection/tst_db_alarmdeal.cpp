// Alarm details and handling on a real database, offscreen: what the detail forms show for
// each list copy and for a nation/region alarm, the handling dialog's checks in their order,
// exactly the five handling columns stored, no "处理成功" when no row changed, and every one
// of these windows working at its next action after a server restart.
#include "AlarmDetailParts.h"
#include "DatabaseOutage.h"
#include "ConfigDataModule.h"
#include "Frm_AlarmPersonInfo.h"
#include "Frm_DealAlarm.h"
#include "Frm_NationAlarmInfo.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QBuffer>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Name of a second connection on the fixture's database. It is opened in init and removed in
// cleanup, and the test's own inserts and reads go through it rather than through the forms'
// connection.
const QString Writer = u"deal_writer"_s;
// Set as the logged-in user in init. The handling test expects it unchanged in F_DealPerson and in
// the detail form, so its space, apostrophe and Chinese character must all come back exactly as
// given.
const QString Operator = u"王 O'Neil"_s;

QByteArray png(Qt::GlobalColor color)
{
    return OrvoTest::filledPng(color, 6, 8);
}

// Rows for the fugitive and surveillance list copies hold every text value base64-encoded through
// this helper. The detail form is expected to show the decoded text.
QString b64(const QString &text)
{
    return TStrOper::EncodeBase64(text);
}
} // namespace

class TstDbAlarmDeal : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Runs the statement on the Writer connection and returns false on failure, so callers wrap it
    // in QVERIFY and a failing setup stops the test.
    static bool exec(const QString &sql, const QVariantList &binds = {})
    {
        return OrvoTest::execOn(Writer, sql, binds);
    }
    // Returns an empty record when the query fails or no row matches. Later comparisons against it
    // then fail instead of crashing.
    static QSqlRecord alarmRow(const QString &id)
    {
        QSqlQuery q(QSqlDatabase::database(Writer));
        q.prepare(u"SELECT * FROM T_AlarmInfo WHERE F_AlarmId = ?"_s);
        q.addBindValue(id);
        return q.exec() && q.next() ? q.record() : QSqlRecord();
    }
    // Inserts one unhandled alarm (F_IsDeal '0') with fixed passenger data. The name is 张三
    // followed by the id, so each alarm's passenger is told apart. An optional extra column adds
    // ", column" to the column list and ", ?" to the values, and its value is bound last. For
    // example, ("T_AlarmGWRY", "N1", "11", "F_CompareType", "0|01") binds {N1, 11, 张三N1, 0|01}.
    static bool addAlarm(const QString &table, const QString &id, const QString &type,
                         const QString &extraColumn = QString(), const QString &extraValue = QString())
    {
        return exec(u"INSERT INTO %1 (F_AlarmId, F_AlarmType, F_TerminalNum, F_AlarmTime, F_RegTime, "
                    "F_CardNum, F_Name, F_Sex, F_Nation, F_BirthDay, F_Region, F_Address, F_IsDeal%2) "
                    "VALUES (?, ?, 'R014401000001', '20240301101500', '20240301101459', "
                    "'110101199001010011', ?, '2', '03', '19900101', '110101', '东城区某街1号', '0'%3)"_s
                        .arg(table, extraColumn.isEmpty() ? QString() : u", "_s + extraColumn,
                             extraColumn.isEmpty() ? QString() : u", ?"_s),
                    extraColumn.isEmpty() ? QVariantList{id, type, QString(u"张三"_s + id)}
                                          : QVariantList{id, type, QString(u"张三"_s + id), extraValue});
    }
    // Texts of every message box recorded since init cleared the record, in the order they were
    // asked. A test can therefore assert that exactly one box appeared and which one.
    static QStringList boxTexts()
    {
        QStringList texts;
        const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
        for (const TMessageBoxRecord &b : boxes)
            texts << b.Text;
        return texts;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handlingStoresFiveColumns_data();
    void handlingStoresFiveColumns();
    void checksRefuseInOrder_data();
    void checksRefuseInOrder();
    void handlingThatChangesNoRowFails_data();
    void handlingThatChangesNoRowFails();
    void pickerSetsDateKeepsTime();
    void detailShowsEachListCopy_data();
    void detailShowsEachListCopy();
    void detailOpensHandlingModalToItself();
    void detailOfUnknownAlarmStaysEmpty();
    void nationDetailStatesScheme_data();
    void nationDetailStatesScheme();
    void windowsWorkAfterRestart();
};

void TstDbAlarmDeal::initTestCase()
{
    // The database is created once for the whole run. Each test's rows are deleted in init
    // instead, so ids such as A1 can be reused.
    QVERIFY2(createDatabase(), qPrintable(fixtureError()));
}

void TstDbAlarmDeal::init()
{
    QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));
    QFile::remove(exePath() + u"Image/NotPhoto.jpg"_s);
    QVERIFY(QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/NotPhoto.jpg"_s, exePath() + u"Image/NotPhoto.jpg"_s));
    TStationIdentity identity = OrvoTest::identityOf(u"R014401000001"_s);
    // The local-control rows expect this duty unit as the responsible unit, since nothing in the
    // alarm row itself holds it.
    identity.DutyUnit = u"机场分局"_s;
    QVERIFY2(openStation({.identity = identity}), qPrintable(fixtureError()));
    // The user name is set after openStation, so the fixture's own setup cannot replace it before
    // the handling dialog writes F_DealPerson.
    m_cfg->UserInfo.UserName = Operator;
    QVERIFY(OrvoTest::openConnection(m_db, Writer));
    // Every table these forms read is emptied before each test, so a leftover row such as a
    // T_ZN_ORG entry cannot change what a later form shows.
    for (const char *table : {"T_AlarmInfo", "T_AlarmGWRY", "T_AlarmPhoto", "T_AlarmLKRY", "T_AlarmBKRY",
                              "T_AlarmZTRY", "T_ZN_ORG"})
        QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(table)));
    // Clears the recorded boxes so boxTexts and LastBox only see boxes raised by the current test.
    TVeskPublic::ClearTestBoxes();
}

void TstDbAlarmDeal::cleanup()
{
    // Deletes windows queued with deleteLater, such as closed handling dialogs, before the Writer
    // connection and the station are taken down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSqlDatabase::removeDatabase(Writer);
    tearDownStation();
}

void TstDbAlarmDeal::handlingStoresFiveColumns_data()
{
    // In the first row the note has leading blanks, a trailing newline, quotes and SQL-like text.
    // It must be stored trimmed but otherwise verbatim. In the second row an empty note is stored
    // as empty.
    QTest::addColumn<bool>("caught");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("storedNote");
    QTest::addColumn<QString>("shownResult");
    QTest::newRow("caught, note with quotes") << true << u"  已移交 O'Brien';DELETE FROM T_AlarmInfo;-- \n"_s
        << u"已移交 O'Brien';DELETE FROM T_AlarmInfo;--"_s << u"已抓获"_s;
    QTest::newRow("not caught, empty note") << false << QString() << QString() << u"未抓获"_s;
}

void TstDbAlarmDeal::handlingStoresFiveColumns()
{
    QFETCH(bool, caught);
    QFETCH(QString, note);
    QFETCH(QString, storedNote);
    QFETCH(QString, shownResult);
    // A second unhandled alarm is added so the test can show that the update touches only the
    // alarm whose id the dialog holds.
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"A1"_s, u"01"_s));
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"A2"_s, u"01"_s));
    const QSqlRecord before = alarmRow(u"A1"_s);

    TFrm_DealAlarm dialog;
    dialog.AlarmId = u"A1"_s;
    (caught ? dialog.Rbt_Yes : dialog.Rbt_Not)->setChecked(true);
    // The typed time "2024-03-05 14:07" is expected to be stored as digits with seconds added,
    // 20240305140700. The detail form later shows it as "2024-03-05 14:07:00".
    dialog.MEd_DealTime->setText(u"2024-03-05 14:07"_s);
    dialog.Me_DealNote->setPlainText(note);
    // Btn_DealClick is called directly on a dialog that was never shown. It returns whether the
    // handling was stored, and on success the dialog is accepted.
    QVERIFY(dialog.Btn_DealClick());
    QVERIFY(dialog.IsDealt);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(TVeskPublic::LastBox().Text, u"处理成功"_s);
    QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Information);
    QCOMPARE(TVeskPublic::LastBox().Caption, u"提示"_s);
    QVERIFY(!TVeskPublic::LastBox().TopMost);

    // Exactly the five handling columns changed, and only on this alarm.
    const QSqlRecord after = alarmRow(u"A1"_s);
    // Keys are lower case because the case of the field names in the record depends on the
    // backend. PostgreSQL, for example, folds unquoted identifiers to lower case.
    const QMap<QString, QString> handled{{u"f_isdeal"_s, u"1"_s},
                                         {u"f_dealresult"_s, caught ? u"1"_s : u"0"_s},
                                         {u"f_dealtime"_s, u"20240305140700"_s},
                                         {u"f_dealnote"_s, storedNote},
                                         {u"f_dealperson"_s, Operator}};
    // Every other column must equal its value from before the click, so writing any sixth column
    // fails the test.
    for (int i = 0; i < after.count(); ++i) {
        const QString name = after.fieldName(i).toLower();
        if (handled.contains(name))
            QCOMPARE(after.value(i).toString(), handled.value(name));
        else
            QCOMPARE(after.value(i), before.value(i));
    }
    QCOMPARE(alarmRow(u"A2"_s).value(u"F_IsDeal"_s).toString(), u"0"_s);

    // The detail form and its button show the handled state.
    TFrm_AlarmPersonInfo form;
    form.AlarmId = u"A1"_s;
    // FormShow loads the alarm without showing the window. The handled state must disable the
    // button and change its text to 已处理.
    form.FormShow();
    QCOMPARE(form.Btn_DealAlarm->text(), u"已处理"_s);
    QVERIFY(!form.Btn_DealAlarm->isEnabled());
    QCOMPARE(form.Ed_DealResult->text(), shownResult);
    QCOMPARE(form.Ed_DealTime->text(), u"2024-03-05 14:07:00"_s);
    QCOMPARE(form.Ed_DealPerson->text(), Operator);
    QCOMPARE(form.Ed_DealNote->text(), storedNote);
    // Clicking the button on an alarm that is already handled returns no dialog.
    QVERIFY(!form.Btn_DealAlarmClick());
}

void TstDbAlarmDeal::checksRefuseInOrder_data()
{
    // The rows follow the dialog's order of checks: the result choice first, then the time, then
    // the note length. Rows with several bad inputs expect only the first refusal's box.
    QTest::addColumn<int>("choice");        // 0 none, 1 caught, 2 not caught
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("box");       // "" = stored
    QTest::addColumn<QString>("focus");     // object that gets the focus ("" = not checked)

    const QString okTime = u"2024-03-05 14:07"_s;
    // 126 CJK characters are refused while 125 are accepted, and 251 ASCII characters are refused
    // while 250 are accepted. This matches counting each CJK character as two against a limit of
    // 250: 126 × 2 = 252 is refused, 125 × 2 = 250 is accepted.
    const QString longNote = QString(126, QChar(0x4E2D));
    QTest::newRow("no result before a bad time and note") << 0 << u"2024-02-30 10:00"_s << longNote
        << u"请选择【处理结果】"_s << QString();
    QTest::newRow("30 February before a long note") << 1 << u"2024-02-30 10:00"_s << longNote
        << u"请填写【处理时间】"_s << u"time"_s;
    QTest::newRow("half-typed time") << 2 << u"2024-03-0"_s << QString() << u"请填写【处理时间】"_s << u"time"_s;
    QTest::newRow("126 Chinese characters") << 1 << okTime << longNote
        << u"【处理意见】不能超过250个字符"_s << u"note"_s;
    QTest::newRow("251 ASCII characters") << 1 << okTime << QString(251, u'x')
        << u"【处理意见】不能超过250个字符"_s << u"note"_s;
    // 249 letters plus two blanks makes 251, and it is refused. So the length is measured before
    // the note is trimmed for storage.
    QTest::newRow("trailing blanks count before trimming") << 1 << okTime << QString(QString(249, u'x') + u"  "_s)
        << u"【处理意见】不能超过250个字符"_s << u"note"_s;
    QTest::newRow("125 Chinese characters") << 1 << okTime << QString(125, QChar(0x4E2D)) << QString() << QString();
    QTest::newRow("250 ASCII characters") << 2 << okTime << QString(250, u'x') << QString() << QString();
}

void TstDbAlarmDeal::checksRefuseInOrder()
{
    QFETCH(int, choice);
    QFETCH(QString, time);
    QFETCH(QString, note);
    QFETCH(QString, box);
    QFETCH(QString, focus);
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"C1"_s, u"02"_s));

    TFrm_DealAlarm dialog;
    dialog.AlarmId = u"C1"_s;
    // The dialog is shown and clicked with the mouse because the focus checks below need a visible
    // window. Btn_Deal is focused first, so any later focus on a field comes from the refusing
    // check.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (choice)
        (choice == 1 ? dialog.Rbt_Yes : dialog.Rbt_Not)->setChecked(true);
    dialog.MEd_DealTime->setText(time);
    dialog.Me_DealNote->setPlainText(note);
    dialog.Btn_Deal->setFocus();
    QTest::mouseClick(dialog.Btn_Deal, Qt::LeftButton);

    // An empty box column means every check passed. The only box is then the success message, and
    // the row is stored as handled.
    if (box.isEmpty()) {
        QCOMPARE(boxTexts(), QStringList{u"处理成功"_s});
        QVERIFY(dialog.IsDealt);
        QCOMPARE(alarmRow(u"C1"_s).value(u"F_IsDeal"_s).toString(), u"1"_s);
        return;
    }
    QCOMPARE(boxTexts(), QStringList{box});
    QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);
    QCOMPARE(TVeskPublic::LastBox().Caption, u"提示"_s);
    // After a refusal the dialog stays open with nothing stored, so the user can correct the
    // marked field.
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.IsDealt);
    if (focus == u"time")
        QCOMPARE(QApplication::focusWidget(), dialog.MEd_DealTime);
    else if (focus == u"note")
        QCOMPARE(QApplication::focusWidget(), dialog.Me_DealNote);
    QCOMPARE(alarmRow(u"C1"_s).value(u"F_IsDeal"_s).toString(), u"0"_s);
}

void TstDbAlarmDeal::handlingThatChangesNoRowFails_data()
{
    QTest::addColumn<QString>("alarmId");
    // None of the three ids matches alarm B1. The last one contains quotes and an OR clause and
    // must still match no row.
    QTest::newRow("empty id") << QString();
    QTest::newRow("unknown id") << u"NOPE"_s;
    QTest::newRow("hostile id") << u"x' OR '1'='1"_s;
}

void TstDbAlarmDeal::handlingThatChangesNoRowFails()
{
    QFETCH(QString, alarmId);
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"B1"_s, u"01"_s));
    TFrm_DealAlarm dialog;
    dialog.AlarmId = alarmId;
    dialog.Rbt_Yes->setChecked(true);
    // Success depends on the number of rows changed. An update that matches nothing returns false,
    // raises 处理失败 instead of 处理成功, and writes the quoted reason line to the log under the program
    // folder.
    QVERIFY(!dialog.Btn_DealClick());
    QCOMPARE(boxTexts(), QStringList{u"处理失败"_s});
    QVERIFY(!dialog.IsDealt);
    QCOMPARE(alarmRow(u"B1"_s).value(u"F_IsDeal"_s).toString(), u"0"_s);
    QVERIFY(OrvoTest::logMessages(exePath()).join(u'\n').contains(u"处理预警信息失败,DealAlarmInfo错误原因:"_s));
}

void TstDbAlarmDeal::pickerSetsDateKeepsTime()
{
    TFrm_DealAlarm dialog;
    // The dialog starts with a 16-character "yyyy-MM-dd HH:mm" time. Picking a date replaces only
    // the first ten characters, so "2024-05-06 09:30" would become "2023-12-31 09:30".
    const QString created = dialog.DealTimeText();
    QCOMPARE(created.size(), 16);
    QVERIFY(TDateOper::IsDateStr(created, true));
    dialog.Dtp_DealTime->setDate(QDate(2023, 12, 31));
    QCOMPARE(dialog.DealTimeText(), u"2023-12-31"_s + created.mid(10));
}

void TstDbAlarmDeal::detailShowsEachListCopy_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("heading");
    // The expected values are listed in the same order as the widget list built in the test. In a
    // type code, the first two characters are the alarm type, and any suffix only changes the
    // inserted list row.
    QTest::addColumn<QStringList>("expected");   // name, birth min, max, card, card18, sex,
                                                // nation caption, nation, region, now region,
                                                // unit, director, contact, note
    QTest::newRow("fugitive") << u"01"_s << u"在逃人员信息"_s
        << QStringList{u"刘某"_s, u"1988-01-01"_s, u"1989-12-31"_s, u"320102881120004"_s,
                       u"320102198811200049"_s, u"女性"_s, u"人员民族"_s, u"回族"_s, u"北京市东城区"_s,
                       u"北京市"_s, u"南京市公安局"_s, u"张警官"_s, u"025-1234"_s, u"盗窃"_s};
    // Surveillance copy: an empty minimum birthday is shown empty. The unit name is looked up in
    // T_ZN_ORG by F_ORGID 4403, and the heading is the stored F_ZDRYLX text.
    QTest::newRow("surveillance") << u"02"_s << u"涉毒人员"_s
        << QStringList{u"王某"_s, QString(), u"1976-01-01"_s, u"440306197508080039"_s,
                       u"440306197508080039"_s, u"男性"_s, u"人员民族"_s, u"汉族"_s,
                       u"新疆维吾尔自治区乌鲁木齐市"_s, QString(), u"深圳市局"_s, u"李警官"_s,
                       u"0755-1"_s, u"吸毒"_s};
    // The "-" suffix stores an empty F_ZDRYLX, and the heading is then left empty rather than
    // filled with a fixed title.
    QTest::newRow("surveillance without type name") << u"02-"_s << QString()
        << QStringList{u"王某"_s, QString(), u"1976-01-01"_s, u"440306197508080039"_s,
                       u"440306197508080039"_s, u"男性"_s, u"人员民族"_s, u"汉族"_s,
                       u"新疆维吾尔自治区乌鲁木齐市"_s, QString(), u"深圳市局"_s, u"李警官"_s,
                       u"0755-1"_s, u"吸毒"_s};
    // Local-control rows are stored as plain text, not base64. The caption becomes 人员类别 with
    // F_RYLB as its value, the unit is the station's duty unit, and the director and contact are
    // fixed texts. The 18-digit field stays empty for a 15-digit card.
    QTest::newRow("local control, 15-digit card") << u"03"_s << u"本地临控人员信息"_s
        << QStringList{u"李娜"_s, QString(), QString(), u"110105920315002"_s, QString(), u"女性"_s,
                       u"人员类别"_s, u"重点关注"_s, QString(), u"北京市东城区"_s, u"机场分局"_s,
                       u"本单位临控"_s, u"无"_s, u"本地布控"_s};
    // The "+" suffix stores an 18-digit card, which also appears in the 18-digit field.
    QTest::newRow("local control, 18-digit card") << u"03+"_s << u"本地临控人员信息"_s
        << QStringList{u"李娜"_s, QString(), QString(), u"11010519920315002X"_s, u"11010519920315002X"_s,
                       u"女性"_s, u"人员类别"_s, u"重点关注"_s, QString(), u"北京市东城区"_s, u"机场分局"_s,
                       u"本单位临控"_s, u"无"_s, u"本地布控"_s};
}

void TstDbAlarmDeal::detailShowsEachListCopy()
{
    QFETCH(QString, type);
    QFETCH(QString, heading);
    QFETCH(QStringList, expected);
    const QString id = u"D1"_s;
    // Only the first two characters go into F_AlarmType, so "02-" and "03+" load the same list
    // copy as "02" and "03".
    const QString alarmType = type.left(2);
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, id, alarmType));
    if (alarmType == u"01") {
        QVERIFY(exec(u"INSERT INTO T_AlarmZTRY (F_AlarmId, XM, CSRQ_SX, CSRQ_XX, SFZH, SFZH18, XB_DM, MZ_DM, "
                     "HJD_QH, HJD_XZ, XZD_QH, XZD_XZ, ZB_DWXC, ZB_LXR, ZB_LXFS, JYAQ) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                     {id, b64(u"刘某"_s), b64(u"19880101"_s), b64(u"19891231"_s), b64(u"320102881120004"_s),
                      b64(u"320102198811200049"_s), b64(u"2"_s), b64(u"03"_s), b64(u"110101"_s),
                      b64(u"东城"_s), b64(u"110000"_s), b64(u"现住"_s), b64(u"南京市公安局"_s),
                      b64(u"张警官"_s), b64(u"025-1234"_s), b64(u"盗窃"_s)}));
        // Only the fugitive case stores a photo. The other copies have none, and their head
        // picture is not checked here.
        QVERIFY(exec(u"INSERT INTO T_AlarmPhoto (F_ID, F_AlarmId, F_PersonType, F_Photo, F_Flag) "
                     "VALUES (?, ?, 'L', ?, '0')"_s, {QString(id + u"0"_s), id, png(Qt::red)}));
    } else if (alarmType == u"02") {
        // The only organisation row, which the surveillance copy's F_ORGID 4403 must be matched
        // against to show 深圳市局.
        QVERIFY(exec(u"INSERT INTO T_ZN_ORG (F_ID, F_NAME) VALUES ('4403', '深圳市局')"_s));
        QVERIFY(exec(u"INSERT INTO T_AlarmBKRY (F_AlarmId, F_NAME, F_BIRTHDAYMIN, F_BIRTHDAYMAX, F_CARDID, "
                     "F_CARDID18, F_SEX, F_NATIONALITY, F_HOMEREGION, F_NOWREGION, F_ORGID, F_DIRECTOR, "
                     "F_LINKWAY, F_NOTE, F_ZDRYLX) VALUES (?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                     {id, b64(u"王某"_s), b64(u"19760101"_s), b64(u"440306197508080039"_s),
                      b64(u"440306197508080039"_s), b64(u"1"_s), b64(u"01"_s), b64(u"650199"_s), QString(),
                      b64(u"4403"_s), b64(u"李警官"_s), b64(u"0755-1"_s), b64(u"吸毒"_s),
                      type.size() > 2 ? QString() : b64(u"涉毒人员"_s)}));
    } else {
        QVERIFY(exec(u"INSERT INTO T_AlarmLKRY (F_AlarmId, F_Name, F_CardNum, F_SEX, F_RYLB, F_Region, "
                     "F_NowRegion, F_AQJJ) VALUES (?, '李娜', ?, '2', '重点关注', '', '110101', '本地布控')"_s,
                     {id, type.size() > 2 ? u"11010519920315002X"_s : u"110105920315002"_s}));
    }

    TFrm_AlarmPersonInfo form;
    form.AlarmId = id;
    form.show();   // the first show loads
    QCOMPARE(form.AlarmType, alarmType);
    QCOMPARE(form.Lb_PersonInfo->text(), heading);
    const QList<QWidget *> shown{form.Ed_TName, form.Ed_TBirthDay_Min, form.Ed_TBirthDay_Max, form.Ed_TCardNum,
                                 form.Ed_TCardNum18, form.Ed_TSex, form.Lb_PersonType, form.Ed_TNation,
                                 form.Ed_TRegion, form.Ed_TNowRegion, form.Ed_ZbDw, form.Ed_ZBR,
                                 form.Ed_ZBLXFS, form.Me_Note};
    for (int i = 0; i < shown.size(); ++i) {
        QWidget *w = shown.at(i);
        // Each listed widget is a QLineEdit, the QLabel caption Lb_PersonType, or the
        // QPlainTextEdit Me_Note. The chain picks the matching text accessor.
        const QString text = qobject_cast<QLineEdit *>(w)        ? static_cast<QLineEdit *>(w)->text()
                             : qobject_cast<QLabel *>(w)         ? static_cast<QLabel *>(w)->text()
                                                                 : static_cast<QPlainTextEdit *>(w)->toPlainText();
        // The failure message names the index, so a mismatch points to the entry in the expected
        // list.
        QVERIFY2(text == expected.at(i), qPrintable(u"field %1: '%2'"_s.arg(i).arg(text)));
    }
    // The passenger as collected, and the unhandled state.
    const TAlarmPassengerPanel *p = form.Pnl_Person;
    // The passenger panel comes from the T_AlarmInfo row written by addAlarm. Sex 2 is shown as 女性
    // and nation 03 as 回族. The input time comes from F_RegTime (10:14:59), not from F_AlarmTime.
    QCOMPARE(p->Ed_PName->text(), QString(u"张三"_s + id));
    QCOMPARE(p->Ed_PSex->text(), u"女性"_s);
    QCOMPARE(p->Ed_PNation->text(), u"回族"_s);
    QCOMPARE(p->Ed_PBirthday->text(), u"1990-01-01"_s);
    QCOMPARE(p->Ed_PRegion->text(), u"北京市东城区"_s);
    QCOMPARE(p->ME_PAddress->toPlainText(), u"东城区某街1号"_s);
    QCOMPARE(p->Ed_PInputTime->text(), u"2024-03-01 10:14:59"_s);
    QCOMPARE(form.Ed_DealTime->text(), u"未处理"_s);
    QVERIFY(form.Btn_DealAlarm->isEnabled());
    // A stored card photo as it is; no scene photo: the stand-in picture, stretched.
    QVERIFY(!p->Img_Scene->pixmap().isNull());
    QVERIFY(p->Img_Scene->hasScaledContents());
    if (alarmType == u"01") {
        QCOMPARE(p->Img_Head->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(!p->Img_Head->hasScaledContents());
        QTest::mouseClick(p->Img_Head, Qt::LeftButton);    // a click toggles stretching
        QVERIFY(p->Img_Head->hasScaledContents());
    }
}

void TstDbAlarmDeal::detailOpensHandlingModalToItself()
{
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"M1"_s, u"03"_s));
    // Both passes use the same alarm. The first cancels with Escape and stores nothing; the second
    // stores "not caught". A new form is made in each pass.
    for (bool store : {false, true}) {
        TFrm_AlarmPersonInfo form;
        form.AlarmId = u"M1"_s;
        form.show();
        QSignalSpy dealt(&form, &TFrm_AlarmPersonInfo::DealtChanged);
        // A QPointer lets the test see the dialog being deleted once it closes, which QTRY_VERIFY
        // below waits for.
        QPointer<TFrm_DealAlarm> dialog = form.Btn_DealAlarmClick();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Modal to the detail form only: other windows (the alarm pop-ups) stay usable.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->AlarmId, u"M1"_s);
        // While the dialog is open, a second click returns the same dialog instead of opening
        // another.
        QCOMPARE(form.Btn_DealAlarmClick(), dialog.data());   // no second dialog
        if (store) {
            dialog->Rbt_Not->setChecked(true);
            QVERIFY(dialog->Btn_DealClick());
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        QTRY_VERIFY(!dialog);
        // IsDealt and one DealtChanged signal follow only a stored handling. The button text is
        // not refreshed.
        QCOMPARE(form.IsDealt, store);
        QCOMPARE(dealt.count(), store ? 1 : 0);
        // The form keeps the state it was opened with.
        QCOMPARE(form.Btn_DealAlarm->text(), u"处理警情"_s);
    }
    // 0 is the "not caught" result from the storing pass. The Escape pass wrote nothing.
    QCOMPARE(alarmRow(u"M1"_s).value(u"F_DealResult"_s).toString(), u"0"_s);
}

void TstDbAlarmDeal::detailOfUnknownAlarmStaysEmpty()
{
    TFrm_AlarmPersonInfo form;
    // The id contains quotes and matches no row. The form must open with every field empty, leave
    // the button enabled, and close on Escape.
    form.AlarmId = u"x' OR '1'='1"_s;
    form.show();
    QCOMPARE(form.AlarmType, QString());
    QCOMPARE(form.Pnl_Person->Ed_PName->text(), QString());
    QCOMPARE(form.Ed_TName->text(), QString());
    QCOMPARE(form.Lb_PersonInfo->text(), QString());
    QVERIFY(form.Btn_DealAlarm->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

void TstDbAlarmDeal::nationDetailStatesScheme_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("sentence");
    // The scheme is "region|nation". A region of 0 adds no region clause, and blanks around the
    // parts are ignored. Two-digit and four-digit regions are named down to their own level, and
    // the clauses are joined with ";", region first.
    QTest::newRow("nation only") << u"0|01"_s << u"预警条件:人员民族为【汉族】的人员进行预警"_s;
    QTest::newRow("two-digit region") << u" 65 | 03 "_s
        << u"预警条件:人员户籍地区为【新疆维吾尔自治区】;人员民族为【回族】的人员进行预警"_s;
    QTest::newRow("four-digit region") << u"6501|01"_s
        << u"预警条件:人员户籍地区为【新疆维吾尔自治区乌鲁木齐市】;人员民族为【汉族】的人员进行预警"_s;
}

void TstDbAlarmDeal::nationDetailStatesScheme()
{
    QFETCH(QString, scheme);
    QFETCH(QString, sentence);
    // Nation/region alarms live in T_AlarmGWRY, with the scheme in F_CompareType.
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"N1"_s, u"11"_s, u"F_CompareType"_s, scheme));
    TFrm_NationAlarmInfo form;
    form.AlarmId = u"N1"_s;
    form.show();
    QCOMPARE(form.Me_Note->toPlainText(), sentence);
    QCOMPARE(form.Pnl_Person->Ed_PName->text(), u"张三N1"_s);
    QCOMPARE(form.Pnl_Person->Ed_PRegion->text(), u"北京市东城区"_s);
    QVERIFY(form.Pnl_Person->Img_Head->hasScaledContents());   // no photo: the stand-in
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

// The server restarted before a detail form loads and while the handling dialog is open: the
// forms show the alarm, and the handling is stored.
void TstDbAlarmDeal::windowsWorkAfterRestart()
{
    // SQLite-style file databases have no server session to end, so the restart case runs only on
    // PostgreSQL.
    if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
        QSKIP("only a server ends sessions");
    QVERIFY(addAlarm(u"T_AlarmInfo"_s, u"R1"_s, u"03"_s));
    QVERIFY(exec(u"INSERT INTO T_AlarmLKRY (F_AlarmId, F_Name, F_CardNum, F_SEX) VALUES ('R1', '李娜', '110105920315002', '2')"_s));
    QVERIFY(addAlarm(u"T_AlarmGWRY"_s, u"R2"_s, u"11"_s, u"F_CompareType"_s, u"0|01"_s));
    // QVERIFY2 inside the lambda returns only from the lambda.
    const auto restart = [this] {
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
    };

    // The server restarts before the nation form's first query, so that form's load must run on a
    // session opened after the restart.
    ORVO_STEP(restart());
    TFrm_NationAlarmInfo nation;
    nation.AlarmId = u"R2"_s;
    nation.show();
    QCOMPARE(nation.Pnl_Person->Ed_PName->text(), u"张三R2"_s);
    QCOMPARE(nation.Me_Note->toPlainText(), u"预警条件:人员民族为【汉族】的人员进行预警"_s);

    ORVO_STEP(restart());
    TFrm_AlarmPersonInfo form;
    form.AlarmId = u"R1"_s;
    form.show();
    QCOMPARE(form.Pnl_Person->Ed_PName->text(), u"张三R1"_s);
    QCOMPARE(form.Ed_TName->text(), u"李娜"_s);
    QCOMPARE(form.Pnl_Person->Ed_PNation->text(), u"回族"_s);

    // The dialog is opened before the third restart, so the store made by Btn_DealClick runs on a
    // session that began after the dialog existed.
    QPointer<TFrm_DealAlarm> dialog = form.Btn_DealAlarmClick();
    QVERIFY(dialog);
    dialog->Rbt_Yes->setChecked(true);
    ORVO_STEP(restart());
    QVERIFY(dialog->Btn_DealClick());
    QCOMPARE(TVeskPublic::LastBox().Text, u"处理成功"_s);
    QTRY_VERIFY(!dialog);
    QVERIFY(form.IsDealt);
    // The result is read through the main data module after the restart, to confirm "caught" (1)
    // reached the database.
    QCOMPARE(m_dm->GetScalarValue(u"SELECT F_DealResult FROM T_AlarmInfo WHERE F_AlarmId='R1'"_s), u"1"_s);
}

QTEST_MAIN(TstDbAlarmDeal)
#include "tst_db_alarmdeal.moc"
