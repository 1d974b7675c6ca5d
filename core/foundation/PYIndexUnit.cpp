/*
 * Turns GBK double-byte codes into pinyin initials by looking each code up in one of five compiled
 * tables, three bytes per code. entryOf picks the table from the lead byte's range and from
 * whether the trail byte is in the high or the low range, then computes the entry's offset.
 * GetCharPyInitials reads that entry, and both GetStrPyInitials overloads walk a text and pass
 * each double-byte code through it. Nothing is kept between calls.
 */
#include "PYIndexUnit.h"

#include "Gbk.h"

#include <QStringView>

namespace PYIndexUnit {

// Generated tables (PYIndexTable.cpp): three bytes per code, in lead-then-trail order.
extern const char kPyTable1[];
extern const char kPyTable2[];
extern const char kPyTable3[];
extern const char kPyTable4[];
extern const char kPyTable5[];

namespace {

// Index of a trail byte in 0x40..0xA0 without 0x7F (96 values per lead byte).
int lowTrailIndex(int b)
{
    // Example: 0x7E gives 62 and 0x80 gives 63, so 0x7F takes no slot and 0xA0 lands on 95, the
    // last of the 96.
    return b - 0x40 - (b > 0x7F ? 1 : 0);
}

// The 3-byte entry of a code, or nullptr when the code lies outside the tables.
const char *entryOf(int a, int b)
{
    const bool highTrail = b >= 0xA1 && b <= 0xFE;
    const bool lowTrail = b >= 0x40 && b <= 0xA0 && b != 0x7F;
    // The checks run in this order, so a lead byte of 0xA1-0xAF, or of 0xF8-0xFD with a high
    // trail, falls through to nullptr. Example: lead 0xB1 and trail 0xA2 give offset 3 * (1 * 94 +
    // 1) = 285 in kPyTable1.
    if (a >= 0xB0 && a <= 0xD7 && highTrail)
        return kPyTable1 + 3 * ((a - 0xB0) * 94 + (b - 0xA1));
    if (a >= 0xD8 && a <= 0xF7 && highTrail)
        return kPyTable2 + 3 * ((a - 0xD8) * 94 + (b - 0xA1));
    if (a >= 0x81 && a <= 0xA0 && highTrail)
        return kPyTable3 + 3 * ((a - 0x81) * 94 + (b - 0xA1));
    if (a >= 0x81 && a <= 0xA0 && lowTrail)
        return kPyTable4 + 3 * ((a - 0x81) * 96 + lowTrailIndex(b));
    if (a >= 0xB0 && a <= 0xFD && lowTrail)
        return kPyTable5 + 3 * ((a - 0xB0) * 96 + lowTrailIndex(b));
    return nullptr;
}

} // namespace

QByteArray GetCharPyInitials(unsigned char lead, unsigned char trail, bool firstOnly)
{
    const char *entry = entryOf(lead, trail);
    if (!entry) {
        QByteArray pair;
        pair.append(static_cast<char>(lead)).append(static_cast<char>(trail));
        return pair;
    }
    // The first byte is taken as it stands, so an entry without a reading yields its blank.
    QByteArray result(1, entry[0]);
    if (!firstOnly) {
        for (int i = 1; i < 3 && entry[i] != ' '; ++i)
            result.append(entry[i]);
    }
    return result;
}

QByteArray GetStrPyInitials(const QByteArray &gbkText)
{
    QByteArray result;
    result.reserve(gbkText.size());
    const qsizetype n = gbkText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(gbkText.at(i));
        // A byte from 0x80 up always takes the byte after it, whatever that byte is. Two input
        // bytes give one or two output bytes, so the reserved size is enough.
        if (c < 0x80 || i + 1 == n) {
            result.append(static_cast<char>(c));
            continue;
        }
        result.append(GetCharPyInitials(c, static_cast<unsigned char>(gbkText.at(i + 1)), true));
        ++i;
    }
    return result;
}

QString GetStrPyInitials(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        // One code point at a time, so a character GBK cannot hold stays itself
        // instead of turning into '?'.
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, len);
        i += len;
        if (len == 1 && ch.at(0).unicode() < 0x80) {
            result.append(ch);
            continue;
        }
        const QByteArray bytes = Gbk::encode(ch.toString());
        // A character that encodes to anything other than one two-byte pair, or to a pair outside
        // the tables, keeps its original QChar(s). The byte overload would instead copy the GBK
        // pair.
        const bool chinese = bytes.size() == 2 && static_cast<unsigned char>(bytes.at(0)) >= 0x80
                             && entryOf(static_cast<unsigned char>(bytes.at(0)),
                                        static_cast<unsigned char>(bytes.at(1)));
        if (chinese)
            result.append(QChar::fromLatin1(GetCharPyInitials(static_cast<unsigned char>(bytes.at(0)),
                                                              static_cast<unsigned char>(bytes.at(1)),
                                                              true).at(0)));
        else
            result.append(ch);
    }
    return result;
}

} // namespace PYIndexUnit
