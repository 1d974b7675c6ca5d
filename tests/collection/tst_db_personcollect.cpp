// The collection form on a real database: a card message stores the person with its photo,
// counts it, compares it and plays the success sound; a failed store is announced and not
// counted; the reader messages show their texts; the counters, watch-list and high-risk
// panels; hand entry with Enter; no reader for reader type "0" or a super administrator.
#include "CardSave.h"
#include "ConfigDataModule.h"
#include "ConnectionGuard.h"
#include "DatabaseOutage.h"
#include "DbConnect.h"
#include "Frm_PersonCollect.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "PrivateServer.h"
#include "SoundPlayer.h"
#include "StationFixture.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString today() { return QDate::currentDate().toString(u"yyyyMMdd"_s); }

// The suite's own PostgreSQL server, which a test may stop; it outlives the test object, whose
// fixture drops its database there.
OrvoTest::PrivateServer &privateServer()
{
    static OrvoTest::PrivateServer server;
    return server;
}

// The palettes the style is handed to draw the controls under one widget with. The style
// keeps some pictures it draws (a combo box's arrow) in Qt's pixmap cache under the
// palette's key: each new palette is a new picture kept, and the cache does not count small
// ones against its limit.
class PaletteRecorder : public QProxyStyle
{
public:
    PaletteRecorder() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}

    QPointer<const QWidget> watched;
    mutable QSet<qint64> palettes;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        note(option, widget);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        note(option, widget);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        note(option, widget);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    void note(const QStyleOption *option, const QWidget *widget) const
    {
        if (option && widget && watched && (widget == watched || watched->isAncestorOf(widget)))
            palettes.insert(option->palette.cacheKey());
    }
};

enum class Sound { None, Success, Failure };

} // namespace

Q_DECLARE_METATYPE(Sound)

