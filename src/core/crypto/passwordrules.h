#pragma once

#include "crypto/cipher.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Which passwords are accepted, and how the three working keys are derived
// from a password. The password dialog calls these; nothing here keeps the
// password or the keys.

inline constexpr int kMaxPasswordLength = 24;

// What the password dialog and the command-line tool say when a password
// breaks the rule, or its confirmation differs.
inline const QString kInvalidPasswordMessage = QStringLiteral(
    "ERROR: Invalid password. Must be a minimum of 6 to a maximum of 24 alpha/numeric characters.");
inline const QString kPasswordsDifferMessage =
    QStringLiteral("ERROR: Invalid password. Password is not equal to your original password.");

// The password rule: 6 to 24 characters, each an ASCII letter or digit judged
// by its byte value. An empty text fails too (the dialog treats an empty
// field as not yet entered before it asks).
bool passwordFollowsRule(const QByteArray& password);
bool passwordFollowsRule(const QString& password);

// The three sums of byte values over the three parts of the password: with
// n characters and k = n / 3, the first k, the next k, and the remaining
// k + n % 3 characters. The dialog writes them as decimal text into its
// hidden fields.
struct CryptSums {
    int first = 0;  // multiplier key
    int second = 0; // addend key
    int third = 0;  // start key
    friend bool operator==(const CryptSums&, const CryptSums&) = default;
};

CryptSums passwordSums(const QByteArray& password);
// The text is taken in the local 8-bit encoding, one byte per character.
CryptSums passwordSums(const QString& password);

// The working keys of three sums, as the dialog's hidden fields give them
// back: each sum's low 16 bits.
CipherKeys cryptKeysFromSums(const CryptSums& sums);

// Reads a hidden field back: its decimal integer value's low 16 bits, or
// nothing when the text is empty or not an integer (such a field is skipped).
std::optional<std::uint16_t> cryptKeyFromText(const QString& text);

// Reads the three hidden fields back into the working keys: each field that
// holds a key replaces its part; a field that does not leaves its part alone.
void takeCryptKeys(CipherKeys& keys, const QString& crypt1, const QString& crypt2,
                   const QString& cryptKey);
