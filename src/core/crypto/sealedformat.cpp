#include "crypto/sealedformat.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

static_assert(kSealedChunkOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kSealedSaltSize == crypto_pwhash_SALTBYTES);
static_assert(kSealedStreamHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);

namespace {

constexpr unsigned char kKdfArgon2id13 = 2;
static_assert(crypto_pwhash_ALG_ARGON2ID13 == kKdfArgon2id13);

// Bounds on what a file may ask for: the memory of one derivation and the
// buffer of one chunk stay small enough for any machine the program runs on.
constexpr std::uint32_t kMaxOpsLimit = 16;
constexpr std::uint32_t kMinMemLimitKiB = crypto_pwhash_MEMLIMIT_MIN / 1024;
constexpr std::uint32_t kMaxMemLimitKiB = 1024 * 1024;
constexpr std::uint32_t kMinChunkSize = 1024;
constexpr std::uint32_t kMaxChunkSize = 1024 * 1024;

constexpr std::size_t kStreamKeySize = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr std::size_t kDerivedSize = 2 * kStreamKeySize; // stream key, then check key
constexpr std::size_t kCheckSize = 16;
constexpr std::size_t kCheckedHeaderSize = kSealedHeaderSize - kCheckSize;
// Keys kept at once: files of many sessions (each with its salt) would
// otherwise fill the locked memory; the oldest key goes first.
constexpr std::size_t kMaxKeptKeys = 32;

void put32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(at[i]) << (8 * i);
    return value;
}

std::mutex g_seamMutex;
SealTestSeam g_seam;

SealTestSeam currentSeam() {
    const std::lock_guard lock(g_seamMutex);
    return g_seam;
}

// A buffer in libsodium's guarded memory: locked, with guard pages, no
// access except inside a Use, wiped and freed when it goes.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t size)
        : m_data(static_cast<unsigned char*>(sodium_malloc(size))), m_size(size) {
        if (m_data)
            sodium_mprotect_noaccess(m_data);
    }
    ~GuardedBytes() {
        if (m_data)
            sodium_free(m_data); // wipes before freeing
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool valid() const { return m_data != nullptr; }
    std::size_t size() const { return m_size; }

    // Opens the bytes for as long as it lives.
    class Use {
    public:
        Use(GuardedBytes& bytes, bool write) : m_bytes(bytes) {
            if (write)
                sodium_mprotect_readwrite(bytes.m_data);
            else
                sodium_mprotect_readonly(bytes.m_data);
        }
        ~Use() { sodium_mprotect_noaccess(m_bytes.m_data); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        unsigned char* data() const { return m_bytes.m_data; }

    private:
        GuardedBytes& m_bytes;
    };

private:
    unsigned char* m_data;
    std::size_t m_size;
};

} // namespace

struct SealKeyring::Impl {
    struct DerivedKey {
        std::array<unsigned char, kSealedSaltSize> salt;
        std::uint32_t opsLimit;
        std::uint32_t memLimitKiB;
        std::unique_ptr<GuardedBytes> bytes;
    };
    mutable std::mutex mutex;
    std::unique_ptr<GuardedBytes> password;
    std::size_t passwordLength = 0;
    // The salt new files are sealed with, chosen once per password.
    std::optional<std::array<unsigned char, kSealedSaltSize>> sealingSalt;
    std::vector<DerivedKey> keys;
    std::atomic<int> derivations{0};
    // Counts the passwords given, so a snapshot knows whether the keyring
    // it was taken from still has its password.
    std::uint64_t generation = 0;
    // For a snapshot: the keyring it was taken from, and that keyring's
    // generation then.
    Impl* origin = nullptr;
    std::uint64_t originGeneration = 0;

    void wipe() {
        password.reset();
        passwordLength = 0;
        sealingSalt.reset();
        keys.clear();
        derivations = 0;
        ++generation;
    }

