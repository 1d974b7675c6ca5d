// DES string cipher: the block cipher against published vectors, the stored-value format
// (padding, hexadecimal text, key handling) and the refusals.
#include "ZarndesLib.h"

#include "Gbk.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TstZarndesLib : public QObject
{
    Q_OBJECT

private slots:
    // storedValues and keyTextSetting change the key text, so every test restarts from the
    // default.
    void init() { ZarndesLib::SetDesKeyText(QString::fromUtf16(ZarndesLib::kDefaultDesKeyText)); }

    void knownVectors_data();
    void knownVectors();
    void storedValues_data();
    void storedValues();
    void hexLengths_data();
    void hexLengths();
    void readingIsLenient();
    void onlyFirstEightKeyBytesCount();
    void trailingNulRefusedAndStripped();
    void eachBlockOnItsOwn();
    void notHexIsAnError_data();
    void notHexIsAnError();
    void hexToInt_data();
    void hexToInt();
    void keyTextSetting();
};

void TstZarndesLib::knownVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    auto row = [](const char *name, const char *k, const char *p, const char *c) {
        // Rows are written as hex and turned into raw key, plaintext and ciphertext bytes.
        QTest::newRow(name) << QByteArray::fromHex(k) << QByteArray::fromHex(p) << QByteArray::fromHex(c);
    };
    row("worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405");
    row("now is t", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815");
    row("nbs variable plaintext", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900");
    row("nbs variable key", "8001010101010101", "0000000000000000", "95A8D72813DAA94D");
    row("nbs sbox 1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B");
    row("nbs sbox 2", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271");
    row("all ones", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58");
    row("zero cipher", "0E329232EA6D0D73", "8787878787878787", "0000000000000000");
}

void TstZarndesLib::knownVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    // Blocks ending in 0x00 cannot be enciphered alone (trailing NUL); a second block
    // behind them carries them through, and ECB leaves the first block untouched.
    const QByteArray filler = "filler!!";
    QByteArray out;
    QVERIFY(ZarndesLib::EncryptString(plain + filler, key, out));
    // Only the first block is compared with the vector; the filler block's ciphertext is not
    // checked.
    QCOMPARE(out.left(8).toHex().toUpper(), cipher.toHex().toUpper());
    // Putting the expected ciphertext in front of the enciphered filler must give back both
    // plaintext blocks.
    QCOMPARE(ZarndesLib::DecryptString(cipher + out.mid(8), key), plain + filler);
}

// Values as the Windows peers hold them (independently computed DES-ECB under the first
// eight bytes of the key text, GBK bytes, NUL padding).
void TstZarndesLib::storedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    // Text is turned into GBK bytes, NUL-padded to whole blocks and written as upper-case hex.
    QTest::newRow("station key, ascii") << QString::fromUtf16(ZarndesLib::kDefaultDesKeyText)
                                        << u"C0004 value 123"_s << u"0783971DE4DED4ECC92DEB1387BFC0DB"_s;
    // Two Chinese characters are four GBK bytes, padded to one block, so 16 hex digits.
    QTest::newRow("station key, chinese") << QString::fromUtf16(ZarndesLib::kDefaultDesKeyText)
                                          << u"张三"_s << u"47CB383FD50E18B4"_s;
    QTest::newRow("launcher key") << QString::fromUtf16(ZarndesLib::kRepairDesKeyText)
                                  << u"HTTP ok"_s << u"D6C5B171B6414CD7"_s;
}

void TstZarndesLib::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, hex);

    ZarndesLib::SetDesKeyText(key);
    QString out;
    QVERIFY(ZarndesLib::EncryptToHex(text, out));
    QCOMPARE(out, hex);
    QString back;
    QVERIFY(ZarndesLib::DecryptFromHex(hex, back));
    QCOMPARE(back, text);
}

void TstZarndesLib::hexLengths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("1 byte") << u"a"_s << 16;
    QTest::newRow("8 bytes") << u"abcdefgh"_s << 16;
    QTest::newRow("9 bytes") << u"abcdefghi"_s << 32;
    QTest::newRow("4 chinese = 8 bytes") << u"中华人民"_s << 16;
    // Five Chinese characters are ten GBK bytes, so two blocks and 32 digits.
    QTest::newRow("5 chinese = 10 bytes") << u"中华人民共"_s << 32;
}

