#include "crypto/cipher.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

void cipherBlock(unsigned char* data, int length, const CipherKeys& keys, bool encrypt) {
    std::uint16_t state = keys.start;
    for (int i = 0; i < length; ++i) {
        const unsigned char in = data[i];
        const unsigned char out = static_cast<unsigned char>(in ^ (state >> 8));
        const unsigned char enciphered = encrypt ? out : in;
        // In unsigned arithmetic: the product of two 16-bit values overflows an int.
        state = static_cast<std::uint16_t>((std::uint32_t{state} + enciphered) * keys.multiplier +
                                           keys.addend);
        data[i] = out;
    }
}

namespace {

// Every block's state chain is serial, but the blocks are independent: a
// group of blocks is worked on side by side so the processor overlaps their
// multiply chains.
constexpr std::size_t kGroup = 16;

#if defined(__SSE2__)

// Transposes a 16 x 16 byte tile held in r[0..15] (row i = 16 bytes of one
// block) so that r[j] holds byte j of every block.
inline void transpose16x16(__m128i r[16]) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    // t[0..7]: columns 0..7 of row pairs; t[8..15]: columns 8..15.
    __m128i u[16];
    for (int h = 0; h < 2; ++h) {
        const __m128i* s = t + 8 * h;
        __m128i* d = u + 8 * h;
        for (int i = 0; i < 4; ++i) {
            d[i] = _mm_unpacklo_epi16(s[2 * i], s[2 * i + 1]);
            d[i + 4] = _mm_unpackhi_epi16(s[2 * i], s[2 * i + 1]);
        }
    }
    __m128i v[16];
    for (int q = 0; q < 4; ++q) {
        const __m128i* s = u + 4 * q;
        __m128i* d = v + 4 * q;
        d[0] = _mm_unpacklo_epi32(s[0], s[1]);
        d[1] = _mm_unpackhi_epi32(s[0], s[1]);
        d[2] = _mm_unpacklo_epi32(s[2], s[3]);
        d[3] = _mm_unpackhi_epi32(s[2], s[3]);
    }
    // v[4q], v[4q+1]: columns 4q..4q+3 of rows 0..7, two columns each;
    // v[4q+2], v[4q+3]: the same columns of rows 8..15. Join the halves.
    for (int q = 0; q < 4; ++q) {
        const __m128i a0 = v[4 * q + 0], a1 = v[4 * q + 1], b0 = v[4 * q + 2], b1 = v[4 * q + 3];
        r[4 * q + 0] = _mm_unpacklo_epi64(a0, b0);
        r[4 * q + 1] = _mm_unpackhi_epi64(a0, b0);
        r[4 * q + 2] = _mm_unpacklo_epi64(a1, b1);
        r[4 * q + 3] = _mm_unpackhi_epi64(a1, b1);
    }
}

// Steps `count` positions (at most 16) of 16 blocks whose bytes are held
// transposed in col[0..count-1]; lo/hi carry the 16-bit states of blocks 0..7
// and 8..15.
template <bool Encrypt>
inline void stepColumns(__m128i* col, int count, __m128i& lo, __m128i& hi, __m128i mul,
                        __m128i add) {
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < count; ++j) {
        const __m128i xl = _mm_unpacklo_epi8(col[j], zero);
        const __m128i xh = _mm_unpackhi_epi8(col[j], zero);
        const __m128i yl = _mm_xor_si128(xl, _mm_srli_epi16(lo, 8));
        const __m128i yh = _mm_xor_si128(xh, _mm_srli_epi16(hi, 8));
        lo = _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(lo, Encrypt ? yl : xl), mul), add);
        hi = _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(hi, Encrypt ? yh : xh), mul), add);
        col[j] = _mm_packus_epi16(yl, yh);
    }
}

