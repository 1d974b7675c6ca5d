// The streaming Base64 decoder: what it skips, how a group cut by a block boundary carries
// over, what the unfinished last group gives; and the photo shown from Base64 text.
#include "Encode.h"
#include "ZARNPublic.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstDecodeFile : public QObject
{
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void groupCarriesAcrossBlocks();
    void photoFromBase64();
};

void TstDecodeFile::decodes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("whole groups") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("padding and line breaks skipped") << QByteArray("TW\r\nFu\r\nTWE=\r\n") << QByteArray("ManMa");
    QTest::newRow("three left: two bytes") << QByteArray("TWFuTWE") << QByteArray("ManMa");
    QTest::newRow("two left: one byte") << QByteArray("TWFuTQ==") << QByteArray("ManM");
    QTest::newRow("one left: nothing") << QByteArray("TWFuT") << QByteArray("Man");
    QTest::newRow("foreign characters skipped") << QByteArray(" T-W*F\tu ") << QByteArray("Man");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstDecodeFile::decodes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DecodeFile::DecodeText(text), bytes);
}

void TstDecodeFile::groupCarriesAcrossBlocks()
{
    // Line breaks every 76 characters and one more character than a block, so a group is
    // cut at the block boundary; the result must be the one a single pass gives.
    QByteArray data(9000, Qt::Uninitialized);
    for (char &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray plain = data.toBase64();
    QByteArray text;
    for (qsizetype i = 0; i < plain.size(); i += 76)
        text += plain.mid(i, 76) + "\r\n";
    text = text.left(DecodeFile::BlockChars + 1);
    const QByteArray expected = QByteArray::fromBase64(QByteArray(text).replace("\r\n", ""));
    QVERIFY(text.size() == DecodeFile::BlockChars + 1);
    QCOMPARE(DecodeFile::DecodeText(text), expected);

    // Fed block by block through the streams as well.
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QVERIFY(DecodeFile().Decode(in, sink));
    QCOMPARE(out, expected);
}

void TstDecodeFile::photoFromBase64()
{
    QImage image(8, 10, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "JPG"));
    QLabel picture;
    QVERIFY(TImgOper::Base64ToImage(QString::fromLatin1(jpeg.toBase64(QByteArray::Base64Encoding)), &picture));
    QCOMPARE(picture.pixmap().size(), QSize(8, 10));
    // Not a picture: false, the label unchanged.
    QLabel other;
    QVERIFY(!TImgOper::Base64ToImage(u"bm90IGEgcGljdHVyZQ=="_s, &other));
    QVERIFY(other.pixmap().isNull());
}

QTEST_MAIN(TstDecodeFile)
#include "tst_decodefile.moc"
