// The start-up form's handling of each report (boxes, status texts, the end of the program),
// its progress bar, a thread that fails outright, and our own connection dialog that edits
// the connection template without ever showing the credential.
#include "Frm_DBConnect.h"
#include "Frm_InitInfo.h"
#include "Gbk.h"
#include "InitThread.h"
#include "OrvoMessages.h"
#include "StationIdentity.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "WinMessage.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace OrvoMsg;

// QTest::addColumn and QFETCH need the icon enum registered as a metatype.
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// The company id has ten characters and the type three, the lengths the identity store's read
// accepts, so only the credential differs between callers.
TStationIdentity identityWith(const QString &credential)
{
    TStationIdentity id;
    id.CompanyId = u"3201000001"_s;
    id.CompanyType = u"101"_s;
    id.DBCredential = credential;
    return id;
}

} // namespace

// Each test gets a fresh program directory as exe path. The form's terminate and connect-dialog
// hooks are replaced by counters, so failure paths are counted instead of ending the test process
// or opening a real dialog.
class TestStartupForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failureReports_data();
    void failureReports();
    void stageTextsAndSuccess();
    void progressBarStopsAtTheEnd();
    void threadWithoutDataModules();

    void connectDialogHidesTheCredential();
    void connectDialogRefusesBrokenValues();
    void connectDialogSqlite();
    void connectDialogKeepsTheCredentialToItsServer();

private:
    QStringList logMessages() const;
    QString configIni() const { return m_dir.path + u"/Config/Config.ini"_s; }

    OrvoTest::ProgramDir m_dir;
    // Counts calls of the terminate hook; every failure report must raise it exactly once and
    // success must leave it at zero.
    int m_terminated = 0;
    int m_dbConnectOpened = 0;
};

void TestStartupForms::init()
{
    m_dir = OrvoTest::makeProgramDir();
    QVERIFY(m_dir.isValid());
    TSysOper::SetExePath(m_dir.path + u'/');
    m_terminated = 0;
    m_dbConnectOpened = 0;
    // The hooks capture this; cleanup clears them so no later test calls into a finished test
    // object.
    TFrm_InitInfo::SetTerminateHook([this] { ++m_terminated; });
    TFrm_InitInfo::SetDBConnectOpener([this] { ++m_dbConnectOpened; });
    // Recorded boxes accumulate across tests; clearing them here keeps the one-box count in
    // failureReports exact.
    TVeskPublic::ClearTestBoxes();
}

void TestStartupForms::cleanup()
{
    TFrm_InitInfo::SetTerminateHook({});
    TFrm_InitInfo::SetDBConnectOpener({});
    TSysOper::SetExePath(QString());
    // Replaces the directory with an empty one; the next init makes a new one.
    m_dir = OrvoTest::ProgramDir();
}

QStringList TestStartupForms::logMessages() const
{
    return OrvoTest::logMessages(m_dir.path);
}

void TestStartupForms::failureReports_data()
{
    QTest::addColumn<unsigned>("msg");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<bool>("topMost");
    QTest::addColumn<bool>("opensDBConnect");

    QTest::newRow("connection failed") << WM_INIT_DB_ERROR << true << u"连接数据库失败,请配置数据库连接"_s
                                       << u"提示"_s << QMessageBox::Warning << false << true;
    // The text is the fixed message, a carriage return, then the service telephone read from the
    // form's picture.
    QTest::newRow("upgrade failed") << WM_INIT_UPGRADE_ERROR << true << u"升级数据库失败\r客服电话:400-800-0000"_s
                                    << u"提示"_s << QMessageBox::Warning << false << false;
    // Without the picture the service telephone is never read.
    QTest::newRow("upgrade failed, no picture") << WM_INIT_UPGRADE_ERROR << false << u"升级数据库失败\r客服电话:"_s
                                                << u"提示"_s << QMessageBox::Warning << false << false;
    // A failure inside the thread is shown as a critical, top-most error box, unlike the two
    // database warnings.
    QTest::newRow("exception in the thread") << WM_INIT_ERROR << true
                                             << u"初始化系统失败,无法登录系统\r客服电话:400-800-0000"_s << u"错误"_s
                                             << QMessageBox::Critical << true << false;
    // The identity error is a constant of TInitThread, cast so it fits the unsigned column.
    QTest::newRow("identity unreadable") << unsigned(TInitThread::WM_INIT_IDENTITY_ERROR) << true
                                         << u"读取本机身份信息失败,无法登录系统\r客服电话:400-800-0000"_s
                                         << u"错误"_s << QMessageBox::Critical << true << false;
}