    // A key of this keyring, if it has one for these values. Called with the
    // mutex held.
    GuardedBytes* keptKey(const unsigned char* salt, std::uint32_t opsLimit,
                          std::uint32_t memLimitKiB) {
        for (DerivedKey& k : keys)
            if (k.opsLimit == opsLimit && k.memLimitKiB == memLimitKiB &&
                std::memcmp(k.salt.data(), salt, kSealedSaltSize) == 0)
                return k.bytes.get();
        return nullptr;
    }

    // Keeps a key, the oldest going when there are too many. Called with the
    // mutex held.
    GuardedBytes* keep(const unsigned char* salt, std::uint32_t opsLimit, std::uint32_t memLimitKiB,
                       std::unique_ptr<GuardedBytes> bytes) {
        if (keys.size() >= kMaxKeptKeys)
            keys.erase(keys.begin());
        DerivedKey entry{{}, opsLimit, memLimitKiB, std::move(bytes)};
        std::memcpy(entry.salt.data(), salt, kSealedSaltSize);
        keys.push_back(std::move(entry));
        return keys.back().bytes.get();
    }

    // A copy of a key in guarded memory of its own (each keyring opens and
    // closes its own pages, whatever another thread does with the other's);
    // null without memory.
    static std::unique_ptr<GuardedBytes> copyOf(GuardedBytes& key) {
        auto copy = std::make_unique<GuardedBytes>(key.size());
        if (!copy->valid())
            return nullptr;
        const GuardedBytes::Use to(*copy, true);
        const GuardedBytes::Use from(key, false);
        std::memcpy(to.data(), from.data(), key.size());
        return copy;
    }

    // A snapshot hands a key it derived to the keyring it was taken from,
    // while that keyring still has the same password: the next run of
    // files does not derive it again. Called with this mutex held (the
    // origin never locks a snapshot, so the order cannot deadlock).
    void handBack(const unsigned char* salt, std::uint32_t opsLimit, std::uint32_t memLimitKiB,
                  GuardedBytes& key) {
        if (!origin)
            return;
        const std::lock_guard lock(origin->mutex);
        if (origin->generation != originGeneration)
            return;
        ++origin->derivations;
        if (origin->keptKey(salt, opsLimit, memLimitKiB))
            return;
        if (std::unique_ptr<GuardedBytes> copy = copyOf(key))
            origin->keep(salt, opsLimit, memLimitKiB, std::move(copy));
    }

    // The key for a salt and parameters, derived on first use; null when
    // there is no password or no memory. Called with the mutex held.
    GuardedBytes* key(const unsigned char* salt, std::uint32_t opsLimit, std::uint32_t memLimitKiB,
                      SealStatus& status) {
        if (GuardedBytes* kept = keptKey(salt, opsLimit, memLimitKiB))
            return kept;
        if (!password) {
            status = SealStatus::NoPassword;
            return nullptr;
        }
        auto bytes = std::make_unique<GuardedBytes>(kDerivedSize);
        if (!bytes->valid()) {
            status = SealStatus::NoMemory;
            return nullptr;
        }
        int rc;
        {
            const GuardedBytes::Use out(*bytes, true);
            const GuardedBytes::Use in(*password, false);
            rc = crypto_pwhash(out.data(), kDerivedSize, reinterpret_cast<const char*>(in.data()),
                               passwordLength, salt, opsLimit, std::size_t(memLimitKiB) * 1024,
                               crypto_pwhash_ALG_ARGON2ID13);
        }
        ++derivations;
        if (rc != 0) {
            status = SealStatus::NoMemory;
            return nullptr;
        }
        handBack(salt, opsLimit, memLimitKiB, *bytes);
        return keep(salt, opsLimit, memLimitKiB, std::move(bytes));
    }
};

// Gives the sealing code the keys while the keyring's lock is held.
class SealedKeyAccess {
public:
    static SealKeyring::Impl& impl(SealKeyring& keyring) { return *keyring.m_impl; }
};

SealKeyring::SealKeyring() : m_impl(std::make_unique<Impl>()) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

