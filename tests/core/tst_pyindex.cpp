// Initial letters: characters from every GBK area (including the first and last codes of
// each area, where an index slip would show), polyphones, mixed text and what is kept.
#include "PYIndexUnit.h"

#include "Gbk.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TstPyIndex : public QObject
{
    Q_OBJECT

private slots:
    void initials_data();
    void initials();
    void byteCodes_data();
    void byteCodes();
    void polyphones_data();
    void polyphones();
    void everyTableCodeGivesOneByte();
};

void TstPyIndex::initials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // GB2312 level 1 (B0-D7 / A1-FE); a polyphone counts by its place in the GB2312 order.
    QTest::newRow("level 1 names") << u"张王李"_s << u"zwl"_s;
    QTest::newRow("level 1 first and last") << u"啊座"_s << u"az"_s;
    QTest::newRow("level 1 polyphones") << u"曾长单蔚"_s << u"zcdw"_s;
    // GB2312 level 2 (D8-F7 / A1-FE).
    QTest::newRow("level 2") << u"亍淼佘邝鑫齄"_s << u"cmskxz"_s;
    // GBK extension, lead 81-A0, trail A1-FE.
    QTest::newRow("gbk/3") << u"仭堃喆犇劉曌"_s << u"rkzblz"_s;
    QTest::newRow("gbk/3 last") << u"狛"_s << u"b"_s;
    // GBK extension, lead 81-A0, trail 40-A0 (0x7F skipped).
    QTest::newRow("gbk/4") << u"丂昇燚張垚"_s << u"ksyzy"_s;
    QTest::newRow("gbk/4 around 7F and A0") << u"亊亐仩牋"_s << u"sycj"_s;
    // GBK extension, lead B0-FD, trail 40-A0.
    QTest::newRow("gbk/5") << u"祎镕鄧陳黃趙鳳齊"_s << u"yrdchzfq"_s;
    QTest::newRow("gbk/5 around 7F and A0") << u"皛皜盃鼲龥"_s << u"xhbhy"_s;
    QTest::newRow("gbk/5 compatibility ideographs") << u"郎隣"_s << u"ll"_s;

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ascii unchanged") << u"ABC xyz 0123-_.@"_s << u"ABC xyz 0123-_.@"_s;
    QTest::newRow("mixed keeps ascii in place") << u"Li李 Ming明2号"_s << u"Lil Mingm2h"_s;
    QTest::newRow("full-width symbols kept") << u"张，三ｆ々、"_s << u"z，sｆ々、"_s;
    QTest::newRow("lead AA-AF kept") << u"王玥珺"_s << u"w玥珺"_s;
    QTest::newRow("no reading gives blank") << u"兙嗧烪"_s << u"   "_s;
    QTest::newRow("not in GBK kept") << u"李𠀀한"_s << u"l𠀀한"_s;
}

void TstPyIndex::initials()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(PYIndexUnit::GetStrPyInitials(text), expected);
    // The byte path agrees wherever the text is all GBK.
    const QByteArray gbk = Gbk::encode(text);
    if (Gbk::decode(gbk) == text)
        QCOMPARE(Gbk::decode(PYIndexUnit::GetStrPyInitials(gbk)), expected);
}

void TstPyIndex::byteCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty code in level 1") << QByteArray("\xD7\xFA") << QByteArray(" ");
    QTest::newRow("lone lead at end") << QByteArray("a\xD5\xC5\xD5") << QByteArray("az\xD5");
    QTest::newRow("lead FE kept") << QByteArray("\xFE\x50") << QByteArray("\xFE\x50");
    QTest::newRow("trail 7F is no code") << QByteArray("\x81\x7F") << QByteArray("\x81\x7F");
    QTest::newRow("lead B0 with trail A1 is level 1") << QByteArray("\xB0\xA1") << QByteArray("a");
    QTest::newRow("lead 80 kept") << QByteArray("\x80" "A") << QByteArray("\x80" "A");
    QTest::newRow("pair swallows ascii trail") << QByteArray("\xA1" "A1") << QByteArray("\xA1" "A1");
}

void TstPyIndex::byteCodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(PYIndexUnit::GetStrPyInitials(bytes), expected);
}

void TstPyIndex::polyphones_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("all");
    QTest::newRow("行") << u"行"_s << QByteArray("x") << QByteArray("xh");
    QTest::newRow("长") << u"长"_s << QByteArray("c") << QByteArray("cz");
    QTest::newRow("张") << u"张"_s << QByteArray("z") << QByteArray("z");
    QTest::newRow("no reading") << u"兙"_s << QByteArray(" ") << QByteArray(" ");
    QTest::newRow("outside") << u"，"_s << QByteArray("\xA3\xAC") << QByteArray("\xA3\xAC");
}

void TstPyIndex::polyphones()
{
    QFETCH(QString, character);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, all);
    const QByteArray code = Gbk::encode(character);
    QCOMPARE(code.size(), 2);
    const auto a = static_cast<unsigned char>(code.at(0));
    const auto b = static_cast<unsigned char>(code.at(1));
    QCOMPARE(PYIndexUnit::GetCharPyInitials(a, b, true), first);
    QCOMPARE(PYIndexUnit::GetCharPyInitials(a, b, false), all);
}

// Every code of the five areas gives one byte: a lower-case letter other than i, u, v,
// or a blank; every Chinese character of GB2312 has a letter.
void TstPyIndex::everyTableCodeGivesOneByte()
{
    struct Area { int leadFrom, leadTo; bool lowTrail; };
    const Area areas[] = {{0xB0, 0xD7, false}, {0xD8, 0xF7, false}, {0x81, 0xA0, false},
                          {0x81, 0xA0, true}, {0xB0, 0xFD, true}};
    int blanks = 0;
    for (const Area &area : areas) {
        for (int a = area.leadFrom; a <= area.leadTo; ++a) {
            const int from = area.lowTrail ? 0x40 : 0xA1;
            const int to = area.lowTrail ? 0xA0 : 0xFE;
            for (int b = from; b <= to; ++b) {
                if (b == 0x7F)
                    continue;
                const QByteArray r = PYIndexUnit::GetCharPyInitials(uchar(a), uchar(b), true);
                QCOMPARE(r.size(), 1);
                const char c = r.at(0);
                QVERIFY2((c >= 'a' && c <= 'z' && c != 'i' && c != 'u' && c != 'v') || c == ' ',
                         qPrintable(QString::number(a * 256 + b, 16)));
                if (c == ' ') {
                    ++blanks;
                    const bool inGb2312 = a >= 0xB0 && a <= 0xF7 && b >= 0xA1;
                    QVERIFY2(!inGb2312 || (a == 0xD7 && b >= 0xFA), qPrintable(QString::number(a * 256 + b, 16)));
                }
            }
        }
    }
    // The five unassigned codes at the end of level 1 and a handful of GBK characters
    // that have no Mandarin reading.
    QVERIFY2(blanks < 20, qPrintable(QString::number(blanks)));
}

QTEST_GUILESS_MAIN(TstPyIndex)
#include "tst_pyindex.moc"