void TstZarndesLib::hexLengths()
{
    QFETCH(QString, text);
    QFETCH(int, digits);

    QString hex;
    QVERIFY(ZarndesLib::EncryptToHex(text, hex));
    QCOMPARE(hex.size(), digits);
    QCOMPARE(hex, hex.toUpper());
    // Starts non-empty to show DecryptFromHex overwrites its output.
    QString back = u"stale"_s;
    QVERIFY(ZarndesLib::DecryptFromHex(hex, back));
    QCOMPARE(back, text);
}

void TstZarndesLib::readingIsLenient()
{
    QString hex;
    QVERIFY(ZarndesLib::EncryptToHex(u"C0005=安检口"_s, hex));
    // Letters must appear so the lower-case variant really differs from the original.
    QVERIFY(hex.contains(QRegularExpression(u"[A-F]"_s)));

    // Lower case is accepted, and one extra character after the last full pair, hex digit or not,
    // is dropped.
    const QStringList variants = {hex.toLower(), QString(hex + u"F"_s), QString(hex.toLower() + u"7"_s), QString(hex + u"z"_s)};
    for (const QString &variant : variants) {
        QString back;
        QVERIFY2(ZarndesLib::DecryptFromHex(variant, back), qPrintable(variant));
        QCOMPARE(back, u"C0005=安检口"_s);
    }

    // A tail shorter than a block is ignored.
    QCOMPARE(ZarndesLib::DecryptString(QByteArray::fromHex("85E813540F0AB405ABCD"),
                                       QByteArray::fromHex("133457799BBCDFF1")),
             QByteArray::fromHex("0123456789ABCDEF"));
}

void TstZarndesLib::onlyFirstEightKeyBytesCount()
{
    auto hexUnder = [](const QString &key) {
        QString hex;
        // The return value is ignored; only the hex produced under each key is compared.
        ZarndesLib::EncryptToHexWithKey(u"身份证号码"_s, key, hex);
        return hex;
    };
    const QString reference = hexUnder(u"QOLF-BRISK-VENT"_s);
    // The reference key and this one share their first eight characters, so the results match;
    // changing the eighth character changes them.
    QCOMPARE(hexUnder(u"QOLF-BRI"_s), reference);
    QCOMPARE(hexUnder(u"QOLF-BRIanything else"_s), reference);
    QVERIFY(hexUnder(u"QOLF-BRX"_s) != reference);
    QVERIFY(hexUnder(QString::fromUtf16(ZarndesLib::kRepairDesKeyText)) != reference);

    // A short key text is filled with NUL bytes.
    QByteArray a, b;
    // A three-byte key is padded with five NULs to eight bytes.
    QVERIFY(ZarndesLib::EncryptString("data", "ABC", a));
    QVERIFY(ZarndesLib::EncryptString("data", QByteArray("ABC\0\0\0\0\0", 8), b));
    QCOMPARE(a, b);

    // Parity bits (the low bit of each key byte) play no part.
    QVERIFY(ZarndesLib::EncryptString("data", QByteArray::fromHex("0123456789ABCDEF"), a));
    QVERIFY(ZarndesLib::EncryptString("data", QByteArray::fromHex("0022446688AACCEE"), b));
    QCOMPARE(a, b);
}

void TstZarndesLib::trailingNulRefusedAndStripped()
{
    // On refusal the output is cleared, not left as it was.
    QByteArray cipher = "untouched";
    QString error;
    QVERIFY(!ZarndesLib::EncryptString(QByteArray("abc\0", 4), "key", cipher, &error));
    QCOMPARE(error, u"Error: the last char is NULL char."_s);
    QVERIFY(cipher.isEmpty());

    QString hex = u"untouched"_s;
    error.clear();
    // The QString path reports its own error text, taken from kErrorTrailingNul.
    QVERIFY(!ZarndesLib::EncryptToHex(u"abc"_s + QChar(0), hex, &error));
    QCOMPARE(error, QString::fromUtf16(ZarndesLib::kErrorTrailingNul));
    QVERIFY(hex.isEmpty());

    // NUL inside the text is kept; NULs at the end of what comes back are not.
    QVERIFY(ZarndesLib::EncryptString(QByteArray("a\0b", 3), "key", cipher));
    QCOMPARE(ZarndesLib::DecryptString(cipher, "key"), QByteArray("a\0b", 3));
    // The first block ends in five NULs but the second does not, so the whole input is accepted;
    // decrypting only the first block strips the NULs.
    QVERIFY(ZarndesLib::EncryptString(QByteArray("abc\0\0\0\0\0" "12345678", 16), "key", cipher));
    QCOMPARE(ZarndesLib::DecryptString(cipher.left(8), "key"), QByteArray("abc"));
    // Empty input gives empty output.
    QCOMPARE(ZarndesLib::DecryptString(QByteArray(), "key"), QByteArray());
}

