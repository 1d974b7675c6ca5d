// The station identity store and password hashing.
#include "Gbk.h"
#include "PasswordHash.h"
#include "StationIdentity.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The company id has ten characters and the type three, the lengths read accepts. TerminalNum
// joins type and id: "R01" + "4401000001" gives "R014401000001". UploadUser differs from that on
// purpose, so the two are not confused.
TStationIdentity sampleIdentity()
{
    TStationIdentity id;
    id.SerialNo = u"SN-0001"_s;
    id.CompanyId = u"4401000001"_s;
    id.CompanyName = u"白云机场安检站"_s;
    id.CustomerId = u"C01"_s;
    id.CompanyType = u"R01"_s;
    id.DutyUnit = u"机场分局"_s;
    id.ServerHost = u"10.0.0.5"_s;
    id.ServerPort = u"8080"_s;
    id.ServerPath = u"/ws/config"_s;
    id.ReaderType = u"3"_s;
    id.AdminName = u"admin"_s;
    id.AdminPass = u"s3cret"_s;
    id.DBCredential = u" p;w=\"x' y "_s; // blanks, ';', '=', quotes must survive
    id.OtherInfo = u"其他"_s;
    id.UploadUser = u"R024401000001"_s;
    return id;
}

// Qt reports the owner and the user bits separately; masking with both leaves any group or other
// bit set.
QFileDevice::Permissions ownerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
           | QFileDevice::WriteUser;
}

} // namespace

class TstStationIdentity : public QObject
{
    Q_OBJECT
private slots:
    void hashVerifies();
    void hashRecognisesForms_data();
    void hashRecognisesForms();
    void storeRoundTripOwnerOnly();
    void storeRejectsBadLengths_data();
    void storeRejectsBadLengths();
    void storeMissingFile();
    void adminPassWriteBackKeepsOtherLines();
};

void TstStationIdentity::hashVerifies()
{
    // The iteration count is written into the hash text, as the prefix check shows.
    const QString a = PasswordHash::hash(u"1234"_s, 1000);
    const QString b = PasswordHash::hash(u"1234"_s, 1000);
    QVERIFY(a.startsWith(u"pbkdf2-sha256$1000$"_s));
    QVERIFY(a != b); // fresh salt each time
    QVERIFY(PasswordHash::verify(u"1234"_s, a));
    QVERIFY(PasswordHash::verify(u"1234"_s, b));
    QVERIFY(!PasswordHash::verify(u"1235"_s, a));
    QVERIFY(!PasswordHash::verify(QString(), a));
    QVERIFY(PasswordHash::verify(u"口令"_s, PasswordHash::hash(u"口令"_s, 1000)));
    // Legacy rows hold the password itself.
    QVERIFY(PasswordHash::verify(u"1234"_s, u"1234"_s));
    QVERIFY(!PasswordHash::verify(u"123"_s, u"1234"_s));
    // Two empty texts do not verify, although a plain-text comparison would match.
    QVERIFY(!PasswordHash::verify(QString(), QString()));
}

void TstStationIdentity::hashRecognisesForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hashed");
    // A fresh hash splits on '$' into scheme, iteration count, a base64 part and the hash text
    // (p[0] to p[3]). Each row below breaks exactly one of these.
    const QString good = PasswordHash::hash(u"x"_s, 10);
    const QStringList p = good.split(u'$');
    QTest::newRow("fresh hash") << good << true;
    QTest::newRow("plain") << u"1234"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("prefix only") << u"pbkdf2-sha256$"_s << false;
    QTest::newRow("other scheme") << (u"md5$"_s + p[1] + u'$' + p[2] + u'$' + p[3]) << false;
    QTest::newRow("zero iterations") << (p[0] + u"$0$"_s + p[2] + u'$' + p[3]) << false;
    QTest::newRow("short hash") << (p[0] + u'$' + p[1] + u'$' + p[2] + u"$AAAA"_s) << false;
    QTest::newRow("not base64") << (p[0] + u'$' + p[1] + u"$!!$"_s + p[3]) << false;
}

void TstStationIdentity::hashRecognisesForms()
{
    QFETCH(QString, text);
    QFETCH(bool, hashed);
    QCOMPARE(PasswordHash::isHashed(text), hashed);
}

void TstStationIdentity::storeRoundTripOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = StationIdentityStore::defaultPath(dir.path() + u"/"_s);
    // defaultPath appends Config/Station.ini to the exe directory.
    QCOMPARE(path, dir.path() + u"/Config/Station.ini"_s);
    QString error;
    QVERIFY2(StationIdentityStore::write(path, sampleIdentity(), &error), qPrintable(error));
    // No permission bit outside the owner's read and write may be set.
    QCOMPARE(QFile::permissions(path) & ~ownerOnly(), QFileDevice::Permissions());

    // Written in GBK; the password is nowhere in the clear.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    QVERIFY(raw.contains(Gbk::encode(u"白云机场安检站"_s)));
    // The admin password is stored only in hashed form.
    QVERIFY(!raw.contains("s3cret"));

    TStationIdentity back;
    QVERIFY2(StationIdentityStore::read(path, &back, &error), qPrintable(error));
    const TStationIdentity in = sampleIdentity();
    QCOMPARE(back.CompanyName, in.CompanyName);
    QCOMPARE(back.DBCredential, in.DBCredential);
    QCOMPARE(back.UploadUser, in.UploadUser);
    QCOMPARE(back.ReaderType, in.ReaderType);
    // "R01" followed by "4401000001".
    QCOMPARE(back.TerminalNum(), u"R014401000001"_s);
    QVERIFY(PasswordHash::isHashed(back.AdminPass));
    QVERIFY(PasswordHash::verify(u"s3cret"_s, back.AdminPass));

    // Writing again keeps an already hashed password as it is.
    QVERIFY(StationIdentityStore::write(path, back, &error));
    TStationIdentity again;
    QVERIFY(StationIdentityStore::read(path, &again, &error));
    QCOMPARE(again.AdminPass, back.AdminPass);
}