SealKeyring::~SealKeyring() {
    clear();
}

void SealKeyring::setPassword(const QByteArray& password) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->wipe();
    auto stored = std::make_unique<GuardedBytes>(std::max<std::size_t>(1, password.size()));
    if (!stored->valid())
        return;
    {
        const GuardedBytes::Use use(*stored, true);
        std::memcpy(use.data(), password.constData(), std::size_t(password.size()));
    }
    m_impl->password = std::move(stored);
    m_impl->passwordLength = std::size_t(password.size());
}

void SealKeyring::clear() {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->wipe();
}

bool SealKeyring::hasPassword() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->password != nullptr;
}

std::unique_ptr<SealKeyring> SealKeyring::snapshot() {
    auto copy = std::make_unique<SealKeyring>();
    Impl& to = *copy->m_impl;
    Impl& from = *m_impl;
    const std::lock_guard lock(from.mutex);
    to.origin = &from;
    to.originGeneration = from.generation;
    if (!from.password)
        return copy;
    to.password = Impl::copyOf(*from.password);
    if (!to.password)
        return copy;
    to.passwordLength = from.passwordLength;
    // Chosen here for both, so files sealed by the snapshot and by this
    // keyring share one salt, and so one key.
    if (!from.sealingSalt) {
        from.sealingSalt.emplace();
        randombytes_buf(from.sealingSalt->data(), kSealedSaltSize);
    }
    to.sealingSalt = from.sealingSalt;
    for (Impl::DerivedKey& k : from.keys)
        if (std::unique_ptr<GuardedBytes> key = Impl::copyOf(*k.bytes))
            to.keep(k.salt.data(), k.opsLimit, k.memLimitKiB, std::move(key));
    return copy;
}

int SealKeyring::derivations() const {
    return m_impl->derivations;
}

SealKeyring& sealKeyring() {
    // Destroyed, and so wiped, when the program ends normally.
    static SealKeyring keyring;
    return keyring;
}

bool acceptableSealParameters(const SealParameters& p) {
    return p.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && p.opsLimit <= kMaxOpsLimit &&
           p.memLimitKiB >= kMinMemLimitKiB && p.memLimitKiB <= kMaxMemLimitKiB &&
           p.chunkSize >= kMinChunkSize && p.chunkSize <= kMaxChunkSize;
}

bool hasSealedMagic(const unsigned char* bytes, std::size_t length) {
    return length >= kSealedMagicSize && std::memcmp(bytes, kSealedMagic, kSealedMagicSize) == 0;
}

bool hasSealedMagic(const QByteArray& bytes) {
    return hasSealedMagic(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          std::size_t(bytes.size()));
}

bool fileHasSealedMagic(int fd) {
    unsigned char head[kSealedMagicSize] = {};
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && hasSealedMagic(head, std::size_t(n));
}

std::uint64_t sealedSize(std::uint64_t plainSize, std::uint32_t chunkSize) {
    const std::uint64_t chunks = plainSize == 0 ? 0 : (plainSize + chunkSize - 1) / chunkSize;
    return kSealedHeaderSize + plainSize + chunks * kSealedChunkOverhead;
}

QString sealStatusText(SealStatus status) {
    switch (status) {
    case SealStatus::Ok:
        return {};
    case SealStatus::NoPassword:
        return QStringLiteral("no password was given for sealed files");
    case SealStatus::BadHeader:
        return QStringLiteral("its sealed header is damaged or of an unknown kind");
    case SealStatus::WrongPassword:
        return QStringLiteral("it was sealed with another password (or its header was changed)");
    case SealStatus::Damaged:
        return QStringLiteral("the sealed file is damaged: a part of it failed authentication");
    case SealStatus::ReadFailed:
        return QStringLiteral("it could not be read");
    case SealStatus::WriteFailed:
        return QStringLiteral("the new file could not be written");
    case SealStatus::NoMemory:
        return QStringLiteral("there is not enough memory to derive the key");
    }
    return {};
}

