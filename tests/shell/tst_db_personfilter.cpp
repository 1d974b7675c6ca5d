// The two person filter dialogs on a real database: the clauses in their order for
// combinations of fields with every value bound, the rows each condition selects through
// the person views (both tables behind each view), quoted and hostile texts as plain data,
// the upload time bounds from second 00 to second 59, the gate list, 清 空 and Confirmed.
#include "CodeFilter.h"
#include "DbAccess.h"
#include "FPersonFilter.h"
#include "Gbk.h"
#include "LPersonFilter.h"
#include "MainDataModule.h"
#include "StationFixture.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
struct Person {
    QString table, id, name, sex, card, collect, client, isUpload, uploadTime, nationality;
};
} // namespace

class TstDbPersonFilter : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // The table name chooses the column list: names containing "LPerson" (T_LPerson,
    // T_Old_LPerson) take the domestic columns, the others the foreign ones. The id is also stored
    // as F_RegTime, so registration order follows the ids.
    bool add(const Person &p)
    {
        if (p.table.contains(u"LPerson"_s))
            return exec(u"INSERT INTO "_s + p.table + u" (F_PersonId, F_Name, F_Sex, F_CardNum, F_CollectType, "
                        "F_ClientId, F_IsUpload, F_UploadTime, F_RegTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                        {p.id, p.name, p.sex, p.card, p.collect, p.client, p.isUpload, p.uploadTime, p.id});
        // For foreign rows the struct's name goes to F_SurName and its sex slot to F_EngName;
        // collect and client are not written.
        return exec(u"INSERT INTO "_s + p.table + u" (F_PersonId, F_SurName, F_EngName, F_CardNum, F_Nationality, "
                    "F_IsUpload, F_UploadTime, F_RegTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    {p.id, p.name, p.sex, p.card, p.nationality, p.isUpload, p.uploadTime, p.id});
    }
    // Returns the ids the condition selects from the view, sorted, so they can be compared with
    // the lists in the data tables. A failed statement returns the single entry "<failed>", so it
    // cannot match a case that expects no rows.
    QStringList select(const QString &view, const TFilterCondition &c)
    {
        QList<QVariantList> rows;
        // "WHERE 1=1" lets the condition text, which starts with " AND", be appended as it is; an
        // empty condition then selects every row of the view.
        if (!DbAccess::rows(m_dm->database(), u"SELECT F_PersonId FROM "_s + view + u" WHERE 1=1 "_s + c.text
                                + u" ORDER BY F_PersonId"_s, c.binds, &rows))
            return {u"<failed>"_s};
        QStringList ids;
        for (const QVariantList &r : rows)
            ids << r.value(0).toString();
        return ids;
    }
    // Overwrites Config/ZJList.txt beside the executable in GBK. The dialog has read it by the
    // time it is constructed, so this must run before the dialog is created.
    void writeGateList(const QString &text)
    {
        QFile f(exePath() + u"Config/ZJList.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Gbk::encode(text));
    }

private slots:
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
    // Every test starts from the same eight rows, with no other person rows in any of the four
    // tables.
    void init()
    {
        QVERIFY2(setUpStation(), qPrintable(fixtureError()));
        // All four tables are emptied because each view reads a current and an old table.
        for (const char *t : {"T_LPerson", "T_Old_LPerson", "T_FPerson", "T_Old_FPerson"})
            QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(t)));
        // Domestic persons of one day and the next, in both tables of the view.
        const QList<Person> persons{
            {u"T_LPerson"_s, u"L1"_s, u"张伟"_s, u"1"_s, u"110101198001010010"_s, u"0"_s, {}, u"1"_s, u"20240305000000"_s, {}},
            {u"T_LPerson"_s, u"L2"_s, u"李娜"_s, u"2"_s, u"11010519920315002X"_s, u"1"_s, {}, u"0"_s, u""_s, {}},   // no upload time: no time bound takes it
            {u"T_Old_LPerson"_s, u"L3"_s, u"O'Brien"_s, u"1"_s, u"G12345678"_s, u"2"_s, u"01"_s, u"1"_s, u"20240305101530"_s, {}},
            {u"T_Old_LPerson"_s, u"L4"_s, u"王强"_s, u"1"_s, u"440306197508080039"_s, u"2"_s, u"02"_s, u"1"_s, u"20240305235959"_s, {}},
            {u"T_LPerson"_s, u"L5"_s, u"赵敏"_s, u"2"_s, u"650102197002140068"_s, u"2"_s, u""_s, u"1"_s, u"20240306000000"_s, {}},
            // Foreign: surname, English name in the sex slot of the struct.
            {u"T_FPerson"_s, u"F1"_s, u"SMITH"_s, u"JOHN"_s, u"E1234567"_s, {}, {}, u"1"_s, u"20240305083000"_s, u"USA"_s},
            {u"T_FPerson"_s, u"F2"_s, u"O'NEIL"_s, u"MARY"_s, u"P7654321"_s, {}, {}, u"0"_s, {}, u"GBR"_s},
            {u"T_Old_FPerson"_s, u"F3"_s, u"SMITHSON"_s, u"ANN"_s, u"E1239999"_s, {}, {}, u"1"_s, u"20240306120000"_s, u"USA"_s},
        };
        for (const Person &p : persons)
            QVERIFY(add(p));
    }
    void cleanup() { tearDownStation(); }

    // Untouched, the domestic dialog asks for the day it was created, whole minutes from
    // 00:00:00 to 23:59:59; after 清 空 nothing.
    void domesticStartsWithToday()
    {
        TFrm_LPersonFilter dialog;
        QCOMPARE(dialog.windowTitle(), u"国内人员过滤"_s);
        // The day is in the same yyyyMMdd form as F_UploadTime, so the bounds compare as text,
        // e.g. 20240305000000 to 20240305235959.
        const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
        TFilterCondition c = dialog.GetFilterStr();
        QCOMPARE(c.text, u" AND F_UploadTime >= ? AND F_UploadTime <= ?"_s);
        QCOMPARE(c.binds, (QVariantList{QString(day + u"000000"_s), QString(day + u"235959"_s)}));
        // Neither combo box has a current item until 清 空 picks one.
        QCOMPARE(dialog.Cb_CollectType->currentIndex(), -1);
        QCOMPARE(dialog.Cb_ZJList->currentIndex(), -1);

        dialog.Ed_Name->setText(u"张"_s);
        dialog.Rbt_Nv->setChecked(true);
        dialog.Rbt_LUpload->setChecked(true);
        // 清 空 resets every field, the combos and radios as well as the texts, and leaves the time
        // edits without a time, so no clause remains.
        dialog.Btn_Clear->click();
        QVERIFY(dialog.GetFilterStr().isEmpty());
        QCOMPARE(dialog.Cb_CollectType->currentText(), u"9-全部"_s);
        QCOMPARE(dialog.Cb_ZJList->currentText(), u"全部"_s);
        QVERIFY(dialog.Rbt_SexAll->isChecked() && dialog.Rbt_LAll->isChecked());
        // An underscore in the displayed text means the masked start time is still blank.
        QVERIFY(dialog.MEd_LStartTime->displayText().contains(u'_'));
    }

    // Every field at once: the clauses in the dialog's order, one bound value each.
    void domesticClauseOrder()
    {
        TFrm_LPersonFilter dialog;
        // The spaces around the name are trimmed before it is wrapped as %王%.
        dialog.Ed_Name->setText(u"  王 "_s);
        dialog.Ed_IDCard->setText(u"4403"_s);
        dialog.Rbt_Nan->setChecked(true);
        dialog.Rbt_LUpload->setChecked(true);
        // Collection item 3 binds the code "2", and gate item 2 binds the client id "02".
        dialog.Cb_CollectType->setCurrentIndex(3);
        dialog.Cb_ZJList->setCurrentIndex(2);
        // Only minutes are typed: the start gets second 00 and the end second 59.
        dialog.MEd_LStartTime->setText(u"2024-03-05 00:00"_s);
        dialog.MEd_LEndTime->setText(u"2024-03-05 23:59"_s);
        const TFilterCondition c = dialog.GetFilterStr();
        QCOMPARE(c.text, u" AND F_Name LIKE ? AND F_CardNum LIKE ? AND F_Sex = ? AND F_IsUpload = ?"
                         " AND F_COLLECTTYPE = ? AND F_CLIENTID = ? AND F_UploadTime >= ? AND F_UploadTime <= ?"_s);
        QCOMPARE(c.binds, (QVariantList{u"%王%"_s, u"%4403%"_s, u"1"_s, u"1"_s, u"2"_s, u"02"_s,
                                        u"20240305000000"_s, u"20240305235959"_s}));
        // Only L4 meets every clause: 王强, a card starting 4403, man, uploaded, collection 2,
        // client 02, uploaded at 235959 on that day.
        QCOMPARE(select(u"V_LPerson"_s, c), QStringList{u"L4"_s});
    }

    void domesticSelects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("sex");        // 0 全部, 1 男, 2 女
        QTest::addColumn<int>("upload");     // 0 全部, 1 未上传, 2 已上传
        QTest::addColumn<int>("collect");    // item of Cb_CollectType
        QTest::addColumn<int>("gate");       // item of Cb_ZJList
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("ids");
        // A null text leaves its field empty, and an empty field adds no clause.
        const QString none;
        QTest::newRow("nothing") << none << none << 0 << 0 << 0 << 0 << none << none
                                 << QStringList{u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s};
        QTest::newRow("part of the name") << u"伟"_s << none << 0 << 0 << 0 << 0 << none << none << QStringList{u"L1"_s};
        // "0315" occurs only in L2's card number 11010519920315002X.
        QTest::newRow("part of the ID number") << none << u"0315"_s << 0 << 0 << 0 << 0 << none << none << QStringList{u"L2"_s};
        QTest::newRow("women") << none << none << 2 << 0 << 0 << 0 << none << none << QStringList{u"L2"_s, u"L5"_s};
        QTest::newRow("not uploaded") << none << none << 0 << 1 << 0 << 0 << none << none << QStringList{u"L2"_s};
        // Men (L1, L3, L4) who are uploaded and collected with code "2" leave L3 and L4, one in
        // each table.
        QTest::newRow("gate collection, men, uploaded") << none << none << 1 << 2 << 3 << 0 << none << none
                                                        << QStringList{u"L3"_s, u"L4"_s};
        // Collection item 2 binds "1", which only L2 has.
        QTest::newRow("manual collection") << none << none << 0 << 0 << 2 << 0 << none << none << QStringList{u"L2"_s};
        QTest::newRow("one gate") << none << none << 0 << 0 << 0 << 2 << none << none << QStringList{u"L4"_s};
        // Item 3 is the file's line "闸机甲", which has no hyphen; the test expects it to select no
        // row.
        QTest::newRow("gate line without hyphen: no rows") << none << none << 0 << 0 << 0 << 3 << none << none << QStringList{};
        // L1 at 000000, L3 at 101530 and L4 at 235959 fall inside the day; L5 is on 0306.
        QTest::newRow("whole day: 00:00:00 to 23:59:59") << none << none << 0 << 0 << 0 << 0
            << u"2024-03-05 00:00"_s << u"2024-03-05 23:59"_s << QStringList{u"L1"_s, u"L3"_s, u"L4"_s};
        // The start binds 20240305101500: L1 at 000000 falls before it, while L3, L4 and L5 fall
        // at or after it.
        QTest::newRow("only a start: no upper bound") << none << none << 0 << 0 << 0 << 0
            << u"2024-03-05 10:15"_s << none << QStringList{u"L3"_s, u"L4"_s, u"L5"_s};
        // The end binds 20240305101559: L1 and L3 fall at or before it, while L4 at 235959 and L5
        // fall after.
        QTest::newRow("end minute to its second 59") << none << none << 0 << 0 << 0 << 0
            << none << u"2024-03-05 10:15"_s << QStringList{u"L1"_s, u"L3"_s};
        // An incomplete time adds no bound, so all five rows remain.
        QTest::newRow("half-typed time is no bound") << none << none << 0 << 0 << 0 << 0
            << u"2024-03-0"_s << none << QStringList{u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s};
        // The quote reaches the database only as a bound value, so the name with its quote is
        // found.
        QTest::newRow("quote in the name finds the name") << u"O'Brien"_s << none << 0 << 0 << 0 << 0 << none << none
                                                          << QStringList{u"L3"_s};
        // The whole text becomes a LIKE pattern, and no name contains it.
        QTest::newRow("always-true text finds nothing") << u"' OR '1'='1"_s << none << 0 << 0 << 0 << 0 << none << none
                                                        << QStringList{};
        // Bound as a pattern, the statement is not run; the row count at the end shows no row was
        // deleted.
        QTest::newRow("statement in the ID number") << none << u"';DELETE FROM T_LPerson;--"_s << 0 << 0 << 0 << 0
                                                    << none << none << QStringList{};
    }
    void domesticSelects()
    {
        QFETCH(QString, name);
        QFETCH(QString, card);
        QFETCH(int, sex);
        QFETCH(int, upload);
        QFETCH(int, collect);
        QFETCH(int, gate);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, ids);
        ORVO_STEP(writeGateList(u"01-一号安检口\r\n02-二号安检口\r\n闸机甲\r\n"_s));
        TFrm_LPersonFilter dialog;
        // Four items: 全部 plus the three lines of the file.
        QCOMPARE(dialog.Cb_ZJList->count(), 4);
        // The rows are dated 2024, so today's time range set at construction is cleared first;
        // each case then adds only its own fields.
        dialog.Btn_Clear->click();
        dialog.Ed_Name->setText(name);
        dialog.Ed_IDCard->setText(card);
        QList<QRadioButton *>{dialog.Rbt_SexAll, dialog.Rbt_Nan, dialog.Rbt_Nv}.at(sex)->setChecked(true);
        QList<QRadioButton *>{dialog.Rbt_LAll, dialog.Rbt_LNotUpload, dialog.Rbt_LUpload}.at(upload)->setChecked(true);
        dialog.Cb_CollectType->setCurrentIndex(collect);
        dialog.Cb_ZJList->setCurrentIndex(gate);
        dialog.MEd_LStartTime->setText(start);
        dialog.MEd_LEndTime->setText(end);
        QCOMPARE(select(u"V_LPerson"_s, dialog.GetFilterStr()), ids);
        // Five rows still in the view means none of the hostile texts changed any data.
        QCOMPARE(DbAccess::scalar(m_dm->database(), u"SELECT COUNT(*) FROM V_LPerson"_s).toInt(), 5);
    }

    // Surname, card number and 已上传 together: the three clauses in the dialog's order.
    void foreignClauseOrder()
    {
        TFrm_FPersonFilter dialog;
        QCOMPARE(dialog.windowTitle(), u"国外人员过滤"_s);
        QVERIFY(dialog.GetFilterStr().isEmpty());   // no time range at first
        dialog.Ed_SurName->setText(u"SMITH"_s);
        // The card text is trimmed like the domestic fields and gives %E123%.
        dialog.Ed_CardNum->setText(u" E123 "_s);
        dialog.Rbt_FUpload->setChecked(true);
        const TFilterCondition c = dialog.GetFilterStr();
        QCOMPARE(c.text, u" AND F_SurName LIKE ? AND F_CardNum LIKE ? AND F_IsUpload = ?"_s);
        QCOMPARE(c.binds, (QVariantList{u"%SMITH%"_s, u"%E123%"_s, u"1"_s}));
        // SMITH also matches SMITHSON, and E123 matches both E1234567 and E1239999. F2 is left out
        // because it is not uploaded.
        QCOMPARE(select(u"V_FPerson"_s, c), (QStringList{u"F1"_s, u"F3"_s}));
    }

    void foreignSelects_data()
    {
        QTest::addColumn<QString>("surName");
        QTest::addColumn<QString>("engName");
        // The foreign radios run 全部, 已上传, 未上传, which is not the domestic order.
        QTest::addColumn<int>("upload");     // 0 全部, 1 已上传, 2 未上传
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("nationality");
        QTest::addColumn<QStringList>("ids");
        const QString none;
        // "AR" occurs only in MARY; JOHN and ANN lack it.
        QTest::newRow("English name") << none << u"AR"_s << 0 << none << none << QStringList{u"F2"_s};
        QTest::newRow("not uploaded") << none << none << 2 << none << none << QStringList{u"F2"_s};
        // The bound is 20240306000000: F1 on 0305 falls before it, and F2 has no upload time.
        QTest::newRow("from a minute on") << none << none << 0 << u"2024-03-06 00:00"_s << none << QStringList{u"F3"_s};
        // The edit holds the shown name 美国, but the rows match on the code USA stored in
        // F_Nationality.
        QTest::newRow("nationality by its name") << none << none << 0 << none << u"美国"_s
                                                 << QStringList{u"F1"_s, u"F3"_s};
        // A name with no code still gives no rows, not an unbounded search.
        QTest::newRow("name without a code: no rows") << none << none << 0 << none << u"火星"_s << QStringList{};
        QTest::newRow("quote in the surname") << u"O'NEIL"_s << none << 0 << none << none << QStringList{u"F2"_s};
        QTest::newRow("statement in the surname") << u"x'); DELETE FROM T_FPerson; --"_s << none << 0 << none << none
                                                  << QStringList{};
    }
    void foreignSelects()
    {
        QFETCH(QString, surName);
        QFETCH(QString, engName);
        QFETCH(int, upload);
        QFETCH(QString, start);
        QFETCH(QString, nationality);
        QFETCH(QStringList, ids);
        // No 清 空 is needed because the foreign dialog starts with no time range.
        TFrm_FPersonFilter dialog;
        dialog.Ed_SurName->setText(surName);
        dialog.Ed_EngName->setText(engName);
        QList<QRadioButton *>{dialog.Rbt_FAll, dialog.Rbt_FUpload, dialog.Rbt_FNotUpload}.at(upload)->setChecked(true);
        dialog.MEd_FStartTime->setText(start);
        dialog.Ed_Nationality->setText(nationality);
        QCOMPARE(select(u"V_FPerson"_s, dialog.GetFilterStr()), ids);
        // Three foreign rows in the view means the statement in the surname changed nothing.
        QCOMPARE(DbAccess::scalar(m_dm->database(), u"SELECT COUNT(*) FROM V_FPerson"_s).toInt(), 3);
    }

    // The nationality comes from the code picker opened under the edit (type "003"); 清 空
    // empties it with the rest.
    void nationalityFromThePicker()
    {
        TFrm_FPersonFilter dialog;
        dialog.show();
        // Focus and the active window work only once the dialog is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read-only, so the nationality can only come from the picker.
        QVERIFY(dialog.Ed_Nationality->isReadOnly());
        dialog.activateWindow();
        dialog.Ed_Nationality->setFocus();
        // Giving the edit focus opens the picker, which then becomes the active window.
        QTRY_VERIFY(dialog.CodeFilter->IsShowing);
        QCOMPARE(dialog.CodeFilter->CodeType, u"003"_s);
        // Esc closes it, and it stays closed once the dialog has the keyboard again; a click
        // into the field opens it again.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(dialog.CodeFilter));
        QTest::keyClick(dialog.CodeFilter->Ed_QueryFilter, Qt::Key_Escape);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&dialog));
        // The short wait gives a reopen, caused by focus coming back, time to show before the
        // picker is checked for closed.
        QTest::qWait(100);
        QVERIFY(!dialog.CodeFilter->isVisible());
        // A real mouse click through the window handle at x=6, halfway down the edit, mapped into
        // dialog coordinates.
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                          dialog.Ed_Nationality->mapTo(&dialog, QPoint(6, dialog.Ed_Nationality->height() / 2)));
        QTRY_VERIFY(dialog.CodeFilter->IsShowing);
        // Typing GBR into the picker's query filter leaves one row, and selecting it writes the
        // name 英国 into the edit.
        QTest::keyClicks(dialog.CodeFilter->Ed_QueryFilter, u"GBR"_s);
        QCOMPARE(dialog.CodeFilter->RowCount(), 1);
        QVERIFY(dialog.CodeFilter->SelectCodeInfo());
        QCOMPARE(dialog.Ed_Nationality->text(), u"英国"_s);
        // The nationality condition then selects only F2, the GBR row.
        QCOMPARE(select(u"V_FPerson"_s, dialog.GetFilterStr()), QStringList{u"F2"_s});
        dialog.Btn_Clear->click();
        QVERIFY(dialog.Ed_Nationality->text().isEmpty());
        QVERIFY(dialog.GetFilterStr().isEmpty());
    }

    // Confirmed only after 查 询; showing the dialog again clears it; entries stay.
    void confirmedOnlyByQuery()
    {
        TFrm_LPersonFilter dialog;
        for (bool query : {true, false}) {
            // exec() blocks, so the clicks are queued to run inside its event loop.
            QTimer::singleShot(0, &dialog, [&dialog, query] {
                dialog.Ed_Name->setText(u"张伟"_s);
                (query ? dialog.Btn_Query : dialog.Btn_Cancel)->click();
            });
            dialog.exec();
            // Confirmed is true only when 查 询 closed the dialog, not 取 消.
            QCOMPARE(dialog.Confirmed, query);
        }
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });   // Esc, title bar
        // Set beforehand so the check shows that reopening the dialog resets it.
        dialog.Confirmed = true;
        dialog.exec();
        QVERIFY(!dialog.Confirmed);
        // The name typed during the first run is still there after three runs.
        QCOMPARE(dialog.Ed_Name->text(), u"张伟"_s);
    }

    void gateList()
    {
        // The second line has spaces around its code and hyphen and ends with a bare LF.
        ORVO_STEP(writeGateList(u"01-一号安检口\r\n 07 - 七号口\n"_s));
        TFrm_LPersonFilter dialog;
        // Three items: 全部 plus the two lines.
        QCOMPARE(dialog.Cb_ZJList->count(), 3);
        QCOMPARE(dialog.Cb_ZJList->itemText(0), u"全部"_s);
        QCOMPARE(dialog.Cb_ZJList->itemText(2), u" 07 - 七号口"_s);   // shown as it stands
        dialog.Btn_Clear->click();
        dialog.Cb_ZJList->setCurrentIndex(2);
        // Only the code before the hyphen, without its spaces, is bound as the client id.
        QCOMPARE(dialog.GetFilterStr().binds, QVariantList{u"07"_s});

        QVERIFY(QFile::remove(exePath() + u"Config/ZJList.txt"_s));
        // Reloading without the file leaves the combo with no items at all, not even 全部, and logs
        // the failure.
        dialog.LoadZJList();
        QCOMPARE(dialog.Cb_ZJList->count(), 0);
        QVERIFY(OrvoTest::logMessages(exePath()).last().startsWith(u"加载闸机编号列表失败,错误原因:"_s));
    }
};

QTEST_MAIN(TstDbPersonFilter)
#include "tst_db_personfilter.moc"