// Sixteen whole blocks starting at data.
template <bool Encrypt> void groupOf16(unsigned char* data, const CipherKeys& keys) {
    const __m128i mul = _mm_set1_epi16(static_cast<short>(keys.multiplier));
    const __m128i add = _mm_set1_epi16(static_cast<short>(keys.addend));
    __m128i lo = _mm_set1_epi16(static_cast<short>(keys.start));
    __m128i hi = lo;
    __m128i tile[16];
    // Positions 0..239: fifteen full 16-byte columns.
    for (int pos = 0; pos < 240; pos += 16) {
        for (int b = 0; b < 16; ++b)
            tile[b] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(data + b * kCipherBlockSize + pos));
        transpose16x16(tile);
        stepColumns<Encrypt>(tile, 16, lo, hi, mul, add);
        transpose16x16(tile);
        for (int b = 0; b < 16; ++b)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + b * kCipherBlockSize + pos),
                             tile[b]);
    }
    // Positions 240..254: fifteen bytes, staged so nothing past a block is touched.
    alignas(16) unsigned char staged[16][16] = {};
    for (int b = 0; b < 16; ++b)
        std::memcpy(staged[b], data + b * kCipherBlockSize + 240, 15);
    for (int b = 0; b < 16; ++b)
        tile[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(staged[b]));
    transpose16x16(tile);
    stepColumns<Encrypt>(tile, 15, lo, hi, mul, add);
    transpose16x16(tile);
    for (int b = 0; b < 16; ++b) {
        _mm_store_si128(reinterpret_cast<__m128i*>(staged[b]), tile[b]);
        std::memcpy(data + b * kCipherBlockSize + 240, staged[b], 15);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define TESSARYN_HAVE_AVX2_PATH 1

// With AVX2: sixty-four blocks at once, in four sets of sixteen whose
// chains are interleaved. For one set, row i of a tile holds 16 bytes of
// block i in its low half and the same positions of block i + 8 in its high
// half; a transpose of 16-bit words within each half turns that into eight
// vectors, vector k holding in lane b the bytes 2k and 2k + 1 of block b. The
// two bytes are then stepped one after the other with shifts and masks.

// Transposes the 8 x 8 words of each 128-bit half of r[0..7].
__attribute__((target("avx2"))) inline void transposeWords(__m256i r[8]) {
    __m256i t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    // t[2i]: words 0..3 of rows 2i, 2i+1 interleaved; t[2i+1]: words 4..7.
    __m256i u[8];
    for (int h = 0; h < 2; ++h) {
        const __m256i* a = t + 4 * h;                     // rows 4h .. 4h+3
        u[4 * h + 0] = _mm256_unpacklo_epi32(a[0], a[2]); // words 0,1
        u[4 * h + 1] = _mm256_unpackhi_epi32(a[0], a[2]); // words 2,3
        u[4 * h + 2] = _mm256_unpacklo_epi32(a[1], a[3]); // words 4,5
        u[4 * h + 3] = _mm256_unpackhi_epi32(a[1], a[3]); // words 6,7
    }
    for (int k = 0; k < 4; ++k) {
        r[2 * k] = _mm256_unpacklo_epi64(u[k], u[4 + k]);
        r[2 * k + 1] = _mm256_unpackhi_epi64(u[k], u[4 + k]);
    }
}

constexpr int kSets = 4;

// Steps `positions` bytes (at most 16) of every block of the four sets;
// col[g][k] holds bytes 2k, 2k+1 of the sixteen blocks of set g.
template <bool Encrypt>
__attribute__((target("avx2"))) inline void stepWords(__m256i (*col)[8], int positions,
                                                      __m256i* state, __m256i mul, __m256i add) {
    const __m256i low = _mm256_set1_epi16(0x00ff);
    for (int k = 0; 2 * k < positions; ++k) {
        const bool both = 2 * k + 1 < positions;
        for (int g = 0; g < kSets; ++g) {
            const __m256i v = col[g][k];
            const __m256i x0 = _mm256_and_si256(v, low);
            const __m256i x1 = _mm256_srli_epi16(v, 8);
            __m256i s = state[g];
            const __m256i y0 = _mm256_xor_si256(x0, _mm256_srli_epi16(s, 8));
            s = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_add_epi16(s, Encrypt ? y0 : x0), mul),
                                 add);
            __m256i out = y0;
            if (both) {
                const __m256i y1 = _mm256_xor_si256(x1, _mm256_srli_epi16(s, 8));
                s = _mm256_add_epi16(
                    _mm256_mullo_epi16(_mm256_add_epi16(s, Encrypt ? y1 : x1), mul), add);
                out = _mm256_or_si256(out, _mm256_slli_epi16(y1, 8));
            } else {
                out = _mm256_or_si256(out, _mm256_andnot_si256(low, v));
            }
            state[g] = s;
            col[g][k] = out;
        }
    }
}