QString sealedRefusalNote(SealStatus status) {
    switch (status) {
    case SealStatus::BadHeader:
    case SealStatus::WrongPassword:
    case SealStatus::Damaged:
        return QStringLiteral("\nReason: ") + sealStatusText(status) + QLatin1Char('.');
    default:
        return {};
    }
}

namespace {

using StreamState = crypto_secretstream_xchacha20poly1305_state;

// Wipes the stream state (it holds a key) when the run ends.
struct WipedState {
    StreamState state{};
    ~WipedState() { sodium_memzero(&state, sizeof state); }
};

void computeCheck(const unsigned char* header, const unsigned char* derived, unsigned char* check) {
    crypto_generichash(check, kCheckSize, header, kCheckedHeaderSize, derived + kStreamKeySize,
                       kStreamKeySize);
}

// The parameters a header declares.
SealParameters headerParameters(const unsigned char* header) {
    return {get32(header + 12), get32(header + 16), get32(header + 20)};
}

// Reads exactly as much as the source gives up to `length`.
std::optional<std::size_t> readUpTo(const SealedSource& source, unsigned char* buffer,
                                    std::size_t length) {
    return source(buffer, length);
}

} // namespace

SealResult sealStream(const SealedSource& source, const SealedSink& sink, SealKeyring& keyring,
                      const SealParameters& parameters) {
    SealResult result;
    if (!acceptableSealParameters(parameters)) {
        result.status = SealStatus::BadHeader;
        return result;
    }
    const SealTestSeam seam = currentSeam();
    unsigned char header[kSealedHeaderSize] = {};
    std::memcpy(header, kSealedMagic, kSealedMagicSize);
    header[8] = kSealedVersion;
    header[9] = kKdfArgon2id13;
    put32(header + 12, parameters.opsLimit);
    put32(header + 16, parameters.memLimitKiB);
    put32(header + 20, parameters.chunkSize);
    unsigned char* const salt = header + 24;
    unsigned char* const streamHeader = header + 40;
    if (seam.streamHeader)
        std::memcpy(streamHeader, seam.streamHeader->data(), kSealedStreamHeaderSize);
    else
        randombytes_buf(streamHeader, kSealedStreamHeaderSize);

    WipedState stream;
    {
        SealKeyring::Impl& ring = SealedKeyAccess::impl(keyring);
        const std::lock_guard lock(ring.mutex);
        if (!ring.password) {
            result.status = SealStatus::NoPassword;
            return result;
        }
        if (seam.salt) {
            std::memcpy(salt, seam.salt->data(), kSealedSaltSize);
        } else {
            if (!ring.sealingSalt) {
                ring.sealingSalt.emplace();
                randombytes_buf(ring.sealingSalt->data(), kSealedSaltSize);
            }
            std::memcpy(salt, ring.sealingSalt->data(), kSealedSaltSize);
        }
        GuardedBytes* key =
            ring.key(salt, parameters.opsLimit, parameters.memLimitKiB, result.status);
        if (!key)
            return result;
        const GuardedBytes::Use use(*key, false);
        computeCheck(header, use.data(), header + kCheckedHeaderSize);
        // The pushing state is the pulling state of the same header: set up
        // from a header chosen here, so the test seam can fix it.
        crypto_secretstream_xchacha20poly1305_init_pull(&stream.state, streamHeader, use.data());
    }
    if (!sink(header, kSealedHeaderSize)) {
        result.status = SealStatus::WriteFailed;
        return result;
    }
    result.written = kSealedHeaderSize;

    // One chunk ahead, so the last one is known when it is sealed.
    const std::size_t chunk = parameters.chunkSize;
    std::vector<unsigned char> current(chunk), next(chunk), out(chunk + kSealedChunkOverhead);
    std::optional<std::size_t> have = readUpTo(source, current.data(), chunk);
    if (!have) {
        result.status = SealStatus::ReadFailed;
        return result;
    }
    if (*have == 0) {
        // Nothing to seal: a sealed file always has at least one chunk.
        result.status = SealStatus::ReadFailed;
        return result;
    }
    bool first = true;
    while (*have > 0) {
        std::optional<std::size_t> following =
            *have < chunk ? std::optional<std::size_t>(0) : readUpTo(source, next.data(), chunk);
        if (!following) {
            result.status = SealStatus::ReadFailed;
            return result;
        }
        const unsigned char tag = *following == 0
                                      ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                      : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
        unsigned long long outLength = 0;
        crypto_secretstream_xchacha20poly1305_push(&stream.state, out.data(), &outLength,
                                                   current.data(), *have, first ? header : nullptr,
                                                   first ? kSealedHeaderSize : 0, tag);
        first = false;
        if (!sink(out.data(), std::size_t(outLength))) {
            result.status = SealStatus::WriteFailed;
            return result;
        }
        result.written += outLength;
        current.swap(next);
        have = following;
    }
    sodium_memzero(current.data(), current.size());
    sodium_memzero(next.data(), next.size());
    return result;
}

