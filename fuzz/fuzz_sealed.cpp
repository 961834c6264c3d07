// The sealed reader over any bytes, as Decrypt and the viewer meet an ".xxx"
// file that begins with the sealed magic. The seeds are sealed with the
// password "Secret123" (fuzz/sealed-seeds.py). Whatever the input: no crash,
// no plain byte given out unless the whole file authenticated, and a header
// with unacceptable parameters refused before any key derivation.

#include "crypto/sealedformat.h"
#include "fuzzsupport.h"

#include <cstring>

namespace {

std::uint32_t get32(const uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietSink();
    // Headers asking for an expensive derivation take the same path as
    // cheap ones; they are skipped so each run stays fast.
    if (size >= kSealedHeaderSize && (get32(data + 12) > 2 || get32(data + 16) > 1024) &&
        acceptableSealParameters({get32(data + 12), get32(data + 16), get32(data + 20)}))
        return 0;
    // A keyring per input: keys of earlier inputs' salts are not kept.
    SealKeyring keyring;
    keyring.setPassword("Secret123");
    const QByteArray sealed(reinterpret_cast<const char*>(data), qsizetype(size));

    SealStatus status = SealStatus::Ok;
    const QByteArray plain = openSealedBuffer(sealed, keyring, &status);
    if (status != SealStatus::Ok) {
        FUZZ_CHECK(plain.isEmpty());
        if (status == SealStatus::BadHeader)
            FUZZ_CHECK(keyring.derivations() == 0);
        return 0;
    }
    // Authenticated: the header was acceptable, and the file has exactly
    // the sealed size of what it gave.
    FUZZ_CHECK(size >= kSealedHeaderSize && hasSealedMagic(data, size));
    const SealParameters parameters{get32(data + 12), get32(data + 16), get32(data + 20)};
    FUZZ_CHECK(acceptableSealParameters(parameters));
    FUZZ_CHECK(!plain.isEmpty());
    FUZZ_CHECK(sealedSize(std::uint64_t(plain.size()), parameters.chunkSize) == size);
    // What opened seals again and opens to the same bytes.
    const QByteArray again = sealBuffer(plain, keyring, nullptr, parameters);
    FUZZ_CHECK(openSealedBuffer(again, keyring) == plain);
    return 0;
}
