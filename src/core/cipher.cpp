/*
 * Applies a byte-wise stream cipher whose 16-bit state restarts at keys.start for every
 * kCipherBlockSize-byte block, so each block is ciphered on its own.
 */
#include "cipher.h"

void cipherBlock(unsigned char* data, int length, const CipherKeys& keys, bool encrypt) {
    std::uint16_t state = keys.start;
    for (int i = 0; i < length; ++i) {
        const unsigned char in = data[i];
        // The keystream byte is the state's high byte.
        const unsigned char out = static_cast<unsigned char>(in ^ (state >> 8));
        // The state always advances on the ciphered byte, so decryption retraces encryption's
        // states.
        const unsigned char enciphered = encrypt ? out : in;
        state = static_cast<std::uint16_t>((state + enciphered) * keys.multiplier + keys.addend);
        data[i] = out;
    }
}

QByteArray cipherBuffer(const QByteArray& data, const CipherKeys& keys, bool encrypt) {
    QByteArray result = data;
    auto* bytes = reinterpret_cast<unsigned char*>(result.data());
    // The last block may be shorter.
    for (qsizetype offset = 0; offset < result.size(); offset += kCipherBlockSize) {
        const int length =
            static_cast<int>(std::min<qsizetype>(kCipherBlockSize, result.size() - offset));
        cipherBlock(bytes + offset, length, keys, encrypt);
    }
    return result;
}
