/*
 * Checks passwords against a rule of 6 to 24 ASCII letters or digits, and derives three 16-bit
 * working keys from a password. passwordSums adds the byte values of the password's three parts,
 * and cryptKeysFromSums keeps each sum's low 16 bits. takeCryptKeys parses decimal text fields
 * back into those keys, one field per key.
 */
#include "crypto/passwordrules.h"

namespace {

constexpr int kMinLength = 6;
// Both bounds are inclusive: 6 and 24 characters pass, 5 and 25 fail.
constexpr int kMaxLength = kMaxPasswordLength;

bool isAsciiAlphaNumeric(unsigned code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z');
}

} // namespace

bool passwordFollowsRule(const QByteArray& password) {
    if (password.size() < kMinLength || password.size() > kMaxLength)
        return false;
    for (const char c : password) {
        // The unsigned cast keeps bytes above 127 positive, so they fall above 'z' and fail.
        if (!isAsciiAlphaNumeric(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool passwordFollowsRule(const QString& password) {
    // Any character outside ASCII fails the rule, so counting characters
    // here is the same as counting bytes for every text that can pass.
    if (password.size() < kMinLength || password.size() > kMaxLength)
        return false;
    for (const QChar c : password) {
        if (!isAsciiAlphaNumeric(c.unicode()))
            return false;
    }
    return true;
}

CryptSums passwordSums(const QByteArray& password) {
    const qsizetype n = password.size();
    // With n = 8 and k = 2, bytes 0–1 go to first, 2–3 to second and 4–7 to third; below three
    // bytes, k is 0 and everything goes to third.
    const qsizetype k = n / 3;
    CryptSums sums;
    for (qsizetype i = 0; i < n; ++i) {
        const int code = static_cast<unsigned char>(password.at(i));
        if (i < k)
            sums.first += code;
        else if (i < 2 * k)
            sums.second += code;
        else
            sums.third += code;
    }
    return sums;
}

CryptSums passwordSums(const QString& password) {
    return passwordSums(password.toLocal8Bit());
}

CipherKeys cryptKeysFromSums(const CryptSums& sums) {
    return CipherKeys{low16(sums.first), low16(sums.second), low16(sums.third)};
}

std::optional<std::uint16_t> cryptKeyFromText(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // A negative value wraps through the unsigned cast, so "-1" gives 65535.
    return static_cast<std::uint16_t>(static_cast<qulonglong>(value) & 0xFFFFu);
}

void takeCryptKeys(CipherKeys& keys, const QString& crypt1, const QString& crypt2,
                   const QString& cryptKey) {
    // Each field is parsed on its own, so one unparsable field leaves only its own key unchanged.
    if (auto k = cryptKeyFromText(crypt1))
        keys.multiplier = *k;
    if (auto k = cryptKeyFromText(crypt2))
        keys.addend = *k;
    if (auto k = cryptKeyFromText(cryptKey))
        keys.start = *k;
}
