// DES string cipher: short texts enciphered with single DES (FIPS 46) in ECB mode and kept
// as upper-case hexadecimal text in text columns and files (configuration values, the
// launcher's log lines).
//
// Rules the stored values depend on (peers on Windows read and write the same values):
// - key = the first 8 bytes of the key text (a shorter key text is filled with NUL bytes,
//   parity bits are ignored);
// - data padded with NUL bytes to whole 8-byte blocks, each block enciphered on its own;
// - hexadecimal text is written in upper case and read in either case;
// - trailing NUL bytes are removed after deciphering, so a text that ends in NUL cannot
//   be enciphered (refused with kErrorTrailingNul).
// Texts (QString) travel as GBK bytes, both the data and the key text.
//
// Errors: no exception leaves this unit. Every operation that can fail returns false,
// leaves its result empty and, when `error` is given, puts the error text there
// (kErrorTrailingNul or kErrorNotHex). Callers log the text and treat the value as empty.
//
// Key text: every program sets it once in main(), from its setting, before any other code
// uses the cipher (SetDesKeyText). Until then it holds kDefaultDesKeyText. The operations
// keep no other state and may run on several threads at once.
#pragma once

#include <QByteArray>
#include <QString>

namespace ZarndesLib {

// Default key texts (the value of the key-text setting when the setting is absent).
// The station program and OrvoManual share one; OrvoRepair's launcher log uses its own.
inline constexpr char16_t kDefaultDesKeyText[] = u"QOLF-BRISK-VENT";
inline constexpr char16_t kRepairDesKeyText[] = u"WRPX-BIN-SALVOQ";

// Error texts, exactly as they are logged.
inline constexpr char16_t kErrorTrailingNul[] = u"Error: the last char is NULL char.";
inline constexpr char16_t kErrorNotHex[] = u"错误：不是一个 Hex 字符串！";

// The key text used by EncryptToHex / DecryptFromHex for the rest of the run.
void SetDesKeyText(const QString &keyText);
QString DesKeyText();

// Enciphers raw bytes under the first 8 bytes of `key`. Empty data gives an empty result.
// Fails (kErrorTrailingNul) when the data is not empty and its last byte is NUL.
bool EncryptString(const QByteArray &data, const QByteArray &key, QByteArray &cipher,
                   QString *error = nullptr);

// Deciphers every whole 8-byte block (a shorter tail is ignored) and removes the trailing
// NUL bytes. Cannot fail; a wrong key or damaged cipher gives whatever the blocks give.
QByteArray DecryptString(const QByteArray &cipher, const QByteArray &key);

// Text -> GBK bytes -> EncryptString under DesKeyText() -> upper-case hexadecimal text.
bool EncryptToHex(const QString &text, QString &hex, QString *error = nullptr);

// Bytes as they are (no text conversion) -> EncryptString under DesKeyText() -> upper-case
// hexadecimal text. For values that arrive as bytes (Base64 from a remote service), so
// that bytes which are not valid GBK are kept as they came.
bool EncryptBytesToHex(const QByteArray &data, QString &hex, QString *error = nullptr);

// Hexadecimal text (either case; an odd last digit is ignored) -> bytes -> DecryptString
// under DesKeyText() -> text (from GBK). Fails (kErrorNotHex) on a non-hexadecimal digit.
bool DecryptFromHex(const QString &hex, QString &text, QString *error = nullptr);

// Value of a text of hexadecimal digits (0-9, A-F, a-f). Fails (kErrorNotHex) on any
// other character. An empty text is 0. More than 8 digits keep the low 32 bits.
bool HexToInt(const QString &digits, int &value, QString *error = nullptr);

// The same operations under an explicit key text instead of DesKeyText() (the launcher's
// log writer and tests use these).
bool EncryptToHexWithKey(const QString &text, const QString &keyText, QString &hex,
                         QString *error = nullptr);
bool DecryptFromHexWithKey(const QString &hex, const QString &keyText, QString &text,
                           QString *error = nullptr);

} // namespace ZarndesLib
