// The local control list form and its filter dialog on a real database, offscreen: the list
// and details, the checks before saving in their order, add/change/delete, the card number
// auto-fill, region codes kept through an edit, the categories file, the kept filter with
// bound values, the list saying so when the database does not answer, and an import through
// the import dialog, stopped or not, or stopped because the database went away.
#include "DatabaseOutage.h"
#include "BlankImportOutage.h"
#include "BlankOper.h"
#include "ConfigDataModule.h"
#include "DataBaseUpdate.h"
#include "DbConnect.h"
#include "DialogFolder.h"
#include "FileDialogProbe.h"
#include "Frm_BlankManage.h"
#include "Frm_ImportData.h"
#include "Frm_QueryBlank.h"
#include "Frm_RegionFilter.h"
#include "Gbk.h"
#include "IDCardCheck.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
const QString Terminal = u"1016501000001"_s;
}

class TstDbBlankManage : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QString scalar(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(m_dm->database());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        return q.exec() && q.next() ? q.value(0).toString() : u"<none>"_s;
    }
    void addEntry(const QString &id, const QString &name, const QString &card, const QString &sex,
                  const QString &region, const QString &operTime, const QString &addTime = u"20240101090000"_s)
    {
        QSqlQuery q(m_dm->database());
        q.prepare(u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum,F_Sex,F_Region,F_RYLB,F_AddTime,F_OperTime) "
                  "VALUES (?,?,?,?,?,?,?,?)"_s);
        for (const QString &v : {id, name, card, sex, region, u"重点关注"_s, addTime, operTime})
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
    QStringList boxTexts() const
    {
        QStringList t;
        for (const auto &b : TVeskPublic::AskedBoxes())
            t << b.Text;
        return t;
    }
    std::unique_ptr<TFrm_BlankManage> openForm()
    {
        auto form = std::make_unique<TFrm_BlankManage>(nullptr, m_dm, m_cfg);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the form did not become active");
        return form;
    }
    void fillNew(TFrm_BlankManage &f, const QString &card)
    {
        f.Tbt_Add->click();
        f.Cb_PersonType->setEditText(u"重点关注"_s);
        f.Ed_Name->setText(u"新人员"_s);
        f.Ed_IDCard->setText(card);
        f.Rbt_Nan->setChecked(true);
    }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        QVERIFY2(blankImportServer().setUp(), qPrintable(blankImportServer().error()));
        QVERIFY2(createDatabase(), qPrintable(fixtureError()));
    }
    void init()
    {
        OrvoTest::StationOptions options;
        options.identity = OrvoTest::identityOf(Terminal);
        QVERIFY2(setUpStation(options), qPrintable(fixtureError()));
        m_cfg->UserInfo.UserName = u"测试员"_s;
        m_cfg->BlankFlags = u"YY"_s;
        QVERIFY(TDataBaseUpdate(m_dm, m_cfg).UpdateRegionPy());
        QSqlQuery(m_dm->database()).exec(u"DELETE FROM T_LKRY_JBXX"_s);
        addEntry(u"A1"_s, u"王一"_s, u"110101199001011234"_s, u"1"_s, u"110101"_s, u"20240102090000"_s);
        addEntry(u"A2"_s, u"李二"_s, u"44030019850202002X"_s, u"9"_s, u"449999"_s, u"20240103090000"_s,
                 u"20240301101010"_s);
        QFile types(TBlankOper::PersonTypePath());
        QVERIFY(types.open(QIODevice::WriteOnly | QIODevice::Truncate));
        types.write(Gbk::encode(u"重点关注\r\nAbc\r\n"_s));
        types.close();
        TVeskPublic::ClearTestBoxes();
    }
    void cleanup()
    {
        TFrm_BlankManage::SetOpenFileHook({});
        TFrm_BlankManage::SetImportRunner({});
        TFrm_BlankManage::SetQueryRunner({});
        tearDownStation();
    }

    void listAndDetails()
    {
        auto f = openForm();
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【2】条"_s);
        // Newest change first; an unknown sex shows 未说明 and no checked button; a region
        // code without a row shows an empty edit.
        QCOMPARE(f->CurrentField(u"F_ID"_s), u"A2"_s);
        const QModelIndex sexCell = f->DBGrid_List->model()->index(0, 3);
        QCOMPARE(sexCell.data().toString(), u"未说明"_s);
        QCOMPARE(f->DBGrid_List->model()->index(0, 5).data().toString(), u"2024-03-01 10:10:10"_s);
        QVERIFY(!f->Rbt_Nan->isChecked() && !f->Rbt_Nv->isChecked());
        QVERIFY(f->Ed_Region->text().isEmpty());
        f->SetCurrentRow(1);
        QCOMPARE(f->Ed_Name->text(), u"王一"_s);
        QVERIFY(f->Rbt_Nan->isChecked());
        QCOMPARE(f->Ed_Region->text(), u"北京市东城区"_s);
        QVERIFY(f->Ed_Name->isReadOnly());
        QVERIFY(!f->Tbt_Save->isEnabled());
    }

    // The import button shows on the shown window only when the second character of S0040
    // is "Y" (the tool bar re-shows a hidden button when it lays itself out).
    void importButtonFollowsSetting_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("shown");
        QTest::newRow("YY") << u"YY"_s << true;
        QTest::newRow("NY") << u"NY"_s << true;
        QTest::newRow("YN") << u"YN"_s << false;
        QTest::newRow("NN") << u"NN"_s << false;
        QTest::newRow("Y") << u"Y"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("yy") << u"yy"_s << false;
    }
    void importButtonFollowsSetting()
    {
        QFETCH(QString, flags);
        QFETCH(bool, shown);
        m_cfg->BlankFlags = flags;
        auto f = openForm();
        QCoreApplication::processEvents();
        QCOMPARE(f->Tbt_ImportExcel->isVisible(), shown);
        // Browsing again after an edit keeps it as it is.
        f->Tbt_Add->click();
        f->Tbt_Cancel->click();
        QCoreApplication::processEvents();
        QCOMPARE(f->Tbt_ImportExcel->isVisible(), shown);
    }

    // The workbook dialog opens in the program folder, not in the working folder (the reader
    // kit's at the station), and afterwards where the operator last chose a workbook.
    void importDialogFolder()
    {
        const QString kit = exePath() + u"Lib/HSDLL"_s;
        QVERIFY(QDir().mkpath(kit));
        const QString working = QDir::currentPath();
        QDir::setCurrent(kit);
        auto f = openForm();
        const QString first = OrvoTest::folderOfFileDialog([&f] { f->Tbt_ImportExcelClick(); });
        QTemporaryDir elsewhere;
        DialogFolder::Remember(u"import"_s, elsewhere.filePath(u"list.xls"_s));
        const QString second = OrvoTest::folderOfFileDialog([&f] { f->Tbt_ImportExcelClick(); });
        QDir::setCurrent(working);
        QCOMPARE(first, QDir::cleanPath(exePath()));
        QCOMPARE(second, QDir::cleanPath(elsewhere.path()));
    }

    void checksInOrder_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("sex");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("category") << u" "_s << u""_s << u""_s << false << u"【人员类别】不能为空"_s << u"Cb_PersonType"_s;
        QTest::newRow("name") << u"重点关注"_s << u" "_s << u""_s << false << u"【姓名】不能为空"_s << u"Ed_Name"_s;
        QTest::newRow("card empty") << u"重点关注"_s << u"张"_s << u"  "_s << false << u"【身份证号】不能为空"_s << u"Ed_IDCard"_s;
        QTest::newRow("card length") << u"重点关注"_s << u"张"_s << u"11010119900101123"_s << false
                                     << u"【身份证号】长度不正确,必须是15或18位"_s << u"Ed_IDCard"_s;
        QTest::newRow("duplicate, lower-case x") << u"重点关注"_s << u"张"_s << u"44030019850202002x"_s << true
                                                 << u"【身份证号】已存在,不能重复添加"_s << u"Ed_IDCard"_s;
        QTest::newRow("sex") << u"重点关注"_s << u"张"_s << u"320102198811200049"_s << false
                             << u"【性别】必须选择!"_s << QString();
    }
    void checksInOrder()
    {
        QFETCH(QString, category);
        QFETCH(QString, name);
        QFETCH(QString, card);
        QFETCH(bool, sex);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        auto f = openForm();
        f->activateWindow();
        f->Tbt_Add->click();
        QCOMPARE(f->EditState, int(TFrm_BlankManage::Adding));
        f->Cb_PersonType->setEditText(category);
        f->Ed_Name->setText(name);
        f->Ed_IDCard->setText(card);
        f->Rbt_Nv->setChecked(sex);
        TVeskPublic::ClearTestBoxes();
        f->Tbt_Save->click();
        QCOMPARE(boxTexts(), QStringList{message});
        if (!focus.isEmpty()) {
            QWidget *want = f->findChild<QWidget *>(focus);
            QVERIFY(want && (want->hasFocus() || want->isAncestorOf(QApplication::focusWidget())));
        }
        QCOMPARE(f->EditState, int(TFrm_BlankManage::Adding));
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s), u"2"_s);
    }

    void addEditDelete()
    {
        auto f = openForm();
        fillNew(*f, u"32010219881120004x"_s);
        f->Cb_PersonType->setEditText(u"abc"_s);    // listed as "Abc": not added again
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"保存人员信息成功"_s);
        QCOMPARE(f->EditState, int(TFrm_BlankManage::Browse));
        const QString id = Terminal + QDate::currentDate().toString(u"yyyyMMdd"_s) + u"0000001"_s;
        QCOMPARE(scalar(u"SELECT F_CardNum FROM T_LKRY_JBXX WHERE F_ID=?"_s, {id}), u"32010219881120004X"_s);
        QCOMPARE(scalar(u"SELECT F_AddPerson FROM T_LKRY_JBXX WHERE F_ID=?"_s, {id}), u"测试员"_s);
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【3】条"_s);
        {
            QFile t(TBlankOper::PersonTypePath());
            QVERIFY(t.open(QIODevice::ReadOnly));
            QCOMPARE(Gbk::decode(t.readAll()), u"重点关注\r\nAbc\r\n"_s);
        }

        // Blanks around the number are not stored.
        fillNew(*f, u" 130104750101001 "_s);
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"保存人员信息成功"_s);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX WHERE F_CardNum='130104750101001'"_s), u"1"_s);

        // A new category is written to the file after the save.
        fillNew(*f, u"510107199506060053"_s);
        f->Cb_PersonType->setEditText(u" 新类别 "_s);
        f->Tbt_Save->click();
        {
            QFile t(TBlankOper::PersonTypePath());
            QVERIFY(t.open(QIODevice::ReadOnly));
            QCOMPARE(Gbk::decode(t.readAll()), u"重点关注\r\nAbc\r\n新类别\r\n"_s);
        }

        // Editing without changing the number passes the check; another's number does not.
        f->SetCurrentRow(0);
        const QString editedId = f->CurrentField(u"F_ID"_s);
        f->Tbt_Edit->click();
        f->Ed_Name->setText(u"改名"_s);
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"修改人员信息成功"_s);
        QCOMPARE(scalar(u"SELECT F_Name FROM T_LKRY_JBXX WHERE F_ID=?"_s, {editedId}), u"改名"_s);
        // Rows saved within one second tie on their time and may come back in any order on
        // the server: find the edited row by its id.
        for (int row = 0; row < 5 && f->CurrentField(u"F_ID"_s) != editedId; ++row)
            f->SetCurrentRow(row);
        QCOMPARE(f->CurrentField(u"F_ID"_s), editedId);
        f->Tbt_Edit->click();
        f->Ed_IDCard->setText(u"110101199001011234"_s);
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"【身份证号】已存在,不能重复添加"_s);
        f->Tbt_Cancel->click();
        QCOMPARE(f->EditState, int(TFrm_BlankManage::Browse));
        QCOMPARE(f->Ed_IDCard->text(), f->CurrentField(u"F_CardNum"_s));

        // Delete asks first; No keeps the entry.
        TVeskPublic::SetNextAnswer(QMessageBox::No);
        f->Tbt_Delete->click();
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s), u"5"_s);
        TVeskPublic::SetNextAnswer(QMessageBox::Yes);
        f->Tbt_Delete->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"确认删除该人员信息？"_s);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX WHERE F_ID=?"_s, {editedId}), u"0"_s);
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【4】条"_s);
    }

    // An entry whose region code has no row shows an empty region; saving an edit keeps the
    // code. A sex of "9" must be chosen before saving.
    void editKeepsRegionCode()
    {
        auto f = openForm();
        QCOMPARE(f->CurrentField(u"F_ID"_s), u"A2"_s);
        f->Tbt_Edit->click();
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"【性别】必须选择!"_s);
        f->Rbt_Nv->setChecked(true);
        f->Ed_NowRegion->setText(u"北京市西城区"_s);   // as the picker writes it
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"修改人员信息成功"_s);
        QCOMPARE(scalar(u"SELECT F_Region FROM T_LKRY_JBXX WHERE F_ID='A2'"_s), u"449999"_s);
        QCOMPARE(scalar(u"SELECT F_NowRegion FROM T_LKRY_JBXX WHERE F_ID='A2'"_s), u"110102"_s);
        QCOMPARE(scalar(u"SELECT F_Sex FROM T_LKRY_JBXX WHERE F_ID='A2'"_s), u"2"_s);
    }

    void cardNumberFillsSexAndRegion()
    {
        TIDCardCheck::SetRegionLookup([](const QString &code) {
            return code == u"440304" ? u"广东省深圳市福田区"_s : QString();
        });
        auto f = openForm();
        f->Tbt_Add->click();
        f->Ed_IDCard->setText(u"440304199001010022"_s);
        f->Ed_IDCardExit();
        TIDCardCheck::SetRegionLookup({});
        QVERIFY(f->Rbt_Nv->isChecked());
        QCOMPARE(f->Ed_Region->text(), u"广东省深圳市福田区"_s);
        QCOMPARE(f->Ed_RegionAddress->text(), u"广东省深圳市福田区"_s);
    }

    void regionPickerFromEdit()
    {
        auto f = openForm();
        f->OpenRegionPicker(f->Ed_Region, false);       // browsing: nothing
        QVERIFY(!f->RegionPicker()->isVisible());
        f->Tbt_Add->click();
        f->OpenRegionPicker(f->Ed_Region, false);
        QVERIFY(f->RegionPicker()->IsShowing);
        QCOMPARE(f->RegionPicker()->TargetEdit.data(), f->Ed_Region);
        // The other edit takes it over without reloading.
        f->RegionPicker()->Ed_QueryFilter->setText(u"深圳"_s);
        f->OpenRegionPicker(f->Ed_NowRegion, false);
        QCOMPARE(f->RegionPicker()->TargetEdit.data(), f->Ed_NowRegion);
        QCOMPARE(f->RegionPicker()->RowCount(), 4);
        f->RegionPicker()->DBGrid_Code->setFocus();
        QTest::keyClick(f->RegionPicker()->DBGrid_Code, Qt::Key_Return);
        QCOMPARE(f->Ed_NowRegion->text(), u"广东省深圳市"_s);
        f->Tbt_Cancel->click();
        QVERIFY(!f->RegionPicker()->isVisible());
    }

    // Enter in the category box moves on, in the form and in its filter dialog, with the key
    // as the keyboard sends it: to the window, whose box has the focus (not to the box's edit).
    void enterInCategoryMovesOn()
    {
        auto f = openForm();
        f->Tbt_Add->click();
        f->Cb_PersonType->setFocus();
        QTRY_VERIFY(f->Cb_PersonType->hasFocus());
        QTest::keyClick(f->windowHandle(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f->Ed_Name);

        QWidget *afterBox = nullptr;
        TFrm_BlankManage::SetQueryRunner([&](TFrm_QueryBlank &d) {
            d.show();
            d.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            d.Cb_PersonType->setFocus();
            QTRY_VERIFY(d.Cb_PersonType->hasFocus());
            QTest::keyClick(d.windowHandle(), Qt::Key_Return);
            afterBox = QApplication::focusWidget();
            d.Btn_Cancel->click();
        });
        f->Tbt_Cancel->click();
        f->Tbt_QueryClick();
        QVERIFY(afterBox && afterBox != f->QueryDialog()->Cb_PersonType);
        QVERIFY(afterBox->window() == f->QueryDialog());
    }

    void importThroughDialog()
    {
        auto f = openForm();
        const QString workbook = OrvoTest::sourceDir() + u"/tests/collection/fixtures/blanklist.xlsx"_s;
        TFrm_BlankManage::SetOpenFileHook([workbook] { return workbook; });
        int ran = 0;
        TVeskPublic::ClearTestBoxes();
        TFrm_BlankManage::SetImportRunner([&ran](TFrm_ImportData &d) {
            ++ran;
            QVERIFY(!d.Overwrite);
            d.show();
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 5000);   // the timer runs the import
            QCOMPARE(d.LastResult(), 1);
        });
        TVeskPublic::SetNextAnswer(QMessageBox::Cancel);
        f->Tbt_ImportExcelClick();
        QCOMPARE(ran, 0);
        TVeskPublic::SetNextAnswer(QMessageBox::No);
        f->Tbt_ImportExcelClick();
        QCOMPARE(ran, 1);
        const auto boxes = TVeskPublic::AskedBoxes();
        QCOMPARE(boxes.at(0).Text, u"重复【身份证号】是否覆盖现有数据?"_s);
        QCOMPARE(boxes.at(0).Caption, u"提示"_s);
        QCOMPARE(boxes.last().Text, TFrm_ImportData::Summary(10, 3, 1, 3, 3));
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【5】条"_s);   // 李二 was there
        QVERIFY(f->Cb_PersonType->findText(u"新类别"_s) >= 0);
        // The log keeps the summary on one line, its line breaks written as \r.
        QVERIFY(OrvoTest::logMessages(exePath()).contains(
            TStrOper::EscapeControlChars(TFrm_ImportData::Summary(10, 3, 1, 3, 3))));
    }

    void filterKeptWithBoundValues()
    {
        auto f = openForm();
        TFrm_BlankManage::SetQueryRunner([](TFrm_QueryBlank &d) {
            d.show();   // reloads the categories, Confirmed false
            d.Ed_Name->setText(u"王' OR '1'='1"_s);
            d.Btn_Query->click();
        });
        f->Tbt_QueryClick();
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【0】条"_s);
        QVERIFY(f->ListSQL.contains(u":name"_s));

        TFrm_BlankManage::SetQueryRunner([](TFrm_QueryBlank &d) {
            d.show();
            d.Btn_ClearClick();
            d.MEd_StartDate->setText(u"2024-03-01"_s);
            d.MEd_EndDate->setText(u"2024-13-45"_s);   // not a date: ignored
            d.Btn_Query->click();
        });
        f->Tbt_QueryClick();
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【1】条"_s);
        QCOMPARE(f->CurrentField(u"F_ID"_s), u"A2"_s);
        // The kept filter serves later refreshes; a cancelled dialog keeps it.
        TFrm_BlankManage::SetQueryRunner([](TFrm_QueryBlank &d) {
            d.show();
            d.Btn_Cancel->click();
        });
        f->Tbt_QueryClick();
        f->GetBlankList(f->ListSQL, f->ListBinds);
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【1】条"_s);

        TFrm_QueryBlank &d = *f->QueryDialog();
        d.Btn_ClearClick();
        d.Rbt_Nan->setChecked(true);
        d.Ed_CardNum->setText(u"1101"_s);
        QVariantMap binds;
        QCOMPARE(d.GetFilterStr(&binds), u" AND F_CardNum LIKE :card AND F_Sex = '1'"_s);
        QCOMPARE(binds.value(u"card"_s).toString(), u"%1101%"_s);
    }

    // The list when the database does not answer, at opening or at a refresh after a count:
    // logged, the grid empty and the failure text in place of the count; the next refresh
    // counts again.
    void failedListSaysSo_data()
    {
        QTest::addColumn<bool>("countedBefore");
        QTest::newRow("at opening") << false;
        QTest::newRow("after a count") << true;
    }
    void failedListSaysSo()
    {
        QFETCH(bool, countedBefore);
        const QString keeper = u"keeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        std::unique_ptr<TFrm_BlankManage> f;
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false), {u"T_LKRY_JBXX"_s});
            if (countedBefore) {
                f = openForm();
                QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【2】条"_s);
                QVERIFY2(outage.begin(), qPrintable(outage.error()));
                f->GetBlankList(f->ListSQL, f->ListBinds);
            } else {
                QVERIFY2(outage.begin(), qPrintable(outage.error()));
                f = openForm();
            }
            QCOMPARE(f->StatusPanel->text(), QueryFailedText);
            QCOMPARE(f->RowCount(), 0);
            QCOMPARE(OrvoTest::logMessages(exePath())
                         .filter(u"获取临控人员信息失败,BlankManage->GetBlankList中错误:"_s)
                         .size(),
                     1);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        f->GetBlankList(f->ListSQL, f->ListBinds);
        QCOMPARE(f->StatusPanel->text(), u"共查询到本地临控人员【2】条"_s);
    }

    // The dialog's results, each reported once the import thread has ended; a refused
    // workbook names its reason with the error.
    void importDialogErrors()
    {
        TFrm_ImportData d;
        d.FileName = exePath() + u"Temp/none.xls"_s;
        d.ImportData();
        QTRY_COMPARE(d.LastResult(), -1);
        QCOMPARE(TVeskPublic::LastBox().Text, u"文件不存在,无法导入数据"_s);

        QFile bad(exePath() + u"Temp/bad.xlsx"_s);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("PK\x03\x04 not a workbook");
        bad.close();
        TFrm_ImportData d2;
        d2.FileName = bad.fileName();
        d2.ImportData();
        QTRY_COMPARE(d2.LastResult(), 0);
        const QString logged = OrvoTest::logMessages(exePath()).last();
        const QString head = u"导入本地临控人员信息失败,错误原因:"_s;
        QVERIFY2(logged.startsWith(head) && logged.size() > head.size(), qPrintable(logged));
        QCOMPARE(TVeskPublic::LastBox().Text, u"导入数据错误\n"_s + logged.mid(head.size()));

        // A header mismatch: its box, then the error.
        QVERIFY(TFileOper::WriteIniFile(TBlankOper::ExcelConfigPath(), u"ColumnName"_s, u"Col1"_s, u"类别"_s));
        TVeskPublic::ClearTestBoxes();
        TFrm_ImportData dh;
        dh.FileName = OrvoTest::sourceDir() + u"/tests/collection/fixtures/duplicates.xlsx"_s;
        dh.ImportData();
        QTRY_COMPARE(dh.LastResult(), 0);
        QCOMPARE(boxTexts(), (QStringList{u"导入错误,Excel格式不正确,第【1】列不是【类别】字段"_s, u"导入数据错误"_s}));
        QFile::remove(TBlankOper::ExcelConfigPath());

        QFile::remove(TBlankOper::PersonTypePath());
        TFrm_ImportData d3;
        d3.FileName = bad.fileName();
        d3.ImportData();
        QCOMPARE(d3.LastResult(), -2);
        QVERIFY(TVeskPublic::LastBox().Text.contains(u"PersonType.txt"_s));
        QVERIFY(!d3.isVisible());
    }

    // 停止导入 before the import began: nothing stored, the summary says it was stopped.
    // Closing the dialog while it runs asks the same; destroying it waits for the thread.
    void importDialogStops()
    {
        const QString workbook = OrvoTest::sourceDir() + u"/tests/collection/fixtures/duplicates.xlsx"_s;
        TFrm_ImportData d;
        d.FileName = workbook;
        d.show();
        QVERIFY(d.Btn_Stop->isVisible());
        d.Btn_Stop->click();
        QTRY_COMPARE(d.LastResult(), TBlankOper::ImportStopped);
        QVERIFY(!d.isVisible());
        QCOMPARE(TVeskPublic::LastBox().Text, TFrm_ImportData::StoppedSummary(0, 0, 0, 0, 0));
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s), u"2"_s);

        TFrm_ImportData running;
        running.FileName = workbook;
        running.show();
        running.ImportData();
        QVERIFY(running.Running());
        running.close();   // asks to stop, closes once the thread has ended
        QTRY_VERIFY(!running.Running());
        QVERIFY(!running.isVisible());
        QVERIFY(running.LastResult() == 1 || running.LastResult() == TBlankOper::ImportStopped);

        auto *gone = new TFrm_ImportData;
        gone->FileName = workbook;
        gone->ImportData();
        delete gone;   // stops and waits; no crash, no connection left behind
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(u"BlankImportThread"_s), qPrintable(name));
    }

    // 停止导入 while rows are stored: the batch being stored is committed and no more (the
    // first batch is small), the summary says the import was stopped and counts what was
    // stored. Another session's lock on the table holds the first batch until the stop.
    void importDialogStopsWhileStoring()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("SQLite lets a batch wait for no other writer: it stores it row by row at once");
        const QString holderName = u"lockHolder"_s;
        QString error;
        QVERIFY2(DbConnect::open(holderName, m_db.connectionTemplate, m_db.credential, &error), qPrintable(error));
        const auto closeHolder = qScopeGuard([&] { DbConnect::close(holderName); });
        QSqlQuery hold(QSqlDatabase::database(holderName, false));
        QVERIFY2(hold.exec(u"BEGIN"_s), qPrintable(hold.lastError().text()));
        QVERIFY2(hold.exec(u"LOCK TABLE T_LKRY_JBXX IN SHARE MODE"_s), qPrintable(hold.lastError().text()));

        TFrm_ImportData d;
        d.FileName = OrvoTest::sourceDir() + u"/tests/collection/fixtures/xls_rows.xls"_s;   // 1,000 rows
        d.show();
        d.ImportData();
        QTRY_COMPARE(d.Lb_Info->text(), u"正在读取第【1】条记录..."_s);
        d.Btn_Stop->click();
        QVERIFY(hold.exec(u"ROLLBACK"_s));
        QTRY_COMPARE(d.LastResult(), TBlankOper::ImportStopped);
        const int stored = TBlankOper::ImportFirstBatchRows;
        QCOMPARE(TVeskPublic::LastBox().Text, TFrm_ImportData::StoppedSummary(stored, stored, 0, 0, 0));
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s), QString::number(2 + stored));
    }

    // The database going away while the dialog's import stores rows: the box says the import
    // stopped because the database does not answer, with the counts of the rows stored
    // before, and the log holds the store's line and that summary, nothing for the rows
    // left. Once the database is back the next import (a fresh worker connection) stores
    // the rest.
    void importDialogDatabaseGone()
    {
        BlankImportOutage outage(m_db);
        // The worker waits before its second batch until the outage has begun here.
        QSemaphore reached;
        QSemaphore proceed;
        std::atomic_int goneAt {0};
        TBlankOper::SetImportBatchHook([&](int firstRow) {
            if (firstRow > 2 && goneAt == 0) {
                goneAt = firstRow;
                reached.release();
                proceed.acquire();
            }
        });
        const auto clearHook = qScopeGuard([] { TBlankOper::SetImportBatchHook({}); });
        const QString workbook = OrvoTest::sourceDir() + u"/tests/collection/fixtures/xls_rows.xls"_s;   // 1,000 rows
        const int logBefore = int(OrvoTest::logMessages(exePath()).size());
        {
            TFrm_ImportData d;
            d.FileName = workbook;
            d.ImportData();
            const auto unblock = qScopeGuard([&proceed] { proceed.release(); });
            QVERIFY(reached.tryAcquire(1, 15000));
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            proceed.release();
            QTRY_COMPARE_WITH_TIMEOUT(d.LastResult(), TBlankOper::ImportDatabaseGone, 15000);
        }
        const int stored = goneAt - 2;
        const QString summary = TFrm_ImportData::NoAnswerSummary(stored, stored, 0, 0, 0);
        QVERIFY(summary.startsWith(u"数据库没有响应,导入已停止,已导入的数据保留\r"_s));
        QCOMPARE(TVeskPublic::LastBox().Text, summary);
        QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);
        const QStringList logged = OrvoTest::logMessages(exePath()).mid(logBefore);
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged.at(0).startsWith(u"导入本地临控人员信息时数据库没有响应,导入已停止,错误原因:"_s),
                 qPrintable(logged.at(0)));
        QCOMPARE(logged.at(1), TStrOper::EscapeControlChars(summary));
        QVERIFY2(outage.end(), qPrintable(outage.error()));

        TFrm_ImportData next;
        next.FileName = workbook;
        next.ImportData();
        QTRY_COMPARE_WITH_TIMEOUT(next.LastResult(), 1, 15000);
        QCOMPARE(TVeskPublic::LastBox().Text, TFrm_ImportData::Summary(1000, 1000 - stored, 0, stored, 0));
        QSqlDatabase main = m_dm->database();   // on a server its session went with the outage
        QVERIFY(DbConnect::revive(main));
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX"_s), QString::number(2 + 1000));
    }

    // After a restart of the server the next 保 存 checks the card number and stores the entry.
    void saveAfterRestart()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        auto f = openForm();
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        fillNew(*f, u"32010219881120004x"_s);
        f->Tbt_Save->click();
        QCOMPARE(TVeskPublic::LastBox().Text, u"保存人员信息成功"_s);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM T_LKRY_JBXX WHERE F_CardNum=?"_s, {u"32010219881120004X"_s}), u"1"_s);
    }
};

QTEST_MAIN(TstDbBlankManage)
#include "tst_db_blankmanage.moc"
