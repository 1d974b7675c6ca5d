// The fault-report launcher's window against the page double: the request line as it
// reaches the server, the page and error views, 刷新, the server down, the start failures,
// the second start, the right button and the enciphered log line.
#include "Frm_RepairMain.h"
#include "InstanceLock.h"
#include "RepairBrowser.h"
#include "RepairCheckOutInfo.h"
#include "RepairPageDouble.h"
#include "StationIdentity.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;
using ServiceDoubles::RepairPageDouble;

namespace {

// Upper bound, in milliseconds, for every wait on documentJudged, so a stalled load fails the test
// instead of hanging it.
constexpr int kLoadTimeout = 60000; // a browser start on a loaded machine is slow

// Counts the mouse presses that reach an object.
class PressCounter : public QObject
{
public:
    // Raised only by the filter below; the right-button test reads it after each click to see
    // which presses got through.
    int presses = 0;
    // Returning false lets every event continue to its target, so counting never changes what the
    // browser receives.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

// Each test function, and each data row, gets a fresh program folder and a fresh page double from
// init, and cleanup drops both, so no row sees another row's identity, config or request lines.
class TstRepairMain : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run and is exported as ORVO_RUNTIME_DIR before any form or lock is made.
    QTemporaryDir m_runtime;
    // Recreated in init for every row, so each case writes its identity and config into an empty
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Listens on a new port per row; refreshAfterErrors replaces it mid-test to come back on the
    // same port.
    std::unique_ptr<RepairPageDouble> m_page;

    // The trailing slash lets callers append relative names such as
    // "RepairConfig/RepairConfig.ini" directly, and is the form SetExePath receives.
    QString folder() const { return m_dir->path() + u'/'; }

    // Serial number and company id are fixed, so only the four given fields vary between rows; a
    // failing QVERIFY here returns from this helper only, not from the calling test.
    void writeIdentity(const QString &type, const QString &uploadUser, const QString &name, const QString &other)
    {
        TStationIdentity s;
        s.SerialNo = u"SN-0001"_s;
        s.CompanyId = u"6501000001"_s;
        s.CompanyName = name;
        s.CompanyType = type;
        s.OtherInfo = other;
        s.UploadUser = uploadUser;
        s.AdminName = u"admin"_s;
        s.AdminPass = u"x"_s;
        QVERIFY(StationIdentityStore::write(StationIdentityStore::defaultPath(folder()), s));
    }

    // RepairURL is stored Base64-encoded with any CR LF pairs removed, so the ini value stays on
    // one line; the telephone is stored as plain text.
    void writeConfig(const QString &pageAddress, const QString &telephone)
    {
        QDir().mkpath(folder() + u"RepairConfig"_s);
        const QString file = folder() + u"RepairConfig/RepairConfig.ini"_s;
        QVERIFY(TFileOper::WriteIniFile(file, u"SysInfo"_s, u"RepairURL"_s,
                                        TStrOper::EncodeBase64(pageAddress).remove(u"\r\n"_s)));
        QVERIFY(TFileOper::WriteIniFile(file, u"SysInfo"_s, u"CompanyTel"_s, telephone));
    }

    // A form started and shown; waits until its first document was judged.
    void showForm(TFrm_RepairMain &form)
    {
        // The spy exists before Start, so a document judged during Start or show is still counted.
        QSignalSpy judged(&form, &TFrm_RepairMain::documentJudged);
        QVERIFY(form.Start());
        form.show();
        // Only the first judgement is awaited; later loads may add to the count.
        QTRY_VERIFY_WITH_TIMEOUT(judged.count() >= 1, kLoadTimeout);
    }

    // isVisible is true only once the form is shown, so this is meaningful only after showForm.
    static bool pageView(const TFrm_RepairMain &f) { return f.Pnl_Web->isVisible() && !f.Pnl_Msg->isVisible(); }
    // Besides the refresh link, labels and back image being shown, Lb_Msg and Img_Gif must be
    // hidden, so a state where either of them shows does not count as the error view.
    static bool errorView(const TFrm_RepairMain &f)
    {
        return f.Pnl_Msg->isVisible() && f.Lb_Ref->isVisible() && f.Lb_Base->isVisible() && f.Lb_cs->isVisible()
            && f.Img_back->isVisible() && !f.Lb_Msg->isVisible() && !f.Img_Gif->isVisible();
    }

private slots:
    // Test mode lets the tests read boxes back through AskedBoxes and LastBox instead of having
    // them shown.
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("ORVO_RUNTIME_DIR", m_runtime.path().toUtf8());
        TVeskPublic::SetTestMode(true);
    }

