// Operator sessions on a real database, forms shown offscreen: login of an operator and of
// the super administrator, shift change, screen lock, password change, user management and
// the about box; the login and the user management working at their next action after a
// server restart. Boxes are answered through TVeskPublic's test hook; modal dialogs are driven
// from a single-shot timer started when the session shows them.
#include "ConfigDataModule.h"
#include "DatabaseOutage.h"
#include "Frm_About.h"
#include "Frm_LockScreen.h"
#include "Frm_Login.h"
#include "Frm_UpdatePass.h"
#include "Frm_UserManager.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "MainSession.h"
#include "OrvoStyle.h"
#include "PasswordHash.h"
#include "StationIdentity.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "UserOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The super administrator's credentials, written into the station identity by init. The login rows
// show the name is matched after trimming but the password exactly: "adm1n" is refused.
const QString AdminName = u"admin"_s;
const QString AdminPass = u"Adm1n"_s;
// The text the login list is expected to show for the demo operator: its job number 1001, a dash,
// then its name. cleanup puts this operator back after every test.
const QString DemoItem = u"1001-演示操作员"_s;

// What the flows asked of the main window, in order.
class RecorderHost : public TMainSessionHost
{
public:
    // Each host call is appended as a tagged string, so a test can compare the whole ordered
    // sequence with a single QCOMPARE.
    QStringList calls;
    TDM_Main *dm = nullptr;
    // Set each time CloseAlarmClient runs. It stays true unless StopReader had already been
    // called, so a test asserting it false proves the reader was stopped before the manual client
    // was closed.
    bool readingWhenStopped = true;
    bool readerStopped = false;   // asked the collection form to stop reading

    void SetLoginLabel(const QString &text) override { calls << u"label:"_s + text; }
    void SetUserState() override { calls << u"state"_s; }
    void CloseAlarmClient(const QString &exeName) override
    {
        // Snapshot of the order: StopReader must come before this call for the value to end up
        // false.
        readingWhenStopped = !readerStopped;
        calls << u"close:"_s + exeName;
    }
    void RunManualClient() override { calls << u"manual"_s; }
    void RestartReader() override { calls << u"reader"_s; }
    // StopReader adds nothing to calls, so it never appears in expected call lists. Its timing is
    // checked only through readerStopped and readingWhenStopped.
    void StopReader() override { readerStopped = true; }
    void TerminateApplication() override { calls << u"terminate"_s; }
};

// Runs act on the dialog once its modal loop runs; a dialog that act left open is closed
// after a while so that a failing test cannot hang.
void driveDialog(TMainSession &session, std::function<void(QDialog *)> act)
{
    // The hook gets each widget the session is about to show. Both timers are started before the
    // modal loop begins, so the zero-delay one fires inside that loop, where key and mouse events,
    // close() and done() act on a running dialog.
    session.SetDialogHook([act](QWidget *w) {
        // A QPointer becomes null once the dialog is destroyed, so a timer that fires after the
        // session has finished with the dialog touches nothing.
        QPointer<QDialog> d = qobject_cast<QDialog *>(w);
        QTimer::singleShot(0, [d, act]() {
            if (d)
                act(d);
        });
        // The fallback: five seconds after showing, a dialog that is still visible is rejected so
        // that its modal loop returns. userManagerRefusesOperators tells a self-closing form from
        // this fallback by timing the call against 4000 ms.
        QTimer::singleShot(5000, [d]() {
            if (d && d->isVisible())
                d->done(QDialog::Rejected);
        });
    });
}

// Chooses the administrator or operator radio button, writes the list text and presses Enter
// twice, as a user would. The first Enter must move the focus to the password edit; the second
// submits.
void typeLogin(TFrm_Login *login, bool admin, const QString &listText, const QString &password)
{
    (admin ? login->Rbt_Yes : login->Rbt_No)->setChecked(true);
    // setEditText changes only the editable text without choosing an item, so the form itself must
    // make sense of text such as " admin " or a bare "1001".
    login->Cb_UserList->setEditText(listText);
    login->Cb_UserList->setFocus();
    // Enter as the keyboard sends it: to the window, whose focus is the list box.
    QTest::keyClick(login->windowHandle(), Qt::Key_Return);
    // On a mismatch QCOMPARE returns from typeLogin only, and the password is never typed; the
    // caller's later checks then fail.
    QCOMPARE(login->focusWidget(), login->Ed_UserPass);
    login->Ed_UserPass->setText(password);
    QTest::keyClick(login->windowHandle(), Qt::Key_Return);
}

} // namespace

// The fixture supplies m_dm, m_cfg, m_db, exePath() and the station set-up and tear-down used by
// init and cleanup.
class TstDbSessions : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    // Replaced in init, so each test starts with an empty call list and both reader flags reset.
    RecorderHost m_host;

    QString logText() const
    {
        // Reads today's log from the program folder, decoded from GBK. When the file cannot be
        // opened it returns an empty string, so any contains() check on it fails.
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        // Texts of the boxes recorded by TVeskPublic's test hook since the last ClearTestBoxes, in
        // the order they were asked.
        for (const TMessageBoxRecord &b : TVeskPublic::AskedBoxes())
            texts << b.Text;
        return texts;
    }
    QString storedAdminPass() const
    {
        TStationIdentity id;
        // Reads the identity back from its store file, so tests can compare what is on disk with
        // what is held in m_dm. Returns empty if the read fails.
        return StationIdentityStore::read(m_dm->StationStorePath(), &id) ? id.AdminPass : QString();
    }
    void loginOperator()
    {
        // Logs in the demo operator (job number 1001, password 1234). The later checks on
        // m_cfg->UserInfo, such as the lock prompt and the stored password hash, rely on this
        // filling in that operator's record.
        TUserOper oper(m_dm, m_cfg);
        QVERIFY(oper.Func_ValidateUserInfo(u"1001"_s, u"1234"_s));
    }
    // Adds the user "丙" (job number 0200) through the form.
    static void addUserThird(TFrm_UserManager &form)
    {
        // Clicking Add first puts the form into its adding state (State 1 in userChecks); without
        // it the edits stay read-only.
        form.Tbt_Add->click();
        form.Ed_UserName->setText(u"丙"_s);
        form.Ed_UserPhone->setText(u"5"_s);
        form.Ed_JobNum->setText(u"0200"_s);
        form.Ed_UserPass->setText(u"p1"_s);
        form.Tbt_Save->click();
    }
    void loginAdmin()
    {
        // Sets up an administrator session without going through the dialog. Resetting to a
        // default TUserInfo drops any earlier operator's id and password, leaving only IsAdmin and
        // the name the forms display.
        m_cfg->UserInfo = TUserInfo{};
        m_cfg->UserInfo.IsAdmin = 1;
        m_cfg->UserInfo.UserName = u"系统管理员"_s;
    }

