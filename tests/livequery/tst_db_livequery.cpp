// The live query terminal on a real database: the list statement and the rows it shows for
// choices of sources and gates, the calculated texts, the counts, the choices written and
// read back, a new person shown at the next refresh, refreshes the database does not answer,
// the refresh after a server restart, and the start failures.
#include "DatabaseOutage.h"
#include "Frm_QueryMain.h"
#include "Gbk.h"
#include "PersonStat.h"
#include "QueryDataModule.h"
#include "QueryGrid.h"
#include "StationFixture.h"
#include "StationIdentity.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Runs the live query form against a real database that is created once per run, and checks what
// it shows. Before each test, init builds a fresh program folder, station identity,
// connection-only config and gate file, opens the form with five start words, empties the person,
// history, stat and photo tables and inserts six known persons. Each test then sets the source
// boxes and gate ticks and calls the form's statement builder, refresh, count and gate-list
// loaders. It compares the grid names, labels, saved ini keys and the last message box. Two tests
// hold a second "keeper" connection to run an outage around refreshes, and cleanup destroys the
// form before its data module.
class TstDbLiveQuery : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Owns the data module the form is built on. Declared before m_form, so members destroyed in
    // reverse order also drop the form first, as cleanup does explicitly.
    std::unique_ptr<TDM> m_tdm;
    std::unique_ptr<TFrm_QueryMain> m_form;

    // Writes gates 1, 2 and 12 in this order, GBK-encoded with CRLF ends and the number before
    // '-'. Tests rely on item(0) being 1 and item(2) being 12, and on "1" not matching "12". A
    // failed QVERIFY here only returns from this helper.
    void writeGateFile()
    {
        QFile f(exePath() + u"Config/ZJList.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Gbk::encode(u"1-一号安检口\r\n2-二号安检口\r\n12-十二号安检口\r\n"_s));
    }

    // A fresh Config.ini with only the connection (no saved choices).
    void writeFreshConfig()
    {
        // Removing the file first clears the QueryList choices and the window place saved by an
        // earlier test, which choicesWrittenAndReadBack and placeSavedOnlyAfterAMove expect to
        // start empty.
        QFile::remove(configIni());
        QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s, m_db.connectionTemplate));
    }

    // Inserts one row into the person table or, through table, the history table. Sex, nation and
    // address are fixed, the card number is "ID" plus id, and the reg time is the first 14
    // characters of orderId. For example, "20261201080000001" gives "20261201080000".
    void insertPerson(const QString &id, const QString &name, const QString &collectType,
                      const QString &clientId, const QString &orderId, const QString &birth = u"19800101"_s,
                      const QString &table = u"T_LPerson"_s)
    {
        QSqlQuery q(m_tdm->database());
        QVERIFY(q.prepare(u"INSERT INTO "_s + table + u" (F_PersonId,F_Name,F_Sex,F_BirthDay,F_Nation,F_CardNum,"
                          "F_Address,F_OrderId,F_RegTime,F_CollectType,F_ClientId) VALUES (?,?,'1',?,'01',?,'北京',?,?,?,?)"_s));
        // The bind order must match the placeholders after the fixed values: name, birth, card
        // number, order id, reg time, collect type, client id.
        for (const QVariant &v : QVariantList{id, name, birth, QString(u"ID"_s + id), orderId, orderId.left(14), collectType, clientId})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // The default words make the station "R01" plus "4401000001", matching the identity written in
    // init. The fifth word stays empty.
    void openForm(const QStringList &words = {u"R01"_s, u""_s, u"4401000001"_s, u"SN1"_s, u""_s})
    {
        m_tdm = std::make_unique<TDM>(exePath());
        m_form = std::make_unique<TFrm_QueryMain>(m_tdm.get());
        QVERIFY(m_form->Start(words));
    }

    // Sets every item, so ticks from earlier calls are cleared. It compares the exact text before
    // '-', so the list {"12"} ticks "12-…" and leaves "1-…" unticked.
    void tick(const QStringList &gates)
    {
        for (int i = 0; i < m_form->Cb_ZJList->count(); ++i) {
            QListWidgetItem *item = m_form->Cb_ZJList->item(i);
            item->setCheckState(gates.contains(TStrOper::GetStrBefore(item->text(), u'-')) ? Qt::Checked : Qt::Unchecked);
        }
    }

    // Reads F_NAME row by row in the model's order, which the tests expect to be newest first.
    QStringList shownNames() const
    {
        QStringList names;
        for (int r = 0; r < m_form->ADOQuery_Info->rowCount(); ++r)
            names << m_form->ADOQuery_Info->columns()->value(r, u"F_NAME"_s);
        return names;
    }

    // SQLite carries a renamed table into the views that read it; under its old rule the
    // views keep the name, so an outage that renames the tables takes the views away too.
    static void keepViewsOnRename(const QString &connection)
    {
        if (OrvoTest::backend() == DbConnect::Backend::SQLite)
            QVERIFY(QSqlQuery(QSqlDatabase::database(connection)).exec(u"PRAGMA legacy_alter_table=ON"_s));
    }

    // Reads a key from the QueryList section of Config.ini, where the form saves the source boxes
    // and the ticked gates.
    QString ini(const QString &key) const { return TFileOper::ReadIniFile(configIni(), u"QueryList"_s, key); }

private slots:
    // The database is made once for the whole run; on failure every test reports the fixture's
    // error text.
    void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }

    // The order matters: the identity store, config and gate file must exist before openForm,
    // because Start reads them. The tables are emptied through the form's own connection, so that
    // connection is used only after opening.
    void init()
    {
        TVeskPublic::ClearTestBoxes();
        QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));
        // The client id written here is the one given to the card and manual rows below, so those
        // rows belong to this station.
        TStationIdentity id = OrvoTest::identityOf(u"R014401000001"_s);
        id.DBCredential = m_db.credential;
        QVERIFY(StationIdentityStore::write(StationIdentityStore::defaultPath(exePath()), id));
        writeFreshConfig();
        writeGateFile();
        openForm();
        QSqlQuery q(m_tdm->database());
        // The stat table is emptied too, so every count test starts from zero.
        for (const QString &t : {u"T_LPerson"_s, u"T_Old_LPerson"_s, u"T_PersonStat"_s, u"T_PersonPhoto"_s})
            QVERIFY(q.exec(u"DELETE FROM "_s + t));
        // Card reads, manual entries and gates 1, 2 and 12, newest last; one in the history table.
        insertPerson(u"p01"_s, u"读卡甲"_s, u"0"_s, u"R014401000001"_s, u"20261201080000001"_s);
        insertPerson(u"p02"_s, u"手工乙"_s, u"1"_s, u"R014401000001"_s, u"20261201080100001"_s);
        insertPerson(u"p03"_s, u"闸机一"_s, u"2"_s, u"1"_s, u"20261201080200001"_s);
        insertPerson(u"p04"_s, u"闸机十二"_s, u"2"_s, u"12"_s, u"20261201080300001"_s);
        insertPerson(u"p05"_s, u"闸机二"_s, u"2"_s, u"2"_s, u"20261201080400001"_s);
        insertPerson(u"p06"_s, u"历史读卡"_s, u"0"_s, u"R014401000001"_s, u"20261130080000001"_s,
                     u"19800101"_s, u"T_Old_LPerson"_s);
        m_form->LoadGateList();
    }

    void cleanup()
    {
        m_form.reset();
        m_tdm.reset();
        tearDownStation();
    }

    // An empty where means no statement and no rows are expected. The names are newest first by
    // order id. For example, "sources and gates" gives p04, p03, p02, p01, p06; p05 is left out
    // because its gate 2 is not ticked.
    void statementAndRows_data()
    {
        QTest::addColumn<bool>("rdz");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QStringList>("gates");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nothing chosen") << false << false << QStringList{} << QString() << QStringList{};
        QTest::newRow("one gate only") << false << false << QStringList{u"12"_s}
                                       << u" WHERE F_CLIENTID IN (:gate0) ORDER BY"_s << QStringList{u"闸机十二"_s};
        QTest::newRow("card reads") << true << false << QStringList{}
                                    << u" WHERE F_COLLECTTYPE='0' ORDER BY"_s << QStringList{u"读卡甲"_s, u"历史读卡"_s};
        QTest::newRow("manual only") << false << true << QStringList{}
                                     << u" WHERE F_COLLECTTYPE='1' ORDER BY"_s << QStringList{u"手工乙"_s};
        QTest::newRow("sources and gates")
            << true << true << QStringList{u"1"_s, u"12"_s}
            << u" WHERE F_COLLECTTYPE='0' OR F_COLLECTTYPE='1' OR (F_CLIENTID IN (:gate0,:gate1)) ORDER BY"_s
            << QStringList{u"闸机十二"_s, u"闸机一"_s, u"手工乙"_s, u"读卡甲"_s, u"历史读卡"_s};
    }
    // Checks the WHERE fragment right after the view name, each ticked gate bound as gate0, gate1
    // … in list order, and a bound row limit of 10. It then refreshes and compares the rows, with
    // the name label showing the first row.
    void statementAndRows()
    {
        QFETCH(bool, rdz);
        QFETCH(bool, manual);
        QFETCH(QStringList, gates);
        QFETCH(QString, where);
        QFETCH(QStringList, names);
        m_form->Chb_Rdz->setChecked(rdz);
        m_form->Chb_IsManual->setChecked(manual);
        tick(gates);
        const TQueryStatement s = m_form->BuildQuerySQL();
        if (where.isEmpty()) {
            QVERIFY(s.sql.isEmpty());
        } else {
            QVERIFY2(s.sql.contains(u"FROM V_LPERSON"_s + where), qPrintable(s.sql));
            for (int i = 0; i < gates.size(); ++i)
                QCOMPARE(s.binds.value(u"gate"_s + QString::number(i)).toString(), gates.at(i));
            QCOMPARE(s.binds.value(u"rowLimit"_s).toInt(), 10);
        }
        m_form->QueryPersonInfo();
        QCOMPARE(shownNames(), names);
        if (!names.isEmpty())
            QCOMPARE(m_form->Lb_Name->text(), names.first());
    }

    // A gate number holding a quote is only ever a bound value.
    void gateNumberWithQuoteIsBound()
    {
        // The gate file is replaced by a single line whose number holds a quote, and only p07
        // carries that client id. So exactly one row matching proves the value reached the
        // statement intact.
        insertPerson(u"p07"_s, u"怪闸机"_s, u"2"_s, u"9'9"_s, u"20261201090000001"_s);
        QFile f(exePath() + u"Config/ZJList.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Gbk::encode(u"9'9-奇怪的闸机\r\n"_s));
        f.close();
        m_form->LoadGateList();
        tick({u"9'9"_s});
        m_form->QueryPersonInfo();
        QCOMPARE(shownNames(), QStringList{u"怪闸机"_s});
    }

    // Twelve card rows dated a day after the fixture rows, so they are all newer. For example, i=3
    // gives order id "202612020800031001". With the limit of 10, the rows for 新0 and 新1 and the
    // two older card rows fall off, leaving 新11 down to 新2.
    void onlyTheNewestTen()
    {
        for (int i = 0; i < 12; ++i)
            insertPerson(u"n%1"_s.arg(i), u"新%1"_s.arg(i), u"0"_s, u"x"_s, u"202612020800%1001"_s.arg(i, 2, 10, QChar(u'0')));
        m_form->Chb_Rdz->setChecked(true);
        m_form->QueryPersonInfo();
        QCOMPARE(m_form->ADOQuery_Info->rowCount(), 10);
        QCOMPARE(shownNames().first(), u"新11"_s);
        QCOMPARE(shownNames().last(), u"新2"_s);
    }

    // Rows show the mappings: sex "1"/"2" get their labels and anything else gets the unknown
    // text. An order id of at least 14 digits is shown as a date-time from its first 14, and a
    // 10-digit one gives an empty text. Type "2" names the gate from the client id, for example
    // "7", and type "5" falls back to unknown.
    void calculatedTexts_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("card read, 17 digits") << u"1"_s << u"20261201083015123"_s << u"0"_s << u"T"_s
                                              << QStringList{u"男"_s, u"2026-12-01 08:30:15"_s, u"读卡器采集"_s};
        QTest::newRow("manual, woman") << u"2"_s << u"20261201083015"_s << u"1"_s << u"T"_s
                                       << QStringList{u"女"_s, u"2026-12-01 08:30:15"_s, u"手动采集"_s};
        QTest::newRow("gate, short order") << u"9"_s << u"2026120108"_s << u"2"_s << u"7"_s
                                           << QStringList{u"未知"_s, QString(), u"7号闸机采集"_s};
        QTest::newRow("unknown type") << QString() << QString() << u"5"_s << u"7"_s
                                      << QStringList{u"未知"_s, QString(), u"未知"_s};
    }
    // The three text functions are static and take only a record, so a hand-built record with four
    // string fields tests them without any query.
    void calculatedTexts()
    {
        QFETCH(QString, sex);
        QFETCH(QString, orderId);
        QFETCH(QString, type);
        QFETCH(QString, client);
        QFETCH(QStringList, texts);
        QSqlRecord r;
        for (const auto &[name, value] : {std::pair{u"F_SEX"_s, sex}, {u"F_ORDERID"_s, orderId},
                                          {u"F_COLLECTTYPE"_s, type}, {u"F_CLIENTID"_s, client}}) {
            r.append(QSqlField(name, QMetaType(QMetaType::QString)));
            r.setValue(name, value);
        }
        QCOMPARE((QStringList{TFrm_QueryMain::TempSex(r), TFrm_QueryMain::TempRegTime(r),
                              TFrm_QueryMain::TempCollectType(r)}),
                 texts);
    }

    // Today's rows for terminals A and B give 3+4=7 for the day. Adding A's older row of 10 gives
    // a total of 17, which shows the counts span every terminal and not only this station.
    void countsSumEveryTerminal()
    {
        QSqlQuery q(m_tdm->database());
        const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
        QVERIFY(q.prepare(u"INSERT INTO T_PersonStat (F_ClientId,F_CollectType,F_CollectDate,F_CollectNum) VALUES (?,?,?,?)"_s));
        for (const QVariantList &row : {QVariantList{u"A"_s, u"0"_s, today, 3}, QVariantList{u"B"_s, u"1"_s, today, 4},
                                        QVariantList{u"A"_s, u"0"_s, u"20200101"_s, 10}}) {
            for (const QVariant &v : row)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        // The days before today are summed once a day; this one was written afterwards.
        PersonStat::forgetPastDays();
        m_form->StatPersonInfo();
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"7"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"17"_s);
        // Forgetting again after the delete keeps the earlier past-days sum from being reused, so
        // the total drops to 0.
        QVERIFY(q.exec(u"DELETE FROM T_PersonStat"_s));
        PersonStat::forgetPastDays();
        m_form->StatPersonInfo();
        QCOMPARE(m_form->Lb_CountPerson->text(), u"0"_s);
    }

    void choicesWrittenAndReadBack()
    {
        // Without a saved choice nothing is shown, and each refresh logs the empty statement.
        QVERIFY(!m_form->Chb_Rdz->isChecked());
        QVERIFY(!m_form->Chb_IsManual->isChecked());
        QVERIFY(m_form->CheckedGateNumbers().isEmpty());

        // Each change below is saved at once, with no explicit save call in the test.
        m_form->Chb_Rdz->click();
        m_form->Cb_ZJList->item(2)->setCheckState(Qt::Checked);   // 12
        m_form->Cb_ZJList->item(0)->setCheckState(Qt::Checked);   // 1
        QCOMPARE(ini(u"Rdz"_s), u"1"_s);
        QCOMPARE(ini(u"Manual"_s), u"0"_s);
        // The saved list follows list order, not tick order: 12 was ticked before 1.
        QCOMPARE(ini(u"ZJList"_s), u"1,12"_s);

        // A new window restores them: "1,12" ticks 1 and 12, not 2.
        m_form.reset();
        m_form = std::make_unique<TFrm_QueryMain>(m_tdm.get());
        m_form->LoadGateList();
        QVERIFY(m_form->Chb_Rdz->isChecked());
        QVERIFY(!m_form->Chb_IsManual->isChecked());
        QCOMPARE(m_form->CheckedGateNumbers(), (QStringList{u"1"_s, u"12"_s}));
        QCOMPARE(ini(u"ZJList"_s), u"1,12"_s);
    }

    // The window's place is saved after a move by the operator only: placing it at the
    // first show and making it top-most again are not moves.
    void placeSavedOnlyAfterAMove()
    {
        auto place = [this](const QString &key) { return TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, key); };
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // The waits give any delayed placement time to run, so a save caused by showing or by the
        // top-most toggle would appear before the empty checks.
        QTest::qWait(1500);
        // Two clicks toggle top-most off and on again; the window must end top-most without a
        // saved place.
        m_form->Chb_TopShow->click();
        m_form->Chb_TopShow->click();
        QTest::qWait(1500);
        QVERIFY(m_form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(place(u"QueryFormLeft"_s), QString());
        QCOMPARE(place(u"QueryFormTop"_s), QString());

        m_form->move(321, 123);
        // QTRY_COMPARE polls because the save after a move may happen later. The data module's own
        // field is updated along with the ini.
        QTRY_COMPARE(place(u"QueryFormLeft"_s), u"321"_s);
        QCOMPARE(place(u"QueryFormTop"_s), u"123"_s);
        QCOMPARE(m_tdm->QueryFormLeft, 321);
    }

    void missingGateFile()
    {
        QFile::remove(exePath() + u"Config/ZJList.txt"_s);
        // Boxes are cleared first, so LastBox can only come from this load.
        TVeskPublic::ClearTestBoxes();
        m_form->LoadGateList();
        QCOMPARE(TVeskPublic::LastBox().Text, u"未找到闸机列表文件,无法显示实时刷卡信息"_s);
        QCOMPARE(m_form->Cb_ZJList->count(), 0);
    }

    void newPersonShownAtNextRefresh()
    {
        m_form->Chb_Rdz->setChecked(true);
        m_form->QueryPersonInfo();
        QCOMPARE(m_form->Lb_Name->text(), u"读卡甲"_s);
        // The year comes from the birth date 19800101, and the nation label text is what the form
        // shows for nation "01" written by insertPerson.
        QCOMPARE(m_form->Lb_Year->text(), u"1980"_s);
        QCOMPARE(m_form->Lb_Nation->text(), u"汉族"_s);
        // Wheel down moves on; the next refresh is back at the newest row.
        QVERIFY(TGridWheelFilter::step(m_form->DBGrid_Info, true));
        QCOMPARE(m_form->ADOQuery_Info->currentRow(), 1);

        // Newest person without a birth date: the birth labels keep the previous person's.
        insertPerson(u"p10"_s, u"新来的"_s, u"0"_s, u"R014401000001"_s, u"20261203080000001"_s, QString());
        // p10 has an empty birth date. The year label must still read 1980, and the three rows are
        // p10, p01 and p06.
        m_form->QueryPersonInfo();
        QCOMPARE(m_form->Lb_Name->text(), u"新来的"_s);
        QCOMPARE(m_form->Lb_Year->text(), u"1980"_s);
        QCOMPARE(m_form->ADOQuery_Info->currentRow(), 0);
        QCOMPARE(shownNames().size(), 3);
    }

    // The server ends the terminal's session (a restart), with a refresh during the outage or
    // none: the next refresh after it shows the newest person again, under the grid that held
    // rows of the ended session.
    void refreshAfterRestart_data()
    {
        QTest::addColumn<bool>("refreshWhileAway");
        QTest::newRow("no refresh while away") << false;
        QTest::newRow("a refresh failed while away") << true;
    }

    void refreshAfterRestart()
    {
        // Skipped on other backends; a session end by the server is only staged on PostgreSQL.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        QFETCH(bool, refreshWhileAway);
        m_form->Chb_Rdz->setChecked(true);
        m_form->QueryPersonInfo();
        QCOMPARE(m_form->Lb_Name->text(), u"读卡甲"_s);
        // The keeper connection runs the outage and writes during it, while the form's own session
        // is the one ended.
        QVERIFY(OrvoTest::openConnection(m_db, u"keeper"_s));
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(u"keeper"_s, false));
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            if (refreshWhileAway)
                m_form->QueryPersonInfo();
            QSqlQuery q(QSqlDatabase::database(u"keeper"_s, false));
            // A stat row of 7 for today is written while the form is cut off; the refresh
            // afterwards must show it as the day count.
            QVERIFY(q.exec(u"INSERT INTO T_PersonStat (F_CollectType,F_CollectDate,F_ClientId,F_CollectNum) "
                           "VALUES ('0', '"_s + QDate::currentDate().toString(u"yyyyMMdd"_s)
                           + u"', 'R014401000001', 7)"_s));
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        // The inner braces end the outage object before this close.
        DbConnect::close(u"keeper"_s);
        // Clearing the label proves the next refresh writes the name again rather than keeping the
        // old text.
        m_form->Lb_Name->clear();
        m_form->QueryPersonInfo();
        QCOMPARE(m_form->Lb_Name->text(), u"读卡甲"_s);
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"7"_s);
        QCOMPARE(shownNames().size(), 2);
    }

    // Refreshes that the database does not answer keep the counts, the list and the newest
    // person, and show the line that says so; the first refresh that works again shows the
    // new figures and takes the line away.
    void failedRefreshKeepsWhatItShowed()
    {
        QSqlQuery q(m_tdm->database());
        // %1 takes a table name and %2 a count, so the same row can go into the stat table before
        // the outage and into its outage name during it.
        const QString statRow = u"INSERT INTO %1 (F_CollectType,F_CollectDate,F_ClientId,F_CollectNum) "
                                "VALUES ('0', '"_s + QDate::currentDate().toString(u"yyyyMMdd"_s)
            + u"', 'R014401000001', %2)"_s;
        QVERIFY(q.exec(statRow.arg(u"T_PersonStat"_s).arg(5)));
        PersonStat::forgetPastDays();
        m_form->Chb_Rdz->setChecked(true);
        m_form->QueryPersonInfo();
        const QStringList names{u"读卡甲"_s, u"历史读卡"_s};
        QCOMPARE(shownNames(), names);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"5"_s);
        // Row 1 is chosen so that a failed refresh can be seen to keep the selection rather than
        // jumping to the newest row.
        m_form->ADOQuery_Info->setCurrentRow(1);

        const QString keeper = u"keeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        // The guard closes keeper on every exit, including a failed check that returns early.
        auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        ORVO_STEP(keepViewsOnRename(keeper));
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false),
                                            {u"T_PersonStat"_s, u"T_LPerson"_s, u"T_Old_LPerson"_s});
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            QSqlQuery k(QSqlDatabase::database(keeper, false));
            // outage.table gives the name the stat table has during the outage. The 2 written
            // there must not show until the outage ends, then 5+2=7.
            QVERIFY(k.exec(statRow.arg(outage.table(u"T_PersonStat"_s)).arg(2)));
            // Two rounds show that a second failed refresh in a row still keeps the figures, the
            // rows, row 1 and the name.
            for (int i = 0; i < 2; ++i) {
                m_form->QueryPersonInfo();
                QCOMPARE(m_form->Lb_DayCountPerson->text(), u"5"_s);
                QCOMPARE(m_form->Lb_CountPerson->text(), u"5"_s);
                QCOMPARE(shownNames(), names);
                QCOMPARE(m_form->ADOQuery_Info->currentRow(), 1);
                QCOMPARE(m_form->Lb_Name->text(), u"读卡甲"_s);
                QVERIFY(m_form->Lb_DbState);
                QVERIFY(m_form->Lb_DbState->isVisibleTo(m_form.get()));
                QCOMPARE(m_form->Lb_DbState->text(), QueryFailedText);
            }
            // The failure is also logged with this prefix.
            QVERIFY(!OrvoTest::logMessages(exePath()).filter(u"实进查询进站人员信息失败,QueryPersonInfo错误原因:"_s).isEmpty());
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        m_form->QueryPersonInfo();
        // The first working refresh shows 7 for both counts and hides the state line.
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"7"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"7"_s);
        QCOMPARE(shownNames(), names);
        QVERIFY(!m_form->Lb_DbState->isVisibleTo(m_form.get()));
    }

    // "no words" fails on the word count before any connection. "no identity store" removes the
    // store, so the connection cannot be made.
    void startFailures_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("storeThere");
        QTest::addColumn<QString>("box");
        QTest::newRow("no words") << QStringList{} << true << u"没有足够的运行参数,请先运行【Orvo】"_s;
        QTest::newRow("no identity store") << QStringList{u"R01"_s} << false << u"连接数据库失败,请配置数据库连接"_s;
    }
    void startFailures()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, storeThere);
        QFETCH(QString, box);
        if (!storeThere)
            QFile::remove(StationIdentityStore::defaultPath(exePath()));
        // The fixture form is dropped, so only the local form and data module live here; both end
        // with this test.
        m_form.reset();
        TDM dm(exePath());
        TFrm_QueryMain form(&dm);
        TVeskPublic::ClearTestBoxes();
        QVERIFY(!form.Start(words));
        QCOMPARE(TVeskPublic::LastBox().Text, box);
        // The credential never comes from the command line: a fifth word opens nothing.
        if (!storeThere) {
            // Even a fifth word holding the real credential, or "x" when that is empty, must not
            // let Start succeed without the store.
            QVERIFY(!form.Start({u"R01"_s, u""_s, u"4401000001"_s, u"SN1"_s, m_db.credential.isEmpty() ? u"x"_s : m_db.credential}));
        }
    }
};

// Creates the application and runs each private slot, with init and cleanup around every test. The
// moc include is needed because the Q_OBJECT class is in this .cpp.
QTEST_MAIN(TstDbLiveQuery)
#include "tst_db_livequery.moc"