template <bool Encrypt>
__attribute__((target("avx2"))) void groupOf64(unsigned char* data, const CipherKeys& keys) {
    const __m256i mul = _mm256_set1_epi16(static_cast<short>(keys.multiplier));
    const __m256i add = _mm256_set1_epi16(static_cast<short>(keys.addend));
    __m256i state[kSets];
    for (__m256i& st : state)
        st = _mm256_set1_epi16(static_cast<short>(keys.start));
    __m256i col[kSets][8];
    auto rowOf = [data](int g, int i, int pos) {
        return data + (16 * g + i) * kCipherBlockSize + pos;
    };
    for (int pos = 0; pos < 240; pos += 16) {
        for (int g = 0; g < kSets; ++g) {
            for (int i = 0; i < 8; ++i)
                col[g][i] = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowOf(g, i, pos)))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowOf(g, i + 8, pos))), 1);
            transposeWords(col[g]);
        }
        stepWords<Encrypt>(col, 16, state, mul, add);
        for (int g = 0; g < kSets; ++g) {
            transposeWords(col[g]);
            for (int i = 0; i < 8; ++i) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rowOf(g, i, pos)),
                                 _mm256_castsi256_si128(col[g][i]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rowOf(g, i + 8, pos)),
                                 _mm256_extracti128_si256(col[g][i], 1));
            }
        }
    }
    // Positions 240..254: fifteen bytes, staged so nothing past a block is touched.
    alignas(32) unsigned char staged[kSets][8][32] = {};
    for (int g = 0; g < kSets; ++g) {
        for (int i = 0; i < 8; ++i) {
            std::memcpy(staged[g][i], rowOf(g, i, 240), 15);
            std::memcpy(staged[g][i] + 16, rowOf(g, i + 8, 240), 15);
            col[g][i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(staged[g][i]));
        }
        transposeWords(col[g]);
    }
    stepWords<Encrypt>(col, 15, state, mul, add);
    for (int g = 0; g < kSets; ++g) {
        transposeWords(col[g]);
        for (int i = 0; i < 8; ++i) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(staged[g][i]), col[g][i]);
            std::memcpy(rowOf(g, i, 240), staged[g][i], 15);
            std::memcpy(rowOf(g, i + 8, 240), staged[g][i] + 16, 15);
        }
    }
}

template <bool Encrypt>
__attribute__((target("avx2"))) std::size_t groupsOf64(unsigned char* data, std::size_t blocks,
                                                       const CipherKeys& keys) {
    std::size_t b = 0;
    for (; b + 16 * kSets <= blocks; b += 16 * kSets)
        groupOf64<Encrypt>(data + b * kCipherBlockSize, keys);
    return b;
}

