/*
 * Implements the single-DES string cipher declared in ZarndesLib.h. A key text becomes GBK bytes,
 * and roundKeys turns its first 8 bytes into 16 round keys. desBlock runs each 8-byte block
 * through the initial permutation, 16 Feistel rounds and the final permutation, using the round
 * keys in reverse order to decipher. EncryptString and DecryptString add NUL padding and strip
 * trailing NULs; the hex functions add GBK text conversion and hexadecimal text on top. The only
 * shared state is the key text, guarded by a mutex and read once per call by the functions that
 * take no explicit key.
 */
#include "ZarndesLib.h"

#include "Gbk.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cstdint>

namespace ZarndesLib {

namespace {

// FIPS 46 tables; entries are bit numbers counted from 1 at the most significant bit.
constexpr std::array<uint8_t, 64> kIP = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Inverse of kIP, applied last in desBlock.
constexpr std::array<uint8_t, 64> kFP = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Expands the 32-bit right half to 48 bits by repeating edge bits; the first entry 32 and last
// entry 1 wrap around the half.
constexpr std::array<uint8_t, 48> kE = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Reorders the 32 bits that the eight S-boxes produce.
constexpr std::array<uint8_t, 32> kP = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Picks 56 of the 64 key bits; no entry is a multiple of 8, so the low bit of every key byte is
// never used.
constexpr std::array<uint8_t, 56> kPC1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks the 48 bits of each round key from the 56 bits of C and D.
constexpr std::array<uint8_t, 48> kPC2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations per round; they add up to 28, so C and D are back at their start after round 16.
constexpr std::array<uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Eight boxes of 4 rows by 16 columns, flattened row by row and indexed as row * 16 + col in
// feistel.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of `in` (a value of `inBits` bits) in the order of `table`.
template <size_t N>
uint64_t permute(uint64_t in, int inBits, const std::array<uint8_t, N> &table)
{
    // The result is built from the top: the first table entry becomes its highest bit, N bits in
    // all. For example, entry 58 on a 64-bit input shifts by 6.
    uint64_t out = 0;
    for (uint8_t pos : table)
        out = (out << 1) | ((in >> (inBits - pos)) & 1u);
    return out;
}

using RoundKeys = std::array<uint64_t, 16>; // 48 bits each

RoundKeys roundKeys(const QByteArray &keyText)
{
    // Big-endian: key bytes "AB" give 0x4142000000000000, the missing six bytes are zero and bytes
    // past the eighth are ignored.
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t byte = i < keyText.size() ? static_cast<uint8_t>(keyText.at(i)) : 0;
        key = (key << 8) | byte;
    }
    const uint64_t cd = permute(key, 64, kPC1);
    // C is the upper 28 of the 56 permuted bits, D the lower 28.
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFFu;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFFu;
    RoundKeys keys{};
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        // 28-bit rotate: with s = 2, a bit at position 27 wraps to position 1.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
        // The shift happens before the key is taken, so round 0 already uses rotated halves.
        keys[round] = permute((uint64_t(c) << 28) | d, 56, kPC2);
    }
    return keys;
}

uint32_t feistel(uint32_t r, uint64_t roundKey)
{
    const uint64_t x = permute(r, 32, kE) ^ roundKey;
    uint32_t out = 0;
    for (int box = 0; box < 8; ++box) {
        // Six-bit groups are taken from the top of the 48 bits: box 0 reads bits 47..42 and box 7
        // reads bits 5..0.
        const unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3Fu;
        // The outer bits pick the row and the middle four the column: six = 0b100101 gives row 3,
        // column 2, index 50.
        const unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
        const unsigned col = (six >> 1) & 0x0Fu;
        // Four-bit outputs are appended in box order, so box 0 ends up in the top nibble.
        out = (out << 4) | kSBox[box][row * 16 + col];
    }
    return static_cast<uint32_t>(permute(out, 32, kP));
}

uint64_t desBlock(uint64_t block, const RoundKeys &keys, bool decrypt)
{
    const uint64_t ip = permute(block, 64, kIP);
    uint32_t l = static_cast<uint32_t>(ip >> 32);
    uint32_t r = static_cast<uint32_t>(ip);
    for (int round = 0; round < 16; ++round) {
        // Deciphering runs the same rounds with the keys reversed, so round 0 uses keys[15].
        const uint64_t k = keys[decrypt ? 15 - round : round];
        const uint32_t next = l ^ feistel(r, k);
        l = r;
        r = next;
    }
    // The halves are swapped once more before the final permutation.
    return permute((uint64_t(r) << 32) | l, 64, kFP);
}

uint64_t readBlock(const char *p)
{
    // Big-endian read of exactly 8 bytes from p; the caller guarantees they exist.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

void writeBlock(uint64_t v, char *p)
{
    // Inverse of readBlock: the lowest byte goes to p[7].
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<char>(v & 0xFFu);
        v >>= 8;
    }
}