void TestStartupForms::failureReports()
{
    QFETCH(unsigned, msg);
    QFETCH(bool, withPicture);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(bool, topMost);
    QFETCH(bool, opensDBConnect);
    // The service telephone is read from the picture, so copying it decides whether ServiceTel is
    // filled.
    if (withPicture)
        QVERIFY(QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/Init.jpg"_s, m_dir.path + u"/Image/Init.jpg"_s));

    TFrm_InitInfo form;
    form.Timer_Init->stop(); // the reports come from the test, not from a thread
    form.show();
    QCOMPARE(form.ServiceTel, withPicture ? u"400-800-0000"_s : QString());
    if (!withPicture) {
        // Without the picture exactly one log line is written, the failure to load it.
        const QStringList lines = logMessages();
        QVERIFY2(lines.size() == 1 && lines.at(0).startsWith(u"加载初始化窗体图片失败,错误:"_s),
                 qPrintable(lines.join(u'\n')));
    }

    // The report is fed straight to WndProc with zero parameters, as the thread would post it.
    form.WndProc(msg, 0, 0);

    // Each failure shows one box, leaves InitOk false, hides the form and terminates once. Only
    // the connection failure also opens the connection dialog.
    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, text);
    QCOMPARE(boxes.at(0).Caption, caption);
    QCOMPARE(boxes.at(0).Icon, icon);
    QCOMPARE(boxes.at(0).TopMost, topMost);
    QCOMPARE(m_dbConnectOpened, opensDBConnect ? 1 : 0);
    QVERIFY(!form.InitOk);
    QVERIFY(!form.isVisible());
    QCOMPARE(m_terminated, 1);
}

void TestStartupForms::stageTextsAndSuccess()
{
    TFrm_InitInfo form;
    form.Timer_Init->stop();
    form.show();
    QVERIFY(!form.InitOk);

    // The order matters: WM_INIT_CONFIG_DONE expects the text left by WM_INIT_FETCH_CONFIG, so it
    // must follow it.
    const QList<QPair<unsigned, QString>> stages{
        {WM_INIT_CONNECT_DB, u"正在连接数据库,请稍候..."_s},
        {WM_INIT_FETCH_CONFIG, u"正在获取服务端配置信息,请稍候..."_s},
        {WM_INIT_CONFIG_DONE, u"正在获取服务端配置信息,请稍候..."_s}, // leaves the text alone
        {WM_INIT_CHECK_VERSION, u"正在验证数据库版本信息,请稍候..."_s},
    };
    for (const auto &[msg, status] : stages) {
        form.WndProc(msg, 0, 0);
        QCOMPARE(form.Lb_Info->text(), status);
    }
    // Only the thread ends the start-up: Escape and a close request do nothing.
    QTest::keyClick(&form, Qt::Key_Escape);
    // close() returns false when the close is refused, and the form stays visible.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());

    // Success accepts the dialog, hides it, shows no box and never calls the terminate hook.
    form.WndProc(WM_INIT_SUCCESS, 0, 0);
    QVERIFY(form.InitOk);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    QCOMPARE(m_terminated, 0);
}

