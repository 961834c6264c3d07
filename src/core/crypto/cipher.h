#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

// The program's own byte-wise stream cipher with a 16-bit key state.
// A file is enciphered in blocks of 255 bytes; the state restarts at the
// start value for every block, there is no header and the length is kept.

// Three 16-bit values: multiplier and addend of the state update, and the
// start value of the state.
struct CipherKeys {
    std::uint16_t multiplier = 0;
    std::uint16_t addend = 0;
    std::uint16_t start = 0;
    friend bool operator==(const CipherKeys&, const CipherKeys&) = default;
};

inline constexpr int kCipherBlockSize = 255;

// A key as the cipher takes it: the low 16 bits of a stored or given value.
inline std::uint16_t low16(qint32 value) {
    return static_cast<std::uint16_t>(static_cast<quint32>(value) & 0xFFFFu);
}

// Transforms one block of at most 255 bytes in place, one byte after the
// other. This is the plain statement of the cipher.
void cipherBlock(unsigned char* data, int length, const CipherKeys& keys, bool encrypt);

// Transforms a whole buffer in place as a file is transformed: block by
// block, the state restarting at every multiple of 255 bytes from `data`.
// Gives the same bytes as cipherBlock on each block, but computes many
// blocks side by side (vector instructions where the processor has them).
void cipherBlocks(unsigned char* data, std::size_t length, const CipherKeys& keys, bool encrypt);

// A copy of `data` transformed by cipherBlocks.
QByteArray cipherBuffer(const QByteArray& data, const CipherKeys& keys, bool encrypt);