private slots:
    void initTestCase()
    {
        // The database is created once for the whole class; cleanup brings it back to its starting
        // rows after each test instead of rebuilding it.
        QVERIFY2(createDatabase(true, true), qPrintable(fixtureError()));
    }

    void init()
    {
        QVERIFY2(makeProgramFolder(), qPrintable(fixtureError()));
        // The login and about forms load these pictures from the program's Image folder;
        // loginPictures compares the labels against the same files.
        for (const QString &n : {u"Login.jpg"_s, u"Login1.jpg"_s, u"Login2.jpg"_s, u"Cancel1.jpg"_s,
                                 u"Cancel2.jpg"_s, u"About.jpg"_s}) {
            QFile::copy(OrvoTest::sourceDir() + u"/assets/Image/"_s + n, exePath() + u"Image/"_s + n);
        }
        TStationIdentity admin = OrvoTest::identityOf(u"1016501000001"_s);
        admin.AdminName = AdminName;
        admin.AdminPass = AdminPass;
        // The station file comes first: writing it hashes the administrator's password.
        QVERIFY2(openStation({.identity = admin, .connect = false, .config = false}), qPrintable(fixtureError()));
        // id refers to m_dm's own identity. Once the file is written, the in-memory password is
        // replaced with the hashed value read back, so memory and file agree before any login
        // compares against them.
        TStationIdentity &id = m_dm->StationIdentity;
        QVERIFY(StationIdentityStore::write(m_dm->StationStorePath(), id));
        id.AdminPass = storedAdminPass();
        QVERIFY(PasswordHash::isHashed(id.AdminPass));
        // Connecting only now follows from connect = false in openStation, after the identity file
        // is in place.
        QVERIFY(m_dm->GetConnectionDB());
        m_cfg = new TDM_Config(m_dm);
        // With the manual client off by default, host call lists hold no "close:" entry unless a
        // test switches it on.
        m_cfg->ManualEnabled = u"N"_s;
        m_cfg->ManualAutoStart = u"N"_s;
        // A fresh host empties calls and resets readerStopped to false and readingWhenStopped to
        // true.
        m_host = RecorderHost{};
        m_host.dm = m_dm;
        // Clearing the recorded boxes here means boxTexts and AskedBoxes see only the current
        // test's questions.
        TVeskPublic::ClearTestBoxes();
    }

    void cleanup()
    {
        // Back to the demo operator alone, with its password 1234.
        m_dm->ExecuteInfo(u"DELETE FROM T_USER WHERE F_UserId<>'0001'"_s);
        // This also undoes renames, job number changes and password changes that tests made to row
        // 0001. It is an UPDATE, so the row must still exist; userManagerGridAndDelete re-adds it
        // after deleting every row.
        m_dm->ExecuteInfo(u"UPDATE T_USER SET F_UserPass=:p, F_JobNum='1001', F_UserName='演示操作员' WHERE F_UserId='0001'"_s,
                          QVariantMap{{u"p"_s, PasswordHash::hash(u"1234"_s, 1000)}});
        // Runs after the SQL above, which still needs the station's connection.
        tearDownStation();
    }

    // ---- login ----------------------------------------------------------------------------

    void login_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("isAdmin");    // -1: refused
        QTest::addColumn<QString>("userName");
        // Spaces around 1234 still log the operator in, so the password is trimmed before it is
        // checked.
        QTest::newRow("operator") << false << DemoItem << u" 1234 "_s << 0 << u"演示操作员"_s;
        QTest::newRow("operator wrong password") << false << DemoItem << u"4321"_s << -1 << QString();
        QTest::newRow("operator empty password") << false << DemoItem << QString() << -1 << QString();
        // A bare job number, without "-name", is refused even though the job number and password
        // are right.
        QTest::newRow("job number without name") << false << u"1001"_s << u"1234"_s << -1 << QString();
        // Text made of quotes and dashes matches no operator and is refused with the ordinary
        // wrong-credentials box.
        QTest::newRow("hostile job number") << false << u"1' OR '1'='1-x"_s << u"1234"_s << -1 << QString();
        // The administrator's name is accepted with spaces around it.
        QTest::newRow("super administrator") << true << u" admin "_s << AdminPass << 1 << u"系统管理员"_s;
        QTest::newRow("admin wrong password") << true << AdminName << u"adm1n"_s << -1 << QString();
        // The two modes do not mix: admin mode refuses an operator item even with the
        // administrator's password, and operator mode refuses the administrator's name in row 209.
        QTest::newRow("admin with an operator item") << true << DemoItem << AdminPass << -1 << QString();
        QTest::newRow("operator with admin name") << false << AdminName << AdminPass << -1 << QString();
    }
    void login()
    {
        QFETCH(bool, admin);
        QFETCH(QString, listText);
        QFETCH(QString, password);
        QFETCH(int, isAdmin);
        QFETCH(QString, userName);
        m_cfg->UserInfo = TUserInfo{};
        // "keep" is a sentinel: it stays in place after an administrator login and after every
        // refusal, and is replaced only by an operator's own row id.
        m_cfg->UserInfo.UserId = u"keep"_s;
        TMainSession session(&m_host, m_dm, m_cfg);
        bool listed = false;
        bool stillOpen = false;
        QString passAfter;
        driveDialog(session, [&](QDialog *d) {
            auto *login = static_cast<TFrm_Login *>(d);
            // The list must contain the demo item and start with empty text, so no operator is
            // preselected.
            listed = login->Cb_UserList->findText(DemoItem) >= 0 && login->Cb_UserList->currentText().isEmpty();
            ORVO_STEP(typeLogin(login, admin, listText, password));
            // Read inside the hook while the modal loop is still running; a successful login has
            // already closed the dialog by this point.
            stillOpen = login->isVisible();
            passAfter = login->Ed_UserPass->text();
            // A refused login leaves the dialog open. Clicking the cancel picture ends LoginSystem
            // with false, which is why every failure row expects a single "terminate" call.
            if (stillOpen)
                QTest::mouseClick(login->Img_QX, Qt::LeftButton);
        });
        // LoginSystem blocks in the dialog's modal loop, and the hook's lambda runs inside it, so
        // all the captured flags are set by the time it returns.
        const bool ok = session.LoginSystem();
        QVERIFY(listed);
        QCOMPARE(ok, isAdmin >= 0);
        if (ok) {
            QVERIFY(!stillOpen);
            QCOMPARE(int(m_cfg->UserInfo.IsAdmin), isAdmin);
            QCOMPARE(m_cfg->UserInfo.UserName, userName);
            // The label text is built from the expected user name and is followed by exactly one
            // state refresh.
            QCOMPARE(m_host.calls, (QStringList{u"label:当前用户:【"_s + userName + u"】"_s, u"state"_s}));
            QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
            // The administrator keeps what the record held; the operator gets its own row.
            QCOMPARE(m_cfg->UserInfo.UserId, isAdmin ? u"keep"_s : u"0001"_s);
        } else {
            QVERIFY(stillOpen);
            QCOMPARE(boxTexts(), QStringList{u"用户名或密码错误!"_s});
            // An operator's failed password is wiped; the administrator's dialog stays as typed.
            QCOMPARE(passAfter, admin ? password : QString());
            QCOMPARE(m_host.calls, QStringList{u"terminate"_s});
            QCOMPARE(m_cfg->UserInfo.UserId, u"keep"_s);
        }
    }

    // Job numbers holding "-": the list text cannot say where the job number ends, the item
    // chosen can. Both operators share a password, so logging in the wrong one would pass.
    void loginIdentifiesTheChosenOperator_data()
    {
        QTest::addColumn<QString>("chosenJobNum");
        QTest::newRow("10-1 beside 10") << u"10-1"_s;
        QTest::newRow("10 whose name starts with 1-") << u"10"_s;
        QTest::newRow("a-b-c") << u"a-b-c"_s;
    }
    void loginIdentifiesTheChosenOperator()
    {
        QFETCH(QString, chosenJobNum);
        TUserOper oper(m_dm, m_cfg);
        // "10-1-乙" names both of the first two; "a-b-c" has a name of its own.
        const QList<std::pair<QString, QString>> users = {{u"10"_s, u"1-乙"_s}, {u"10-1"_s, u"乙"_s},
                                                          {u"a-b-c"_s, u"丙"_s}, {u"a"_s, u"b-c-丙"_s}};
        // Each user takes the next free id before it is added. All four share the password 5678,
        // so only the resulting JobNum tells which operator was logged in.
        for (const auto &[job, name] : users) {
            TUserInfo u;
            u.UserId = oper.Func_GetNewUserId();
            u.UserName = name;
            u.UserPass = u"5678"_s;
            u.UserPhone = u"1"_s;
            u.JobNum = job;
            QVERIFY(oper.Func_AddUserInfo(u));
        }
        TMainSession session(&m_host, m_dm, m_cfg);
        driveDialog(session, [&](QDialog *d) {
            auto *login = static_cast<TFrm_Login *>(d);
            int index = -1;
            // The item is found by its data, which holds the job number, not by its text. With job
            // "10" named "1-乙" and job "10-1" named "乙", both items read "10-1-乙".
            for (int i = 0; i < login->Cb_UserList->count(); ++i) {
                if (login->Cb_UserList->itemData(i).toString() == chosenJobNum)
                    index = i;
            }
            QVERIFY(index >= 0);
            login->Cb_UserList->setCurrentIndex(index);
            login->Ed_UserPass->setText(u"5678"_s);
            // Enter goes straight to the password edit. If the login is refused, Img_QXClick
            // closes the dialog, so LoginSystem returns false and the QVERIFY fails without
            // waiting for the fallback.
            QTest::keyClick(login->Ed_UserPass, Qt::Key_Return);
            if (login->isVisible())
                login->Img_QXClick();
        });
        QVERIFY(session.LoginSystem());
        QCOMPARE(m_cfg->UserInfo.JobNum, chosenJobNum);
    }

    void loginPictures()
    {
        TFrm_Login login(nullptr, m_dm, m_cfg);
        QCOMPARE(login.size(), QSize(552, 374));
        QVERIFY(!login.Img_Login->pixmap().isNull());
        // Compares the label's pixmap pixel by pixel with the file freshly loaded from the program
        // folder.
        auto shows = [this](QLabel *label, const QString &file) {
            return label->pixmap().toImage() == QPixmap(exePath() + u"Image/"_s + file).toImage();
        };
        // For each of the login and cancel labels: the picture shown normally and the one shown
        // while the mouse is over it.
        const QList<std::tuple<QLabel *, QString, QString>> buttons = {
            {login.Img_DL, u"Login1.jpg"_s, u"Login2.jpg"_s}, {login.Img_QX, u"Cancel1.jpg"_s, u"Cancel2.jpg"_s}};
        for (const auto &[label, normal, hover] : buttons) {
            QVERIFY(shows(label, normal));
            // Enter and Leave events are sent straight to the label, so no real pointer is needed
            // offscreen.
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(label, &enter);
            QVERIFY(shows(label, hover));
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(label, &leave);
            QVERIFY(shows(label, normal));
        }
        // A missing picture leaves the button as it was, without a message.
        QVERIFY(QFile::remove(exePath() + u"Image/Login2.jpg"_s));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(login.Img_DL, &enter);
        // With the hover picture removed from disk, the label keeps its normal picture after the
        // Enter event.
        QVERIFY(shows(login.Img_DL, u"Login1.jpg"_s));
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    void loginEscapeDoesNotCancel()
    {
        TMainSession session(&m_host, m_dm, m_cfg);
        bool openAfterEsc = false;
        driveDialog(session, [&](QDialog *d) {
            // Esc would normally reject a QDialog; here the login dialog must still be visible
            // afterwards. Img_QXClick then ends the session's login with false.
            QTest::keyClick(d, Qt::Key_Escape);
            openAfterEsc = d->isVisible();
            static_cast<TFrm_Login *>(d)->Img_QXClick();
        });
        QVERIFY(!session.LoginSystem());
        QVERIFY(openAfterEsc);
    }

    void legacyAdminPasswordIsRehashed()
    {
        // A store set up by hand with the password in the clear.
        QVERIFY(TFileOper::WriteIniFile(m_dm->StationStorePath(), u"Station"_s, u"AdminPass"_s, AdminPass));
        m_dm->StationIdentity.AdminPass = AdminPass;
        TMainSession session(&m_host, m_dm, m_cfg);
        driveDialog(session, [&](QDialog *d) { typeLogin(static_cast<TFrm_Login *>(d), true, AdminName, AdminPass); });
        // A login against the plain stored password succeeds. Afterwards memory and file hold one
        // and the same hash, and that hash verifies the original password.
        QVERIFY(session.LoginSystem());
        QVERIFY(PasswordHash::isHashed(m_dm->StationIdentity.AdminPass));
        QCOMPARE(storedAdminPass(), m_dm->StationIdentity.AdminPass);
        QVERIFY(PasswordHash::verify(AdminPass, storedAdminPass()));
    }

    // ---- shift change -----------------------------------------------------------------------

    void shiftChange_data()
    {
        QTest::addColumn<QString>("manual");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("calls");
        // With the manual client on, it is closed before the dialog opens. A successful change
        // then sets the label and refreshes the state, while a cancelled one ends with terminate
        // instead.
        QTest::newRow("manual on") << u"Y"_s << false
                                   << QStringList{u"close:OrvoManual.exe"_s, u"label:当前用户:【系统管理员】"_s, u"state"_s};
        QTest::newRow("manual off") << u"N"_s << false << QStringList{u"label:当前用户:【系统管理员】"_s, u"state"_s};
        QTest::newRow("cancelled") << u"Y"_s << true << QStringList{u"close:OrvoManual.exe"_s, u"terminate"_s};
    }
    void shiftChange()
    {
        QFETCH(QString, manual);
        QFETCH(bool, cancel);
        QFETCH(QStringList, calls);
        // The operator is logged in first, so IsAdmin starts at 0: a cancel leaves it at 0, and a
        // successful administrator login makes it 1.
        ORVO_STEP(loginOperator());
        m_cfg->ManualEnabled = manual;
        m_host.readerStopped = false;
        bool readingDuringDialog = true;
        TMainSession session(&m_host, m_dm, m_cfg);
        driveDialog(session, [&](QDialog *d) {
            // Captured as the dialog appears; false means StopReader was called before the login
            // was shown.
            readingDuringDialog = !m_host.readerStopped;
            auto *login = static_cast<TFrm_Login *>(d);
            if (cancel)
                QTest::mouseClick(login->Img_QX, Qt::LeftButton);
            else
                ORVO_STEP(typeLogin(login, true, AdminName, AdminPass));
        });
        // Runs the whole flow: the hook drives the dialog, and the call returns after the dialog
        // has closed.
        session.Sbt_LoginClick();
        QVERIFY(!readingDuringDialog);
        QCOMPARE(m_host.calls, calls);
        // Only with the manual client on does CloseAlarmClient run and set readingWhenStopped;
        // with "N" it keeps its initial true, hence the condition.
        if (manual == u"Y"_s)
            QVERIFY(!m_host.readingWhenStopped);
        QCOMPARE(m_cfg->UserInfo.IsAdmin, quint8(cancel ? 0 : 1));
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    // ---- screen lock ------------------------------------------------------------------------

    void lockAndUnlock_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("password");
        // The prompt names the operator by its user id and name, "0001-演示操作员", not by its job
        // number.
        QTest::newRow("operator") << false << u"请输入[0001-演示操作员]的登录密码回车(Enter)键确认解锁:"_s << u"1234"_s;
        QTest::newRow("super administrator") << true << u"请输入[admin-超级管理员]的登录密码回车(Enter)键确认解锁:"_s
                                             << AdminPass;
    }
    void lockAndUnlock()
    {
        QFETCH(bool, admin);
        QFETCH(QString, prompt);
        QFETCH(QString, password);
        if (admin)
            loginAdmin();
        else
            ORVO_STEP(loginOperator());
        // With the manual client on and set to start automatically, the lock closes it first, and
        // a successful unlock restarts the reader and then the manual client.
        m_cfg->ManualEnabled = u"Y"_s;
        m_cfg->ManualAutoStart = u"Y"_s;
        m_host.readerStopped = false;
        TMainSession session(&m_host, m_dm, m_cfg);
        QString caption, info;
        bool openAfterRefusals = false;
        // Starts as "?" so that, if the hook never ran, the empty-text check fails too.
        QString afterWrong = u"?"_s;
        driveDialog(session, [&](QDialog *d) {
            auto *lock = static_cast<TFrm_LockScreen *>(d);
            caption = lock->windowTitle();
            info = lock->Lb_Info->text();
            // Four ways of dismissing the lock: Esc on the form, Esc in the edit, close() and
            // reject(). The lock must stay visible and still locked after all of them.
            QTest::keyClick(lock, Qt::Key_Escape);
            QTest::keyClick(lock->Ed_Pass, Qt::Key_Escape);
            lock->close();
            lock->reject();
            openAfterRefusals = lock->isVisible() && !lock->Unlocked;
            // A wrong password empties the edit without asking any box, as afterWrong and the
            // empty AskedBoxes check show.
            lock->Ed_Pass->setText(password + u"x"_s);
            QTest::keyClick(lock->Ed_Pass, Qt::Key_Return);
            afterWrong = lock->Ed_Pass->text();
            // A leading space before the right password still unlocks, so the input is trimmed.
            lock->Ed_Pass->setText(u" "_s + password);
            QTest::keyClick(lock->Ed_Pass, Qt::Key_Return);
        });
        session.Sbt_LockClick();
        QCOMPARE(caption, u"当前程序已经被锁定,请输入登录密码解锁"_s);
        QCOMPARE(info, prompt);
        QVERIFY(openAfterRefusals);
        QCOMPARE(afterWrong, QString());
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
        QVERIFY(!m_host.readingWhenStopped);
        QCOMPARE(m_host.calls, (QStringList{u"close:OrvoManual.exe"_s, u"reader"_s, u"manual"_s}));
    }

    void lockForcedExit()
    {
        ORVO_STEP(loginOperator());
        m_cfg->ManualEnabled = u"N"_s;
        TMainSession session(&m_host, m_dm, m_cfg);
        bool openAfterNo = false;
        driveDialog(session, [&](QDialog *d) {
            auto *lock = static_cast<TFrm_LockScreen *>(d);
            // Answers are queued through the test hook before each click: the first No keeps the
            // lock open, and the second Yes ends the program.
            TVeskPublic::SetNextAnswer(QMessageBox::No);
            QTest::mouseClick(lock->Bt_Close, Qt::LeftButton);
            openAfterNo = lock->isVisible();
            TVeskPublic::SetNextAnswer(QMessageBox::Yes);
            QTest::mouseClick(lock->Bt_Close, Qt::LeftButton);
        });
        session.Sbt_LockClick();
        QVERIFY(openAfterNo);
        const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
        // Both questions are recorded; the first one's caption, icon, buttons and the fact that it
        // is not topmost are checked.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).Text, u"确实要退出吗?"_s);
        QCOMPARE(boxes.at(0).Caption, u"提示"_s);
        QCOMPARE(boxes.at(0).Icon, QMessageBox::Warning);
        QCOMPARE(boxes.at(0).Buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!boxes.at(0).TopMost);
        // With the manual client off and no unlock, terminate is the only host call: the reader is
        // not restarted.
        QCOMPARE(m_host.calls, QStringList{u"terminate"_s});
        QVERIFY(logText().contains(u"用户: 演示操作员 锁屏后强行退出系统"_s));
    }

    // ---- password change --------------------------------------------------------------------

    void passwordChecks_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("newPass1");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("afterwards");   // old, new, confirmation
        // Every row is generated twice, once for the operator and once for the administrator, with
        // a prefix in the row name. good is that user's current password.
        for (bool admin : {false, true}) {
            const QString good = admin ? AdminPass : u"1234"_s;
            const char *who = admin ? "admin: " : "operator: ";
            // Starts a row with its admin column filled in; the other columns are streamed on per
            // row.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(QByteArray(QByteArray(who) + name).constData()) << admin;
            };
            // A missing old password is reported first, with focus on the old edit and the new
            // fields left as typed.
            row("old empty") << QString() << u"a1"_s << u"a1"_s << u"旧密码不能为空"_s << u"old"_s
                             << QStringList{QString(), u"a1"_s, u"a1"_s};
            // Only the administrator's wrong old password is wiped.
            row("old wrong") << u"bad9"_s << u"a1"_s << u"a1"_s << u"旧密码不正确,请重新输入"_s << u"old"_s
                             << QStringList{admin ? QString() : u"bad9"_s, u"a1"_s, u"a1"_s};
            // Whenever the new password is refused, both new fields are emptied and the focus goes
            // back to the first one.
            row("new empty") << good << QString() << QString() << u"新密码不能为空"_s << u"new"_s
                             << QStringList{good, QString(), QString()};
            // An empty new password with a non-empty confirmation is reported as a mismatch rather
            // than as empty.
            row("new empty, confirmation not") << good << QString() << u"a1"_s
                                               << u"两次输入的新密码不一致,请重新输入"_s << u"new"_s
                                               << QStringList{good, QString(), QString()};
            row("confirmation differs") << good << u"a1"_s << u"a2"_s << u"两次输入的新密码不一致,请重新输入"_s
                                        << u"new"_s << QStringList{good, QString(), QString()};
            // After a success the administrator's focus goes to Cancel. The operator's row leaves
            // focus empty, so it is not checked.
            row("changed") << good << u"Zz9"_s << u"Zz9"_s << u"密码修改成功"_s << (admin ? u"cancel"_s : QString())
                           << QStringList{good, u"Zz9"_s, u"Zz9"_s};
        }
    }
    void passwordChecks()
    {
        QFETCH(bool, admin);
        QFETCH(QString, oldPass);
        QFETCH(QString, newPass);
        QFETCH(QString, newPass1);
        QFETCH(QString, box);
        QFETCH(QString, focus);
        QFETCH(QStringList, afterwards);
        if (admin)
            loginAdmin();
        else
            ORVO_STEP(loginOperator());
        // Kept so that a refused change can be shown to leave the administrator's in-memory hash
        // untouched.
        const QString adminBefore = m_dm->StationIdentity.AdminPass;
        TFrm_UpdatePass form(nullptr, m_dm, m_cfg);
        form.show();
        QCOMPARE(form.windowTitle(), u"修改密码"_s);
        QCOMPARE(form.focusWidget(), form.Ed_OldPass);
        form.Ed_OldPass->setText(oldPass);
        form.Ed_NewPass->setText(newPass);
        form.Ed_NewPass1->setText(newPass1);
        // Every row expects exactly one box: the information icon on success, the critical icon on
        // any refusal.
        form.Btn_OkClick();
        QCOMPARE(boxTexts(), QStringList{box});
        QCOMPARE(TVeskPublic::LastBox().Icon, box == u"密码修改成功"_s ? QMessageBox::Information : QMessageBox::Critical);
        QCOMPARE((QStringList{form.Ed_OldPass->text(), form.Ed_NewPass->text(), form.Ed_NewPass1->text()}), afterwards);
        const QHash<QString, QWidget *> edits = {{u"old"_s, form.Ed_OldPass}, {u"new"_s, form.Ed_NewPass},
                                                 {u"cancel"_s, form.Btn_Cancel}};
        if (!focus.isEmpty())
            QCOMPARE(form.focusWidget(), edits.value(focus));
        // The form stays open in every row, success included.
        QVERIFY(form.isVisible());

        const bool changed = box == u"密码修改成功"_s;
        if (admin) {
            // For the administrator, both memory and the store verify the new password only when
            // the change went through. In refused rows newPass is empty or "a1", which must not
            // verify.
            QCOMPARE(PasswordHash::verify(newPass, m_dm->StationIdentity.AdminPass), changed);
            QCOMPARE(PasswordHash::verify(newPass, storedAdminPass()), changed);
            if (!changed)
                QCOMPARE(m_dm->StationIdentity.AdminPass, adminBefore);
        } else {
            TUserOper oper(m_dm, m_cfg);
            // For the operator, the new hash is checked in the session record and again by logging
            // in with job number 1001.
            const QString storedNow = m_cfg->UserInfo.UserPass;
            QCOMPARE(PasswordHash::verify(newPass, storedNow), changed);
            QCOMPARE(oper.Func_ValidateUserInfo(u"1001"_s, newPass), changed);
        }
        if (changed) {
            QVERIFY(logText().contains(admin ? u"超级管理员【系统管理员】修改密码成功"_s : u"用户【演示操作员】修改密码成功"_s));
            // The log records the change but never the new password's text.
            QVERIFY(!logText().contains(newPass));
        }
    }

    void passwordKeys()
    {
        ORVO_STEP(loginOperator());
        TFrm_UpdatePass form(nullptr, m_dm, m_cfg);
        form.show();
        // Only letters and digits are taken: "a-_1 Z.!9" leaves "a1Z9", and Backspace still
        // deletes.
        QTest::keyClicks(form.Ed_OldPass, u"a-_1 Z.!9"_s);
        QCOMPARE(form.Ed_OldPass->text(), u"a1Z9"_s);
        QTest::keyClick(form.Ed_OldPass, Qt::Key_Backspace);
        QCOMPARE(form.Ed_OldPass->text(), u"a1Z"_s);
        // Of twelve letters typed, the first ten are kept.
        QTest::keyClicks(form.Ed_NewPass, u"abcdefghijkl"_s);
        QCOMPARE(form.Ed_NewPass->text(), u"abcdefghij"_s);
        QCOMPARE(form.Ed_NewPass->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(form.Ed_NewPass->echoMode(), QLineEdit::Password);
        // Enter walks old -> new -> confirmation -> OK.
        QTest::keyClick(form.Ed_OldPass, Qt::Key_Return);
        QCOMPARE(form.focusWidget(), form.Ed_NewPass);
        QTest::keyClick(form.Ed_NewPass, Qt::Key_Return);
        QCOMPARE(form.focusWidget(), form.Ed_NewPass1);
        QTest::keyClick(form.Ed_NewPass1, Qt::Key_Return);
        QCOMPARE(form.focusWidget(), form.Btn_Ok);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    // Esc closes both forms wherever the focus is, the password and job-number edits
    // included (their key rule must not swallow it).
    void escapeClosesTheForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("edit");
        // Three rows cover the password form's edits and four the user form's edits in its adding
        // state; edit is the index into each form's list.
        for (int i = 0; i < 3; ++i)
            QTest::addRow("修改密码, edit %d", i) << u"pass"_s << i;
        for (int i = 0; i < 4; ++i)
            QTest::addRow("用户管理 adding, edit %d", i) << u"users"_s << i;
    }
    void escapeClosesTheForms()
    {
        QFETCH(QString, form);
        QFETCH(int, edit);
        // The administrator is needed, or the user management would refuse to open.
        loginAdmin();
        TMainSession session(&m_host, m_dm, m_cfg);
        bool closedByEsc = false;
        driveDialog(session, [&](QDialog *d) {
            QLineEdit *target = nullptr;
            if (auto *pass = qobject_cast<TFrm_UpdatePass *>(d)) {
                target = QList<QLineEdit *>{pass->Ed_OldPass, pass->Ed_NewPass, pass->Ed_NewPass1}.at(edit);
            } else if (auto *users = qobject_cast<TFrm_UserManager *>(d)) {
                // Switches the user form to adding, so its edits are editable; Esc must close the
                // form from that state too.
                users->Tbt_AddClick();
                target = QList<QLineEdit *>{users->Ed_UserName, users->Ed_UserPass, users->Ed_JobNum,
                                            users->Ed_UserPhone}.at(edit);
            }
            QVERIFY(target);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            // Read right after the key. If Esc were swallowed, the fallback would close the dialog
            // later, but this flag would stay false.
            closedByEsc = !d->isVisible();
        });
        if (form == u"pass"_s)
            session.Sbt_MidfiyPwdClick();
        else
            session.Sbt_UserInfoClick();
        QVERIFY(closedByEsc);
    }

    // The Enter chain ends on 确定, and Enter there changes the password.
    void enterChainChangesThePassword()
    {
        loginOperator();
        TFrm_UpdatePass form(nullptr, m_dm, m_cfg);
        form.show();
        QTest::keyClicks(form.Ed_OldPass, u"1234"_s);
        QTest::keyClick(form.Ed_OldPass, Qt::Key_Return);
        QTest::keyClicks(form.Ed_NewPass, u"n3w"_s);
        QTest::keyClick(form.Ed_NewPass, Qt::Key_Return);
        QTest::keyClicks(form.Ed_NewPass1, u"n3w"_s);
        QTest::keyClick(form.Ed_NewPass1, Qt::Key_Return);
        QCOMPARE(form.focusWidget(), form.Btn_Ok);
        // Enter in the edits only moves the focus; nothing has been submitted yet.
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
        // Enter on OK submits: exactly one success box, and the session's stored hash now verifies
        // "n3w".
        QTest::keyClick(form.Btn_Ok, Qt::Key_Return);
        QCOMPARE(boxTexts(), QStringList{u"密码修改成功"_s});
        QVERIFY(PasswordHash::verify(u"n3w"_s, m_cfg->UserInfo.UserPass));
    }

    // The colours the forms give their edits show under the application's style sheet: aqua
    // in the edit being typed in, the tip colour in read-only ones.
    void editColoursUnderTheStyleSheet()
    {
        // The style sheet is set for the whole application and removed again at the end, so no
        // other test renders with it.
        qApp->setStyleSheet(OrvoStyle::StyleSheet());
        auto shown = [](QWidget *w) {
            // Takes the centre pixel of the widget as rendered, used here as its background
            // colour.
            const QImage image = w->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        };
        loginAdmin();
        {
            TFrm_UpdatePass form(nullptr, m_dm, m_cfg);
            form.show();
            // The window has to be active before a focused edit paints its focus colour, so the
            // test waits for that first.
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            form.Ed_NewPass->setFocus();
            QCOMPARE(shown(form.Ed_NewPass), OrvoStyle::FocusColour);
            QVERIFY(shown(form.Ed_OldPass) != OrvoStyle::FocusColour);
        }
        {
            TFrm_UserManager form(nullptr, m_dm, m_cfg);
            form.show();
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            // The user form opens read-only with the tip colour. After Add, the name edit takes
            // the focus colour and the phone edit no longer shows the read-only colour.
            QVERIFY(form.Ed_UserName->isReadOnly());
            QCOMPARE(shown(form.Ed_UserName), OrvoStyle::ReadOnlyColour());
            form.Tbt_AddClick();
            QCOMPARE(shown(form.Ed_UserName), OrvoStyle::FocusColour);
            QVERIFY(shown(form.Ed_UserPhone) != OrvoStyle::ReadOnlyColour());
        }
        {
            TFrm_LockScreen lock(nullptr, m_dm, m_cfg);
            lock.show();
            lock.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&lock));
            // The lock's password edit has the focus on showing, without any setFocus from the
            // test.
            QCOMPARE(shown(lock.Ed_Pass), OrvoStyle::FocusColour);
        }
        qApp->setStyleSheet(QString());
    }

    // 否 to the question of 强行退出 (a real box) gives the keyboard back to the password.
    void lockKeepsTheKeyboardAfterNo()
    {
        ORVO_STEP(loginOperator());
        m_cfg->ManualEnabled = u"N"_s;
        TMainSession session(&m_host, m_dm, m_cfg);
        bool asked = false;
        bool focused = false;
        driveDialog(session, [&](QDialog *d) {
            auto *lock = static_cast<TFrm_LockScreen *>(d);
            lock->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(lock));
            // Test mode is switched off so that a real QMessageBox appears. The scope guard turns
            // it back on when the lambda returns, including an early return from a failed QVERIFY.
            TVeskPublic::SetTestMode(false);
            const auto testMode = qScopeGuard([] { TVeskPublic::SetTestMode(true); });
            // This timer fires inside the box's own modal loop, which the click below starts, and
            // answers No by clicking the button.
            QTimer::singleShot(200, [&asked] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                asked = box->text() == u"确实要退出吗?"_s;
                box->button(QMessageBox::No)->click();
            });
            QTest::mouseClick(lock->Bt_Close, Qt::LeftButton);
            // Waits up to two seconds for the lock's window and its password edit to have the
            // focus again.
            focused = QTest::qWaitFor([lock] {
                return QGuiApplication::focusWindow() == lock->windowHandle() && lock->Ed_Pass->hasFocus();
            }, 2000);
            // The keys go to the window, so "1234" reaches the edit only if it has the focus;
            // Enter then unlocks.
            for (const char c : QByteArray("1234"))
                QTest::keyClick(lock->windowHandle(), Qt::Key(c));
            QTest::keyClick(lock->windowHandle(), Qt::Key_Return);
        });
        session.Sbt_LockClick();
        QVERIFY(asked);
        QVERIFY(focused);
        // With the manual client off, the reader restart is the only host call: no box led to
        // terminate.
        QCOMPARE(m_host.calls, QStringList{u"reader"_s});
    }

    void lockAcceptsChangedPassword()
    {
        ORVO_STEP(loginOperator());
        TMainSession session(&m_host, m_dm, m_cfg);
        // Changes the password through the session's own form, then Esc closes that form.
        driveDialog(session, [](QDialog *d) {
            auto *form = static_cast<TFrm_UpdatePass *>(d);
            form->Ed_OldPass->setText(u"1234"_s);
            form->Ed_NewPass->setText(u"n3w"_s);
            form->Ed_NewPass1->setText(u"n3w"_s);
            form->Btn_OkClick();
            QTest::keyClick(form, Qt::Key_Escape);
        });
        session.Sbt_MidfiyPwdClick();
        QCOMPARE(boxTexts(), QStringList{u"密码修改成功"_s});
        bool unlockedByOld = true;
        // After the change the old password 1234 must not unlock, while "n3w" does.
        driveDialog(session, [&](QDialog *d) {
            auto *lock = static_cast<TFrm_LockScreen *>(d);
            lock->Ed_Pass->setText(u"1234"_s);
            QTest::keyClick(lock->Ed_Pass, Qt::Key_Return);
            unlockedByOld = lock->Unlocked;
            lock->Ed_Pass->setText(u"n3w"_s);
            QTest::keyClick(lock->Ed_Pass, Qt::Key_Return);
        });
        session.Sbt_LockClick();
        QVERIFY(!unlockedByOld);
        QCOMPARE(m_host.calls, QStringList{u"reader"_s});
    }

    // ---- user management --------------------------------------------------------------------

    void userChecks_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("fields"); // name, phone, job number, password
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("focus");
        // State 1 is adding and state 2 editing, as form.State() reports. A name of one space
        // counts as empty, so fields are trimmed.
        QTest::newRow("all empty") << 1 << QStringList{u" "_s, QString(), QString(), QString()}
                                   << u"【用户名称】不能为空"_s << u"name"_s;
        QTest::newRow("phone empty") << 1 << QStringList{u"甲"_s, u" "_s, QString(), QString()}
                                     << u"【联系电话】不能为空"_s << u"phone"_s;
        QTest::newRow("job empty") << 1 << QStringList{u"甲"_s, u"1"_s, QString(), QString()}
                                   << u"【用户工号】不能为空"_s << u"job"_s;
        // 1001 already belongs to the demo operator.
        QTest::newRow("job used") << 1 << QStringList{u"甲"_s, u"1"_s, u"1001"_s, QString()}
                                  << u"【用户工号】已存在,不能重复添加"_s << u"job"_s;
        QTest::newRow("password empty") << 1 << QStringList{u"甲"_s, u"1"_s, u"2001"_s, QString()}
                                        << u"【用户密码】不能为空"_s << u"pass"_s;
        // Quotes and comment marks in the name and phone are stored as typed; the success check
        // compares the stored name with this text.
        QTest::newRow("add ok") << 1 << QStringList{u"O'Neil'); --"_s, u"'1'"_s, u"2001"_s, u"ab12"_s}
                                << u"保存用户信息成功"_s << QString();
        // The row itself does not count as a second use of its job number.
        QTest::newRow("edit own job number") << 2 << QStringList{u"新名字"_s, u"2"_s, u"1001"_s, QString()}
                                             << u"修改用户信息成功"_s << QString();
        // 0100 belongs to "乙", the user userChecks adds before opening the form.
        QTest::newRow("edit to a used job number") << 2 << QStringList{u"新名字"_s, u"2"_s, u"0100"_s, QString()}
                                                   << u"【用户工号】已存在,不能重复添加"_s << u"job"_s;
    }
    void userChecks()
    {
        QFETCH(int, state);
        QFETCH(QStringList, fields);
        QFETCH(QString, box);
        QFETCH(QString, focus);
        loginAdmin();
        // A second user with job number 0100 gives the edit rows a job number that is already in
        // use, and makes the next id for an added user 0003.
        TUserInfo other;
        other.UserId = u"0002"_s;
        other.UserName = u"乙"_s;
        other.UserPass = u"zz"_s;
        other.UserPhone = u"3"_s;
        other.JobNum = u"0100"_s;
        TUserOper oper(m_dm, m_cfg);
        QVERIFY(oper.Func_AddUserInfo(other));
        // Captured so that an edit with an empty password can be shown to keep exactly this stored
        // hash.
        const QString demoPass = m_dm->GetScalarValue(u"SELECT F_UserPass FROM T_USER WHERE F_UserId='0001'"_s);

        TFrm_UserManager form(nullptr, m_dm, m_cfg);
        form.show();
        QCOMPARE(form.ADOQuery_Info->rowCount(), 2);
        QCOMPARE(form.Ed_JobNum->text(), u"1001"_s);      // the first row shows
        QCOMPARE(form.Ed_UserPass->text(), QString());    // never the stored form
        (state == 1 ? form.Tbt_Add : form.Tbt_Edit)->click();
        QCOMPARE(form.State(), state);
        QVERIFY(!form.DBGrid_List->isEnabled());
        QCOMPARE(form.Ed_UserName->text(), state == 1 ? QString() : u"演示操作员"_s);
        form.Ed_UserName->setText(fields.at(0));
        form.Ed_UserPhone->setText(fields.at(1));
        form.Ed_JobNum->setText(fields.at(2));
        form.Ed_UserPass->setText(fields.at(3));
        form.Tbt_Save->click();
        QCOMPARE(boxTexts(), QStringList{box});
        const QHash<QString, QWidget *> edits = {{u"name"_s, form.Ed_UserName}, {u"phone"_s, form.Ed_UserPhone},
                                                 {u"job"_s, form.Ed_JobNum}, {u"pass"_s, form.Ed_UserPass}};
        // Refusal rows: a warning box, the focus on the offending field and the state unchanged;
        // nothing further is checked.
        if (!focus.isEmpty()) {
            QCOMPARE(TVeskPublic::LastBox().Icon, QMessageBox::Warning);
            QCOMPARE(form.focusWidget(), edits.value(focus));
            QCOMPARE(form.State(), state);
            return;
        }
        // A save returns the form to state 0 and enables the grid again.
        QCOMPARE(form.State(), 0);
        QVERIFY(form.DBGrid_List->isEnabled());
        if (state == 1) {
            QCOMPARE(form.ADOQuery_Info->rowCount(), 3);
            QVERIFY(oper.Func_ValidateUserInfo(u"2001"_s, u"ab12"_s));
            // After an add, the session record holds the new user's name and id, so the form
            // writes the saved user into m_cfg->UserInfo.
            QCOMPARE(m_cfg->UserInfo.UserName, fields.at(0));
            QCOMPARE(m_cfg->UserInfo.UserId, u"0003"_s);
        } else {
            // An empty password in a change keeps the stored one.
            QCOMPARE(m_dm->GetScalarValue(u"SELECT F_UserName FROM T_USER WHERE F_UserId='0001'"_s), u"新名字"_s);
            QCOMPARE(m_dm->GetScalarValue(u"SELECT F_UserPass FROM T_USER WHERE F_UserId='0001'"_s), demoPass);
        }
    }

    void userManagerGridAndDelete()
    {
        loginAdmin();
        TFrm_UserManager form(nullptr, m_dm, m_cfg);
        form.show();
        QCOMPARE(form.windowTitle(), u"用户信息管理"_s);
        QCOMPARE(form.width(), 602);
        // The grid shows job number, name and telephone, no password in any form.
        QStringList shown;
        // Walks the header in visual order and keeps the titles of the columns that are not
        // hidden, so no hidden column can appear in the list.
        QHeaderView *header = form.DBGrid_List->horizontalHeader();
        for (int v = 0; v < header->count(); ++v) {
            const int c = header->logicalIndex(v);
            if (!form.DBGrid_List->isColumnHidden(c))
                shown << form.ADOQuery_Info->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(shown, (QStringList{u"用户工号"_s, u"真实姓名"_s, u"联系电话"_s}));
        QCOMPARE(form.Ed_UserPass->echoMode(), QLineEdit::Password);
        QVERIFY(form.Ed_UserName->isReadOnly());
        QVERIFY(!form.Tbt_Save->isEnabled());

        // Job number and password edits take letters and digits only.
        form.Tbt_Add->click();
        QTest::keyClicks(form.Ed_JobNum, u"12-3_4'"_s);
        QCOMPARE(form.Ed_JobNum->text(), u"1234"_s);
        // Cancel returns to state 0 and shows the current row again, so the job number is back to
        // 1001.
        form.Tbt_Cancel->click();
        QCOMPARE(form.State(), 0);
        QCOMPARE(form.Ed_JobNum->text(), u"1001"_s);

        // The wheel over the grid walks the rows.
        TUserOper oper(m_dm, m_cfg);
        TUserInfo second{0, u"0002"_s, u"乙"_s, u"zz"_s, u"3"_s, u"0100"_s};
        QVERIFY(oper.Func_AddUserInfo(second));
        addUserThird(form);
        QCOMPARE(form.ADOQuery_Info->rowCount(), 3);
        // Sends a wheel event with the given vertical angle to the grid's viewport: -120 moves one
        // row down and 120 one row up.
        auto wheel = [&](int delta) {
            QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(form.DBGrid_List->viewport(), &e);
        };
        wheel(-120);
        QCOMPARE(form.Ed_JobNum->text(), u"0100"_s);
        // Rows are 1001, 0100 and 0200. From 0100 the first step reaches 0200 and the second stays
        // there, the last row; one step up then returns to 0100.
        wheel(-120);
        wheel(-120);
        QCOMPARE(form.Ed_JobNum->text(), u"0200"_s);
        wheel(120);
        QCOMPARE(form.Ed_JobNum->text(), u"0100"_s);

        // Delete: No keeps the row, Yes removes it; the last one gone leaves empty edits.
        TVeskPublic::ClearTestBoxes();
        // Answering No removes nothing; the question's text and its default button Yes are still
        // recorded.
        TVeskPublic::SetNextAnswer(QMessageBox::No);
        form.Tbt_Delete->click();
        QCOMPARE(form.ADOQuery_Info->rowCount(), 3);
        QCOMPARE(TVeskPublic::LastBox().Text, u"确认删除该用户信息？"_s);
        QCOMPARE(TVeskPublic::LastBox().DefaultButton, QMessageBox::Yes);
        // Three Yes answers take the count to 2, 1 and then 0, emptying T_USER entirely.
        for (int left = 2; left >= 0; --left) {
            TVeskPublic::SetNextAnswer(QMessageBox::Yes);
            form.Tbt_Delete->click();
            QCOMPARE(form.ADOQuery_Info->rowCount(), left);
        }
        QCOMPARE(m_dm->GetRecordCount(u"SELECT F_UserId FROM T_USER"_s), 0);
        for (QLineEdit *e : {form.Ed_UserName, form.Ed_UserPass, form.Ed_JobNum, form.Ed_UserPhone})
            QCOMPARE(e->text(), QString());
        const int asked = TVeskPublic::AskedBoxes().size();
        // With no rows left, Delete asks nothing, so the number of boxes stays the same.
        form.Tbt_Delete->click();               // nothing left: no question
        QCOMPARE(TVeskPublic::AskedBoxes().size(), asked);
        wheel(-120);                            // an empty list: the grid's own handling
        // Give the demo operator back.
        TUserInfo demo{0, u"0001"_s, u"演示操作员"_s, u"1234"_s, u"1"_s, u"1001"_s};
        // Re-added because cleanup only updates row 0001, which must exist.
        QVERIFY(oper.Func_AddUserInfo(demo));
    }

    void userManagerRefusesOperators()
    {
        ORVO_STEP(loginOperator());
        TMainSession session(&m_host, m_dm, m_cfg);
        // The hook does nothing, so the form has to close itself; the timing check tells that
        // apart from the fallback.
        driveDialog(session, [](QDialog *) {});
        QElapsedTimer clock;
        clock.start();
        session.Sbt_UserInfoClick();
        // It closed by itself, long before the test's safety net would have.
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(boxTexts(), QStringList{u"只有超级管理员才能管理用户信息"_s});
        // No user with job number 0200 was stored by this refused session.
        QCOMPARE(m_dm->GetRecordCount(u"SELECT F_UserId FROM T_USER WHERE F_JobNum='0200'"_s), 0);
    }

    // ---- about box ----------------------------------------------------------------------------

    void aboutBox()
    {
        QStringList opened;
        // URLs are recorded instead of opened; the opener is reset at the end of the test.
        TSysOper::SetUrlOpener([&opened](const QString &url) {
            opened << url;
            return true;
        });
        m_dm->Version = TSysOper::GetVersion();
        m_cfg->ServiceTel = u"400-000"_s;
        m_cfg->ServiceQQ = u"10001"_s;
        // The company site has spaces around it and is opened trimmed. The service site is empty,
        // so its label is blank and clicking it opens nothing.
        m_cfg->CompanySite = u" http://example.com/ "_s;
        m_cfg->ServiceSite.clear();
        TFrm_About about(nullptr, m_dm, m_cfg);
        about.show();
        QCOMPARE(about.windowTitle(), u"关于系统"_s);
        QCOMPARE(about.Lb_Version->text(), TSysOper::GetVersion());
        QCOMPARE(about.Lb_ServTel->text(), u"400-000"_s);
        QCOMPARE(about.Lb_ServQQ->text(), u"10001"_s);
        QCOMPARE(about.Lb_ServStie->text(), QString());
        QVERIFY(!about.Img_About->pixmap().isNull());
        QTest::mouseClick(about.Lb_ServStie, Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(about.Lb_CompanyStie, Qt::LeftButton);
        QCOMPARE(opened, QStringList{u"http://example.com/"_s});
        // Esc closes the about box.
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        TSysOper::SetUrlOpener({});
    }

    // ---- after a server restart -----------------------------------------------------------

    // The server restarted while the login dialog was open: the operator logs in.
    void loginAfterRestart()
    {
        // Only the PostgreSQL backend has a server whose restart ends sessions; other backends
        // skip these tests.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        TMainSession session(&m_host, m_dm, m_cfg);
        bool restarted = false;
        driveDialog(session, [&](QDialog *d) {
            QString error;
            // The restart happens while the dialog is open, so the login's query runs after the
            // server has ended the earlier session. The login must still succeed without any box.
            restarted = OrvoTest::DatabaseOutage::restart(m_db, &error);
            QVERIFY2(restarted, qPrintable(error));
            ORVO_STEP(typeLogin(static_cast<TFrm_Login *>(d), false, DemoItem, u"1234"_s));
        });
        QVERIFY(session.LoginSystem());
        QVERIFY(restarted);
        QCOMPARE(m_cfg->UserInfo.UserName, u"演示操作员"_s);
        QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    }

    // The server restarted while the user management was open: a new user is stored and
    // listed, a deleted one goes.
    void userManagerAfterRestart()
    {
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("only a server ends sessions");
        loginAdmin();
        TFrm_UserManager form(nullptr, m_dm, m_cfg);
        form.show();
        // Only the demo operator is listed before the first restart.
        QCOMPARE(form.ADOQuery_Info->rowCount(), 1);
        QString error;
        // After a restart the save must still succeed, and the list must reload with two rows.
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        addUserThird(form);
        QCOMPARE(boxTexts(), QStringList{u"保存用户信息成功"_s});
        QCOMPARE(form.ADOQuery_Info->rowCount(), 2);

        // A second restart precedes the delete, so the deletion also runs after a server restart.
        QVERIFY2(OrvoTest::DatabaseOutage::restart(m_db, &error), qPrintable(error));
        // Selects the row holding job number 0200 by making a cell in its F_JobNum column current;
        // the edits follow the current row.
        for (int r = 0; r < form.ADOQuery_Info->rowCount(); ++r) {
            if (form.ADOQuery_Info->record(r).value(u"F_JobNum"_s).toString() == u"0200"_s)
                form.DBGrid_List->setCurrentIndex(form.ADOQuery_Info->index(r, form.ADOQuery_Info->record().indexOf(u"F_JobNum"_s)));
        }
        QCOMPARE(form.Ed_JobNum->text(), u"0200"_s);
        TVeskPublic::SetNextAnswer(QMessageBox::Yes);
        form.Tbt_Delete->click();
        // The row leaves both the grid and the table.
        QCOMPARE(form.ADOQuery_Info->rowCount(), 1);
        QCOMPARE(m_dm->GetRecordCount(u"SELECT F_UserId FROM T_USER WHERE F_JobNum='0200'"_s), 0);
    }
};

// QTEST_MAIN builds the QApplication the forms need. The moc include is required because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(TstDbSessions)
#include "tst_db_sessions.moc"