void TstStationIdentity::storeRejectsBadLengths_data()
{
    QTest::addColumn<QString>("companyId");
    QTest::addColumn<QString>("companyType");
    QTest::addColumn<bool>("ok");
    // Read accepts only a ten-byte company id and a three-byte type.
    QTest::newRow("good") << u"4401000001"_s << u"R01"_s << true;
    QTest::newRow("id short") << u"440100000"_s << u"R01"_s << false;
    QTest::newRow("id long") << u"44010000012"_s << u"R01"_s << false;
    QTest::newRow("id empty") << QString() << u"R01"_s << false;
    QTest::newRow("type short") << u"4401000001"_s << u"R0"_s << false;
    QTest::newRow("type long") << u"4401000001"_s << u"R012"_s << false;
    // Characters are counted as GBK bytes: five Chinese characters are ten.
    QTest::newRow("id five hanzi") << u"广州白云站"_s << u"R01"_s << true;
}

void TstStationIdentity::storeRejectsBadLengths()
{
    QFETCH(QString, companyId);
    QFETCH(QString, companyType);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Station.ini"_s);
    TStationIdentity id = sampleIdentity();
    id.CompanyId = companyId;
    id.CompanyType = companyType;
    // Write accepts any lengths; only read rejects them.
    QVERIFY(StationIdentityStore::write(path, id));
    TStationIdentity back;
    // A failed read must leave the output untouched, which this marker shows.
    back.SerialNo = u"untouched"_s;
    QString error;
    QCOMPARE(StationIdentityStore::read(path, &back, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(back.SerialNo, u"untouched"_s);
    }
}

void TstStationIdentity::storeMissingFile()
{
    QTemporaryDir dir;
    TStationIdentity back;
    QString error;
    QVERIFY(!StationIdentityStore::read(dir.filePath(u"none.ini"_s), &back, &error));
    QVERIFY(!error.isEmpty());
    // writeAdminPass fails on a missing store and does not create the file.
    QVERIFY(!StationIdentityStore::writeAdminPass(dir.filePath(u"none.ini"_s), u"x"_s));
    QVERIFY(!QFile::exists(dir.filePath(u"none.ini"_s)));
}

void TstStationIdentity::adminPassWriteBackKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Station.ini"_s);
    // A file set up by hand: plain-text password, another section, a comment, loose mode.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A GBK file with CRLF lines, a leading comment, and a second section that also has an
    // AdminPass key.
    f.write(Gbk::encode(u"; set up by the installer\r\n[Station]\r\nCompanyId=4401000001\r\n"
                        "CompanyType=R01\r\nCompanyName=站点\r\nAdminName=admin\r\nAdminPass=old\r\n"
                        "DBCredential=dbpw\r\n\r\n[Other]\r\nAdminPass=keep\r\n"_s));
    f.close();
    // Adds the other-read bit so the check after the write proves writeAdminPass narrows the
    // permissions.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);

    TStationIdentity before;
    QVERIFY(StationIdentityStore::read(path, &before));
    QVERIFY(PasswordHash::verify(u"old"_s, before.AdminPass)); // legacy plain text

    QString stored, error;
    // stored receives the hashed text that was written.
    QVERIFY2(StationIdentityStore::writeAdminPass(path, u"new-pass"_s, &stored, &error), qPrintable(error));
    QVERIFY(PasswordHash::isHashed(stored));
    QCOMPARE(QFile::permissions(path) & ~ownerOnly(), QFileDevice::Permissions());

    TStationIdentity after;
    QVERIFY(StationIdentityStore::read(path, &after));
    QCOMPARE(after.AdminPass, stored);
    QVERIFY(PasswordHash::verify(u"new-pass"_s, after.AdminPass));
    QVERIFY(!PasswordHash::verify(u"old"_s, after.AdminPass));
    QCOMPARE(after.CompanyName, u"站点"_s);
    QCOMPARE(after.DBCredential, u"dbpw"_s);

    // f was closed after writing, so this reopens it and reads what is now on disk.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = Gbk::decode(f.readAll());
    QVERIFY(text.startsWith(u"; set up by the installer\r\n"_s));
    // Only the AdminPass in [Station] changes; the same key in [Other] keeps its value.
    QVERIFY(text.contains(u"[Other]\r\nAdminPass=keep\r\n"_s));
    QVERIFY(!text.contains(u"new-pass"_s));

    // A store without the key gets it inside its section.
    QFile g(dir.filePath(u"NoPass.ini"_s));
    QVERIFY(g.open(QIODevice::WriteOnly));
    // Plain bytes with no AdminPass line at all.
    g.write("[Station]\r\nCompanyId=4401000001\r\nCompanyType=R01\r\n");
    g.close();
    // The key is added inside [Station], since read finds it there.
    QVERIFY(StationIdentityStore::writeAdminPass(g.fileName(), u"p"_s, &stored));
    TStationIdentity added;
    QVERIFY(StationIdentityStore::read(g.fileName(), &added));
    QCOMPARE(added.AdminPass, stored);
}

QTEST_GUILESS_MAIN(TstStationIdentity)
#include "tst_stationidentity.moc"