void TestStartupForms::progressBarStopsAtTheEnd()
{
    TFrm_InitInfo form;
    form.Timer_Init->stop();
    form.show();
    // The bar starts at 0 of 100; a 1 ms tick fills it quickly.
    QCOMPARE(form.ProgressBar->value(), 0);
    QCOMPARE(form.ProgressBar->maximum(), 100);
    form.Timer_Gif->setInterval(1);
    QTRY_COMPARE(form.ProgressBar->value(), 100);
    // After it reaches 100, a further wait proves the bar stays there instead of starting over.
    QTest::qWait(50);
    QCOMPARE(form.ProgressBar->value(), 100);
}

void TestStartupForms::threadWithoutDataModules()
{
    // Anything that throws inside the stages ends the thread with WM_INIT_ERROR and a line.
    QList<unsigned> received;
    // The window's callback records each message the thread posts and returns 0.
    Win::MessageWindow window([&](uint msg, Win::WPARAM, Win::LPARAM) {
        received << msg;
        return Win::LRESULT(0);
    });
    // No start() is called here. isFinished only becomes true after a run, so the constructor must
    // set the thread going.
    TInitThread thread(window.handle());
    QTRY_VERIFY(thread.isFinished());
    // Exactly one message arrives: the error, with no stage reports before it.
    QCOMPARE(received, QList<unsigned>{WM_INIT_ERROR});
    // The test creates no data modules, so the first stage throws and its text is logged after the
    // fixed prefix.
    QCOMPARE(logMessages(), QStringList{u"初始化线程InitThread中执行函数错误:data modules not created"_s});
}

void TestStartupForms::connectDialogHidesTheCredential()
{
    // A template someone wrote by hand with the password in it, and a secret option.
    QVERIFY(TFileOper::WriteIniFile(
        configIni(), u"SysInfo"_s, u"DBConn"_s,
        u"QPSQL;host=10.1.2.3;port=5433;dbname=orvo;user=gate;password=Geheim1;sslmode=require;sslpassword=Geheim2"_s));

    // The dialog reads the template from Config/Config.ini under the given exe path.
    TFrm_DBConnect dialog(m_dir.path + u'/');
    // Index 0 is the QPSQL driver page and index 1 the SQLite page (see connectDialogSqlite).
    QCOMPARE(dialog.Cbb_Driver->currentIndex(), 0);
    QCOMPARE(dialog.Edt_Host->text(), u"10.1.2.3"_s);
    QCOMPARE(dialog.Edt_Port->text(), u"5433"_s);
    QCOMPARE(dialog.Edt_DbName->text(), u"orvo"_s);
    QCOMPARE(dialog.Edt_User->text(), u"gate"_s);
    // Only the options without a credential are shown; password and sslpassword are kept out of
    // the options field.
    QCOMPARE(dialog.Edt_Options->text(), u"sslmode=require"_s);
    // Every line edit is checked, so no field shows either credential.
    const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
    for (const QLineEdit *e : edits)
        QVERIFY2(!e->text().contains(u"Geheim"_s), qPrintable(e->text()));

    // The stored credential belongs to the server named in the template.
    QVERIFY(StationIdentityStore::write(StationIdentityStore::defaultPath(m_dir.path + u'/'),
                                        identityWith(u"Geheim-DB"_s)));
    dialog.Edt_Host->setText(u"db.site.local"_s);
    QString error;
    // Another server needs its own credential, which is then stored with it.
    QVERIFY(!dialog.SaveTemplate(&error));
    QCOMPARE(error, u"数据库服务器已更改,请输入该服务器的数据库口令"_s);
    dialog.Edt_Credential->setText(u"Neu-DB-1"_s);
    // With a typed credential the save succeeds and writes it into the identity store; CompanyId
    // there is kept.
    QVERIFY2(dialog.SaveTemplate(&error), qPrintable(error));
    TStationIdentity stored;
    QVERIFY(StationIdentityStore::read(StationIdentityStore::defaultPath(m_dir.path + u'/'), &stored));
    QCOMPARE(stored.DBCredential, u"Neu-DB-1"_s);
    QCOMPARE(stored.CompanyId, u"3201000001"_s);
    // The host is replaced, the password slot stays %s, and the hidden sslpassword option is
    // written back unchanged.
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s),
             u"QPSQL;host=db.site.local;port=5433;dbname=orvo;user=gate;password=%s;sslmode=require;sslpassword=Geheim2"_s);
    // The ini's other keys stay.
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"CompanyTel"_s), u"400-800-0000"_s);
}