void TstZarndesLib::eachBlockOnItsOwn()
{
    QByteArray cipher;
    // Exactly two blocks, so no padding block is added.
    QVERIFY(ZarndesLib::EncryptString("ABCDEFGHABCDEFGH", "key", cipher));
    QCOMPARE(cipher.size(), 16);
    // Each block is enciphered on its own, so equal plaintext blocks give equal ciphertext blocks.
    QCOMPARE(cipher.left(8), cipher.mid(8));
}

void TstZarndesLib::notHexIsAnError_data()
{
    QTest::addColumn<QString>("hex");
    // G is not a hex digit, a blank is not one either, and full-width digits are not ASCII digits.
    QTest::newRow("letters beyond f") << u"0783971DE4DED4EG"_s;
    QTest::newRow("blank") << u"0783971D E4DED4E"_s;
    QTest::newRow("plain text") << u"hello world!"_s;
    QTest::newRow("full-width digit") << u"０７83971DE4DED4EC"_s;
}

void TstZarndesLib::notHexIsAnError()
{
    QFETCH(QString, hex);
    QString text = u"stale"_s;
    QString error;
    QVERIFY(!ZarndesLib::DecryptFromHex(hex, text, &error));
    QCOMPARE(error, u"错误：不是一个 Hex 字符串！"_s);
    // On failure the text is cleared and a fixed error message is set.
    QVERIFY(text.isEmpty());
}

void TstZarndesLib::hexToInt_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("upper") << u"FF"_s << true << 255;
    QTest::newRow("lower") << u"ff"_s << true << 255;
    QTest::newRow("mixed") << u"1aB"_s << true << 0x1AB;
    QTest::newRow("zeros") << u"00"_s << true << 0;
    // Empty input is accepted and gives 0.
    QTest::newRow("empty") << QString() << true << 0;
    QTest::newRow("g") << u"1G"_s << false << 0;
    // A sign or a 0x prefix is refused.
    QTest::newRow("sign") << u"-1"_s << false << 0;
    QTest::newRow("prefix") << u"0x1F"_s << false << 0;
}

void TstZarndesLib::hexToInt()
{
    QFETCH(QString, digits);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Starts at -1 to show a failure still writes 0.
    int got = -1;
    QString error;
    QCOMPARE(ZarndesLib::HexToInt(digits, got, &error), ok);
    QCOMPARE(got, value);
    // The error text is set exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
}

void TstZarndesLib::keyTextSetting()
{
    QCOMPARE(ZarndesLib::DesKeyText(), u"QOLF-BRISK-VENT"_s);
    QString station;
    QVERIFY(ZarndesLib::EncryptToHex(u"值"_s, station));

    // The other key text gives different hex for the same value.
    ZarndesLib::SetDesKeyText(QString::fromUtf16(ZarndesLib::kRepairDesKeyText));
    QCOMPARE(ZarndesLib::DesKeyText(), u"WRPX-BIN-SALVOQ"_s);
    QString launcher;
    QVERIFY(ZarndesLib::EncryptToHex(u"值"_s, launcher));
    QVERIFY(launcher != station);

    // Under the wrong key the value is garbage, not an error.
    QString back;
    // Decrypting under the wrong key still succeeds; only the text comes back wrong.
    QVERIFY(ZarndesLib::DecryptFromHex(station, back));
    QVERIFY(back != u"值"_s);
}

// No GUI is needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstZarndesLib)
#include "tst_zarndeslib.moc"