    // The program path and profile are set before any form reads its config; the box list is
    // cleared so each row's count starts at zero.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        TSysOper::SetExePath(folder());
        TSysOper::SetProgramProfile(TProgramProfile::orvoRepair());
        TVeskPublic::ClearTestBoxes();
        m_page = std::make_unique<RepairPageDouble>();
        // url() and port() are used by the tests only after this listen succeeded.
        QVERIFY(m_page->listen());
    }

    void cleanup()
    {
        // The page double is stopped before the folder it was configured from is removed.
        m_page.reset();
        m_dir.reset();
    }

    // The request line the server receives for the identity cases.
    void requestLine_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("uploadUser");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other");
        // The test appends TSysOper::GetVersion and " HTTP/1.1" to this to get the full line.
        QTest::addColumn<QByteArray>("query"); // up to &version=
        QTest::newRow("chinese name, no other info")
            << u"101"_s << QString() << u"测试"_s << QString()
            << QByteArray("id=NjUwMTAwMDAwMQ==&name=%E6%B5%8B%E8%AF%95&type=MTAx&dog=U04tMDAwMQ==&other=&version=");
        // Blanks around the name are dropped, inner blanks become '+', and the ampersand is sent
        // as %26 so it cannot split the query.
        QTest::newRow("blank and ampersand")
            << u"101"_s << QString() << u" A & B "_s << u"x y"_s
            << QByteArray("id=NjUwMTAwMDAwMQ==&name=A+%26+B&type=MTAx&dog=U04tMDAwMQ==&other=x+y&version=");
        // Unlike the other rows, the expected id is not the company id's encoding, so with type
        // R02 the id comes from another field.
        QTest::newRow("R02 with a long upload user")
            << u"R02"_s << u"abc1234567890"_s << u"站"_s << QString()
            << QByteArray("id=MTIzNDU2Nzg5MA==&name=%E7%AB%99&type=UjAx&dog=U04tMDAwMQ==&other=&version=");
        // A name of blanks only is not sent empty: the expected name has a fixed value.
        QTest::newRow("blank name")
            << u"101"_s << QString() << u"  "_s << QString()
            << QByteArray("id=NjUwMTAwMDAwMQ==&name=%E6%97%A0&type=MTAx&dog=U04tMDAwMQ==&other=&version=");
    }
    void requestLine()
    {
        QFETCH(QString, type);
        QFETCH(QString, uploadUser);
        QFETCH(QString, name);
        QFETCH(QString, other);
        QFETCH(QByteArray, query);
        ORVO_STEP(writeIdentity(type, uploadUser, name, other));
        ORVO_STEP(writeConfig(m_page->url(), u"400-800-0000"_s));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        const QList<QByteArray> lines = m_page->pageRequestLines();
        // Exactly one GET reaches the server on the first show: no retry and no second load.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), QByteArray("GET ") + RepairPageDouble::kPagePath + '?' + query
                                    + TSysOper::GetVersion().toLatin1() + " HTTP/1.1");
        // Compared against Identity() as the form holds it, so the blank-name row passes whatever
        // name the form keeps.
        QVERIFY(form.windowTitle().endsWith(u"--"_s + form.Identity().CompanyName));
    }

    // The title test: either word shows the page; neither shows the error view, with the
    // telephone line only when one is configured.
    void pageOrErrorView_data()
    {
        // Stored as int and cast back to RepairPageDouble::Title in the test.
        QTest::addColumn<int>("title");
        QTest::addColumn<QString>("telephone");
        QTest::addColumn<bool>("shown");
        QTest::newRow("报修") << int(RepairPageDouble::Title::Repair) << u"400-800-0000"_s << true;
        QTest::newRow("登记 only") << int(RepairPageDouble::Title::Register) << u"400-800-0000"_s << true;
        QTest::newRow("neither, telephone") << int(RepairPageDouble::Title::Neither) << u"400-800-0000"_s << false;
        QTest::newRow("neither, no telephone") << int(RepairPageDouble::Title::Neither) << QString() << false;
    }
    void pageOrErrorView()
    {
        QFETCH(int, title);
        QFETCH(QString, telephone);
        QFETCH(bool, shown);
        // Set before the form exists, because the first judgement happens inside showForm.
        m_page->setTitle(RepairPageDouble::Title(title));
        ORVO_STEP(writeIdentity(u"101"_s, QString(), u"测试"_s, QString()));
        ORVO_STEP(writeConfig(m_page->url(), telephone));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        QCOMPARE(pageView(form), shown);
        // Exactly one of the two views must hold; a state matching neither fails too.
        QCOMPARE(errorView(form), !shown);
        if (!shown) {
            // The telephone line appears only when a number is configured, wrapped in 【】 after the
            // label text.
            QCOMPARE(form.Lb_Phone->isVisible(), !telephone.isEmpty());
            if (!telephone.isEmpty())
                QCOMPARE(form.Lb_Phone->text(), u"客服电话:【400-800-0000】"_s);
        }
    }

    // The server down, then up again: every 刷新 asks again, and a good answer shows the page.
    void refreshAfterErrors()
    {
        ORVO_STEP(writeIdentity(u"101"_s, QString(), u"测试"_s, QString()));
        ORVO_STEP(writeConfig(m_page->url(), QString()));
        // The port is kept before closing, so the later double can serve the same address the
        // config already holds.
        const quint16 port = m_page->port();
        // Closed before the form starts, so the first load cannot connect.
        m_page->close();
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        QVERIFY(errorView(form));
        QVERIFY(!form.Lb_Phone->isVisible());

        // Up again, but with a page that is not the fault-report page.
        m_page = std::make_unique<RepairPageDouble>();
        // Must bind the old port; the stored address is never rewritten.
        QVERIFY(m_page->listen(port));
        m_page->setTitle(RepairPageDouble::Title::Neither);
        // A new spy started after the first judgement, so its counts cover only the refresh
        // clicks.
        QSignalSpy judged(&form, &TFrm_RepairMain::documentJudged);
        QTest::mouseClick(form.Lb_Ref, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(judged.count() >= 1, kLoadTimeout);
        QVERIFY(errorView(form));
        // The new double counts from zero and the failed first attempt never reached it, so one
        // line means one request per 刷新.
        QCOMPARE(m_page->pageRequestLines().size(), 1);

        m_page->setTitle(RepairPageDouble::Title::Repair);
        QTest::mouseClick(form.Lb_Ref, Qt::LeftButton);
        // The count is cumulative for this spy, so 2 means the second refresh was judged.
        QTRY_VERIFY_WITH_TIMEOUT(judged.count() >= 2, kLoadTimeout);
        QVERIFY(pageView(form));
        const QList<QByteArray> lines = m_page->pageRequestLines();
        QCOMPARE(lines.size(), 2);
        // A refresh repeats the very same request line.
        QCOMPARE(lines.at(1), lines.at(0));
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("withFile");
        // Written raw, without the Base64 step writeConfig applies.
        QTest::addColumn<QString>("repairUrl"); // as stored
        QTest::addColumn<QString>("box");
        QTest::newRow("no file") << false << QString() << u"配置文件不存在,无法启动软件"_s;
        QTest::newRow("empty address") << true << QString() << u"读取软件报修页面地址为空,无法启动软件"_s;
        // Decoding succeeds, but blanks only count as an empty address.
        QTest::newRow("blank address") << true << TStrOper::EncodeBase64(u"   "_s) << u"读取软件报修页面地址为空,无法启动软件"_s;
        // Text that does not decode as Base64 is reported as an empty address.
        QTest::newRow("not Base64") << true << u"a"_s << u"读取软件报修页面地址为空,无法启动软件"_s;
    }
    void startFailures()
    {
        QFETCH(bool, withFile);
        QFETCH(QString, repairUrl);
        QFETCH(QString, box);
        // Without the file the RepairConfig folder is never made.
        if (withFile) {
            QDir().mkpath(folder() + u"RepairConfig"_s);
            QVERIFY(TFileOper::WriteIniFile(folder() + u"RepairConfig/RepairConfig.ini"_s, u"SysInfo"_s,
                                            u"RepairURL"_s, repairUrl));
        }
        TFrm_RepairMain form;
        // No identity is written and the form is never shown: the failure comes from the config
        // alone.
        QVERIFY(!form.Start());
        const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
        // Each failure raises exactly one box.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().Text, box);
        QCOMPARE(boxes.first().Caption, u"提示"_s);
        QCOMPARE(boxes.first().Icon, QMessageBox::Warning);
    }

    // No identity store: the address carries empty values and the caption ends with "--".
    void unreadableIdentity()
    {
        // No writeIdentity here, so the identity store does not exist.
        ORVO_STEP(writeConfig(m_page->url(), QString()));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        QVERIFY(form.windowTitle().endsWith(u"Tamsor软件报修--"_s));
        // value(0) yields an empty array when no line arrived, so the check fails instead of
        // reading out of range.
        QVERIFY(m_page->pageRequestLines().value(0).contains("?id=&name=&type=&dog=&other=&version="));
    }

    // Only http and https are loaded; the refusal is logged enciphered under the launcher's
    // key setting, and the cipher turns the line back into the text.
    void otherSchemesRefusedAndLoggedEnciphered()
    {
        // This key, given to the profile, is the one the log line is enciphered with.
        const QString key = u"KEY-SETTING"_s;
        TSysOper::SetProgramProfile(TProgramProfile::orvoRepair(key));
        ORVO_STEP(writeConfig(u"file:///etc/passwd"_s, QString()));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        QVERIFY(errorView(form));
        // Both empty: the address was refused before any load began.
        QVERIFY(!form.LastUrl().isValid());
        QCOMPARE(form.WebBrowser->url(), QUrl());

        QFile log(folder() + u"LogFiles/Inspect_"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The enciphered part is hex, so Latin-1 reads it; no "http" anywhere shows the message is
        // not in plain text.
        const QString text = QString::fromLatin1(log.readAll());
        QVERIFY(!text.contains(u"http"_s, Qt::CaseInsensitive));
        const qsizetype at = text.indexOf(u"-----MAIN:"_s);
        QVERIFY(at > 0);
        // 10 is the length of "-----MAIN:"; the hex runs to the end of that log line.
        const QString hex = text.mid(at + 10).section(u"\r\n"_s, 0, 0).trimmed();
        QString plain;
        QVERIFY(ZarndesLib::DecryptFromHexWithKey(hex, key, plain));
        // The decrypted text names the refused scheme, file.
        QCOMPARE(plain, u"加载页面失败，错误：只能打开 http 或 https 地址: file"_s);
    }

    // The right button never reaches the browser; the left one does.
    void rightButtonSwallowed()
    {
        ORVO_STEP(writeConfig(m_page->url(), QString()));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        // Mouse input to QWebEngineView arrives at its focus proxy, so events are sent and counted
        // there.
        QWidget *target = form.WebBrowser->focusProxy();
        QVERIFY(target);
        PressCounter counter;
        target->installEventFilter(&counter);
        QTest::mousePress(target, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(target, Qt::RightButton, {}, QPoint(20, 20));
        // No press reached the filter: the right button was stopped before it.
        QCOMPARE(counter.presses, 0);
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(20, 20));
        // The left press gets through exactly once.
        QCOMPARE(counter.presses, 1);
    }

    // A second start finds the lock taken: the running window comes up maximised, whatever
    // its caption, and the box is shown.
    void secondStart()
    {
        ORVO_STEP(writeIdentity(u"101"_s, QString(), u"测试"_s, QString()));
        ORVO_STEP(writeConfig(m_page->url(), QString()));
        TFrm_RepairMain form;
        ORVO_STEP(showForm(form));
        // Not maximised beforehand, so a later maximise can only come from CheckRunning.
        QVERIFY(!form.isMaximized());

        QProcess holder; // another process holding the launcher's lock until its input ends
        // flock holds the lock while cat runs, and cat runs until its input is closed at the end
        // of the test.
        holder.start(u"flock"_s, {InstanceLock::lockFilePath(u"RepairMain"_s), u"cat"_s});
        QVERIFY(holder.waitForStarted());
        // flock starts asynchronously, so the lock is polled until another holder is seen.
        QTRY_VERIFY_WITH_TIMEOUT(InstanceLock(u"RepairMain"_s).otherInstanceRunning(), 10000);

        QVERIFY(CheckRunning());
        QCOMPARE(TVeskPublic::LastBox().Text, u"软件报修已经运行..."_s);
        QCOMPARE(TVeskPublic::LastBox().Caption, u"提示"_s);
        QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);
        // Maximised in size too, though the operator cannot size the window; restored, it
        // has its fixed size again.
        const QSize area = form.screen()->availableGeometry().size();
        // Both the state and the frame size must match the screen's available area.
        QTRY_VERIFY_WITH_TIMEOUT(form.isMaximized() && form.frameGeometry().size() == area, 10000);
        form.showNormal();
        // Maximum size equal to the size means the window cannot be resized by hand.
        QTRY_COMPARE(form.size(), QSize(784, 564));
        QCOMPARE(form.maximumSize(), QSize(784, 564));
        // Closing input ends cat, which releases the lock; waiting keeps the process from
        // outliving the test.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
};

// Written out so that RepairBrowser::PrepareProcess runs before the QApplication exists.
int main(int argc, char *argv[])
{
    RepairBrowser::PrepareProcess();
    QApplication app(argc, argv);
    TstRepairMain test;
    // Lets QtTest resolve test data relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_repairmain.moc"
