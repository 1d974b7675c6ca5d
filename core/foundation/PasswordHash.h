// Salted password hashing for everything that stores a password (operator rows, the super
// administrator in the station identity store, seed files).
//
// Stored form, self-describing so the iteration count can grow later:
//     pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>
// PBKDF2-HMAC-SHA256 with a 16-byte random salt from the system generator. Stateless and
// safe from any thread.
#pragma once

#include <QString>

namespace PasswordHash {

// Iterations used for new hashes.
constexpr int DefaultIterations = 120000;

// A new stored form for the password (a fresh salt every call).
QString hash(const QString &password, int iterations = DefaultIterations);

// True when the password matches the stored form. A stored text that is not in the hashed
// form is compared as legacy plain text (rows written before hashing was introduced);
// callers that want to upgrade such rows test isHashed() first. Comparison is constant-time.
// An empty stored text never matches.
bool verify(const QString &password, const QString &stored);

// True when the text is in the stored form above (well formed, not just the prefix).
bool isHashed(const QString &text);

} // namespace PasswordHash
