// TUserOper on a real database: new ids, add/change/delete with hostile texts, the login
// check (hashed, legacy plain-text and wrong passwords) and the password change.
#include "ConfigDataModule.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "PasswordHash.h"
#include "StationFixture.h"
#include "UserOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QtTest>

using namespace Qt::StringLiterals;

// StationFixture supplies m_dm, m_cfg and the helpers. The database is made once, while each test
// gets a fresh station through init and cleanup.
class TstDbUserOper : public QObject, protected OrvoTest::StationFixture
{
    Q_OBJECT
private:
    QString logText() const
    {
        // The log is today's file under LogFiles in the executable's directory, read as GBK. A
        // missing file yields an empty text, so the log checks then simply fail.
        QFile f(exePath() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    void putRow(const QString &id, const QString &jobNum, const QString &storedPass,
                const QString &name = u"某人"_s) const
    {
        // All values are bound, and phone and add time are fixed; a failed insert fails the
        // calling test.
        QVERIFY(m_dm->ExecuteInfo(
            u"INSERT INTO T_USER(F_UserId,F_UserName,F_UserPass,F_UserPhone,F_AddTime,F_JobNum) "
            u"VALUES(:id,:name,:pass,'1','202401010000',:job)"_s,
            QVariantMap{{u"id"_s, id}, {u"name"_s, name}, {u"pass"_s, storedPass}, {u"job"_s, jobNum}}));
    }
    QString storedPass(const QString &id) const
    {
        // Reads the stored password form (hash or legacy text) straight from the table, bypassing
        // TUserOper.
        return m_dm->GetScalarValue(u"SELECT F_UserPass FROM T_USER WHERE F_UserId=:id"_s,
                                    QVariantMap{{u"id"_s, id}});
    }
    int userCount() const { return m_dm->GetRecordCount(u"SELECT F_UserId FROM T_USER"_s); }

private slots:
    void initTestCase()
    {
        QVERIFY2(createDatabase(true, true), qPrintable(fixtureError()));
    }

    void init()
    {
        // The accounts object opens the main connection itself when it is closed.
        QVERIFY2(setUpStation({.connect = false}), qPrintable(fixtureError()));
    }

    void cleanup()
    {
        // Every user but the demo operator 0001 is removed, and only while the connection is open,
        // so each test starts with one row.
        if (m_dm && m_dm->database().isOpen())
            m_dm->ExecuteInfo(u"DELETE FROM T_USER WHERE F_UserId<>'0001'"_s);
        tearDownStation();
    }

    void opensTheMainConnection()
    {
        // The station is set up without connecting, so the connection is closed until TUserOper is
        // constructed.
        QVERIFY(!m_dm->database().isOpen());
        TUserOper oper(m_dm, m_cfg);
        QVERIFY(m_dm->database().isOpen());
    }

    void newUserId_data()
    {
        // The new id is the highest numeric id plus one, padded to four digits: 0009 gives 0010,
        // and past 9999 it grows to five digits (10000). A non-numeric id yields an empty id and a
        // log line.
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty table") << QStringList{} << u"0001"_s;
        QTest::newRow("after 0009") << QStringList{u"0001"_s, u"0009"_s} << u"0010"_s;
        QTest::newRow("after 9999") << QStringList{u"0500"_s, u"9999"_s} << u"10000"_s;
        // Text order alone would see "9999" first again and hand out a used id.
        QTest::newRow("after 10000") << QStringList{u"9999"_s, u"10000"_s} << u"10001"_s;
        QTest::newRow("not a number") << QStringList{u"0001"_s, u"abcd"_s} << QString();
    }
    void newUserId()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, expected);
        TUserOper oper(m_dm, m_cfg);
        // Even the demo operator is removed, so each row sees only its listed ids.
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_USER"_s));
        for (const QString &id : ids)
            putRow(id, u"J"_s + id, PasswordHash::hash(u"x"_s, 1000));
        QCOMPARE(oper.Func_GetNewUserId(), expected);
        if (expected.isEmpty())
            QVERIFY(logText().contains(u"获取新用户编号失败,UserOper->Func_GetNewUserId中错误:"_s));
        // Bring the demo operator back for the other tests.
        QVERIFY(m_dm->ExecuteInfo(u"DELETE FROM T_USER"_s));
        // The demo operator 0001 with job number 1001 and password "1234" is restored, as
        // loginCheck expects.
        const QString demo = PasswordHash::hash(u"1234"_s, 1000);
        putRow(u"0001"_s, u"1001"_s, demo, u"演示操作员"_s);
    }