void TestStartupForms::connectDialogRefusesBrokenValues()
{
    // Taken before the attempts so the end can prove no refused value reached the ini.
    const QString before = TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s);
    TFrm_DBConnect dialog(m_dir.path + u'/');
    // Selects the QPSQL page so the host, user and options fields are the ones saved.
    dialog.Cbb_Driver->setCurrentIndex(0);
    const QList<QPair<QLineEdit *, QString>> broken{
        {dialog.Edt_Host, u"evil;password=x"_s},   // would add an option
        {dialog.Edt_User, u"%s"_s},                // would add a credential slot
        {dialog.Edt_Options, u"password=x"_s},     // has its own place (the identity store)
        {dialog.Edt_Options, u"noequals"_s},
    };
    // Each value is tried alone and the field is restored after, so each refusal comes from that
    // one value, and each refusal must give an error text.
    for (const auto &[edit, value] : broken) {
        const QString old = edit->text();
        edit->setText(value);
        QString error;
        QVERIFY2(!dialog.SaveTemplate(&error), qPrintable(value));
        QVERIFY(!error.isEmpty());
        edit->setText(old);
    }
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s), before);
}

void TestStartupForms::connectDialogSqlite()
{
    TFrm_DBConnect dialog(m_dir.path + u'/');
    // The Data/orvo.db file name is relative, as the template stores it.
    QCOMPARE(dialog.Cbb_Driver->currentIndex(), 1); // the shipped template is SQLite
    QCOMPARE(dialog.Edt_File->text(), u"Data/orvo.db"_s);
    dialog.Edt_File->setText(u"Data/other.db"_s);
    QString error;
    // The connection test succeeds with the new relative file name before it is saved.
    QVERIFY2(dialog.TestConnection(&error), qPrintable(error));
    QVERIFY(dialog.SaveTemplate(&error));
    // A SQLite template holds only the driver and database=file.
    QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s), u"QSQLITE;database=Data/other.db"_s);
    dialog.Edt_File->clear();
    // An empty file name is refused.
    QVERIFY(!dialog.SaveTemplate(&error));
}

