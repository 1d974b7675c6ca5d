// The person query on a real database, offscreen: today's lists (whole day, both tables of
// each view), the paging guards and counts (empty, exactly one page, one row over, with and
// without foreign persons), the calculated columns, a filter run from the dialog, a failed
// statement or a database away saying so in place of the count, the detail hook, and both
// exports read back from the written workbook.
#include "DatabaseOutage.h"
#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "ExcelSheet.h"
#include "FPersonDetail.h"
#include "FPersonFilter.h"
#include "LPersonDetail.h"
#include "LPersonFilter.h"
#include "MainDataModule.h"
#include "PersonQuery.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// One domestic row with defaults; tests use designated initializers to set only the fields they
// depend on.
struct Domestic {
    QString id{};
    QString name = u"张伟"_s;
    QString uploadTime{};               // null = today 08:00:00
    QString isUpload = u"1"_s;
    QString sex = u"1"_s;
    QString birth = u"19800101"_s;
    QString cardType = u"11"_s;
    QString collect = u"0"_s;
    QString client{};
    QString regTime{};                  // "" = the upload time
    QString table = u"T_LPerson"_s;
};

// Today in the yyyyMMdd form that begins every upload time.
QString today()
{
    return QDate::currentDate().toString(u"yyyyMMdd"_s);
}

// Every column's text, including hidden ones, with an empty string for cells without an item. The
// id column comes last in the domestic rows shown here.
QStringList rowTexts(QTableWidget *grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return texts;
}
} // namespace

class TstDbPersonQuery : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    bool add(const Domestic &p)
    {
        // Only a time left unset becomes today 08:00:00, so a test can still store an explicit
        // time.
        const QString upload = p.uploadTime.isNull() ? today() + u"080000"_s : p.uploadTime;
        // The nation code and card number are the same for every row; regTime falls back to the
        // upload time, so registration order follows upload order.
        return exec(u"INSERT INTO "_s + p.table + u" (F_PersonId, F_Name, F_Sex, F_BirthDay, F_Nation, F_CardType, "
                    "F_CardNum, F_IsUpload, F_UploadTime, F_CollectType, F_ClientId, F_RegTime) "
                    "VALUES (?, ?, ?, ?, '01', ?, '110101198001010010', ?, ?, ?, ?, ?)"_s,
                    {p.id, p.name, p.sex, p.birth, p.cardType, p.isUpload, upload, p.collect, p.client,
                     p.regTime.isEmpty() ? upload : p.regTime});
    }
    bool addForeign(const QString &id, const QString &uploadTime, const QString &nationality = u"USA"_s)
    {
        // Every foreign row is SMITH JOHN with card type 94, uploaded, and registered at its
        // upload time.
        return exec(u"INSERT INTO T_FPerson (F_PersonId, F_SurName, F_EngName, F_CardType, F_CardNum, "
                    "F_Nationality, F_IsUpload, F_UploadTime, F_RegTime) "
                    "VALUES (?, 'SMITH', 'JOHN', '94', 'E1234567', ?, '1', ?, ?)"_s,
                    {id, nationality, uploadTime, uploadTime});
    }
    // n persons uploaded today, registered one second apart (P000 first).
    bool addToday(int n)
    {
        // A single transaction, so up to 27 rows are written with one commit.
        QSqlDatabase db = m_dm->database();
        db.transaction();
        for (int i = 0; i < n; ++i) {
            // Row i is uploaded i seconds after 08:00:00, e.g. i=5 gives 080005.
            const QString t = today() + QTime(8, 0).addSecs(i).toString(u"HHmmss"_s);
            // The ids are zero-padded to three digits (7 gives P007), so id order matches insert
            // order.
            if (!add({.id = u"P%1"_s.arg(i, 3, 10, QChar(u'0')), .uploadTime = t}))
                return false;
        }
        return db.commit();
    }
    // SQLite carries a renamed table into the views that read it; under its old rule the
    // views keep the name, so an outage that renames the tables takes the views away too.
    static void keepViewsOnRename(const QString &connection)
    {
        // Other backends are left unchanged.
        if (OrvoTest::backend() == DbConnect::Backend::SQLite)
            QVERIFY(QSqlQuery(QSqlDatabase::database(connection)).exec(u"PRAGMA legacy_alter_table=ON"_s));
    }
    // The seven status panels are labels and values in turn: count, pages, current page, and then
    // the name of the active list.
    QStringList status(const TFrm_PersonQuery &form) const
    {
        QStringList texts;
        for (int i = 0; i < 7; ++i)
            texts << form.panelText(i);
        return texts;
    }