// GCC 12 warns about the undefined pass-through operand inside its own
// AVX-512 intrinsics; the warning is about the header, not this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// With AVX-512: the same in vectors twice as wide, a hundred and twenty-eight
// blocks at once. Row i of set g holds 16 bytes of the blocks 32g + i,
// 32g + i + 8, 32g + i + 16 and 32g + i + 24 in its four quarters.
__attribute__((target("avx512f,avx512bw"))) inline void transposeWords512(__m512i r[8]) {
    __m512i t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm512_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    __m512i u[8];
    for (int h = 0; h < 2; ++h) {
        const __m512i* a = t + 4 * h;
        u[4 * h + 0] = _mm512_unpacklo_epi32(a[0], a[2]);
        u[4 * h + 1] = _mm512_unpackhi_epi32(a[0], a[2]);
        u[4 * h + 2] = _mm512_unpacklo_epi32(a[1], a[3]);
        u[4 * h + 3] = _mm512_unpackhi_epi32(a[1], a[3]);
    }
    for (int k = 0; k < 4; ++k) {
        r[2 * k] = _mm512_unpacklo_epi64(u[k], u[4 + k]);
        r[2 * k + 1] = _mm512_unpackhi_epi64(u[k], u[4 + k]);
    }
}

template <bool Encrypt>
__attribute__((target("avx512f,avx512bw"))) inline void
stepWords512(__m512i (*col)[8], int positions, __m512i* state, __m512i mul, __m512i add) {
    const __m512i low = _mm512_set1_epi16(0x00ff);
    for (int k = 0; 2 * k < positions; ++k) {
        const bool both = 2 * k + 1 < positions;
        for (int g = 0; g < kSets; ++g) {
            const __m512i v = col[g][k];
            const __m512i x0 = _mm512_and_si512(v, low);
            const __m512i x1 = _mm512_srli_epi16(v, 8);
            __m512i s = state[g];
            const __m512i y0 = _mm512_xor_si512(x0, _mm512_srli_epi16(s, 8));
            s = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_add_epi16(s, Encrypt ? y0 : x0), mul),
                                 add);
            __m512i out = y0;
            if (both) {
                const __m512i y1 = _mm512_xor_si512(x1, _mm512_srli_epi16(s, 8));
                s = _mm512_add_epi16(
                    _mm512_mullo_epi16(_mm512_add_epi16(s, Encrypt ? y1 : x1), mul), add);
                out = _mm512_or_si512(out, _mm512_slli_epi16(y1, 8));
            } else {
                out = _mm512_or_si512(out, _mm512_andnot_si512(low, v));
            }
            state[g] = s;
            col[g][k] = out;
        }
    }
}

template <bool Encrypt>
__attribute__((target("avx512f,avx512bw"))) void groupOf128(unsigned char* data,
                                                            const CipherKeys& keys) {
    const __m512i mul = _mm512_set1_epi16(static_cast<short>(keys.multiplier));
    const __m512i add = _mm512_set1_epi16(static_cast<short>(keys.addend));
    __m512i state[kSets];
    for (__m512i& st : state)
        st = _mm512_set1_epi16(static_cast<short>(keys.start));
    __m512i col[kSets][8];
    auto blockAt = [data](int g, int i, int quarter, int pos) {
        return data + (32 * g + i + 8 * quarter) * kCipherBlockSize + pos;
    };
    auto load = [](const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](unsigned char* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    };
    for (int pos = 0; pos < 240; pos += 16) {
        for (int g = 0; g < kSets; ++g) {
            for (int i = 0; i < 8; ++i) {
                __m512i v = _mm512_castsi128_si512(load(blockAt(g, i, 0, pos)));
                v = _mm512_inserti32x4(v, load(blockAt(g, i, 1, pos)), 1);
                v = _mm512_inserti32x4(v, load(blockAt(g, i, 2, pos)), 2);
                col[g][i] = _mm512_inserti32x4(v, load(blockAt(g, i, 3, pos)), 3);
            }
            transposeWords512(col[g]);
        }
        stepWords512<Encrypt>(col, 16, state, mul, add);
        for (int g = 0; g < kSets; ++g) {
            transposeWords512(col[g]);
            for (int i = 0; i < 8; ++i) {
                store(blockAt(g, i, 0, pos), _mm512_extracti32x4_epi32(col[g][i], 0));
                store(blockAt(g, i, 1, pos), _mm512_extracti32x4_epi32(col[g][i], 1));
                store(blockAt(g, i, 2, pos), _mm512_extracti32x4_epi32(col[g][i], 2));
                store(blockAt(g, i, 3, pos), _mm512_extracti32x4_epi32(col[g][i], 3));
            }
        }
    }
    alignas(64) unsigned char staged[kSets][8][64] = {};
    for (int g = 0; g < kSets; ++g) {
        for (int i = 0; i < 8; ++i) {
            for (int q = 0; q < 4; ++q)
                std::memcpy(staged[g][i] + 16 * q, blockAt(g, i, q, 240), 15);
            col[g][i] = _mm512_load_si512(staged[g][i]);
        }
        transposeWords512(col[g]);
    }
    stepWords512<Encrypt>(col, 15, state, mul, add);
    for (int g = 0; g < kSets; ++g) {
        transposeWords512(col[g]);
        for (int i = 0; i < 8; ++i) {
            _mm512_store_si512(staged[g][i], col[g][i]);
            for (int q = 0; q < 4; ++q)
                std::memcpy(blockAt(g, i, q, 240), staged[g][i] + 16 * q, 15);
        }
    }
}

