// ID-number analysis and checks: parsing of 15/18 characters, the single checks with their
// texts, and the boxes of the format and consistency checks (answered by TVeskPublic's test
// hook). Regions come from a small table instead of the database.
#include "IDCardCheck.h"

#include "VeskPublic.h"

#include <QHash>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Caption that every warning and Yes/No box from the checks must carry; the critical format box is
// not compared against it.
const QString kCaption = u"公安机关提醒您"_s;
// Fixed text of the critical box shown when parsing or the length check fails; it never includes
// the number itself.
const QString kFormatError = u"您输入的【身份证号】格式不正确,请检查【身份证号】"_s;
// Appended to the error text only in Yes/No boxes; it starts with two carriage returns, while the
// number's tail inside the error text uses a single one.
const QString kYesNoTail = u"\r\r【是】确认一致，登记入站。   【否】返回修改身份证号码。"_s;

// Region lookup installed for every test; QHash::value returns an empty QString for an unlisted
// code, which the parse rows expect as an empty region name.
QString regionOf(const QString &code)
{
    // Built once on the first call. The "320500" entry makes CheckRegion fail even though the code
    // is listed, because its name holds only blanks.
    static const QHash<QString, QString> regions = {
        {u"110101"_s, u"北京市东城区"_s},
        {u"110105"_s, u"北京市朝阳区"_s},
        {u"440306"_s, u"广东省深圳市宝安区"_s},
        {u"320500"_s, u"   "_s},  // a blank name counts as none
    };
    return regions.value(code);
}

} // namespace

// Each check is a data-driven pair: the _data slot fills a table and the matching slot runs once
// per row.
class TstIDCardCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void parse_data();
    void parse();
    void singleChecks_data();
    void singleChecks();
    void errorTexts();
    void checkCode_data();
    void checkCode();
    void checkFormat_data();
    void checkFormat();
    void consistency_data();
    void consistency();
};

void TstIDCardCheck::initTestCase()
{
    // With test mode on, the checks' message boxes are recorded and read back through AskedBoxes
    // instead of being shown, and Yes/No boxes return the answer set by SetNextAnswer.
    TVeskPublic::SetTestMode(true);
    TIDCardCheck::SetRegionLookup(regionOf);
}

// Clears the recorded boxes before every row, so the counts of exactly one or zero boxes refer to
// that row alone.
void TstIDCardCheck::init()
{
    TVeskPublic::ClearTestBoxes();
}

void TstIDCardCheck::cleanupTestCase()
{
    // Resets both static hooks so nothing after this test class uses the local table or the mode
    // lambda from the last consistency row.
    TIDCardCheck::SetRegionLookup({});
    TIDCardCheck::SetConsistencyModeSource({});
}

