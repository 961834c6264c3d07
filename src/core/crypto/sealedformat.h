#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The sealed format of ".xxx" files: authenticated and keyed by a password
// hash, beside the classic format (see cipher.h), which has neither.
//
// Layout, version 1 (all numbers little-endian):
//   offset size
//        0    8  magic "TSYSEAL" followed by byte 0x1A
//        8    1  format version, 1
//        9    1  key derivation: 2 = Argon2id version 1.3
//       10    2  zero
//       12    4  Argon2id passes (opslimit), 1 to 16
//       16    4  Argon2id memory in KiB, 8 to 1048576
//       20    4  plain bytes per chunk, 1024 to 1048576
//       24   16  salt
//       40   24  XChaCha20-Poly1305 secretstream header
//       64   16  key check: BLAKE2b-128 of bytes 0 to 63, keyed by the check key
//       80       chunks
// The password gives 64 bytes by Argon2id with the header's salt and
// parameters: the first 32 are the stream key, the last 32 the check key.
// Each chunk is a secretstream message of the chunk size (the last one
// shorter or equal, never empty) with its 17 bytes of tag and MAC; the last
// carries the final tag, all others the message tag. The first chunk also
// authenticates the 80 header bytes. A wrong password (or a changed header)
// fails the key check; a changed, missing, added or moved chunk fails its
// MAC or the final tag.

inline constexpr std::size_t kSealedHeaderSize = 80;
inline constexpr std::size_t kSealedMagicSize = 8;
inline constexpr unsigned char kSealedMagic[kSealedMagicSize] = {'T', 'S', 'Y', 'S',
                                                                 'E', 'A', 'L', 0x1A};
inline constexpr unsigned char kSealedVersion = 1;
inline constexpr std::size_t kSealedChunkOverhead = 17; // secretstream ABYTES
inline constexpr std::size_t kSealedSaltSize = 16;
inline constexpr std::size_t kSealedStreamHeaderSize = 24;

// The key derivation's cost and the chunking of a sealed file.
struct SealParameters {
    std::uint32_t opsLimit = 3;            // Argon2id passes
    std::uint32_t memLimitKiB = 64 * 1024; // Argon2id memory
    std::uint32_t chunkSize = 64 * 1024;   // plain bytes per chunk
    friend bool operator==(const SealParameters&, const SealParameters&) = default;
};

// The parameters new files are sealed with.
inline constexpr SealParameters kDefaultSealParameters{};

// Whether parameters read from a file are within what a reader accepts:
// the key derivation and chunk buffers stay bounded, whatever the file says.
bool acceptableSealParameters(const SealParameters& parameters);

// Whether bytes begin with the sealed magic.
bool hasSealedMagic(const unsigned char* bytes, std::size_t length);
bool hasSealedMagic(const QByteArray& bytes);
// Whether the open file begins with the sealed magic (read at offset 0).
bool fileHasSealedMagic(int fd);

// The size of the sealed file for `plainSize` plain bytes.
std::uint64_t sealedSize(std::uint64_t plainSize, std::uint32_t chunkSize);

// The password of this session and the keys derived from it. The password
// and every derived key live only in libsodium's guarded memory (locked,
// never swapped, no access between uses) and are wiped when another password
// is given, on clear() and when the keyring goes away. A key is derived once
// per salt and parameters: sealing uses one salt per password, so a batch of
// many files costs one derivation. Safe to use from several threads.
class SealKeyring {
public:
    SealKeyring();
    ~SealKeyring();
    SealKeyring(const SealKeyring&) = delete;
    SealKeyring& operator=(const SealKeyring&) = delete;

    // Replaces the password (and wipes every key of the old one).
    void setPassword(const QByteArray& password);
    void clear();
    bool hasPassword() const;
    // How many key derivations ran since the last password (for tests and
    // the benchmark); those of snapshots taken since count too.
    int derivations() const;

    // A copy of the keyring as it is now, for a run of many files: the
    // password, the salt of new files and the keys derived so far. A
    // password given to this keyring later does not reach the copy, so every
    // file of a run uses the keys it started with. A key the copy derives is
    // handed back to this keyring while it still has the same password, so
    // the next run does not derive it again. This keyring must outlive the
    // copy.
    std::unique_ptr<SealKeyring> snapshot();