namespace {

// A stand-in for a database server on loopback that asks for the password in clear text
// and keeps what it is sent (one connection, then it closes).
class PasswordCatcher
{
public:
    // Binding port 0 lets the system pick a free loopback port, which getsockname reads back. If
    // any step fails, m_port stays 0 and no thread starts; the test checks port() > 0.
    PasswordCatcher()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The flag is set before the join; serve polls with a 100 ms timeout, so it sees the flag
    // soon. The socket is closed only after the join, so serve never polls a closed descriptor.
    ~PasswordCatcher()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // Returns a copy taken under the lock, since serve appends from its own thread.
    QStringList received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Reads exactly n bytes, looping over short reads. It returns false if any wait passes 5
    // seconds, on a read error, or when the peer closes.
    static bool readAll(int fd, char *p, size_t n)
    {
        while (n > 0) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                return false;
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    // Reads a four-byte big-endian unsigned integer.
    static quint32 be32(const char *p) { return qFromBigEndian<quint32>(p); }

    // Serves one client at a time: after one password, or a failed read, the connection is closed
    // and the loop waits for the next. It ends only when m_stop is set.
    void serve()
    {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char head[8];
            // SSL and GSS requests are turned down; then comes the start-up message.
            while (readAll(c, head, 8)) {
                // Each header holds a length that includes its own 8 bytes, then a code.
                const quint32 len = be32(head), code = be32(head + 4);
                // For these two codes the answer is a single 'N', and another header is read on
                // the same connection.
                if (code == 80877103 || code == 80877104) {
                    (void)::write(c, "N", 1);
                    continue;
                }
                // The body is length minus 8; a length below 8 gives an empty body instead of an
                // underflow. For example, length 40 leaves 32 bytes to read.
                std::string rest(len > 8 ? len - 8 : 0, '\0');
                if (!readAll(c, rest.data(), rest.size()))
                    break;
                // After the body, a fixed 9-byte reply is sent; a message starting with 'p' is
                // then expected.
                const char askClearText[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
                (void)::write(c, askClearText, sizeof askClearText);
                char type[5];
                if (readAll(c, type, 5) && type[0] == 'p') {
                    // The four-byte length counts itself, so the payload is length minus 4; for
                    // example, 15 gives 11 bytes. fromUtf8 on c_str() stops at the first zero
                    // byte, dropping the terminator.
                    std::string password(be32(type + 1) - 4, '\0');
                    if (readAll(c, password.data(), password.size())) {
                        std::lock_guard lock(m_mutex);
                        m_received << QString::fromUtf8(password.c_str());
                    }
                }
                // Only one start-up is handled per connection, whatever was read.
                break;
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while serve reads it on the other thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_received; mutable so the const received() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_received;
};

} // namespace

// The stored credential goes only to the server it was stored for: a server typed into the
// dialog gets the credential typed with it, or nothing.
void TestStartupForms::connectDialogKeepsTheCredentialToItsServer()
{
    PasswordCatcher catcher;
    // A port of 0 means the socket could not be set up.
    QVERIFY(catcher.port() > 0);
    const QString exe = m_dir.path + u'/';
    QVERIFY(StationIdentityStore::write(StationIdentityStore::defaultPath(exe), identityWith(u"Stored-DB-7"_s)));
    // connect_timeout is passed on to the PostgreSQL driver to cap how long an attempt waits.
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s,
                                    u"QPSQL;host=10.1.2.3;port=5433;dbname=orvo;user=gate;password=%s;connect_timeout=3"_s));
    const QString before = TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s);
    QString error;
    {
        TFrm_DBConnect dialog(exe);
        // Pointing the dialog at the listener changes the server, so both test and save are
        // refused without contacting it. The ini stays as before and the listener receives
        // nothing.
        dialog.Edt_Host->setText(u"127.0.0.1"_s);
        dialog.Edt_Port->setText(QString::number(catcher.port()));
        QVERIFY(!dialog.TestConnection(&error));
        QCOMPARE(error, u"数据库服务器已更改,请输入该服务器的数据库口令"_s);
        QVERIFY(!dialog.SaveTemplate(&error));
        QCOMPARE(TFileOper::ReadIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s), before);
        QCOMPARE(catcher.received(), QStringList());

        dialog.Edt_Credential->setText(u"Typed-DB-8"_s);
        // The listener never completes a login, so the test fails, but the typed credential has
        // already been sent.
        QVERIFY(!dialog.TestConnection(&error)); // the stand-in lets nobody in
        // The listener records on its own thread, so the check retries until the credential
        // arrives.
        QTRY_VERIFY(catcher.received().contains(u"Typed-DB-8"_s));
        QVERIFY(!catcher.received().contains(u"Stored-DB-7"_s));
    }
    // Saved for this server, the stored credential may go there.
    QVERIFY(TFileOper::WriteIniFile(configIni(), u"SysInfo"_s, u"DBConn"_s,
                                    u"QPSQL;host=127.0.0.1;port=%1;dbname=orvo;user=gate;password=%s;connect_timeout=3"_s
                                        .arg(catcher.port())));
    TFrm_DBConnect same(exe);
    // The test again fails; what matters is that the stored credential is sent.
    QVERIFY(!same.TestConnection(&error));
    QTRY_VERIFY(catcher.received().contains(u"Stored-DB-7"_s));
}

QTEST_MAIN(TestStartupForms)
#include "tst_startupforms.moc"