void TstIDCardCheck::parse_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("birthDate");
    QTest::addColumn<QString>("birthText");
    QTest::addColumn<QString>("sexCode");
    QTest::addColumn<QString>("sexText");
    QTest::addColumn<QString>("regionCode");
    QTest::addColumn<QString>("regionName");
    QTest::addColumn<QString>("checkCode");

    // Sex code comes from the parity of the 17th character: here it is '1', which is odd, so the
    // code is "1" and the text is the male one. The region is the first six characters and the
    // birth date is characters 7 to 14.
    QTest::newRow("18, man") << u"110101198001010010"_s << true << 18 << u"19800101"_s << u"1980-01-01"_s
                             << u"1"_s << u"男性"_s << u"110101"_s << u"北京市东城区"_s << u"0"_s;
    // The 17th character is '2', which is even, so the sex code is "0". The trailing X is kept as
    // the check code.
    QTest::newRow("18, woman, X") << u"11010519920315002X"_s << true << 18 << u"19920315"_s << u"1992-03-15"_s
                                  << u"0"_s << u"女性"_s << u"110105"_s << u"北京市朝阳区"_s << u"X"_s;
    QTest::newRow("18, odd sequence 003") << u"440306197508080039"_s << true << 18 << u"19750808"_s
                                          << u"1975-08-08"_s << u"1"_s << u"男性"_s << u"440306"_s
                                          << u"广东省深圳市宝安区"_s << u"9"_s;
    // The six-digit date "800101" gets the century "19" in front, giving 19800101. The last
    // character, '2', is even, so the sex is female. A 15-character number has no check code.
    QTest::newRow("15 gets 19 and no check code") << u"110101800101002"_s << true << 15 << u"19800101"_s
                                                  << u"1980-01-01"_s << u"0"_s << u"女性"_s << u"110101"_s
                                                  << u"北京市东城区"_s << QString();
    // ParseIDCardNo keeps the blanks in IDCardNo, because parse compares it against the raw input,
    // but it takes the Length and every field from the trimmed text.
    QTest::newRow("surrounding blanks") << u" 110101800101001 "_s << true << 15 << u"19800101"_s
                                        << u"1980-01-01"_s << u"1"_s << u"男性"_s << u"110101"_s
                                        << u"北京市东城区"_s << QString();
    // Parsing does not validate the date. BirthText only inserts dashes, and CheckBirthDay is
    // where month 13 is rejected.
    QTest::newRow("bad date still parses") << u"110101198113450015"_s << true << 18 << u"19811345"_s
                                           << u"1981-13-45"_s << u"1"_s << u"男性"_s << u"110101"_s
                                           << u"北京市东城区"_s << u"5"_s;
    QTest::newRow("unknown region still parses") << u"123456198001010017"_s << true << 18 << u"19800101"_s
                                                 << u"1980-01-01"_s << u"1"_s << u"男性"_s << u"123456"_s
                                                 << QString() << u"7"_s;
    // A failed parse still reports the raw length in Length. The remaining columns stay empty
    // because parse returns before reading them.
    QTest::newRow("17 characters") << u"11010119800101001"_s << false << 17 << QString() << QString()
                                   << QString() << QString() << QString() << QString() << QString();
    QTest::newRow("19 characters") << u"1101011980010100100"_s << false << 19 << QString() << QString()
                                   << QString() << QString() << QString() << QString() << QString();
    QTest::newRow("empty") << QString() << false << 0 << QString() << QString() << QString() << QString()
                           << QString() << QString() << QString();
    // A letter among the sequence characters rejects parsing. A letter in the region part still
    // parses (see errorTexts) and is caught only by CheckDigit.
    QTest::newRow("letter in sequence") << u"11010119800101A01X"_s << false << 18 << QString() << QString()
                                        << QString() << QString() << QString() << QString() << QString();
    QTest::newRow("sign in sequence") << u"110101800101-01"_s << false << 15 << QString() << QString()
                                      << QString() << QString() << QString() << QString() << QString();
}

void TstIDCardCheck::parse()
{
    QFETCH(QString, number);
    QFETCH(bool, ok);
    QFETCH(int, length);

    TIDCardCheck check;
    QCOMPARE(check.ParseIDCardNo(number), ok);
    QCOMPARE(check.IDCardNo, number);
    QCOMPARE(check.Length, length);
    if (!ok)
        return;
    QTEST(check.BirthDate, "birthDate");
    QTEST(check.BirthText, "birthText");
    QTEST(check.SexCode, "sexCode");
    QTEST(check.SexText, "sexText");
    QTEST(check.RegionCode, "regionCode");
    QTEST(check.RegionName, "regionName");
    QTEST(check.CheckCode, "checkCode");
    // Parsing alone never records a box; boxes come only from CheckFormat and CheckConsistency.
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
}

void TstIDCardCheck::singleChecks_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("birthOk");
    QTest::addColumn<bool>("regionOk");
    QTest::addColumn<bool>("digitOk");

    QTest::newRow("valid 18") << u"110101198001010010"_s << true << true << true;
    QTest::newRow("valid X") << u"11010519920315002X"_s << true << true << true;
    QTest::newRow("lower-case x") << u"11010519920315002x"_s << true << true << true;
    // 1980 is divisible by 4, and 2000 is divisible by 400, so February 29 is valid in both years.
    // 1981 is not a leap year.
    QTest::newRow("Feb 29 leap year") << u"110101198002290018"_s << true << true << true;
    QTest::newRow("Feb 29 of 2000") << u"110101200002290018"_s << true << true << true;
    QTest::newRow("Feb 29 non-leap") << u"110101198102290015"_s << false << true << true;
    // Year "00" of a 15-character number becomes 1900, which is divisible by 100 but not by 400,
    // so February 29 fails. CheckDigit is false for every 15-character row because there is no
    // check digit.
    QTest::newRow("Feb 29 1900 (15)") << u"110101000229001"_s << false << true << false;
    QTest::newRow("valid 15") << u"110101800101001"_s << true << true << false;
    QTest::newRow("month 13") << u"110101198013010018"_s << false << true << true;
    QTest::newRow("day 00") << u"110101198001000013"_s << false << true << false;
    QTest::newRow("unknown region") << u"123456198001010017"_s << true << false << true;
    // The region code is listed in the table, but its blank name still counts as an unknown
    // region.
    QTest::newRow("blank region name") << u"320500198001010010"_s << true << false << false;
    QTest::newRow("wrong check digit") << u"110101198001010011"_s << true << true << false;
    // The weighted sum of the first 17 digits is 100, and 100 mod 11 = 1, which maps to '0'. An X
    // here therefore fails.
    QTest::newRow("X where 0 belongs") << u"11010119800101001X"_s << true << true << false;
}