private slots:
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
    void init()
    {
        QVERIFY2(setUpStation(), qPrintable(fixtureError()));
        for (const char *t : {"T_LPerson", "T_Old_LPerson", "T_FPerson", "T_Old_FPerson"})
            QVERIFY(exec(u"DELETE FROM "_s + QString::fromLatin1(t)));
        // "Y" shows the foreign tab; the paging test shows it also sets the page size.
        m_cfg->ForeignEntry = u"Y"_s;
        // The first flag shows the export button; "NY" hides it at the end of exports.
        m_cfg->ExportPrintFlags = u"YY"_s;
        // The hooks record warnings, opened workbooks and detail requests in place of real
        // windows, so the tests can check them.
        TSysOper::SetWarningBox([this](const QString &text) { m_warnings << text; });
        TSysOper::SetExcelOpener([this](const QString &file) { m_opened << file; return true; });
        // Each request is recorded as "L:" or "F:" followed by the person id.
        TFrm_PersonQuery::SetDetailOpener([this](QWidget *, TPersonList::Kind kind, const QString &id) {
            m_details << (kind == TPersonList::Domestic ? u"L:"_s : u"F:"_s) + id;
        });
        m_warnings.clear();
        m_opened.clear();
        m_details.clear();
    }
    void cleanup()
    {
        // The hooks are reset so no later code calls into a finished test object.
        TSysOper::SetWarningBox({});
        TSysOper::SetExcelOpener({});
        TFrm_PersonQuery::SetDetailOpener({});
        tearDownStation();
    }

    // At opening each tab lists today's uploads, the whole day to its last second, from both
    // tables behind the view, newest registration first.
    void opensWithToday()
    {
        const QDate d = QDate::currentDate();
        QVERIFY(add({.id = u"A"_s, .uploadTime = today() + u"000000"_s}));
        QVERIFY(add({.id = u"B"_s, .uploadTime = today() + u"235959"_s, .table = u"T_Old_LPerson"_s}));
        // C, one second before today, and D, at tomorrow's first second, fall outside the day.
        QVERIFY(add({.id = u"C"_s, .uploadTime = d.addDays(-1).toString(u"yyyyMMdd"_s) + u"235959"_s}));
        QVERIFY(add({.id = u"D"_s, .uploadTime = d.addDays(1).toString(u"yyyyMMdd"_s) + u"000000"_s}));
        // The text "…1200" still falls between today's 000000 and 235959 when compared as text.
        QVERIFY(add({.id = u"E"_s, .uploadTime = today() + u"1200"_s}));   // 12 digits still today
        QVERIFY(addForeign(u"F1"_s, today() + u"101010"_s));
        QVERIFY(addForeign(u"F2"_s, d.addDays(-1).toString(u"yyyyMMdd"_s) + u"101010"_s));
        TFrm_PersonQuery form;
        QCOMPARE(form.windowTitle(), u"人员信息查询"_s);
        form.show();
        QVERIFY(!form.isForeignActive());
        // A, B and E are today's rows, one of them in T_Old_LPerson.
        QCOMPARE(status(form), (QStringList{u"总记录数"_s, u"共3条记录"_s, u"总页数"_s, u"共1页"_s,
                                           u"当前页"_s, u"第1页"_s, u"国内人员信息"_s}));
        QCOMPARE(form.SG_LPerson->rowCount(), 3);
        const int id = form.list(TPersonList::Domestic).idColumn();
        // The id column is filled but hidden.
        QVERIFY(form.SG_LPerson->isColumnHidden(id));
        QStringList ids;
        for (int r = 0; r < 3; ++r)
            ids << form.SG_LPerson->item(r, id)->text();
        // Newest registration first: B at 235959, then E at "1200", which sorts after "000000",
        // then A.
        QCOMPARE(ids, (QStringList{u"B"_s, u"E"_s, u"A"_s}));
        // Switching tabs refills the status panels from the foreign list.
        form.Page_Query->setCurrentWidget(form.Tab_FPerson);
        QCOMPARE(form.panelText(1), u"共1条记录"_s);
        QCOMPARE(form.panelText(6), u"国外人员信息"_s);
        QCOMPARE(form.SG_FPerson->item(0, form.list(TPersonList::Foreign).idColumn())->text(), u"F1"_s);
    }

    void paging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPageRows");
        // Zero pages, but the grid still shows one empty row.
        QTest::newRow("empty") << 0 << true << 0 << 1;
        QTest::newRow("exactly one page") << 25 << true << 1 << 25;
        QTest::newRow("one row over") << 26 << true << 2 << 1;
        // Without the foreign tab a page holds 26 rows.
        QTest::newRow("foreign off: 26 on a page") << 26 << false << 1 << 26;
        QTest::newRow("foreign off: one row over") << 27 << false << 2 << 1;
    }
    void paging()
    {
        QFETCH(int, rows);
        QFETCH(bool, foreign);
        QFETCH(int, pages);
        QFETCH(int, lastPageRows);
        // Read when the form is constructed, so it is set before the form exists.
        m_cfg->ForeignEntry = foreign ? u"Y"_s : u"N"_s;
        QVERIFY(addToday(rows));
        TFrm_PersonQuery form;
        form.show();
        QCOMPARE(form.Page_Query->tabBar()->isVisible(), foreign);
        QCOMPARE(form.PageSize, foreign ? 25 : 26);
        const TPersonList &list = form.list(TPersonList::Domestic);
        QCOMPARE(form.panelText(1), u"共%1条记录"_s.arg(rows));
        QCOMPARE(form.panelText(3), u"共%1页"_s.arg(pages));
        // Page 1 is full when there is more than one page; otherwise it holds every row, or the
        // one empty row.
        QCOMPARE(form.SG_LPerson->rowCount(), pages > 1 ? form.PageSize : lastPageRows);
        if (rows > 0)   // newest first
            QCOMPARE(form.SG_LPerson->item(0, list.idColumn())->text(), u"P%1"_s.arg(rows - 1, 3, 10, QChar(u'0')));
        else            // one empty row
            QVERIFY(!form.SG_LPerson->item(0, 0) || form.SG_LPerson->item(0, 0)->text().isEmpty());

        // Moves that do not apply change nothing: first and previous on page 1, next and last
        // on the last page (an empty list has no last page).
        form.TBt_FirstClick();
        form.Tbt_PreviousClick();
        QCOMPARE(list.PageNo, 1);
        form.Tbt_LastClick();
        // qMax because an empty list has 0 pages yet stays on page 1.
        QCOMPARE(list.PageNo, qMax(1, pages));
        QCOMPARE(form.panelText(5), u"第%1页"_s.arg(qMax(1, pages)));
        // The last page holds only the rows left over, e.g. 1 of 26.
        QCOMPARE(form.SG_LPerson->rowCount(), lastPageRows);
        form.Tbt_NextClick();
        QCOMPARE(list.PageNo, qMax(1, pages));
        if (pages > 1) {
            // The last page ends with the oldest row, P000.
            QCOMPARE(form.SG_LPerson->item(0, list.idColumn())->text(), u"P000"_s);
            form.Tbt_PreviousClick();
            QCOMPARE(list.PageNo, 1);
            form.Tbt_NextClick();
            QCOMPARE(list.PageNo, 2);
            form.TBt_FirstClick();
            QCOMPARE(list.PageNo, 1);
            QCOMPARE(form.SG_LPerson->rowCount(), form.PageSize);
        }
        // 详 情 on the empty row of an empty list opens nothing; on a row, that person.
        form.SG_LPerson->setCurrentCell(0, 0);
        form.Tbt_OkClick();
        // Tbt_OkClick is the 详 情 action, and it asks for the current row's person.
        QCOMPARE(m_details, rows ? QStringList{u"L:"_s + form.SG_LPerson->item(0, list.idColumn())->text()}
                                 : QStringList{});
    }

    void calculatedColumns_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("collect");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("isUpload");
        QTest::addColumn<QString>("uploadTime");
        QTest::addColumn<QStringList>("shown");   // 性别 .. 上传时间 (grid columns 1..7)
        // Code 1 → 男, 19800101 → 1980-01-01, card type 11 → 居民身份证, collection 0 → 二代证读卡, and the
        // 14-digit time gets its seconds.
        QTest::newRow("card read, uploaded, seconds") << u"1"_s << u"19800101"_s << u"11"_s << u"0"_s << QString()
            << u"1"_s << u"20240305101530"_s
            << QStringList{u"男"_s, u"1980-01-01"_s, u"居民身份证"_s, u"110101198001010010"_s, u"二代证读卡"_s, u"已上传"_s,
                           u"2024-03-05 10:15:30"_s};
        // A 12-digit time is shown to the minute.
        QTest::newRow("manual, 12-digit time") << u"2"_s << u"19921231"_s << u"13"_s << u"1"_s << QString()
            << u"1"_s << u"202403051015"_s
            << QStringList{u"女"_s, u"1992-12-31"_s, u"临时居民身份证"_s, u"110101198001010010"_s, u"手工采集"_s, u"已上传"_s,
                           u"2024-03-05 10:15"_s};
        // Collection 2 shows the client id as a gate number. Sex 9 shows 未说明, an empty birth date
        // and card type 99 show nothing, and a row not uploaded shows dashes in place of its time.
        QTest::newRow("gate: its number") << u"9"_s << QString() << u"99"_s << u"2"_s << u"03"_s
            << u"0"_s << u"20240305101530"_s
            << QStringList{u"未说明"_s, QString(), QString(), u"110101198001010010"_s, u"03号闸机"_s, u"未上传"_s,
                           u"        --"_s};
        // An unknown collection code is shown as it is. A 4-digit birth and a 10-digit time show
        // nothing, and upload flag "2" still shows 已上传.
        QTest::newRow("other collection type: the code") << QString() << u"1980"_s << u"11"_s << u"7"_s << u"03"_s
            << u"2"_s << u"2024030510"_s
            << QStringList{u"未说明"_s, QString(), u"居民身份证"_s, u"110101198001010010"_s, u"7"_s, u"已上传"_s, QString()};
    }
    void calculatedColumns()
    {
        QFETCH(QString, sex);
        QFETCH(QString, birth);
        QFETCH(QString, cardType);
        QFETCH(QString, collect);
        QFETCH(QString, client);
        QFETCH(QString, isUpload);
        QFETCH(QString, uploadTime);
        QFETCH(QStringList, shown);
        QVERIFY(add({.id = u"X"_s, .name = u"甲"_s, .uploadTime = today() + u"080000"_s, .isUpload = isUpload,
                     .sex = sex, .birth = birth, .cardType = cardType, .collect = collect, .client = client}));
        // The upload time of the case goes in after the person is listed by today's statement.
        QVERIFY(exec(u"UPDATE T_LPerson SET F_UploadTime = ? WHERE F_PersonId = 'X'"_s, {uploadTime}));
        TFrm_PersonQuery form;
        // The form is not shown. An empty filter statement has no date bound, so X is listed
        // whatever its new time.
        QVERIFY(form.LGuestInfo(form.list(TPersonList::Domestic).filterStatement({})));
        // The name comes first, then the seven calculated columns, then the hidden id.
        QCOMPARE(rowTexts(form.SG_LPerson, 0), QStringList{u"甲"_s} + shown + QStringList{u"X"_s});
    }

    void foreignColumns()
    {
        QVERIFY(addForeign(u"F1"_s, today() + u"101010"_s, u"GBR"_s));
        TFrm_PersonQuery form;
        form.show();
        // Card type 94 → 普通护照, GBR → 英国, and today's 101010 formatted with hyphens and colons.
        QCOMPARE(rowTexts(form.SG_FPerson, 0),
                 (QStringList{u"SMITH"_s, u"JOHN"_s, u"普通护照"_s, u"E1234567"_s, u"英国"_s, u"已上传"_s,
                              u"%1-%2-%3 10:10:10"_s.arg(today().left(4), today().mid(4, 2), today().mid(6, 2)),
                              u"F1"_s}));
    }

    // 查  询 runs the active tab's filter dialog: a confirmed one replaces the list (no date
    // bound unless the dialog gives one), a cancelled one leaves it as it was.
    void filterFromTheDialog()
    {
        // T and Z are uploaded today; Y carries the same name but is from 2020.
        QVERIFY(add({.id = u"T"_s, .name = u"O'Brien"_s}));
        QVERIFY(add({.id = u"Y"_s, .name = u"O'Brien"_s, .uploadTime = u"20200101080000"_s}));
        QVERIFY(add({.id = u"Z"_s, .name = u"李娜"_s}));
        TFrm_PersonQuery form;
        form.show();
        // At opening only today's T and Z are listed.
        QCOMPARE(form.list(TPersonList::Domestic).RecordCount, 2);
        for (bool confirm : {false, true}) {
            // Queued into the filter dialog's modal loop: the first pass cancels and the second
            // confirms.
            QTimer::singleShot(0, &form, [&form, confirm] {
                // Clearing drops today's range, so the confirmed search also reaches Y from 2020.
                form.LFilter->Btn_Clear->click();
                form.LFilter->Ed_Name->setText(u"O'Brien"_s);
                (confirm ? form.LFilter->Btn_Query : form.LFilter->Btn_Cancel)->click();
            });
            form.Tbt_QueryClick();
        }
        // Still 2 rows, but now T and Y: the cancel kept T and Z, and the confirm replaced them.
        QCOMPARE(form.list(TPersonList::Domestic).RecordCount, 2);
        QCOMPARE(form.list(TPersonList::Domestic).Filter.binds, QVariantList{u"%O'Brien%"_s});
        // Column 8 holds the id; Y comes second because its 2020 registration is older.
        QCOMPARE(form.SG_LPerson->item(1, 8)->text(), u"Y"_s);   // from another day
        QCOMPARE(form.SG_LPerson->item(0, 0)->text(), u"O'Brien"_s);
    }

    // A statement that fails, refused or with the database away at opening or after a
    // count, is logged; the status says the query failed in place of the count and the
    // pages, and the grid keeps the rows it showed. The next statement that runs counts again.
    void failedQuerySaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("statement refused") << u"refused"_s;
        QTest::newRow("database away at opening") << u"away at opening"_s;
        QTest::newRow("database away after a count") << u"away after a count"_s;
    }
    void failedQuerySaysSo()
    {
        QFETCH(QString, how);
        QVERIFY(addToday(3));
        QVERIFY(addForeign(u"F1"_s, today() + u"101010"_s));
        // A second connection, used by the outage to take the tables away while the form's
        // connection stays open.
        const QString keeper = u"keeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        // Closes the second connection on every exit, including a failed check.
        auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        ORVO_STEP(keepViewsOnRename(keeper));
        TFrm_PersonQuery form;
        TPersonList &domestic = form.list(TPersonList::Domestic);
        // The count's value is replaced by the failure text, and the page values are left empty.
        const QStringList failed{u"总记录数"_s, QueryFailedText, u"总页数"_s, QString(), u"当前页"_s, QString(),
                                 u"国内人员信息"_s};
        {
            // The scope ends the outage before the final query, which needs the tables back.
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false),
                                            {u"T_LPerson"_s, u"T_FPerson"_s});
            if (how == u"away at opening"_s) {
                QVERIFY2(outage.begin(), qPrintable(outage.error()));
                form.show();
                QCOMPARE(status(form), failed);
                form.Page_Query->setCurrentWidget(form.Tab_FPerson);
                // The foreign list failed at opening too and says so in its own count panel.
                QCOMPARE(form.panelText(1), QueryFailedText);
                form.Page_Query->setCurrentWidget(form.Tab_LPerson);
            } else {
                form.show();
                QCOMPARE(form.panelText(1), u"共3条记录"_s);
                if (how == u"refused"_s) {
                    // An unknown column makes the statement fail on a database that is there.
                    QVERIFY(!form.LGuestInfo(u"SELECT F_Nothing FROM V_LPerson WHERE 1=1"_s));
                } else {
                    QVERIFY2(outage.begin(), qPrintable(outage.error()));
                    QVERIFY(!form.LGuestInfo(domestic.filterStatement({})));
                }
                // The three rows shown before the failure stay in the grid.
                QCOMPARE(form.SG_LPerson->rowCount(), 3);
                QCOMPARE(status(form), failed);
            }
            QVERIFY(!domestic.isOpen());
            // Exactly one log line for the failure in each case.
            QCOMPARE(OrvoTest::logMessages(exePath())
                         .filter(u"查询国内人员列表失败,TFrm_PersonQuery->LGuestInfo中错误:"_s)
                         .size(),
                     1);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        // Once the tables are back, the next statement fills the count and page panels again.
        QVERIFY(form.LGuestInfo(domestic.filterStatement({})));
        QCOMPARE(form.panelText(1), u"共3条记录"_s);
        QCOMPARE(form.panelText(3), u"共1页"_s);
    }

    // The current page as the grid shows it (no id column), the whole result with the
    // export's own columns; both handed to the desktop.
    void exports()
    {
        // 27 rows with 25 to a page give a second page of 2.
        QVERIFY(addToday(27));
        TFrm_PersonQuery form;
        form.show();
        QVERIFY(form.Tbt_Export->isVisible());
        form.Tbt_NextClick();

        TExcelSheet sheet;
        QString error;
        const QString page = form.ExportCurrentPage();
        QVERIFY2(sheet.load(page, &error), qPrintable(error));
        // The title names the list and the page number.
        QCOMPARE(sheet.cellText(1, 1), u"国内人员信息第2页"_s);
        QStringList header;
        for (int c = 1; c <= 9; ++c)
            header << sheet.cellText(2, c);
        // Eight grid headers; the ninth cell is empty because the id column is not exported.
        QCOMPARE(header, (QStringList{u"人员姓名"_s, u"性别"_s, u"出生日期"_s, u"证件类型"_s, u"证件号码"_s,
                                      u"采集方式"_s, u"是否上传"_s, u"上传时间"_s, QString()}));
        // Two title and header rows plus the 2 rows of page 2.
        QCOMPARE(sheet.lastUsedRow(), 2 + 2);
        QCOMPARE(sheet.cellText(3, 2), u"男"_s);
        QCOMPARE(sheet.cellText(3, 9), QString());   // the hidden id stays out

        // Every row of the result, with 民族 in place of 采集方式.
        const QString all = form.ExportAll();
        QVERIFY2(sheet.load(all, &error), qPrintable(error));
        QCOMPARE(sheet.cellText(1, 1), u"国内人员信息"_s);
        header.clear();
        for (int c = 1; c <= 9; ++c)
            header << sheet.cellText(2, c);
        QCOMPARE(header, (QStringList{u"人员姓名"_s, u"性别"_s, u"出生日期"_s, u"民族"_s, u"证件类型"_s,
                                      u"证件号码"_s, u"是否上传"_s, u"上传时间"_s, QString()}));
        QCOMPARE(sheet.lastUsedRow(), 2 + 27);
        // Nation code 01 is written as 汉族.
        QCOMPARE(sheet.cellText(3, 4), u"汉族"_s);
        QCOMPARE(sheet.cellText(3, 6), u"110101198001010010"_s);
        // Both workbooks go to the opener in the order they were written, with no warning.
        QCOMPARE(m_opened, (QStringList{page, all}));
        QVERIFY(m_warnings.isEmpty());

        m_cfg->ExportPrintFlags = u"NY"_s;
        TFrm_PersonQuery noExport;
        QVERIFY(noExport.Tbt_Export->isHidden());
    }

    void doubleClickOpensTheRowsDetail()
    {
        QVERIFY(addForeign(u"F9"_s, today() + u"101010"_s));
        TFrm_PersonQuery form;
        form.show();
        form.Page_Query->setCurrentWidget(form.Tab_FPerson);
        // The first click selects the cell, and the double click on the same spot asks for the
        // detail.
        const QRect cell = form.SG_FPerson->visualItemRect(form.SG_FPerson->item(0, 1));
        QTest::mouseClick(form.SG_FPerson->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(form.SG_FPerson->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_details, QStringList{u"F:F9"_s});
    }

    // Without a hook the list opens the detail window of its kind for the row's person,
    // modal to the query.
    void detailWindowsOfBothLists()
    {
        // With no hook the form opens its own detail window.
        TFrm_PersonQuery::SetDetailOpener({});
        QVERIFY(add({.id = u"L7"_s}));
        QVERIFY(addForeign(u"F7"_s, today() + u"101010"_s));
        TFrm_PersonQuery form;
        form.show();
        for (QTableWidget *grid : {form.SG_LPerson, form.SG_FPerson}) {
            form.Page_Query->setCurrentWidget(grid == form.SG_LPerson ? form.Tab_LPerson : form.Tab_FPerson);
            grid->setCurrentCell(0, 0);
            QString opened;
            // Queued into the detail window's modal loop: it records the active modal window's
            // class and person id, then closes it.
            QTimer::singleShot(0, &form, [&opened] {
                if (auto *detail = qobject_cast<TPersonDetailForm *>(QApplication::activeModalWidget())) {
                    opened = QString::fromLatin1(detail->metaObject()->className()) + u':' + detail->PersonId;
                    detail->close();
                }
            });
            form.Tbt_OkClick();
            // Each list opens the detail class of its own kind.
            QCOMPARE(opened, grid == form.SG_LPerson ? u"TFrm_LPersonDetail:L7"_s : u"TFrm_FPersonDetail:F7"_s);
        }
    }

private:
    // Filled by the hooks set in init and cleared there for each test.
    QStringList m_warnings;
    QStringList m_opened;
    QStringList m_details;

    // After a restart of the server the list opens with its rows at the next query.
    void listAfterRestart()
    {
        // Only a server backend can be restarted, so every other backend skips.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        QVERIFY(add({.id = u"A"_s}));
        TFrm_PersonQuery form;
        form.show();
        QCOMPARE(form.list(TPersonList::Domestic).RecordCount, 1);
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        // The first statement after the restart must list the row again.
        QVERIFY(form.LGuestInfo(form.list(TPersonList::Domestic).filterStatement({})));
        QCOMPARE(form.list(TPersonList::Domestic).RecordCount, 1);
    }
};

QTEST_MAIN(TstDbPersonQuery)
#include "tst_db_personquery.moc"