SealResult openStream(const SealedSource& source, const SealedSink& sink, SealKeyring& keyring) {
    SealResult result;
    unsigned char header[kSealedHeaderSize] = {};
    const std::optional<std::size_t> headerRead = readUpTo(source, header, kSealedHeaderSize);
    if (!headerRead) {
        result.status = SealStatus::ReadFailed;
        return result;
    }
    const SealParameters parameters = headerParameters(header);
    // Everything the header declares is checked before anything is
    // allocated or derived.
    if (*headerRead < kSealedHeaderSize || !hasSealedMagic(header, kSealedHeaderSize) ||
        header[8] != kSealedVersion || header[9] != kKdfArgon2id13 || header[10] != 0 ||
        header[11] != 0 || !acceptableSealParameters(parameters)) {
        result.status = SealStatus::BadHeader;
        return result;
    }

    WipedState stream;
    {
        SealKeyring::Impl& ring = SealedKeyAccess::impl(keyring);
        const std::lock_guard lock(ring.mutex);
        GuardedBytes* key =
            ring.key(header + 24, parameters.opsLimit, parameters.memLimitKiB, result.status);
        if (!key)
            return result;
        const GuardedBytes::Use use(*key, false);
        unsigned char check[kCheckSize];
        computeCheck(header, use.data(), check);
        if (sodium_memcmp(check, header + kCheckedHeaderSize, kCheckSize) != 0) {
            result.status = SealStatus::WrongPassword;
            return result;
        }
        if (crypto_secretstream_xchacha20poly1305_init_pull(&stream.state, header + 40,
                                                            use.data()) != 0) {
            result.status = SealStatus::BadHeader;
            return result;
        }
    }

    const std::size_t full = std::size_t(parameters.chunkSize) + kSealedChunkOverhead;
    std::vector<unsigned char> in(full), plain(parameters.chunkSize);
    bool first = true;
    for (;;) {
        const std::optional<std::size_t> got = readUpTo(source, in.data(), full);
        if (!got) {
            result.status = SealStatus::ReadFailed;
            break;
        }
        // No chunk at all, a truncated one, or the end before the final tag.
        if (*got <= kSealedChunkOverhead) {
            result.status = SealStatus::Damaged;
            break;
        }
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                &stream.state, plain.data(), &plainLength, &tag, in.data(), *got,
                first ? header : nullptr, first ? kSealedHeaderSize : 0) != 0) {
            result.status = SealStatus::Damaged;
            break;
        }
        first = false;
        const bool last = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        if (!last && (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE || *got < full)) {
            // A short chunk must be the final one.
            result.status = SealStatus::Damaged;
            break;
        }
        if (last && *got == full) {
            // Nothing may follow the final chunk.
            unsigned char extra = 0;
            const std::optional<std::size_t> more = readUpTo(source, &extra, 1);
            if (!more || *more != 0) {
                result.status = more ? SealStatus::Damaged : SealStatus::ReadFailed;
                break;
            }
        }
        if (!sink(plain.data(), std::size_t(plainLength))) {
            result.status = SealStatus::WriteFailed;
            break;
        }
        result.written += plainLength;
        if (last)
            break;
    }
    sodium_memzero(plain.data(), plain.size());
    return result;
}