void TstIDCardCheck::singleChecks()
{
    QFETCH(QString, number);
    QFETCH(bool, birthOk);
    QFETCH(bool, regionOk);
    QFETCH(bool, digitOk);

    TIDCardCheck check;
    // Every row here must parse, so only the single checks differ between rows.
    QVERIFY(check.ParseIDCardNo(number));
    QVERIFY(check.CheckLength());
    QCOMPARE(check.CheckBirthDay(), birthOk);
    QCOMPARE(check.CheckRegion(), regionOk);
    QCOMPARE(check.CheckDigit(), digitOk);
}

void TstIDCardCheck::errorTexts()
{
    TIDCardCheck check;
    // Every single-check error ends with a carriage return and the number in brackets. Each
    // failing check overwrites ErrorText.
    const QString tail = u"\r身份证号【110101198113450015】"_s;
    QVERIFY(check.ParseIDCardNo(u"110101198113450015"_s));
    QVERIFY(!check.CheckBirthDay());
    QCOMPARE(check.ErrorText, u"您输入的【身份证号】中【出生日期】不正确!"_s + tail);
    QVERIFY(!check.CheckDigit());
    QCOMPARE(check.ErrorText, u"您输入的【身份证号】有误!"_s + tail);
    // The sex differs while the date text matches BirthText exactly, even though that date is
    // invalid, so the sex message is what is left.
    QVERIFY(!check.MismatchText(u"女性"_s, u"1981-13-45"_s));
    QCOMPARE(check.ErrorText, u"您选择的【性别】和【身份证号】中的性别不符!"_s + tail);
    // Blanks around the sex are ignored, so only the birth date differs here.
    QVERIFY(!check.MismatchText(u" 男性 "_s, u"1981-01-01"_s));
    QCOMPARE(check.ErrorText, u"您添写的【出生日期】和【身份证号】中的【出生日期】不符!"_s + tail);
    // With both values trimmed, they match, and MismatchText returns true.
    QVERIFY(check.MismatchText(u" 男性"_s, u"1981-13-45 "_s));

    QVERIFY(check.ParseIDCardNo(u"999999198001010010"_s));
    QVERIFY(!check.CheckRegion());
    QCOMPARE(check.ErrorText, u"您输入的【身份证号】中【户籍地区】不正确!\r身份证号【999999198001010010】"_s);

    // A letter among the first 17 characters closes the number with "】!".
    QVERIFY(check.ParseIDCardNo(u"11010A198001010010"_s));
    QVERIFY(!check.CheckDigit());
    QCOMPARE(check.ErrorText, u"您输入的【身份证号】有误!\r身份证号【11010A198001010010】!"_s);

    // CheckLength still sets its text after a failed parse, using the number as it was given.
    QVERIFY(!check.ParseIDCardNo(u"1234"_s));
    QVERIFY(!check.CheckLength());
    QCOMPARE(check.ErrorText, u"您输入的【身份证号】长度不正确!\r身份证号【1234】"_s);
}

