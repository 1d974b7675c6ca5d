// Initial letters of Chinese text: one lower-case pinyin initial per Chinese character,
// every other character kept as it is (names are stored with their initials beside them).
//
// Works on GBK bytes with constant tables compiled in (the five Chinese areas of GBK:
// GB2312 levels 1 and 2 and the GBK extensions, lead bytes 0x81-0xA0 and 0xB0-0xFD),
// needs no database or locale, keeps no state: safe from any thread.
//
// What comes back for a double-byte code:
// - a Chinese character with a reading: its initial (a-z; never i, u or v);
// - a code inside the table areas without a character or without a known reading: a blank;
// - any other pair (full-width symbols, lead bytes 0xA1-0xAF and 0xFE ...): the pair itself.
// Bytes below 0x80 are copied; a lead byte that is the last byte is copied.
#pragma once

#include <QByteArray>
#include <QString>

namespace PYIndexUnit {

// Initial of the double-byte character lead/trail. With firstOnly false, the initials of
// its further readings follow (up to three letters in all, distinct).
QByteArray GetCharPyInitials(unsigned char lead, unsigned char trail, bool firstOnly = true);

// Initials of a whole GBK text (first reading of every character).
QByteArray GetStrPyInitials(const QByteArray &gbkText);

// The same for a QString: each character goes through GBK on its own. A character that
// GBK cannot hold, and every character that is not Chinese, comes back unchanged.
QString GetStrPyInitials(const QString &text);

} // namespace PYIndexUnit
