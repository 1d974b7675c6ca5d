// The shipped schema, seed and demo data on the backend of ORVO_TEST_DB, the dialect table,
// and the alarm sequence under concurrent use.
#include "DbConnect.h"
#include "DbSchema.h"
#include "SqlDialect.h"
#include "TestDb.h"
#include "ZarndesLib.h"

#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Most slots work on the database made once in initTestCase and reached through the connection
// "schema_main"; the others open, check and close connections of their own ("cred", "opts",
// "perm", "v0").
class TestDbSchema : public QObject
{
    Q_OBJECT

private:
    // Test database made in initTestCase; the slots read its validity, error text, name,
    // connection template and credential.
    OrvoTest::TestDatabase m_db;
    // Passing false looks up the registered connection without opening it, so this only yields a
    // usable connection after initTestCase has opened "schema_main".
    QSqlDatabase connection() { return QSqlDatabase::database(u"schema_main"_s, false); }

private slots:
    void initTestCase()
    {
        ORVO_REQUIRE_TEST_DB();
        m_db = OrvoTest::createDatabase(true, true);
        // A failed creation stops the whole case and shows the error text the helper collected.
        QVERIFY2(m_db.isValid(), qPrintable(m_db.error));
        QString error;
        QVERIFY2(OrvoTest::openConnection(m_db, u"schema_main"_s, &error), qPrintable(error));
    }

    // Only the shared connection is closed here; each slot that opens a connection of its own
    // closes it itself.
    void cleanupTestCase() { DbConnect::close(u"schema_main"_s); }

    void everyDialectNameExistsForEveryBackend()
    {
        // Each backend must provide a statement for each name in SqlDialect::names(); a name added
        // for one backend only fails with both the name and the backend in the message.
        for (const auto backend : {DbConnect::Backend::SQLite, DbConnect::Backend::PostgreSQL})
            for (const QString &name : SqlDialect::names())
                QVERIFY2(SqlDialect::has(backend, name),
                         qPrintable(name + u" missing for "_s + DbConnect::backendName(backend)));
    }

    void templates_data()
    {
        // Every row marked invalid also expects Backend::Unknown, so an invalid template never
        // reports a backend. The backend column holds the enum as an int and is compared as an
        // int.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("backend");
        // One "%s" slot marks where the credential goes; the SQLite row shows a template with no
        // slot at all is still valid.
        QTest::newRow("pg") << u"QPSQL;host=127.0.0.1;port=5432;dbname=orvo;user=orvo;password=%s"_s << true
                            << int(DbConnect::Backend::PostgreSQL);
        QTest::newRow("sqlite without credential") << u"QSQLITE;database=Data/orvo.db"_s << true
                                                   << int(DbConnect::Backend::SQLite);
        // More than one slot is rejected, since it is not clear which slot the credential would
        // fill.
        QTest::newRow("two slots") << u"QPSQL;user=%s;password=%s"_s << false << int(DbConnect::Backend::Unknown);
        QTest::newRow("unknown driver") << u"QODBC;dsn=x"_s << false << int(DbConnect::Backend::Unknown);
        // A password slot alone does not make a SQLite template valid; it needs its database
        // option.
        QTest::newRow("sqlite without file") << u"QSQLITE;password=%s"_s << false << int(DbConnect::Backend::Unknown);
        QTest::newRow("empty") << QString() << false << int(DbConnect::Backend::Unknown);
        // An option name containing a blank ("sslmode port") makes the whole template invalid.
        QTest::newRow("option name with a blank") << u"QPSQL;host=h;sslmode port=1;password=%s"_s << false
                                                  << int(DbConnect::Backend::Unknown);
    }