void TstIDCardCheck::checkCode_data()
{
    // ComputeCheckCode is static and needs exactly 17 digits. Anything else, such as a letter or
    // only 16 digits, yields an empty string.
    QTest::addColumn<QString>("first17");
    QTest::addColumn<QString>("code");
    QTest::newRow("0") << u"11010119800101001"_s << u"0"_s;
    // Weighted sum 178, and 178 mod 11 = 2, which maps to X.
    QTest::newRow("X") << u"11010519920315002"_s << u"X"_s;
    QTest::newRow("9") << u"44030619750808003"_s << u"9"_s;
    // All zeros give a sum of 0, and remainder 0 maps to '1'.
    QTest::newRow("1 (sum mod 11 = 0)") << u"00000000000000000"_s << u"1"_s;
    QTest::newRow("not digits") << u"1101011980010100A"_s << QString();
    QTest::newRow("16 digits") << u"1101011980010100"_s << QString();
}

void TstIDCardCheck::checkCode()
{
    QFETCH(QString, first17);
    QTEST(TIDCardCheck::ComputeCheckCode(first17), "code");
}

void TstIDCardCheck::checkFormat_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("ok");
    // Only one check's box is ever shown: the first check that fails decides it.
    QTest::addColumn<QString>("box");   // "" none, "error" format box, else the warning's first line

    QTest::newRow("valid 18") << u" 440306197508080039 "_s << true << QString();
    QTest::newRow("valid 15") << u"110101800101001"_s << true << QString();
    QTest::newRow("lower-case x") << u"11010519920315002x"_s << true << QString();
    QTest::newRow("17 characters") << u"11010119800101001"_s << false << u"error"_s;
    QTest::newRow("19 characters") << u"1101011980010100100"_s << false << u"error"_s;
    QTest::newRow("letter in sequence") << u"110101198001010A10"_s << false << u"error"_s;
    QTest::newRow("Feb 29 non-leap") << u"110101198102290015"_s << false
                                     << u"您输入的【身份证号】中【出生日期】不正确!"_s;
    // This number fails both the region check and the check digit (the correct digit is 7). The
    // region text is expected, so the region is checked before the digit.
    QTest::newRow("unknown region before check digit") << u"123456198001010011"_s << false
                                                       << u"您输入的【身份证号】中【户籍地区】不正确!"_s;
    QTest::newRow("bad check digit") << u"110101198001010011"_s << false << u"您输入的【身份证号】有误!"_s;
}