namespace {

SealedSource fdSource(int fd) {
    return [fd](unsigned char* buffer, std::size_t length) -> std::optional<std::size_t> {
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::read(fd, buffer + got, length - got);
            if (n > 0)
                got += std::size_t(n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
                return std::nullopt;
        }
        return got;
    };
}

SealedSink fdSink(int fd) {
    return [fd](const unsigned char* data, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd, data + done, length - done);
            if (n > 0)
                done += std::size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return false;
        }
        return true;
    };
}

SealedSource bufferSource(const QByteArray& bytes) {
    auto offset = std::make_shared<std::size_t>(0);
    return
        [&bytes, offset](unsigned char* buffer, std::size_t length) -> std::optional<std::size_t> {
            const std::size_t n = std::min(length, std::size_t(bytes.size()) - *offset);
            std::memcpy(buffer, bytes.constData() + *offset, n);
            *offset += n;
            return n;
        };
}

SealedSink bufferSink(QByteArray& out) {
    return [&out](const unsigned char* data, std::size_t length) {
        out.append(reinterpret_cast<const char*>(data), qsizetype(length));
        return true;
    };
}

} // namespace

namespace {

// Large reads and writes for the file runs: the source is read ahead by a
// thread of its own and the target written by another, while this thread
// seals or opens, so the one chain of chunks never waits for the disk.
constexpr std::size_t kFileBuffer = std::size_t(1) << 20;

// Reads a file ahead, a slot of kFileBuffer bytes at a time, on a thread
// of its own, and hands its bytes out in the pieces the run asks for;
// serves file after file.
class ThreadedReader {
public:
    ThreadedReader() {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~ThreadedReader() {
        finishFile();
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        // Plain bytes of the last files are not left in freed memory.
        for (Slot& slot : m_slots)
            if (slot.data)
                sodium_memzero(slot.data.get(), m_slotSize);
    }
    ThreadedReader(const ThreadedReader&) = delete;
    ThreadedReader& operator=(const ThreadedReader&) = delete;

    // Starts reading `fd` from its current offset, in slots of `slotSize`.
    void startFile(int fd, std::size_t slotSize) {
        const std::lock_guard lock(m_mutex);
        if (m_slotSize < slotSize)
            for (Slot& slot : m_slots)
                slot.data.reset(new unsigned char[slotSize]);
        m_slotSize = std::max(m_slotSize, slotSize);
        m_readSize = slotSize;
        m_fd = fd;
        m_active = true;
        m_changed.notify_all();
    }

    // Stops reading ahead and forgets what was read.
    void finishFile() {
        std::unique_lock lock(m_mutex);
        m_active = false;
        m_changed.wait(lock, [this] { return !m_reading; });
        for (Slot& slot : m_slots)
            slot.full = false;
        m_fill = m_take = 0;
        m_at = 0;
        m_ended = m_handedAll = false;
    }

    std::optional<std::size_t> operator()(unsigned char* out, std::size_t length) {
        std::size_t done = 0;
        while (done < length && !m_handedAll) {
            if (!m_thread.joinable())
                readHere();
            Slot* slot;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_slots[m_take].full; });
                slot = &m_slots[m_take];
            }
            if (slot->failed)
                return std::nullopt;
            // A full slot is this thread's until it is given back.
            const std::size_t n = std::min(length - done, slot->size - m_at);
            std::memcpy(out + done, slot->data.get() + m_at, n);
            m_at += n;
            done += n;
            if (m_at == slot->size) {
                const std::lock_guard lock(m_mutex);
                m_handedAll = slot->size < m_readSize; // a short slot is the last
                slot->full = false;
                m_take = (m_take + 1) % kSlots;
                m_at = 0;
                m_changed.notify_all();
            }
        }
        return done;
    }