    void addChangeDeleteWithHostileText()
    {
        TUserOper oper(m_dm, m_cfg);
        // The text holds quotes, a statement separator, a comment marker and a backslash; it only
        // round-trips unchanged if every value is bound.
        const QString hostile = u"O'Brien'); DELETE FROM T_USER; --\\"_s;
        TUserInfo info;
        info.UserId = oper.Func_GetNewUserId();
        // After cleanup only 0001 remains, so the next id is 0002.
        QCOMPARE(info.UserId, u"0002"_s);
        info.UserName = hostile + u"张三"_s;
        info.UserPass = u"pa'ss"_s;
        info.UserPhone = u"'||'1"_s;
        info.JobNum = u"J'1"_s;
        QVERIFY(oper.Func_AddUserInfo(info));
        // Two rows show the DELETE inside the name was stored as text, not run.
        QCOMPARE(userCount(), 2);

        QSqlQuery q(m_dm->database());
        QVERIFY(q.exec(u"SELECT F_UserName,F_UserPass,F_UserPhone,F_JobNum,F_AddTime FROM T_USER WHERE F_UserId='0002'"_s));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), info.UserName);
        QVERIFY(PasswordHash::isHashed(q.value(1).toString()));
        QVERIFY(!q.value(1).toString().contains(u"pa'ss"_s));
        QCOMPARE(q.value(2).toString(), info.UserPhone);
        QCOMPARE(q.value(3).toString(), info.JobNum);
        // The add time is 12 characters wide, like the '202401010000' used by putRow.
        QCOMPARE(q.value(4).toString().size(), 12);
        // The result set is released before TUserOper uses the same connection.
        q.finish();

        // Login by the quoted job number and password, matched literally.
        QVERIFY(oper.Func_ValidateUserInfo(u"J'1"_s, u"pa'ss"_s));
        // A successful login copies the user's row into m_cfg->UserInfo.
        QCOMPARE(m_cfg->UserInfo.UserName, info.UserName);
        // The "OR '1'='1" texts must be compared literally and so match no user.
        QVERIFY(!oper.Func_ValidateUserInfo(u"J' OR '1'='1"_s, u"x' OR '1'='1"_s));

        // A change without a password keeps the stored one; with one, replaces it.
        const QString before = storedPass(u"0002"_s);
        info.UserName = u"李四"_s;
        info.UserPass.clear();
        info.JobNum = u"2002"_s;
        QVERIFY(oper.Func_ModifyUserInfo(info));
        QCOMPARE(storedPass(u"0002"_s), before);
        QVERIFY(oper.Func_ValidateUserInfo(u"2002"_s, u"pa'ss"_s));
        info.UserPass = u"new1"_s;
        QVERIFY(oper.Func_ModifyUserInfo(info));
        QVERIFY(!oper.Func_ValidateUserInfo(u"2002"_s, u"pa'ss"_s));
        QVERIFY(oper.Func_ValidateUserInfo(u"2002"_s, u"new1"_s));

        // A hostile id deletes nothing; a change of a missing row still "ran".
        QVERIFY(oper.Func_DeleteUserInfo(u"0002' OR '1'='1"_s));
        QCOMPARE(userCount(), 2);
        info.UserId = u"7777"_s;
        QVERIFY(oper.Func_ModifyUserInfo(info));
        QVERIFY(oper.Func_DeleteUserInfo(u"0002"_s));
        QCOMPARE(userCount(), 1);

        // The same id twice: the insert fails and is logged.
        info.UserId = u"0001"_s;
        info.UserPass = u"x"_s;
        // The duplicate id makes the insert fail; the log gets the message but not the password
        // text.
        QVERIFY(!oper.Func_AddUserInfo(info));
        QVERIFY(logText().contains(u"添加用户信息失败,错误UserOper->Func_AddUserInfo中错误:"_s));
        QVERIFY(!logText().contains(u"pa'ss"_s));
    }

    void loginCheck()
    {
        TUserOper oper(m_dm, m_cfg);
        // UserInfo is reset and marked so the test can see that failed logins leave it untouched.
        m_cfg->UserInfo = TUserInfo{};
        m_cfg->UserInfo.UserName = u"before"_s;
        QVERIFY(!oper.Func_ValidateUserInfo(u"1001"_s, u"12345"_s));
        // An empty password and an empty job number are both rejected.
        QVERIFY(!oper.Func_ValidateUserInfo(u"1001"_s, QString()));
        QVERIFY(!oper.Func_ValidateUserInfo(QString(), u"1234"_s));
        QCOMPARE(m_cfg->UserInfo.UserName, u"before"_s);

        // IsAdmin is set beforehand; a login that copies the whole row resets it to the stored 0.
        m_cfg->UserInfo.IsAdmin = 1;
        QVERIFY(oper.Func_ValidateUserInfo(u"1001"_s, u"1234"_s));
        QCOMPARE(m_cfg->UserInfo.IsAdmin, quint8(0));
        QCOMPARE(m_cfg->UserInfo.UserId, u"0001"_s);
        QCOMPARE(m_cfg->UserInfo.UserName, u"演示操作员"_s);
        QCOMPARE(m_cfg->UserInfo.JobNum, u"1001"_s);
        // UserPass holds the stored hash, not the typed password.
        QVERIFY(PasswordHash::verify(u"1234"_s, m_cfg->UserInfo.UserPass));

        // Two operators with the same job number: the one whose password matches logs in.
        putRow(u"0003"_s, u"1001"_s, PasswordHash::hash(u"other"_s, 1000), u"同号"_s);
        QVERIFY(oper.Func_ValidateUserInfo(u"1001"_s, u"other"_s));
        QCOMPARE(m_cfg->UserInfo.UserId, u"0003"_s);
    }

    void legacyPlainTextRowIsRehashed()
    {
        TUserOper oper(m_dm, m_cfg);
        // A stored password without the hash form is treated as legacy plain text.
        putRow(u"0004"_s, u"3003"_s, u"plain9"_s);
        // A wrong password fails and leaves the stored text as it was.
        QVERIFY(!oper.Func_ValidateUserInfo(u"3003"_s, u"plain"_s));
        QCOMPARE(storedPass(u"0004"_s), u"plain9"_s);
        // The right password logs in and replaces the stored text with a hash, which is also
        // copied into UserInfo.
        QVERIFY(oper.Func_ValidateUserInfo(u"3003"_s, u"plain9"_s));
        const QString stored = storedPass(u"0004"_s);
        QVERIFY(PasswordHash::isHashed(stored));
        QCOMPARE(m_cfg->UserInfo.UserPass, stored);
        // A second login with the same password leaves the existing hash unchanged.
        QVERIFY(oper.Func_ValidateUserInfo(u"3003"_s, u"plain9"_s));
        QCOMPARE(storedPass(u"0004"_s), stored);
        // An empty stored password never matches.
        putRow(u"0005"_s, u"4004"_s, QString());
        QVERIFY(!oper.Func_ValidateUserInfo(u"4004"_s, QString()));
    }

    void passwordChange()
    {
        TUserOper oper(m_dm, m_cfg);
        putRow(u"0006"_s, u"5005"_s, PasswordHash::hash(u"old1"_s, 1000));
        QString stored;
        // The new stored form comes back through the out parameter and must equal the table value.
        QVERIFY(oper.Func_ModifyUserPass(u"0006"_s, u"New2"_s, &stored));
        QCOMPARE(storedPass(u"0006"_s), stored);
        QVERIFY(PasswordHash::verify(u"New2"_s, stored));
        QVERIFY(!oper.Func_ValidateUserInfo(u"5005"_s, u"old1"_s));
        QVERIFY(oper.Func_ValidateUserInfo(u"5005"_s, u"New2"_s));
        // Another user's row is untouched by a hostile id.
        const QString demo = storedPass(u"0001"_s);
        // The call reports success for a hostile id while the demo row keeps its password.
        QVERIFY(oper.Func_ModifyUserPass(u"0006' OR '1'='1"_s, u"x"_s));
        QCOMPARE(storedPass(u"0001"_s), demo);
    }

    void userList()
    {
        TUserOper oper(m_dm, m_cfg);
        putRow(u"0007"_s, u"0100"_s, PasswordHash::hash(u"a"_s, 1000), u"甲"_s);
        QSqlQuery q;
        // The QSqlQuery overload returns the row count and leaves the query on its result. "0100"
        // sorts before the demo operator's "1001".
        QCOMPARE(oper.Func_GetUesrList(u"SELECT * FROM T_USER ORDER BY F_JOBNUM ASC"_s, q), 2);
        QVERIFY(q.next());
        QCOMPARE(q.value(u"F_JobNum"_s).toString(), u"0100"_s);
        QVERIFY(q.next());
        QCOMPARE(q.value(u"F_JobNum"_s).toString(), u"1001"_s);
        QVERIFY(!q.next());

        QSqlQueryModel model;
        // The model overload counts the same way; a failing statement returns 0 and is logged.
        QCOMPARE(oper.Func_GetUesrList(u"select * from T_User order by F_UserId"_s, &model), 2);
        QCOMPARE(oper.Func_GetUesrList(u"select * from T_NoSuchTable"_s, q), 0);
        QVERIFY(logText().contains(u"获取用户列表失败,TUserOper->Func_GetUesrList中错误:"_s));
    }
};

QTEST_GUILESS_MAIN(TstDbUserOper)
#include "tst_db_useroper.moc"