template <bool Encrypt>
__attribute__((target("avx512f,avx512bw"))) std::size_t
groupsOf128(unsigned char* data, std::size_t blocks, const CipherKeys& keys) {
    std::size_t b = 0;
    for (; b + 32 * kSets <= blocks; b += 32 * kSets)
        groupOf128<Encrypt>(data + b * kCipherBlockSize, keys);
    return b;
}

#pragma GCC diagnostic pop

bool haveAvx512() {
    static const bool have =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

#else

// Without vector instructions: the blocks of a group in lanes, one position
// of every lane per round, so the chains still overlap.
template <bool Encrypt> void groupOf16(unsigned char* data, const CipherKeys& keys) {
    std::uint16_t state[kGroup];
    std::fill(state, state + kGroup, keys.start);
    for (int pos = 0; pos < kCipherBlockSize; ++pos) {
        for (std::size_t b = 0; b < kGroup; ++b) {
            unsigned char& byte = data[b * kCipherBlockSize + pos];
            const unsigned char in = byte;
            const unsigned char out = static_cast<unsigned char>(in ^ (state[b] >> 8));
            state[b] = static_cast<std::uint16_t>(
                (std::uint32_t{state[b]} + (Encrypt ? out : in)) * keys.multiplier + keys.addend);
            byte = out;
        }
    }
}

#endif

template <bool Encrypt>
void wholeBlocks(unsigned char* data, std::size_t blocks, const CipherKeys& keys) {
    std::size_t b = 0;
#if defined(TESSARYN_HAVE_AVX2_PATH)
    if (haveAvx512())
        b = groupsOf128<Encrypt>(data, blocks, keys);
    if (haveAvx2())
        b += groupsOf64<Encrypt>(data + b * kCipherBlockSize, blocks - b, keys);
#endif
    for (; b + kGroup <= blocks; b += kGroup)
        groupOf16<Encrypt>(data + b * kCipherBlockSize, keys);
    for (; b < blocks; ++b)
        cipherBlock(data + b * kCipherBlockSize, kCipherBlockSize, keys, Encrypt);
}

} // namespace

void cipherBlocks(unsigned char* data, std::size_t length, const CipherKeys& keys, bool encrypt) {
    const std::size_t blocks = length / kCipherBlockSize;
    if (encrypt)
        wholeBlocks<true>(data, blocks, keys);
    else
        wholeBlocks<false>(data, blocks, keys);
    const std::size_t rest = length % kCipherBlockSize;
    if (rest > 0)
        cipherBlock(data + blocks * kCipherBlockSize, static_cast<int>(rest), keys, encrypt);
}

QByteArray cipherBuffer(const QByteArray& data, const CipherKeys& keys, bool encrypt) {
    QByteArray result = data;
    cipherBlocks(reinterpret_cast<unsigned char*>(result.data()),
                 static_cast<std::size_t>(result.size()), keys, encrypt);
    return result;
}
