// DecodeFile: a streaming Base64 decoder (RFC 4648, alphabet A-Z a-z 0-9 + /) from a text
// stream to a byte stream, for photos that services send as long Base64 texts.
//
// The text is read in blocks of BlockChars characters; every character outside the
// alphabet ("=", line breaks, blanks, anything else) is skipped, and a group of four
// characters that a block boundary cuts carries over to the next block, so the result does
// not depend on where the blocks end. The last, unfinished group gives what its bits hold:
// three characters two bytes, two characters one byte, one character nothing.
//
// One object per decoding (it holds the carried group); any thread.
#pragma once

#include <QByteArray>

class QIODevice;

class DecodeFile
{
public:
    static constexpr int BlockChars = 10944;
    static constexpr int BlockBytes = 8208; // at most, from one block

    // Decodes the whole input into output. False when the output refused bytes.
    bool Decode(QIODevice &input, QIODevice &output);

    // The bytes of one block of characters; an unfinished group stays for the next block.
    QByteArray DecodeBlock(const char *chars, qsizetype count);
    // The bytes of the unfinished group at the end (the group is then empty).
    QByteArray DecodeRest();

    // The whole text decoded in memory (the same blocks as Decode).
    static QByteArray DecodeText(const QByteArray &text);

private:
    quint32 m_bits = 0;  // the characters of the unfinished group, 6 bits each
    int m_count = 0;     // how many characters the group holds (0 to 3)
};