class TstDbPersonCollect : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    TFrm_PersonCollect *m_form = nullptr;
    QList<QByteArray> m_played;
    OrvoTest::TestDatabase m_fresh;

    QSqlDatabase db() const { return m_dm->database(); }

    void exec(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        if (binds.isEmpty()) {
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u" / "_s + sql));
            return;
        }
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text() + u" / "_s + sql));
        for (const QVariant &v : binds)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + u" / "_s + sql));
    }
    QString value(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return u"<none>"_s;
        return q.value(0).toString();
    }
    QString log() const
    {
        QFile f(exePath() + u"LogFiles/"_s + today() + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    Sound lastSound() const
    {
        if (m_played.isEmpty())
            return Sound::None;
        const TSoundBuffers &s = m_dm->Sounds;
        const QByteArray success = s.SuccessWave.isEmpty() ? s.SuccessResource : s.SuccessWave;
        const QByteArray failure = s.FailureWave.isEmpty() ? s.FailureResource : s.FailureWave;
        if (m_played.last() == success)
            return Sound::Success;
        if (m_played.last() == failure)
            return Sound::Failure;
        return Sound::None;
    }

    // Points the station at a demo database of the test's own, before the form is shown: the
    // code tables, which are read once per database and kept, are not read yet.
    void useFreshDatabase()
    {
        m_fresh = OrvoTest::createDatabase(true, true);
        QVERIFY2(m_fresh.isValid(), qPrintable(m_fresh.error));
        QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s, m_fresh.connectionTemplate));
        m_dm->StationIdentity.DBCredential = m_fresh.credential;
        QVERIFY(m_dm->GetConnectionDB());
    }
    // Renames a table as its owner (the row-rights role may not).
    void renameTable(const OrvoTest::TestDatabase &d, const QString &from, const QString &to)
    {
        const QString owner = u"tableOwner"_s;
        QVERIFY(DbConnect::open(owner, d.ownerTemplate, d.credential));
        const auto close = qScopeGuard([&owner] { DbConnect::close(owner); });
        QVERIFY(OrvoTest::execOn(owner, u"ALTER TABLE %1 RENAME TO %2"_s.arg(from, to), {},
                                 OrvoTest::Unprepared::WithoutValues));
    }

    TFrm_PersonCollect *showForm()
    {
        m_form = new TFrm_PersonCollect;
        m_form->show();
        return m_form;
    }
    // What the reader thread leaves behind before WM_CARD_READ: the record with its photo
    // (and the region's name, or that its look-up went unanswered).
    void readCard(const QString &name, const QString &number, const QString &sex, bool photo,
                  const QString &regionName = u"北京市东城区"_s, bool regionNameFailed = false)
    {
        TCardInfo &c = *m_form->CardInfo();
        c.CardNo = number;
        c.Name = name;
        c.SexText = sex;
        c.BirthText = number.mid(6, 4) + u'-' + number.mid(10, 2) + u'-' + number.mid(12, 2);
        c.NationText = u"汉族"_s;
        c.RegionCode = number.left(6);
        c.RegionName = regionName;
        c.RegionNameFailed = regionNameFailed;
        c.Address = u"北京市东城区东华门大街12号"_s;
        c.Photo = QImage();
        if (photo) {
            c.Photo = QImage(102, 126, QImage::Format_RGB32);
            c.Photo.fill(Qt::darkCyan);
        }
        m_played.clear();
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_CARD_READ, 0, 0);
        // Stored on the form's storing thread: the answer comes through the event loop. Until
        // then no tip of the card before stands beside this one.
        QVERIFY(m_form->CardSaving());
        QCOMPARE(m_form->Lb_LSaveTip->text(), QString());
        QCOMPARE(m_form->Lb_ErrorTip->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->CardSaving(), 20000);
    }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        QVERIFY2(privateServer().setUp(), qPrintable(privateServer().error()));
        QVERIFY2(createDatabase(true, true), qPrintable(fixtureError()));
        Orvo::SoundPlayer::instance().setAudioOutputEnabled(false);
        Orvo::SoundPlayer::instance().setRecorder([this](const Orvo::SoundPlayer::Event &e) {
            if (e.kind == Orvo::SoundPlayer::Event::Played || e.kind == Orvo::SoundPlayer::Event::Refused)
                m_played << e.data;
        });
    }
    void cleanupTestCase()
    {
        Orvo::SoundPlayer::instance().setRecorder({});
    }

    void init()
    {
        TStationIdentity identity = OrvoTest::identityOf(u"1016501000001"_s);
        identity.CustomerId = u"C001"_s;
        identity.ReaderType = u"0"_s;
        QVERIFY2(setUpStation({.identity = identity, .loadItems = true}), qPrintable(fixtureError()));
        m_dm->Version = u"1.0.0.1"_s;
        m_cfg->UserInfo.UserName = u"演示操作员"_s;
        m_cfg->UserInfo.UserPhone = u"13800000000"_s;
        m_cfg->OnlineCompareMode = u"0"_s;
        for (const QString &t : {u"T_LPerson"_s, u"T_FPerson"_s, u"T_PersonPhoto"_s, u"T_PersonStat"_s,
                                 u"T_AlarmInfo"_s, u"T_AlarmPhoto"_s, u"T_AlarmLKRY"_s, u"T_AlarmGWRY"_s})
            ORVO_STEP(exec(u"DELETE FROM "_s + t));
        Orvo::SoundPlayer::instance().stop();
        m_played.clear();
        TVeskPublic::ClearTestBoxes();
    }
    void cleanup()
    {
        delete m_form;
        m_form = nullptr;
        tearDownStation();
        m_fresh = {};
    }

    // One card read end to end: stored with the sex the card says, the photo row when the
    // picture holds one, counted, compared against the lists, success sound.
    void cardStored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sexText");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("alarmTypes");

        QTest::newRow("man with photo") << u"张伟"_s << u"110101198001010010"_s << u"男"_s << true
                                        << u"1"_s << QString();
        QTest::newRow("woman on the local list") << u"李娜"_s << u"11010519920315002X"_s << u"女"_s
                                                 << true << u"2"_s << u"03"_s;
        QTest::newRow("no sex text, no photo") << u"张伟"_s << u"110101198001010010"_s << QString()
                                               << false << u"2"_s << QString();
    }
    void cardStored()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, sexText);
        QFETCH(bool, photo);
        QFETCH(QString, sex);
        QFETCH(QString, alarmTypes);

        showForm();
        readCard(name, number, sexText, photo);

        QCOMPARE(m_form->Lb_LSaveTip->text(), u"【"_s + name + u"】的信息保存成功"_s);
        QCOMPARE(m_form->Lb_Info->text(), u"保存信息成功,请放另一张卡..."_s);
        QCOMPARE(m_form->Lb_ErrorTip->text(), QString());
        QCOMPARE(lastSound(), Sound::Success);
        QCOMPARE(m_form->Ed_LIDCard->text(), number);
        QCOMPARE(m_form->Lb_Year->text() + m_form->Lb_Month->text() + m_form->Lb_Day->text(), number.mid(6, 8));
        QVERIFY(m_form->CardInfo()->CardNo.isEmpty());

        QSqlQuery q(db());
        QVERIFY(q.exec(u"SELECT F_PersonId,F_Name,F_Sex,F_CardNum,F_Region,F_Nation,F_BirthDay,F_CardType,"
                       "F_CollectType,F_TerminalNum,F_RegPerson,F_Version FROM T_LPerson"_s));
        QVERIFY(q.next());
        const QString id = q.value(0).toString();
        QCOMPARE(id, m_dm->LastPersonId);
        QVERIFY(id.startsWith(u"1016501000001"_s) && id.mid(27, 1) == u"L"_s);
        QCOMPARE(q.value(1).toString(), name);
        QCOMPARE(q.value(2).toString(), sex);
        QCOMPARE(q.value(3).toString(), number);
        QCOMPARE(q.value(4).toString(), u"110101"_s);
        QCOMPARE(q.value(5).toString(), u"01"_s);
        QCOMPARE(q.value(6).toString(), number.mid(6, 8));
        QCOMPARE(q.value(7).toString(), u"11"_s);
        QCOMPARE(q.value(8).toString(), u"0"_s);
        QCOMPARE(q.value(9).toString(), u"1016501000001"_s);
        QCOMPARE(q.value(10).toString(), u"演示操作员"_s);
        QCOMPARE(q.value(11).toString(), u"1.0.0.1"_s);
        QVERIFY(!q.next());

        QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId=? AND F_FLAG='0'"_s, {id}),
                 photo ? u"1"_s : u"0"_s);
        QVERIFY(!QFile::exists(exePath() + u"Temp/CardPhoto.jpg"_s));
        QCOMPARE(value(u"SELECT SUM(F_CollectNum) FROM T_PersonStat"_s), u"1"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"1"_s);
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
        // Counted off the window's thread: it arrives a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_NotUploadPerson->text(), u"1"_s, 20000);

        QStringList types;
        QSqlQuery a(db());
        QVERIFY(a.exec(u"SELECT F_AlarmType FROM T_AlarmInfo ORDER BY F_AlarmType"_s));
        while (a.next())
            types << a.value(0).toString();
        QCOMPARE(types.join(u','), alarmTypes);
    }

    // The form keeps no memory of the last card: the same card twice is two persons.
    void sameCardTwice()
    {
        showForm();
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        const QString first = m_dm->LastPersonId;
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        QVERIFY(m_dm->LastPersonId != first);
        QCOMPARE(value(u"SELECT COUNT(DISTINCT F_PersonId) FROM T_LPerson"_s), u"2"_s);
        QCOMPARE(value(u"SELECT SUM(F_CollectNum) FROM T_PersonStat"_s), u"2"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"2"_s);
    }

    // The picture shown and stored is the card's own: a card without a photo after one with
    // a photo shows none and stores none.
    void photoNeverCarriedOver()
    {
        showForm();
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        QVERIFY(!m_form->Img_LPhoto->pixmap().isNull());
        readCard(u"陈明"_s, u"510107199506060053"_s, u"男"_s, false);
        QVERIFY(m_form->Img_LPhoto->pixmap().isNull());
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto WHERE F_PersonId=?"_s, {m_dm->LastPersonId}),
                 u"0"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto"_s), u"1"_s);
    }

    // Under the station's style sheet the form paints every card with the palettes it painted
    // the first one with: a control given a palette new to the style on every card, or on
    // every paint, would add to Qt's pixmap cache card after card, for as long as the
    // station runs.
    void cardsUnderTheStyleSheetKeepThePixmapCache()
    {
        const QString plainStyle = qApp->style()->name();
        auto *recorder = new PaletteRecorder;
        QApplication::setStyle(recorder);
        qApp->setStyleSheet(OrvoStyle::StyleSheet());
        const auto plain = qScopeGuard([plainStyle] {
            qApp->setStyleSheet(QString());
            QApplication::setStyle(plainStyle);
        });
        showForm();
        recorder->watched = m_form;
        const auto card = [this](int i) {
            Win::SendMessage(m_form->Handle(), OrvoMsg::WM_READER_WAIT_CARD, 0, 0);
            Win::SendMessage(m_form->Handle(), OrvoMsg::WM_READER_READING, 0, 0);
            readCard(i % 2 ? u"欧阳明华"_s : u"李"_s, u"110101198001010010"_s, i % 2 ? u"男"_s : u"女"_s, true);
            // The whole form, as a window painted again after another one passed over it.
            m_form->grab();
        };
        card(0);
        card(1);
        const QSet<qint64> first = recorder->palettes;
        QVERIFY(!first.isEmpty());
        for (int i = 2; i <= 30; ++i)
            card(i);
        QCOMPARE(recorder->palettes.size(), first.size());
    }

    // A person that cannot be stored is announced, not counted, keeps its display, and the
    // log says who it was.
    void storeFailure()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        showForm();
        ORVO_STEP(exec(u"ALTER TABLE T_LPerson RENAME TO T_LPerson_Off"_s));
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        ORVO_STEP(exec(u"ALTER TABLE T_LPerson_Off RENAME TO T_LPerson"_s));

        QCOMPARE(m_form->Lb_ErrorTip->text(), u"保存信息失败,请检查数据库连接是否正常!"_s);
        QCOMPARE(m_form->Lb_Info->text(), QString());
        QCOMPARE(lastSound(), Sound::Failure);
        QCOMPARE(m_form->Ed_Name->text(), u"张伟"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonStat"_s), u"0"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"0"_s);
        QVERIFY(log().contains(u"添加国内人员信息失败"_s));
        QVERIFY(log().contains(u"110101198001010010"_s));
        QVERIFY(!QFile::exists(exePath() + u"Temp/CardPhoto.jpg"_s));
    }

    // What the operator is told beyond "stored" or "not stored": a watch-list check that
    // could not run (the person is stored and counted, but only the warning shows, with the
    // failure sound), and a store that may have gone through although it failed (its photo
    // could not be stored). Neither may say anywhere on the form that all went well.
    void storedButNotWhole_data()
    {
        QTest::addColumn<QString>("tableAway");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QString>("errorTip");
        QTest::newRow("local list missing") << u"T_LKRY_JBXX"_s << true << TFrm_PersonCollect::CompareFailedText();
        QTest::newRow("photo table missing") << u"T_PersonPhoto"_s << false << TFrm_PersonCollect::MaybeStoredText();
    }
    void storedButNotWhole()
    {
        ORVO_SKIP_ON_ROW_ROLE();
        QFETCH(QString, tableAway);
        QFETCH(bool, counted);
        QFETCH(QString, errorTip);
        showForm();
        exec(u"ALTER TABLE "_s + tableAway + u" RENAME TO T_Away"_s);
        readCard(u"李娜"_s, u"11010519920315002X"_s, u"女"_s, true);
        exec(u"ALTER TABLE T_Away RENAME TO "_s + tableAway);

        QCOMPARE(m_form->Lb_ErrorTip->text(), errorTip);
        QCOMPARE(lastSound(), Sound::Failure);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_LPerson WHERE F_CardNum='11010519920315002X'"_s), u"1"_s);
        QCOMPARE(m_form->Lb_CountPerson->text(), counted ? u"1"_s : u"0"_s);
        QCOMPARE(m_form->Lb_Info->text(), QString());
        QCOMPARE(m_form->Lb_LSaveTip->text(), QString());
    }

    // Each look-up the comparison needs, failing on the database, for the demo card of the
    // nation/region scheme (6501|01): the person is stored and counted, but the operator gets
    // only the warning that the comparison could not run, never the plain success. A scheme
    // entry that cannot be decided is no miss; the lists' failures are no misses either.
    void lookUpUnanswered_data()
    {
        QTest::addColumn<QString>("tableAway");
        QTest::addColumn<bool>("regionNameFailed");   // the reader's look-up went unanswered
        QTest::addColumn<QString>("region");          // F_Region stored
        QTest::addColumn<QString>("nation");          // F_Nation stored
        QTest::addColumn<int>("schemeAlarms");

        QTest::newRow("card region, asked again") << u"T_REGION"_s << true << QString() << u"01"_s << 0;
        QTest::newRow("region code of the name") << u"T_REGION"_s << false << QString() << u"01"_s << 0;
        QTest::newRow("nation code of the name") << u"T_CODE"_s << false << u"650102"_s << QString() << 0;
        QTest::newRow("local control list") << u"T_LKRY_JBXX"_s << false << u"650102"_s << u"01"_s << 1;
        QTest::newRow("surveillance list") << u"T_BKRY_JBXX"_s << false << u"650102"_s << u"01"_s << 1;
        QTest::newRow("fugitive list") << u"T_ZTRY_JBXX"_s << false << u"650102"_s << u"01"_s << 1;
    }
    void lookUpUnanswered()
    {
        QFETCH(QString, tableAway);
        QFETCH(bool, regionNameFailed);
        QFETCH(QString, region);
        QFETCH(QString, nation);
        QFETCH(int, schemeAlarms);
        QCOMPARE(m_cfg->NationScheme, u"6501|01"_s);
        m_cfg->CompareFlags = u"YYY"_s;
        m_cfg->BKTypeFilter = u"@"_s;
        ORVO_STEP(useFreshDatabase());
        ORVO_STEP(renameTable(m_fresh, tableAway, u"T_Away"_s));
        showForm();
        readCard(u"赵敏"_s, u"650102197002140068"_s, u"女"_s, true,
                 regionNameFailed ? QString() : u"新疆维吾尔自治区乌鲁木齐市天山区"_s, regionNameFailed);
        ORVO_STEP(renameTable(m_fresh, u"T_Away"_s, tableAway));

        QCOMPARE(m_form->Lb_ErrorTip->text(), TFrm_PersonCollect::CompareFailedText());
        QCOMPARE(m_form->Lb_LSaveTip->text(), QString());
        QCOMPARE(m_form->Lb_Info->text(), QString());
        QCOMPARE(lastSound(), Sound::Failure);
        QCOMPARE(m_form->Lb_CountPerson->text(), u"1"_s);
        QCOMPARE(value(u"SELECT F_Region FROM T_LPerson WHERE F_CardNum='650102197002140068'"_s), region);
        QCOMPARE(value(u"SELECT F_Nation FROM T_LPerson WHERE F_CardNum='650102197002140068'"_s), nation);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmGWRY WHERE F_CompareType='6501|01'"_s),
                 QString::number(schemeAlarms));
        QVERIFY(log().contains(u"比对未能完成,可能漏报,已提示操作员"_s));
    }

    // The reader's region look-up went unanswered during an outage; the database is back
    // when the card is stored: the store asks again, so the card is stored with its region,
    // shown with its name, and raises its nation/region alarm: all went well.
    void regionAskedAgainByTheStore()
    {
        const QString number = u"650102197002140068"_s;
        const QString keeper = u"outageKeeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        const auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        TCardInfo unanswered, unknown, named;
        unanswered.CardNo = number;
        unknown.CardNo = u"990101197002140068"_s;
        named.CardNo = number;
        {
            OrvoTest::DatabaseOutage outage(m_db, QSqlDatabase::database(keeper, false), {u"T_REGION"_s});
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            unanswered.LookUpRegion(TCardKitEnv::Station().RegionName);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        QVERIFY(ConnectionGuard::Ensure());
        unknown.LookUpRegion(TCardKitEnv::Station().RegionName);
        named.LookUpRegion(TCardKitEnv::Station().RegionName);
        QCOMPARE(unanswered.RegionName, QString());
        QVERIFY(unanswered.RegionNameFailed);
        QCOMPARE(unknown.RegionName, QString());
        QVERIFY(!unknown.RegionNameFailed);
        QCOMPARE(named.RegionName, u"新疆维吾尔自治区乌鲁木齐市天山区"_s);
        QVERIFY(!named.RegionNameFailed);

        QCOMPARE(m_cfg->NationScheme, u"6501|01"_s);
        showForm();
        readCard(u"赵敏"_s, number, u"女"_s, true, unanswered.RegionName, unanswered.RegionNameFailed);
        QCOMPARE(m_form->Lb_LSaveTip->text(), u"【赵敏】的信息保存成功"_s);
        QCOMPARE(m_form->Lb_ErrorTip->text(), QString());
        QCOMPARE(lastSound(), Sound::Success);
        QCOMPARE(m_form->Ed_Region->text(), named.RegionName);
        QCOMPARE(value(u"SELECT F_Region FROM T_LPerson WHERE F_CardNum=?"_s, {number}), u"650102"_s);
        QCOMPARE(value(u"SELECT F_AlarmType FROM T_AlarmGWRY WHERE F_CardNum=? AND F_CompareType='6501|01'"_s,
                       {number}),
                 u"11"_s);
    }

    // The server stopped: the counts that fail leave the figures shown standing (a failed
    // count is no empty day), and the first count after it is back replaces them.
    void countersWhileTheDatabaseIsAway()
    {
        QVERIFY(!m_cfg->NationScheme.isEmpty());
        showForm();
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        ORVO_STEP(exec(u"INSERT INTO T_AlarmGWRY(F_AlarmId,F_CardNum,F_AlarmTime) VALUES(?,?,?)"_s,
                       {u"A1"_s, u"650102197002140068"_s, QString(today() + u"101010"_s)}));
        m_form->StatPersonInfo();
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_CountPerson->text(), u"1"_s, 20000);
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_WZNUM->text(), u"1"_s, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_TFNUM->text(), u"共有[1]条"_s, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_NotUploadPerson->text(), u"1"_s, 20000);

        const QString keeper = u"outageKeeper"_s;
        QVERIFY(OrvoTest::openConnection(m_db, keeper));
        const auto closeKeeper = qScopeGuard([&keeper] { DbConnect::close(keeper); });
        {
            OrvoTest::DatabaseOutage outage(
                m_db, QSqlDatabase::database(keeper, false), &privateServer(),
                {u"T_PersonStat"_s, u"T_AlarmGWRY"_s, u"T_ZTRY_JBXX"_s, u"T_LPerson"_s});
            QVERIFY2(outage.begin(), qPrintable(outage.error()));
            // Four counts of the counting thread, each failing with a line of its own: its
            // statement's, or the thread's connection's once the first failure dropped it.
            const auto failures = [this] {
                const QString text = log();
                return text.count(u"DM_Main->GetScalarValue中错误原因"_s) + text.count(u"数据库连接失败"_s);
            };
            const qsizetype before = failures();
            m_form->StatPersonInfo();
            Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK, 0, 0);
            Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_LISTS, 0, 0);
            QTRY_VERIFY_WITH_TIMEOUT(failures() >= before + 4, 30000);
            // An answer would follow its job at once through the event loop.
            QTest::qWait(300);
            QCOMPARE(m_form->Lb_CountPerson->text(), u"1"_s);
            QCOMPARE(m_form->Lb_DayCountPerson->text(), u"1"_s);
            QCOMPARE(m_form->Lb_NotUploadPerson->text(), u"1"_s);
            QCOMPARE(m_form->Lb_WZNUM->text(), u"1"_s);
            QCOMPARE(m_form->Lb_TFNUM->text(), u"共有[1]条"_s);
            QVERIFY2(outage.end(), qPrintable(outage.error()));
        }
        QVERIFY(ConnectionGuard::Ensure());
        ORVO_STEP(exec(u"UPDATE T_PersonStat SET F_CollectNum = F_CollectNum + 1 WHERE F_CollectDate = ?"_s, {today()}));
        ORVO_STEP(exec(u"DELETE FROM T_AlarmGWRY"_s));
        m_form->StatPersonInfo();
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_CountPerson->text(), u"2"_s, 30000);
        QCOMPARE(m_form->Lb_DayCountPerson->text(), u"2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_WZNUM->text(), u"0"_s, 30000);
    }

    void readerMessages_data()
    {
        QTest::addColumn<uint>("msg");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("errorTip");
        QTest::addColumn<Sound>("sound");

        QTest::newRow("port failed") << uint(OrvoMsg::WM_READER_PORT_FAILED) << QString()
                                     << u"二代证读卡器端口初始化失败,请检查设备连接情况"_s << Sound::None;
        QTest::newRow("read failed") << uint(OrvoMsg::WM_CARD_READ_FAILED) << QString()
                                     << u"读取身份证信息时出现错误,请尝试重新读取"_s << Sound::Failure;
        QTest::newRow("info failed") << uint(OrvoMsg::WM_CARD_INFO_FAILED) << QString()
                                     << u"获取信息失败,请重新读取信息"_s << Sound::Failure;
        QTest::newRow("wait") << uint(OrvoMsg::WM_READER_WAIT_CARD) << u"请放卡..."_s << QString()
                              << Sound::None;
        QTest::newRow("reading") << uint(OrvoMsg::WM_READER_READING) << u"正在读卡..."_s << QString()
                                 << Sound::None;
    }
    void readerMessages()
    {
        QFETCH(uint, msg);
        QFETCH(QString, info);
        QFETCH(QString, errorTip);
        QFETCH(Sound, sound);

        showForm();
        m_form->Lb_Info->setText(u"x"_s);
        m_form->Lb_ErrorTip->setText(u"x"_s);
        m_played.clear();
        // From another thread, as the reader sends them.
        const Win::HWND h = m_dm->CollectFormHandle;
        QCOMPARE(h, m_form->Handle());
        QThread *sender = QThread::create([h, msg] { Win::SendMessage(h, msg, 0, 0); });
        sender->start();
        QTRY_VERIFY(sender->isFinished());
        delete sender;
        QCOMPARE(m_form->Lb_Info->text(), info);
        QCOMPARE(m_form->Lb_ErrorTip->text(), errorTip);
        QCOMPARE(lastSound(), sound);
    }

    // Watch-list panel at show and on WM_COLLECT_REFRESH_LISTS; the pending count on
    // WM_COLLECT_COUNT_PENDING.
    void panels()
    {
        showForm();
        QCOMPARE(m_form->LB_TFRQ->text(), u"未知"_s);
        QCOMPARE(m_form->Lb_QBTFRQ->text(), u"未知"_s);
        QCOMPARE(m_form->Lb_BKRQ->text(), u"未知"_s);
        // The list counts come from the counting thread.
        QTRY_COMPARE(m_form->Lb_TFNUM->text(), u"共有[1]条"_s);
        QTRY_COMPARE(m_form->Lb_BKRYNUM->text(), u"BK[1]条"_s);
        QCOMPARE(m_form->Lb_SKNUM->text(), u"SK[0]条"_s);
        QCOMPARE(m_form->Lb_BKNum->text(), u"共有[1]条"_s);
        QCOMPARE(m_form->Lb_ServerTel->text(), u"["_s + m_cfg->ServiceTel + u"]"_s);

        QVERIFY(m_cfg->SetLocalConfig(u"C0001"_s, u"202401021530"_s));
        QVERIFY(m_cfg->SetLocalConfig(u"C0003"_s, u"20240102"_s));
        QVERIFY(m_cfg->SetLocalConfig(u"C0009"_s, u"20240103080910"_s));
        for (const auto &[id, type] : {std::pair{u"X1"_s, u"8"_s}, {u"X2"_s, u"5"_s}, {u"X3"_s, u"9"_s},
                                       {u"X4"_s, u"0"_s}})
            ORVO_STEP(exec(u"INSERT INTO T_BKRY_JBXX(F_ID,F_ZDRYLXDM) VALUES(?,?)"_s, {id, type}));
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_LISTS, 0, 0);
        QCOMPARE(m_form->LB_TFRQ->text(), u"2024-01-02 15:30"_s);
        QCOMPARE(m_form->Lb_QBTFRQ->text(), u"2024-01-02"_s);
        QCOMPARE(m_form->Lb_BKRQ->text(), u"2024-01-03 08:09:10"_s);
        QTRY_COMPARE(m_form->LB_SFNUM->text(), u"SF[2]条"_s);
        QTRY_COMPARE(m_form->Lb_BKRYNUM->text(), u"BK[2]条"_s);
        QCOMPARE(m_form->Lb_SKNUM->text(), u"SK[1]条"_s);
        QCOMPARE(m_form->Lb_BKNum->text(), u"共有[5]条"_s);

        ORVO_STEP(exec(u"INSERT INTO T_FPerson(F_PersonId) VALUES('F1')"_s));
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_COUNT_PENDING, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Lb_NotUploadPerson->text(), u"1"_s, 20000);
        QCOMPARE(m_form->Timer_Stat->interval(), 5000);
        QVERIFY(m_form->Timer_Stat->isActive());
    }

    // The high-risk count: shown only with a nation/region scheme, today's alarms, each
    // card once, refreshed on WM_COLLECT_REFRESH_HIGHRISK.
    void highRisk()
    {
        QVERIFY(!m_cfg->NationScheme.isEmpty());
        showForm();
        QVERIFY(m_form->Lb_WZNUM->isVisible());
        QTRY_COMPARE(m_form->Lb_WZNUM->text(), u"0"_s);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(u"yyyyMMdd"_s);
        int n = 0;
        for (const auto &[card, day] : {std::pair{u"650102197002140068"_s, today()}, {u"650102197002140068"_s, today()},
                                        {u"650102197105050011"_s, today()}, {u"650102197206060022"_s, yesterday}})
            ORVO_STEP(exec(u"INSERT INTO T_AlarmGWRY(F_AlarmId,F_CardNum,F_AlarmTime) VALUES(?,?,?)"_s,
                 QVariantList{QString(u"A"_s + QString::number(++n)), card, QString(day + u"101010"_s)}));
        // Counted off the window's thread (it is asked for while a pop-up is shown): the
        // main connection is not needed.
        QSqlDatabase::database(TDM_Main::MainConnectionName(), false).close();
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK, 0, 0);
        QTRY_COMPARE(m_form->Lb_WZNUM->text(), u"2"_s);
        QVERIFY(ConnectionGuard::Ensure());

        delete m_form;
        m_cfg->NationScheme.clear();
        showForm();
        QVERIFY(m_form->Lb_WZNUM->isHidden());
    }

    // Enter in the ID edit.
    void handEntry_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("birth");

        QTest::newRow("empty") << QString() << QString() << u"国内人员【证件号码】不能为空"_s << QString();
        QTest::newRow("card type shown after a read: no check") << QString() << u"12345"_s << QString() << QString();
        QTest::newRow("wrong length") << u"居民身份证"_s << u"12345"_s << u"您填写的【身份证号】位数不对,请核对!"_s
                                      << QString();
        QTest::newRow("analysed") << u"居民身份证"_s << u"11010519920315002X"_s << QString() << u"1992-03-15"_s;
    }
    void handEntry()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, number);
        QFETCH(QString, box);
        QFETCH(QString, birth);

        showForm();
        if (!cardType.isEmpty())
            m_form->Cb_LCardType->setEditText(cardType);
        m_form->Ed_LIDCard->setText(number);
        TVeskPublic::ClearTestBoxes();
        QTest::keyClick(m_form->Ed_LIDCard, Qt::Key_Return);
        const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
        QCOMPARE(boxes.isEmpty() ? QString() : boxes.last().Text, box);
        if (!birth.isEmpty()) {
            QCOMPARE(m_form->MEd_LBirthDay->text(), birth);
            QVERIFY(m_form->Rbt_LNv->isChecked());
            QCOMPARE(m_form->Ed_Region->text(), m_form->ME_Address->toPlainText());
        }
    }

    // Reader type "0" never starts a reader, not even by the button; a super administrator's
    // login starts none either.
    // The card's statements as the server counts them (pg_stat_statements), on a connection
    // that has stored a card before: a card on no list is one statement for the person, its
    // photo, the day's count and the look-up of the three lists; a hit on all three adds the
    // transaction of its three alarms, one statement each.
    void roundTripsOfACard()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("round trips are counted on the PostgreSQL server");
        const QString counter = u"statementCounter"_s;
        QVERIFY(DbConnect::open(counter, m_db.ownerTemplate, m_db.credential));
        const auto closeCounter = qScopeGuard([&counter] { DbConnect::close(counter); });
        QSqlDatabase owner = QSqlDatabase::database(counter, false);
        QSqlQuery preload(owner);
        QVERIFY(preload.exec(u"SHOW shared_preload_libraries"_s) && preload.next());
        if (!preload.value(0).toString().contains(u"pg_stat_statements"_s))
            QSKIP("the server was started without pg_stat_statements (scripts/test.sh loads it)");
        QSqlQuery ext(owner);
        QVERIFY2(ext.exec(u"CREATE EXTENSION IF NOT EXISTS pg_stat_statements"_s), qPrintable(ext.lastError().text()));
        // The statements since the last reset, and their texts (for the failure message).
        const QString ofThisDatabase = u" FROM pg_stat_statements WHERE dbid = "
                                       "(SELECT oid FROM pg_database WHERE datname = current_database())"_s;
        // Only this database's figures: the other runs of the suite share the server's.
        const auto reset = [&owner] {
            return QSqlQuery(owner).exec(u"SELECT pg_stat_statements_reset(0, (SELECT oid FROM pg_database "
                                         "WHERE datname = current_database()), 0)"_s);
        };
        const auto statements = [&owner, &ofThisDatabase](QString *texts) {
            QSqlQuery q(owner);
            qint64 n = 0;
            if (!q.exec(u"SELECT calls,query"_s + ofThisDatabase + u" AND query NOT LIKE '%pg_stat_statements%'"_s))
                return qint64(-1);
            while (q.next()) {
                n += q.value(0).toLongLong();
                *texts += u"\n"_s + q.value(0).toString() + u" x "_s + q.value(1).toString().left(120);
            }
            return n;
        };

        // A card on all three lists: the demo surveillance entry, put on the other two.
        const QString all = u"440306197508080039"_s;
        const QString b64 = QString::fromLatin1(all.toLatin1().toBase64());
        ORVO_STEP(exec(u"INSERT INTO T_LKRY_JBXX (F_ID,F_Name,F_CardNum) VALUES ('LKALL','演示',?)"_s, {all}));
        ORVO_STEP(exec(u"INSERT INTO T_ZTRY_JBXX (RYID,XM,SFZH,SFZH18) VALUES ('ZTALL','bmFtZQ==',?,?)"_s, {b64, b64}));
        m_cfg->CompareFlags = u"YYY"_s;
        m_cfg->BKTypeFilter = u"@"_s;
        m_cfg->NationScheme.clear();

        const auto card = [this](const QString &number) {
            TCardJob job;
            job.Person.Name = u"张伟"_s;
            job.Person.Sex = u"1"_s;
            job.Person.Nation = u"汉族"_s;
            job.Person.BirthDay = number.mid(6, 8);
            job.Person.CardType = u"11"_s;
            job.Person.CollectType = u"0"_s;
            job.Person.CardNum = number;
            job.Person.Region = u"北京市东城区"_s;
            job.Person.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
            job.Person.TerminalNum = m_dm->TerminalNum();
            job.Photo = QImage(102, 126, QImage::Format_RGB32);
            job.Photo.fill(Qt::darkCyan);
            job.ExePath = exePath();
            job.TerminalNum = m_dm->TerminalNum();
            job.LastPersonId = m_dm->LastPersonId;
            job.Settings = TCompareSettings::fromStation();
            const TCardOutcome outcome = TCardSave::Save(m_dm->database(), job);
            m_dm->LastPersonId = outcome.PersonId;
            return outcome;
        };
        // The connection's first card reads the code tables and the column widths once.
        QVERIFY(card(u"110101198001010010"_s).Stored);
        QVERIFY(card(all).Stored);

        struct Case { const char *name; QString number; qint64 statements; int alarms; };
        for (const Case &c : {Case{"no hit", u"110101198001010010"_s, 1, 0}, Case{"all three lists", all, 6, 3}}) {
            const qint64 alarmsBefore = value(u"SELECT COUNT(*) FROM T_AlarmInfo"_s).toLongLong();
            QVERIFY(reset());
            const TCardOutcome outcome = card(c.number);
            QString texts;
            const qint64 n = statements(&texts);
            QVERIFY2(outcome.Stored && !outcome.CompareFailed, c.name);
            QVERIFY2(n == c.statements, qPrintable(u"%1: %2 statements:"_s.arg(QLatin1String(c.name)).arg(n) + texts));
            QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmInfo"_s).toLongLong() - alarmsBefore, qint64(c.alarms));
        }
        QCOMPARE(value(u"SELECT SUM(F_CollectNum) FROM T_PersonStat"_s), u"4"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_PersonPhoto"_s), u"4"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM T_AlarmPhoto"_s), u"6"_s);
    }

    // The storing thread's connection ended by a server restart between two cards: the next
    // card is stored and compared all the same, and its answer reaches the form.
    void cardAfterRestart()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        showForm();
        readCard(u"张伟"_s, u"110101198001010010"_s, u"男"_s, true);
        QString error;
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        readCard(u"李娜"_s, u"11010519920315002X"_s, u"女"_s, true);
        QCOMPARE(m_form->Lb_LSaveTip->text(), u"【李娜】的信息保存成功"_s);
        QCOMPARE(lastSound(), Sound::Success);
        // Read through the station's main connection, which reopens after the restart.
        QCOMPARE(m_dm->GetScalarValue(u"SELECT COUNT(*) FROM T_LPerson"_s), u"2"_s);
        QCOMPARE(m_dm->GetScalarValue(u"SELECT COUNT(*) FROM T_AlarmInfo WHERE F_AlarmType='03'"_s), u"1"_s);
        QCOMPARE(m_dm->GetScalarValue(u"SELECT SUM(F_CollectNum) FROM T_PersonStat"_s), u"2"_s);
    }

    void noReader()
    {
        showForm();
        QCOMPARE(m_form->Lb_Info->text(), QString());
        QVERIFY(!m_dm->ReaderRunning);
        QVERIFY(!m_form->Btn_Rdz->isHidden());
        m_form->Btn_Rdz->click();
        Win::SendMessage(m_form->Handle(), OrvoMsg::WM_COLLECT_RESTART_READER, 0, 0);
        QVERIFY(!m_dm->ReaderRunning);
        QVERIFY(!m_dm->IsReading);
        delete m_form;

        m_dm->StationIdentity.ReaderType = u"1"_s;
        m_cfg->UserInfo.IsAdmin = 1;
        showForm();
        QVERIFY(!m_dm->ReaderRunning);
        QVERIFY(!m_dm->IsReading);
        QVERIFY(!m_form->Btn_Rdz->isHidden());
    }
};

QTEST_MAIN(TstDbPersonCollect)
#include "tst_db_personcollect.moc"