private:
    static constexpr int kSlots = 3;
    struct Slot {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
        bool full = false;
        bool failed = false;
    };

    // Fills the next slot; called with the slot free and the file active.
    void fill(std::unique_lock<std::mutex>& lock) {
        Slot& slot = m_slots[m_fill];
        const int fd = m_fd;
        const std::size_t want = m_readSize;
        m_reading = true;
        lock.unlock();
        const std::optional<std::size_t> got = fdSource(fd)(slot.data.get(), want);
        lock.lock();
        m_reading = false;
        m_changed.notify_all(); // finishFile may wait for this read
        if (!m_active)
            return; // the file was finished meanwhile
        slot.failed = !got;
        slot.size = got.value_or(0);
        slot.full = true;
        m_ended = !got || *got < want;
        m_fill = (m_fill + 1) % kSlots;
        m_changed.notify_all();
    }

    // Without a thread: the next slot read here and now.
    void readHere() {
        std::unique_lock lock(m_mutex);
        if (!m_slots[m_take].full && !m_ended)
            fill(lock);
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(
                lock, [this] { return m_stop || (m_active && !m_ended && !m_slots[m_fill].full); });
            if (m_stop)
                return;
            fill(lock);
        }
    }

    Slot m_slots[kSlots];
    std::size_t m_slotSize = 0; // of the slots' buffers
    std::size_t m_readSize = 0; // read into each slot for this file
    int m_fd = -1;
    bool m_active = false;  // a file is being read
    bool m_ended = false;   // its end (or a failure) was read into a slot
    bool m_reading = false; // the thread is in read() without the lock
    bool m_stop = false;
    int m_fill = 0;           // the next slot the thread fills
    int m_take = 0;           // the slot handed out from
    std::size_t m_at = 0;     // handed out of that slot so far
    bool m_handedAll = false; // the file's last byte was handed out
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

// Gathers what a run writes into large buffers and writes them on a thread
// of its own, file after file until the object goes.
class ThreadedWriter {
public:
    ThreadedWriter() {
        m_filling.reserve(kFileBuffer);
        m_writing.reserve(kFileBuffer);
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~ThreadedWriter() {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        // Plain bytes of the last files opened are not left in freed memory.
        for (std::vector<unsigned char>* buffer : {&m_filling, &m_writing}) {
            buffer->resize(buffer->capacity());
            sodium_memzero(buffer->data(), buffer->size());
        }
    }
    ThreadedWriter(const ThreadedWriter&) = delete;
    ThreadedWriter& operator=(const ThreadedWriter&) = delete;

    // The file written from now on.
    void startFile(int fd) {
        m_fd = fd;
        m_failed = false;
    }

    bool operator()(const unsigned char* data, std::size_t length) {
        m_filling.insert(m_filling.end(), data, data + length);
        if (m_filling.size() >= kFileBuffer)
            handOver();
        return !m_failed;
    }

    // Writes what is left of the file and waits for the writer; false when
    // any write failed.
    bool finishFile() {
        if (!m_filling.empty())
            handOver();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending; });
        return !m_failed;
    }

private:
    void handOver() {
        if (!m_thread.joinable()) {
            m_failed = m_failed || !fdSink(m_fd)(m_filling.data(), m_filling.size());
            m_filling.clear();
            return;
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending; });
        m_writing.swap(m_filling);
        m_pendingFd = m_fd;
        m_pending = true;
        m_changed.notify_all();
        lock.unlock();
        m_filling.clear();
    }
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_pending || m_stop; });
            if (!m_pending)
                return;
            const int fd = m_pendingFd;
            lock.unlock();
            const bool ok = m_failed || fdSink(fd)(m_writing.data(), m_writing.size());
            lock.lock();
            m_failed = m_failed || !ok;
            m_pending = false;
            m_changed.notify_all();
        }
    }

    int m_fd = -1;
    std::vector<unsigned char> m_filling, m_writing;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pendingFd = -1;
    bool m_pending = false;
    bool m_stop = false;
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

} // namespace

