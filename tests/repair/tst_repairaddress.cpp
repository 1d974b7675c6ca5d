// The fault-report page address: both encodings, the parameter order and the identity rules.
#include "RepairAddress.h"
#include "ZARNPublic.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TstRepairAddress : public QObject
{
    Q_OBJECT
private slots:
    void identityRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("uploadUser");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected"); // type, id, name
        QTest::newRow("plain") << u"101"_s << u"ABCDEFGHIJKLMN"_s << u"站"_s << QStringList{u"101"_s, u"6501000001"_s, u"站"_s};
        // For R02, the type is trimmed and becomes R01. When the upload user has at least 13
        // characters, the id is its ten characters starting at the fourth: "abc1234567890x" gives
        // 1234567890.
        QTest::newRow("R02, long upload user") << u" R02 "_s << u"abc1234567890x"_s << u"站"_s
                                               << QStringList{u"R01"_s, u"1234567890"_s, u"站"_s};
        QTest::newRow("R02, 13 characters") << u"R02"_s << u"abc1234567890"_s << u"站"_s
                                            << QStringList{u"R01"_s, u"1234567890"_s, u"站"_s};
        // At 12 characters the upload user is too short, so the company id stays, although the
        // type still becomes R01.
        QTest::newRow("R02, 12 characters") << u"R02"_s << u"abc123456789"_s << u"站"_s
                                            << QStringList{u"R01"_s, u"6501000001"_s, u"站"_s};
        // A name made only of blanks is replaced by 无.
        QTest::newRow("blank name") << u"101"_s << QString() << u"  "_s << QStringList{u"101"_s, u"6501000001"_s, u"无"_s};
    }
    void identityRules()
    {
        QFETCH(QString, type);
        QFETCH(QString, uploadUser);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        TStationIdentity s;
        s.CompanyType = type;
        // Every row shares this company id, so a row that expects another id shows the upload-user
        // rule at work.
        s.CompanyId = u"6501000001"_s;
        s.CompanyName = name;
        s.UploadUser = uploadUser;
        const RepairAddress::TRepairIdentity id = RepairAddress::FromStation(s);
        QCOMPARE((QStringList{id.CompanyType, id.CompanyId, id.CompanyName}), expected);
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("u");
        QTest::newRow("chinese") << u"测试"_s << u"%E6%B5%8B%E8%AF%95"_s;
        // Blanks at the ends are trimmed, inner blanks become '+', and '&' is escaped so it cannot
        // start a new parameter.
        QTest::newRow("blank and ampersand") << u" A & b "_s << u"A+%26+b"_s;
        // The marks !$'()*-.@_ pass through unchanged, while ~, / and = are percent-escaped.
        QTest::newRow("kept marks") << u"!$'()*-.@_~/="_s << u"!$'()*-.@_%7E%2F%3D"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void encodings()
    {
        QFETCH(QString, value);
        QFETCH(QString, u);
        QCOMPARE(RepairAddress::EncodeU(value), u);
    }

    void wholeAddress()
    {
        RepairAddress::TRepairIdentity id{u" R01 "_s, u"6501000001"_s, u"测试"_s, u"DOG-1"_s, QString()};
        // The parameters follow the base address exactly as it is given, in the fixed order id,
        // name, type, dog, other, version. The empty fifth field gives an empty other.
        const QString address = RepairAddress::Build(u"http://127.0.0.1:8080/repair?x=1"_s, id, u"1.2.3.4"_s);
        QCOMPARE(address, u"http://127.0.0.1:8080/repair?x=1?id=NjUwMTAwMDAwMQ==&name=%E6%B5%8B%E8%AF%95"
                          "&type=UjAx&dog=RE9HLTE=&other=&version=1.2.3.4"_s);
        // A long value keeps the coder's line break, unescaped.
        const QString longB = RepairAddress::EncodeB(QString(57, u'a'));
        // 57 bytes encode to exactly 76 characters, one full MIME-style line, which is enough for
        // the coder to put a CRLF into the output. DecodeBase64 still reads it back.
        QVERIFY(longB.contains(u"\r\n"_s));
        QCOMPARE(TStrOper::DecodeBase64(longB), QString(57, u'a'));
    }
};

QTEST_MAIN(TstRepairAddress)
#include "tst_repairaddress.moc"