void TstIDCardCheck::checkFormat()
{
    QFETCH(QString, number);
    QFETCH(bool, ok);
    QFETCH(QString, box);

    TIDCardCheck check;
    // CheckFormat trims its input; the valid row with surrounding blanks passes without a box.
    QCOMPARE(check.CheckFormat(number), ok);
    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    if (box.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    if (box == u"error") {
        QCOMPARE(boxes.first().Text, kFormatError);
        QCOMPARE(boxes.first().Icon, QMessageBox::Critical);
        // The format box is critical and top-most, unlike the warnings, which are not top-most.
        QVERIFY(boxes.first().TopMost);
        return;
    }
    // A warning's text is the failing check's own message followed by the trimmed number.
    QCOMPARE(boxes.first().Text, box + u"\r身份证号【"_s + number.trimmed() + u"】"_s);
    QCOMPARE(boxes.first().Caption, kCaption);
    QCOMPARE(boxes.first().Icon, QMessageBox::Warning);
    QVERIFY(!boxes.first().TopMost);
}

void TstIDCardCheck::consistency_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<int>("answer");  // the operator's answer to a Yes/No box
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("box");  // "", "error", "warning", "yesno"

    // Stored as int because the column type is int; consistency converts the value back to a
    // StandardButton.
    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    const QString man = u"男性"_s, woman = u"女性"_s;
    const QString valid = u"110101198001010010"_s, born = u"1980-01-01"_s;
    const QString badDate = u"110101198102290015"_s, badDigit = u"110101198001010011"_s;

    // In every mode, including 7, a fully matching number passes without a box, and 17 characters
    // gives the critical format box whatever the answer.
    for (int mode : {0, 1, 2, 3, 7}) {
        const QByteArray m = QByteArray::number(mode);
        QTest::newRow(QByteArray("mode " + m + ", all agree").constData()) << mode << valid << man << born << no << true << QString();
        QTest::newRow(QByteArray("mode " + m + ", 17 characters").constData())
            << mode << u"11010119800101001"_s << man << born << yes << false << u"error"_s;
    }
    // Mode 0 neither validates the birth date nor compares the sex.
    QTest::newRow("mode 0 ignores the date") << 0 << badDate << man << u"1981-02-29"_s << no << true << QString();
    QTest::newRow("mode 0 ignores the sex") << 0 << valid << woman << born << no << true << QString();
    // In mode 1, an invalid date or an unknown region is refused with an Ok-only warning; the Yes
    // answer has no effect.
    QTest::newRow("mode 1 bad date") << 1 << badDate << man << u"1981-02-29"_s << yes << false << u"warning"_s;
    QTest::newRow("mode 1 unknown region") << 1 << u"123456198001010017"_s << man << born << yes << false
                                           << u"warning"_s;
    QTest::newRow("mode 1 ignores the sex") << 1 << valid << woman << born << no << true << QString();
    // In mode 2, a differing sex or birth date asks Yes/No, and the operator's answer becomes the
    // result. The check digit is not tested.
    QTest::newRow("mode 2 sex differs, yes") << 2 << valid << woman << born << yes << true << u"yesno"_s;
    QTest::newRow("mode 2 sex differs, no") << 2 << valid << woman << born << no << false << u"yesno"_s;
    QTest::newRow("mode 2 birth differs, no") << 2 << valid << man << u"1980-01-02"_s << no << false << u"yesno"_s;
    QTest::newRow("mode 2 ignores check digit") << 2 << badDigit << man << born << no << true << QString();
    // Mode 3 refuses a differing sex outright but puts a wrong check digit to the operator. A
    // lower-case x and the missing digit of a 15-character number both pass.
    QTest::newRow("mode 3 sex differs refuses") << 3 << valid << woman << born << yes << false << u"warning"_s;
    QTest::newRow("mode 3 check digit, yes") << 3 << badDigit << man << born << yes << true << u"yesno"_s;
    QTest::newRow("mode 3 check digit, no") << 3 << badDigit << man << born << no << false << u"yesno"_s;
    QTest::newRow("mode 3 lower-case x") << 3 << u"11010519920315002x"_s << woman << u"1992-03-15"_s << no
                                         << true << QString();
    QTest::newRow("mode 3, 15 characters skip check digit") << 3 << u"110101800101001"_s << man << born << no
                                                            << true << QString();
    // Mode 7 gives the same results as mode 3 in both cases.
    QTest::newRow("mode 7 as 3, sex differs") << 7 << valid << woman << born << yes << false << u"warning"_s;
    QTest::newRow("mode 7 as 3, check digit") << 7 << badDigit << man << born << no << false << u"yesno"_s;
}

void TstIDCardCheck::consistency()
{
    QFETCH(int, mode);
    QFETCH(QString, number);
    QFETCH(QString, sex);
    QFETCH(QString, birth);
    QFETCH(int, answer);
    QFETCH(bool, ok);
    QFETCH(QString, box);

    // The lambda captures the row's mode by value. Each row replaces the hook, and cleanupTestCase
    // clears it.
    TIDCardCheck::SetConsistencyModeSource([mode] { return mode; });
    TVeskPublic::SetNextAnswer(QMessageBox::StandardButton(answer));
    TIDCardCheck check;
    // The leading blank shows that CheckConsistency trims: IDCardNo must equal the number without
    // it.
    QCOMPARE(check.CheckConsistency(u" "_s + number, sex, birth, u"任何地区"_s), ok);
    QCOMPARE(check.IDCardNo, number);

    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    if (box.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    const TMessageBoxRecord &shown = boxes.first();
    if (box == u"error") {
        QCOMPARE(shown.Text, kFormatError);
        QCOMPARE(shown.Icon, QMessageBox::Critical);
        return;
    }
    QCOMPARE(shown.Caption, kCaption);
    QCOMPARE(shown.Icon, QMessageBox::Warning);
    QVERIFY(!shown.TopMost);
    // Every warning or Yes/No box begins with ErrorText as left by the check that failed.
    QVERIFY(shown.Text.startsWith(check.ErrorText));
    if (box == u"yesno") {
        QCOMPARE(shown.Buttons, QMessageBox::Yes | QMessageBox::No);
        // The Yes/No box has both buttons and exactly the error text plus the fixed tail.
        QCOMPARE(shown.Text, check.ErrorText + kYesNoTail);
    } else {
        // A plain warning offers only Ok and shows the error text unchanged.
        QCOMPARE(shown.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown.Text, check.ErrorText);
    }
}

QTEST_MAIN(TstIDCardCheck)
#include "tst_idcardcheck.moc"