    void templates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, backend);
        QCOMPARE(DbConnect::isValidTemplate(text), valid);
        QCOMPARE(int(DbConnect::backendOfTemplate(text)), backend);
        // The masked form must not show the slot for any row, valid or not, including the empty
        // text.
        QVERIFY(!DbConnect::maskedTemplate(text).contains(u"%s"_s));
    }

    void credentialCannotAddOptions()
    {
        // The credential goes into the split template: ';' in it stays part of the password.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("needs a server that checks the password");
        QString error;
        // If ';' in the credential started a new option, "dbname=postgres" would replace the test
        // database name; both reads below rule that out.
        const QString secret = u"x;dbname=postgres"_s;
        const QString tmpl = m_db.connectionTemplate;
        QVERIFY(DbConnect::open(u"cred"_s, tmpl, secret, &error)); // trust authentication
        // The password read back must be the whole secret, ';' included, and the database name
        // must still be the test database's.
        QCOMPARE(QSqlDatabase::database(u"cred"_s, false).password(), secret);
        QCOMPARE(QSqlDatabase::database(u"cred"_s, false).databaseName(), m_db.name);
        DbConnect::close(u"cred"_s);
    }

    void optionValuesCannotAddOptions()
    {
        // A blank inside a value stays part of it: "port=1" here is no option of its own.
        if (OrvoTest::backend() != DbConnect::Backend::PostgreSQL)
            QSKIP("SQLite takes no driver options");
        // Each pair is the written option value and the value the server reports; they are equal,
        // so blanks, a quote and a backslash all pass through unchanged.
        const QList<QPair<QString, QString>> cases{{u"orvo port=1"_s, u"orvo port=1"_s},
                                                   {u"it's a \\ x"_s, u"it's a \\ x"_s}};
        for (const auto &[written, shown] : cases) {
            QString error;
            // The extra option is appended to the working template, so only application_name
            // differs from a normal connection.
            QVERIFY2(DbConnect::open(u"opts"_s, m_db.connectionTemplate + u";application_name="_s + written,
                                     m_db.credential, &error),
                     qPrintable(error));
            QSqlQuery query(QSqlDatabase::database(u"opts"_s, false));
            // The server reports the application name it was given, which shows how the option
            // value was split.
            QVERIFY(query.exec(u"SELECT current_setting('application_name')"_s) && query.next());
            QCOMPARE(query.value(0).toString(), shown);
            // The query is released before the connection is closed, so the connection is no
            // longer in use when it is removed.
            query = QSqlQuery();
            DbConnect::close(u"opts"_s);
        }
    }

    void sqliteFilesAreOwnerOnly()
    {
        if (OrvoTest::backend() != DbConnect::Backend::SQLite)
            QSKIP("files of the embedded database");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A mask of 022 alone would leave new files readable by group and others, so any
        // owner-only result must come from DbConnect itself.
        const mode_t oldMask = ::umask(022);
        // Group and other read and write bits; none of them may be set on any database file.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        // A new database, and one that an earlier build left readable by everyone.
        const QString fresh = dir.filePath(u"fresh.db"_s);
        const QString old = dir.filePath(u"old.db"_s);
        QFile oldFile(old);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        oldFile.close();
        // The old file is made readable by group and others first, so opening it must also tighten
        // an existing file's permissions.
        QVERIFY(oldFile.setPermissions(oldFile.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        for (const QString &file : {fresh, old}) {
            QString error;
            // The SQLite template has no credential slot, so an empty credential is passed.
            QVERIFY2(DbConnect::open(u"perm"_s, u"QSQLITE;database="_s + file, QString(), &error), qPrintable(error));
            {
                QSqlQuery query(QSqlDatabase::database(u"perm"_s, false));
                // A table and a row are written so the -wal and -shm side files exist when they
                // are checked below.
                QVERIFY(query.exec(u"CREATE TABLE T_X (F_A VARCHAR(10))"_s));
                QVERIFY(query.exec(u"INSERT INTO T_X VALUES ('a')"_s));
            }
            // The main file and both side files must exist and carry none of the group or other
            // bits.
            for (const QString &name : QStringList{file, file + u"-wal"_s, file + u"-shm"_s}) {
                QVERIFY2(QFile::exists(name), qPrintable(name));
                QVERIFY2(!(QFile::permissions(name) & others), qPrintable(name));
            }
            // The name "perm" is reused for the next file, so this connection must be closed
            // first.
            DbConnect::close(u"perm"_s);
        }
        ::umask(oldMask);
    }

    void viewsHaveTheColumnsTheirReadersUse_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("V_LPerson") << u"V_LPerson"_s
            << QStringList{u"F_PersonId"_s, u"F_Name"_s, u"F_Name_PY"_s, u"F_Sex"_s, u"F_BirthDay"_s,
                           u"F_Nation"_s, u"F_CardType"_s, u"F_CardNum"_s, u"F_Region"_s, u"F_Address"_s,
                           u"F_OrderId"_s, u"F_RegPerson"_s, u"F_RegTime"_s, u"F_RegLinkType"_s,
                           u"F_IsUpload"_s, u"F_UploadTime"_s, u"F_CompanyNum"_s, u"F_TerminalNum"_s,
                           u"F_Version"_s, u"F_CollectType"_s, u"F_ClientId"_s};
        QTest::newRow("V_FPerson") << u"V_FPerson"_s
            << QStringList{u"F_PersonId"_s, u"F_SurName"_s, u"F_EngName"_s, u"F_Sex"_s, u"F_Birthday"_s,
                           u"F_Nationality"_s, u"F_CardType"_s, u"F_CardNum"_s, u"F_VisaType"_s,
                           u"F_VisaNum"_s, u"F_VisaOrg"_s, u"F_EnterPort"_s, u"F_EnterDate"_s,
                           u"F_StayDate"_s, u"F_RegPerson"_s, u"F_RegTime"_s, u"F_RegLinkType"_s,
                           u"F_IsUpload"_s, u"F_UploadTime"_s, u"F_CompanyNum"_s, u"F_TerminalNum"_s,
                           u"F_Version"_s, u"F_OrderId"_s};
    }

    void viewsHaveTheColumnsTheirReadersUse()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, columns);
        QSqlQuery query(connection());
        // "1 <> 1" selects no rows, so only the column record is read and the check also works
        // when the view is empty.
        QVERIFY2(query.exec(u"SELECT * FROM "_s + view + u" WHERE 1 <> 1"_s), qPrintable(query.lastError().text()));
        const QSqlRecord record = query.record();
        // QSqlRecord::indexOf ignores case (for example "F_Birthday" against a view column
        // "F_BirthDay"); extra columns in the view are allowed.
        for (const QString &column : columns)
            QVERIFY2(record.indexOf(column) >= 0, qPrintable(view + u" lacks "_s + column));
    }

    void viewsShowCurrentAndHistoryRows()
    {
        QSqlQuery query(connection());
        // One current row and one history row with the same card number; the view must show both,
        // so the count is 2.
        QVERIFY(query.exec(u"INSERT INTO T_LPerson (F_PersonId, F_CardNum) VALUES ('P1', '1')"_s));
        QVERIFY(query.exec(u"INSERT INTO T_Old_LPerson (F_PersonId, F_CardNum) VALUES ('P2', '1')"_s));
        QVERIFY(query.exec(u"SELECT COUNT(*) FROM V_LPerson WHERE F_CardNum = '1'"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 2);
        // Both tables are emptied again so later tests do not see these rows.
        QVERIFY(query.exec(u"DELETE FROM T_LPerson"_s));
        QVERIFY(query.exec(u"DELETE FROM T_Old_LPerson"_s));
    }

    void seedItemsAllPresentAndDecodable()
    {
        QSqlQuery query(connection());
        QStringList expected;
        // The ids are padded to four digits: 7 gives "S0007". That makes 51 S ids, 13 C ids and
        // "C9999", 65 in all.
        for (int i = 1; i <= 51; ++i)
            expected << u"S%1"_s.arg(i, 4, 10, QChar(u'0'));
        for (int i = 1; i <= 13; ++i)
            expected << u"C%1"_s.arg(i, 4, 10, QChar(u'0'));
        expected << u"C9999"_s;
        QVERIFY(query.exec(u"SELECT F_ItemId, F_ItemValue FROM T_SysConfig"_s));
        QHash<QString, QString> values;
        while (query.next())
            values.insert(query.value(0).toString(), query.value(1).toString());
        // Only presence is checked, so extra items in the table do not fail the test.
        for (const QString &id : expected)
            QVERIFY2(values.contains(id), qPrintable(id + u" missing"_s));

        // The stored encodings read back as the programs read them.
        auto des = [&](const QString &id) {
            QString plain;
            ZarndesLib::DecryptFromHex(values.value(id), plain);
            return plain;
        };
        // The version item must hold the schema version this build expects.
        QCOMPARE(des(u"C9999"_s), QString::number(DbSchema::CurrentVersion));
        QCOMPARE(des(u"S0030"_s), u"500"_s);
        QCOMPARE(des(u"S0043"_s), u"@"_s);
        QCOMPARE(des(u"S0044"_s), u"6501|01"_s); // demo scheme
        // C0008 is stored as Base64, not in the hex form the other items use.
        QCOMPARE(QString::fromLatin1(QByteArray::fromBase64(values.value(u"C0008"_s).toLatin1())), u"N"_s);
    }

    void demoListsMatchTheWayTheComparisonLooksThemUp()
    {
        QSqlQuery query(connection());
        // The card number is stored Base64-encoded and is matched against either card column. Only
        // rows with F_ISRELIEVE '0' and a deadline on or after 20240101 count.
        const QString b64 = QString::fromLatin1(QByteArrayLiteral("440306197508080039").toBase64());
        QVERIFY(query.prepare(u"SELECT F_ID FROM T_BKRY_JBXX WHERE F_ISRELIEVE = '0' AND F_DEADLINE >= '20240101' "
                              "AND (F_CARDID = :b OR F_CARDID18 = :b2)"_s));
        query.bindValue(u":b"_s, b64);
        query.bindValue(u":b2"_s, b64);
        QVERIFY(query.exec() && query.next());
        // This list keeps the card number as plain text.
        QVERIFY(query.exec(u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum = '11010519920315002X'"_s) && query.next());
        const QString zt = QString::fromLatin1(QByteArrayLiteral("320102198811200049").toBase64());
        // This list stores its card number Base64-encoded, like T_BKRY_JBXX.
        QVERIFY(query.exec(u"SELECT RYID FROM T_ZTRY_JBXX WHERE SFZH = '"_s + zt + u"'"_s) && query.next());
        QVERIFY(query.exec(u"SELECT F_UserPass FROM T_USER WHERE F_JobNum = '1001'"_s) && query.next());
        // The demo operator's password is stored in the "pbkdf2-sha256$" hashed form.
        QVERIFY(query.value(0).toString().startsWith(u"pbkdf2-sha256$"_s));
    }

    void likeIsCaseSensitive()
    {
        QSqlQuery query(connection());
        // A count of 0 means no code of type 003 matches the lower-case text. SQLite's LIKE
        // ignores ASCII case unless case_sensitive_like is on, so this also covers the SQLite
        // connection.
        QVERIFY(query.exec(u"SELECT COUNT(*) FROM T_CODE WHERE F_CODETYPE = '003' AND F_CODE LIKE 'chn'"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    void countersDefaultToZeroAndKeysAreMade()
    {
        QSqlQuery query(connection());
        // The insert leaves out F_COLLECTID and F_CollectFNum; the schema must generate the key
        // and default the counter to 0.
        QVERIFY(query.exec(u"INSERT INTO T_PersonStat(F_CollectType,F_CollectDate,F_CollectLNum,F_CollectNum,"
                           "F_COLLECTNAME,F_CLIENTID)VALUES('0','20240101',1,1,'二代证读卡采集','T')"_s));
        QVERIFY(query.exec(u"SELECT F_COLLECTID, F_CollectFNum FROM T_PersonStat"_s) && query.next());
        QVERIFY(!query.value(0).isNull());
        QCOMPARE(query.value(1).toInt(), 0);
        const QString key = query.value(0).toString();
        // The key is spliced in unquoted, so the UPDATE only runs if the generated key is numeric.
        QVERIFY(query.exec(u"UPDATE T_PersonStat SET F_CollectFNum=F_CollectFNum + 1 WHERE F_COLLECTID = "_s + key));
        // F_ID is left out as well; deleting by the generated key must leave the table empty,
        // which also shows only this one row was there.
        QVERIFY(query.exec(u"INSERT INTO T_GATEWAY_CONFIG(F_CLIENTID,F_PARTTIME) VALUES ('1','0800-1000')"_s));
        QVERIFY(query.exec(u"SELECT F_ID FROM T_GATEWAY_CONFIG"_s) && query.next());
        const QString gateKey = query.value(0).toString();
        QVERIFY(query.exec(u"DELETE FROM T_GATEWAY_CONFIG WHERE F_ID = '"_s + gateKey + u"'"_s));
        QVERIFY(query.exec(u"SELECT COUNT(*) FROM T_GATEWAY_CONFIG"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    void sequenceNeverRepeatsUnderConcurrentDraws()
    {
        constexpr int PerThread = 150;
        // Each thread writes only its own slot; the main thread reads both only after every wait
        // has returned.
        QList<qint64> drawn[2];
        QString errors[2];
        QList<QThread *> threads;
        for (int t = 0; t < 2; ++t) {
            // t is captured by value so each thread keeps its own index; everything else is shared
            // by reference.
            threads << QThread::create([&, t] {
                QString error;
                QSqlDatabase db = DbConnect::openForThread(m_db.connectionTemplate, m_db.credential, &error);
                if (!db.isOpen()) {
                    errors[t] = error;
                    return;
                }
                for (int i = 0; i < PerThread; ++i) {
                    // A negative value signals failure; the thread records the error and stops
                    // drawing.
                    const qint64 v = SqlDialect::nextAlarmSequence(db, &error);
                    if (v < 0) {
                        errors[t] = error;
                        break;
                    }
                    drawn[t] << v;
                }
            });
            // The object name is set before the thread starts; the last loop looks for leftover
            // connections whose names start with it.
            threads.last()->setObjectName(u"SeqThread%1"_s.arg(t));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(120000));
            delete thread;
        }
        // Errors are checked first, so a short list cannot pass as a count problem.
        QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + errors[1]));
        QSet<qint64> all;
        for (const auto &list : drawn)
            for (qint64 v : list)
                all.insert(v);
        // 300 distinct values mean no value was drawn twice, either within one thread or across
        // both.
        QCOMPARE(all.size(), 2 * PerThread);
        QVERIFY(!all.contains(0));
        // Each thread closed its own connection when it ended.
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(u"SeqThread"_s), qPrintable(name));
    }

    void version0DeltaRemovesWhatTheUpgradeAdds()
    {
        // A second, separate database is made here so the reduction to version 0 does not touch
        // the shared one.
        OrvoTest::TestDatabase v0 = OrvoTest::createDatabase(true, false);
        QVERIFY2(v0.isValid(), qPrintable(v0.error));
        QString error;
        QVERIFY(OrvoTest::openConnection(v0, u"v0"_s, &error));
        {
            QSqlDatabase db = QSqlDatabase::database(u"v0"_s, false);
            // The schema sources are found under ORVO_SOURCE_DIR plus "/db".
            QVERIFY2(DbSchema::makeVersion0(db, QString::fromUtf8(qgetenv("ORVO_SOURCE_DIR")) + u"/db"_s, &error),
                     qPrintable(error));
            QSqlQuery query(db);
            // ColumnExists returns a row only when the column exists, so no row shows the
            // version-0 reduction dropped F_ZDRYLX.
            QVERIFY(query.prepare(SqlDialect::statement(db, u"ColumnExists"_s)));
            query.bindValue(u":table"_s, u"T_BKRY_JBXX"_s);
            query.bindValue(u":column"_s, u"F_ZDRYLX"_s);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            QVERIFY(!query.next());
            // The version-0 delta also removes the version item C9999.
            QVERIFY(query.exec(u"SELECT F_ItemId FROM T_SysConfig WHERE F_ItemId = 'C9999'"_s));
            QVERIFY(!query.next());
            // And the upgrade's own DDL brings the column back on this backend.
            QVERIFY(query.exec(SqlDialect::statement(db, u"AddColumn"_s).arg(u"T_BKRY_JBXX"_s, u"F_ZDRYLX"_s, u"VARCHAR(100)"_s)));
            QVERIFY2(query.exec(SqlDialect::statement(db, u"WidenColumn"_s).arg(u"T_BKRY_JBXX"_s, u"F_ID"_s, u"VARCHAR(32)"_s)),
                     qPrintable(query.lastError().text()));
        }
        DbConnect::close(u"v0"_s);
    }
};

QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_db_schema.moc"
