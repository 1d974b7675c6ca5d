/*
 * Creates and checks stored password texts of the form scheme$iterations$salt$hash. hash draws a
 * random salt, derives a PBKDF2-SHA256 key through derive and joins the parts. verify splits a
 * stored text with parse, derives again with its salt and count, and compares the results through
 * constantTimeEqual. A text that does not parse is compared as plain text. isHashed is parse's
 * success flag.
 */
#include "PasswordHash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString Scheme = u"pbkdf2-sha256"_s;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// Refuse absurd counts from a tampered row instead of spinning for minutes.
constexpr int MaxIterations = 10000000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, HashBytes);
}

// Compares without leaving early, so the time taken does not tell how much matched.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    // A length mismatch seeds a nonzero diff, so unequal lengths never match. The loop still runs
    // over the longer input, padding the shorter one with zeros.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b.at(i)) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

struct Parsed {
    bool ok = false;
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

Parsed parse(const QString &text)
{
    Parsed p;
    const QStringList parts = text.split(u'$');
    if (parts.size() != 4 || parts.at(0) != Scheme)
        return p;
    bool isNum = false;
    p.iterations = parts.at(1).toInt(&isNum);
    // A count outside 1 to MaxIterations makes the whole text count as unparsed, so verify then
    // compares it as plain text.
    if (!isNum || p.iterations < 1 || p.iterations > MaxIterations)
        return p;
    const auto opts = QByteArray::AbortOnBase64DecodingErrors;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), opts);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), opts);
    // The salt may have any non-empty length; the hash must decode to exactly 32 bytes.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != HashBytes)
        return p;
    p.salt = salt.decoded;
    p.hash = hash.decoded;
    p.ok = true;
    return p;
}

} // namespace

namespace PasswordHash {

QString hash(const QString &password, int iterations)
{
    if (iterations < 1 || iterations > MaxIterations)
        iterations = DefaultIterations;
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    // SaltBytes / 4 gives four 32-bit words, which fill all 16 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          SaltBytes / sizeof(quint32));
    const QByteArray key = derive(password, salt, iterations);
    return Scheme + u'$' + QString::number(iterations) + u'$'
           + QString::fromLatin1(salt.toBase64()) + u'$' + QString::fromLatin1(key.toBase64());
}

bool verify(const QString &password, const QString &stored)
{
    if (stored.isEmpty())
        return false;
    const Parsed p = parse(stored);
    if (!p.ok)
        return constantTimeEqual(password.toUtf8(), stored.toUtf8());
    return constantTimeEqual(derive(password, p.salt, p.iterations), p.hash);
}

bool isHashed(const QString &text)
{
    return parse(text).ok;
}

} // namespace PasswordHash