    struct Impl;

private:
    friend class SealedKeyAccess;
    std::unique_ptr<Impl> m_impl;
};

// The session's keyring, shared by the program's commands and wiped when
// the program ends.
SealKeyring& sealKeyring();

enum class SealStatus {
    Ok,
    NoPassword,    // the keyring holds no password
    BadHeader,     // no sealed magic, unknown version or unacceptable parameters
    WrongPassword, // the key check failed: another password (or a changed header)
    Damaged,       // a chunk failed authentication, or chunks are missing or extra
    ReadFailed,
    WriteFailed,
    NoMemory, // the key derivation could not have its memory
};

// What a seal or open run did: its status and the bytes written.
struct SealResult {
    SealStatus status = SealStatus::Ok;
    std::uint64_t written = 0;
    bool ok() const { return status == SealStatus::Ok; }
};

// Why a run failed, in words for the command-line tool.
QString sealStatusText(SealStatus status);
// The line a failure message gains for a sealed file refused by its checks
// ("\nReason: ...."); empty for every other status.
QString sealedRefusalNote(SealStatus status);

// Reads up to `length` bytes into `buffer`; returns the count (less only at
// the end), or nothing on a read error.
using SealedSource =
    std::function<std::optional<std::size_t>(unsigned char* buffer, std::size_t length)>;
// Writes all `length` bytes; false on failure.
using SealedSink = std::function<bool(const unsigned char* data, std::size_t length)>;

// Seals everything `source` gives into `sink` with the keyring's password.
SealResult sealStream(const SealedSource& source, const SealedSink& sink, SealKeyring& keyring,
                      const SealParameters& parameters = kDefaultSealParameters);
// Opens a sealed stream into `sink`. Plain bytes reach the sink only chunk by
// chunk as each authenticates; a caller that must not keep anything of a
// damaged file discards what it got when the result is not Ok.
SealResult openStream(const SealedSource& source, const SealedSink& sink, SealKeyring& keyring);

// The same between open files: the source read from its start, the target
// written at its current offset.
SealResult sealFile(int sourceFd, int targetFd, SealKeyring& keyring,
                    const SealParameters& parameters = kDefaultSealParameters);
SealResult openSealedFile(int sourceFd, int targetFd, SealKeyring& keyring);

// sealFile and openSealedFile for many files one after another: the read
// buffer and the thread that writes are made once and serve every file.
// With keepBuffers false the buffer is no larger than the first file
// needs (one file alone). Used from one thread at a time.
class SealedFileRunner {
public:
    explicit SealedFileRunner(bool keepBuffers = true);
    ~SealedFileRunner();
    SealedFileRunner(const SealedFileRunner&) = delete;
    SealedFileRunner& operator=(const SealedFileRunner&) = delete;

    SealResult seal(int sourceFd, int targetFd, SealKeyring& keyring,
                    const SealParameters& parameters = kDefaultSealParameters);
    SealResult open(int sourceFd, int targetFd, SealKeyring& keyring);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_keepBuffers;
};

// In memory: the sealed (or opened) bytes, empty unless the status is Ok.
QByteArray sealBuffer(const QByteArray& plain, SealKeyring& keyring, SealStatus* status = nullptr,
                      const SealParameters& parameters = kDefaultSealParameters);
QByteArray openSealedBuffer(const QByteArray& sealed, SealKeyring& keyring,
                            SealStatus* status = nullptr);

// For tests only: fixes the salt and the stream header of the files sealed
// from now on, or the parameters of new files (cheaper ones keep tests fast).
// An empty seam puts back the random salt, header and default parameters.
struct SealTestSeam {
    std::optional<std::array<unsigned char, kSealedSaltSize>> salt;
    std::optional<std::array<unsigned char, kSealedStreamHeaderSize>> streamHeader;
    std::optional<SealParameters> parameters;
};
void setSealTestSeam(const SealTestSeam& seam);

// The parameters the program seals new files with: the defaults, unless a
// test set others.
SealParameters newFileSealParameters();
