/*
 * Decodes Base64 text into bytes in a streaming way. DecodeBlock turns each alphabet character
 * into its 6-bit value, gathers four of them in m_bits and writes out three bytes, carrying an
 * unfinished group over to the next call. DecodeRest then writes out what that group holds. Decode
 * runs a device through these two, and DecodeText does the same on a text held in memory.
 * Base64ToImage decodes a photo that way and shows it in a label.
 */
#include "Encode.h"

#include "ZARNPublic.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// 6-bit value of every byte; -1 for bytes outside the alphabet.
constexpr std::array<qint8, 256> makeTable()
{
    // Every byte starts at -1, so '=', line ends and any other byte outside the alphabet are
    // skipped by DecodeBlock.
    std::array<qint8, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t[size_t('A' + i)] = qint8(i);
        t[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[size_t('0' + i)] = qint8(52 + i);
    t[size_t('+')] = 62;
    t[size_t('/')] = 63;
    return t;
}

constexpr std::array<qint8, 256> Alphabet = makeTable();

} // namespace

QByteArray DecodeFile::DecodeBlock(const char *chars, qsizetype count)
{
    QByteArray out;
    // Four characters give three bytes; the extra three leave room for a group that was carried in
    // from the block before.
    out.reserve(count / 4 * 3 + 3);
    for (qsizetype i = 0; i < count; ++i) {
        // The uchar cast makes bytes above 127 index 128 to 255 instead of a negative position.
        const qint8 v = Alphabet[uchar(chars[i])];
        if (v < 0)
            continue;
        // "TWFu" gives 19, 22, 5, 46; four shifts build 0x4D616E, which comes out as the bytes
        // "Man".
        m_bits = (m_bits << 6) | quint32(v);
        if (++m_count == 4) {
            out.append(char((m_bits >> 16) & 0xff));
            out.append(char((m_bits >> 8) & 0xff));
            out.append(char(m_bits & 0xff));
            m_bits = 0;
            m_count = 0;
        }
    }
    return out;
}

QByteArray DecodeFile::DecodeRest()
{
    QByteArray out;
    if (m_count == 3) {
        // 18 bits: bits 17 to 10 and 9 to 2.
        out.append(char((m_bits >> 10) & 0xff));
        out.append(char((m_bits >> 2) & 0xff));
    } else if (m_count == 2) {
        // 12 bits: bits 11 to 4.
        out.append(char((m_bits >> 4) & 0xff));
    }
    // A single leftover character holds only 6 bits, which is less than a byte, so it falls
    // through to here and yields nothing.
    m_bits = 0;
    m_count = 0;
    return out;
}

bool DecodeFile::Decode(QIODevice &input, QIODevice &output)
{
    QByteArray block(BlockChars, Qt::Uninitialized);
    for (;;) {
        const qint64 n = input.read(block.data(), BlockChars);
        // A read error ends the loop the same way the end of the input does.
        if (n <= 0)
            break;
        const QByteArray bytes = DecodeBlock(block.constData(), n);
        if (output.write(bytes) != bytes.size())
            return false;
    }
    const QByteArray rest = DecodeRest();
    return output.write(rest) == rest.size();
}

QByteArray DecodeFile::DecodeText(const QByteArray &text)
{
    QBuffer in;
    in.setData(text);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    DecodeFile().Decode(in, out);
    return bytes;
}

// TImgOper::Base64ToImage lives here, beside the decoder it is made of. The photo is
// decoded in memory and never written to a file: no other program can read or replace it
// between writing and loading.
bool TImgOper::Base64ToImage(const QString &base64, QLabel *picture)
{
    // toLatin1 turns characters outside Latin-1 into '?', which is outside the alphabet, so they
    // are skipped.
    const QByteArray bytes = DecodeFile::DecodeText(base64.toLatin1());
    QImage image;
    if (!image.loadFromData(bytes, "JPG")) {
        TFileOper::WriteLog(u"将Base64字符串转化为图片信息,错误:"_s
                            + u"the photo (%1 bytes) is not a JPEG picture"_s.arg(bytes.size()));
        return false;
    }
    // Without a label the result still reports only whether the bytes decoded to a JPEG.
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    return true;
}