struct SealedFileRunner::Impl {
    ThreadedReader reader;
    ThreadedWriter writer;

    SealResult fileRun(int sourceFd, int targetFd,
                       const std::function<SealResult(const SealedSource&, const SealedSink&)>& run,
                       bool keepBuffers) {
        if (::lseek(sourceFd, 0, SEEK_SET) != 0)
            return {SealStatus::ReadFailed, 0};
        // The buffers are no larger than one file alone needs (plus one byte
        // to see its end), and left uninitialised: many small files cost no
        // zeroing.
        std::size_t size = kFileBuffer;
        struct stat status {};
        if (!keepBuffers && ::fstat(sourceFd, &status) == 0 && status.st_size >= 0)
            size = std::size_t(
                std::min<std::uint64_t>(kFileBuffer, std::uint64_t(status.st_size) + 1));
        reader.startFile(sourceFd, size);
        writer.startFile(targetFd);
        SealResult result = run(std::ref(reader), std::ref(writer));
        reader.finishFile();
        const bool written = writer.finishFile();
        if (result.ok() && !written)
            result.status = SealStatus::WriteFailed;
        return result;
    }
};

SealedFileRunner::SealedFileRunner(bool keepBuffers)
    : m_impl(std::make_unique<Impl>()), m_keepBuffers(keepBuffers) {}

SealedFileRunner::~SealedFileRunner() = default;

SealResult SealedFileRunner::seal(int sourceFd, int targetFd, SealKeyring& keyring,
                                  const SealParameters& parameters) {
    return m_impl->fileRun(
        sourceFd, targetFd,
        [&](const SealedSource& in, const SealedSink& out) {
            return sealStream(in, out, keyring, parameters);
        },
        m_keepBuffers);
}

SealResult SealedFileRunner::open(int sourceFd, int targetFd, SealKeyring& keyring) {
    return m_impl->fileRun(
        sourceFd, targetFd,
        [&](const SealedSource& in, const SealedSink& out) { return openStream(in, out, keyring); },
        m_keepBuffers);
}

SealResult sealFile(int sourceFd, int targetFd, SealKeyring& keyring,
                    const SealParameters& parameters) {
    SealedFileRunner runner(false);
    return runner.seal(sourceFd, targetFd, keyring, parameters);
}

SealResult openSealedFile(int sourceFd, int targetFd, SealKeyring& keyring) {
    SealedFileRunner runner(false);
    return runner.open(sourceFd, targetFd, keyring);
}

QByteArray sealBuffer(const QByteArray& plain, SealKeyring& keyring, SealStatus* status,
                      const SealParameters& parameters) {
    QByteArray out;
    out.reserve(qsizetype(sealedSize(std::uint64_t(plain.size()), parameters.chunkSize)));
    const SealResult result = sealStream(bufferSource(plain), bufferSink(out), keyring, parameters);
    if (status)
        *status = result.status;
    if (!result.ok())
        return {};
    return out;
}

QByteArray openSealedBuffer(const QByteArray& sealed, SealKeyring& keyring, SealStatus* status) {
    QByteArray out;
    const SealResult result = openStream(bufferSource(sealed), bufferSink(out), keyring);
    if (status)
        *status = result.status;
    if (!result.ok()) {
        // Nothing of a file that did not authenticate to the end is kept.
        if (!out.isEmpty())
            sodium_memzero(out.data(), std::size_t(out.size()));
        return {};
    }
    return out;
}

void setSealTestSeam(const SealTestSeam& seam) {
    const std::lock_guard lock(g_seamMutex);
    g_seam = seam;
}

SealParameters newFileSealParameters() {
    return currentSeam().parameters.value_or(kDefaultSealParameters);
}