QByteArray keyBytes(const QString &keyText)
{
    return Gbk::encode(keyText);
}

int hexDigit(QChar c)
{
    // Any other character, including non-ASCII ones, gives -1, which callers treat as an error.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

void setError(QString *error, const char16_t *text)
{
    // A null error pointer means the caller does not want the text.
    if (error)
        *error = QString::fromUtf16(text);
}

QMutex g_keyMutex;
// Holds the default until SetDesKeyText runs; every call without an explicit key reads it.
QString g_keyText = QString::fromUtf16(kDefaultDesKeyText);

} // namespace

void SetDesKeyText(const QString &keyText)
{
    QMutexLocker lock(&g_keyMutex);
    g_keyText = keyText;
}

QString DesKeyText()
{
    QMutexLocker lock(&g_keyMutex);
    return g_keyText;
}

bool EncryptString(const QByteArray &data, const QByteArray &key, QByteArray &cipher, QString *error)
{
    // Clearing first leaves the output empty on failure; empty data succeeds with empty cipher.
    cipher.clear();
    if (data.isEmpty())
        return true;
    if (data.endsWith('\0')) {
        // A trailing NUL would vanish on the way back (padding is stripped the same way).
        setError(error, kErrorTrailingNul);
        return false;
    }
    QByteArray padded = data;
    // Example: 13 bytes leave rest 5, so 3 NULs are added to make 16; 16 bytes get none.
    if (const qsizetype rest = padded.size() % 8)
        padded.append(8 - rest, '\0');
    const RoundKeys keys = roundKeys(key);
    cipher.resize(padded.size());
    // Each block is enciphered on its own, so equal plaintext blocks give equal cipher blocks.
    for (qsizetype i = 0; i < padded.size(); i += 8)
        writeBlock(desBlock(readBlock(padded.constData() + i), keys, false), cipher.data() + i);
    return true;
}

QByteArray DecryptString(const QByteArray &cipher, const QByteArray &key)
{
    // A 20-byte cipher deciphers only its first 16 bytes; fewer than 8 give an empty result.
    const qsizetype whole = cipher.size() - cipher.size() % 8;
    if (whole == 0)
        return {};
    const RoundKeys keys = roundKeys(key);
    QByteArray plain(whole, Qt::Uninitialized);
    for (qsizetype i = 0; i < whole; i += 8)
        writeBlock(desBlock(readBlock(cipher.constData() + i), keys, true), plain.data() + i);
    qsizetype end = plain.size();
    // Strips every trailing NUL, padding or not, which is why EncryptString refuses data ending in
    // NUL.
    while (end > 0 && plain.at(end - 1) == '\0')
        --end;
    plain.truncate(end);
    return plain;
}

bool HexToInt(const QString &digits, int &value, QString *error)
{
    // Unsigned 32 bits, so digits past the eighth push out the high ones: "123456789" gives
    // 0x23456789.
    uint32_t v = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) {
            value = 0;
            setError(error, kErrorNotHex);
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    value = static_cast<int>(v);
    return true;
}

bool EncryptToHexWithKey(const QString &text, const QString &keyText, QString &hex, QString *error)
{
    hex.clear();
    QByteArray cipher;
    if (!EncryptString(Gbk::encode(text), keyBytes(keyText), cipher, error))
        return false;
    // toHex writes lower case, so it is upper-cased here; 16 cipher bytes give 32 characters.
    hex = QString::fromLatin1(cipher.toHex().toUpper());
    return true;
}

bool DecryptFromHexWithKey(const QString &hex, const QString &keyText, QString &text, QString *error)
{
    text.clear();
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    // Reads digit pairs while two remain: "0A1" reads only "0A" and ignores the last digit.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        int byte = 0;
        // On a bad pair the text stays empty from the clear above, and the bytes read so far are
        // dropped.
        if (!HexToInt(hex.mid(i, 2), byte, error))
            return false;
        bytes.append(static_cast<char>(byte));
    }
    // DecryptString cannot fail, so any well-formed hexadecimal text succeeds, whatever the key.
    text = Gbk::decode(DecryptString(bytes, keyBytes(keyText)));
    return true;
}

bool EncryptBytesToHex(const QByteArray &data, QString &hex, QString *error)
{
    hex.clear();
    QByteArray cipher;
    // The data bytes go in unchanged; only the key text is converted to GBK.
    if (!EncryptString(data, keyBytes(DesKeyText()), cipher, error))
        return false;
    hex = QString::fromLatin1(cipher.toHex().toUpper());
    return true;
}

bool EncryptToHex(const QString &text, QString &hex, QString *error)
{
    return EncryptToHexWithKey(text, DesKeyText(), hex, error);
}

bool DecryptFromHex(const QString &hex, QString &text, QString *error)
{
    return DecryptFromHexWithKey(hex, DesKeyText(), text, error);
}

} // namespace ZarndesLib
