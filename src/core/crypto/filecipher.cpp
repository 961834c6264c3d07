#include "crypto/filecipher.h"

#include "files/posixfile.h"
#include "messages.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Whole blocks per read and write: every block restarts the state, so a
// buffer of many blocks gives the bytes one block per call would.
constexpr std::size_t kChunk = std::size_t(kCipherBlockSize) * 4096;

// One write as the block-by-block run counts it: the bytes the system took,
// or -1 when it took none.
qint64 writeOnce(int fd, const unsigned char* data, std::size_t length) {
    ssize_t n;
    do {
        n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes `length` bytes that start on a block boundary and returns what a
// run writing them one block per call would count: normally `length`; after a
// failure, each remaining block's own write counts (-1 when it fails).
qint64 writeBlocks(int fd, const unsigned char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const qint64 n = writeOnce(fd, data + done, length - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    qint64 counted = static_cast<qint64>(done);
    while (done < length) {
        // Finish the block the failure fell in, then go on block by block.
        const std::size_t blockEnd =
            std::min(length, (done / kCipherBlockSize + 1) * std::size_t(kCipherBlockSize));
        const qint64 n = writeOnce(fd, data + done, blockEnd - done);
        counted += n < 0 ? -1 : n;
        done = blockEnd;
    }
    return counted;
}

// Transforms and writes handed-over chunks on a thread of its own, in
// order, counting as writeBlocks does. At most one chunk is pending: submit
// waits until the previous one is written, so its buffer may be filled again
// meanwhile. The thread serves file after file until the object goes; when
// no thread can be started, submit does the work at once.
class ChunkWriter {
public:
    ChunkWriter() = default;
    ~ChunkWriter() {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Hands over a chunk for `fd` whose first `enciphered` bytes are already
    // transformed (whole blocks); the rest is transformed here.
    void submit(int fd, const CipherKeys& keys, bool encrypt, unsigned char* data,
                std::size_t length, std::size_t enciphered) {
        startThread();
        const Chunk chunk{fd, keys, encrypt, data, length, enciphered};
        if (!m_thread.joinable()) {
            m_result += static_cast<quint32>(work(chunk));
            return;
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending.data == nullptr; });
        m_pending = chunk;
        m_changed.notify_all();
    }

    // Waits until everything handed over is written; returns the count
    // since the last call.
    quint32 finish() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending.data == nullptr; });
        const quint32 result = m_result;
        m_result = 0;
        return result;
    }

private:
    struct Chunk {
        int fd = -1;
        CipherKeys keys;
        bool encrypt = true;
        unsigned char* data = nullptr;
        std::size_t length = 0;
        std::size_t enciphered = 0;
    };

    void startThread() {
        if (m_thread.joinable() || m_threadFailed)
            return;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            m_threadFailed = true;
        }
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_pending.data != nullptr || m_stop; });
            if (m_pending.data == nullptr)
                return;
            const Chunk chunk = m_pending;
            lock.unlock();
            const qint64 counted = work(chunk);
            lock.lock();
            m_result += static_cast<quint32>(counted);
            m_pending.data = nullptr;
            m_changed.notify_all();
        }
    }

    static qint64 work(const Chunk& c) {
        cipherBlocks(c.data + c.enciphered, c.length - c.enciphered, c.keys, c.encrypt);
        return writeBlocks(c.fd, c.data, c.length);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_pending;
    bool m_stop = false;
    bool m_threadFailed = false;
    quint32 m_result = 0;
    std::thread m_thread;
};

void cannotWrite() {
    messages().error(QStringLiteral("ERROR: Cannot write to drive."));
}

} // namespace

qint32 cipherFile(const QString& source, const QString& target, bool encrypt,
                  const CipherKeys& keys) {
    // Only a regular file is read; a folder, FIFO or device counts as an
    // empty source, and nothing waits for a FIFO's writer.
    RegularFile in = openRegularFile(encodePath(source));
    const bool haveSource = in.valid();

    // Opened without truncating first, so a target that turns out to be the
    // source itself (the same file under any name) is refused untouched.
    // Without blocking: a FIFO with no reader is refused at once.
    const Fd out(retryOpen(encodePath(target), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666));
    if (!out.valid()) {
        cannotWrite();
        return 0;
    }
    struct stat targetStat {};
    if (::fstat(out.get(), &targetStat) != 0 ||
        (haveSource && targetStat.st_dev == in.status.st_dev &&
         targetStat.st_ino == in.status.st_ino)) {
        cannotWrite();
        return 0;
    }
    // Replace the old content. When the file cannot be shortened it is
    // written over from the start and keeps its old tail.
    if (S_ISREG(targetStat.st_mode) && targetStat.st_size > 0)
        (void)::ftruncate(out.get(), 0);

    if (!haveSource)
        return 0;
    return cipherOpenFiles(in.fd.get(), out.get(), encrypt, keys);
}

struct FileCipherRunner::Impl {
    // Two buffers, made on first use and kept: this thread fills one while
    // the writer empties the other.
    std::unique_ptr<unsigned char[]> buffers[2];
    std::size_t bufferSize = 0;
    ChunkWriter writer;

    ~Impl() {
        // Plain bytes of the last files are not left in freed memory.
        for (const std::unique_ptr<unsigned char[]>& buffer : buffers)
            if (buffer)
                ::explicit_bzero(buffer.get(), bufferSize);
    }

    void makeBuffers(std::size_t size) {
        if (bufferSize >= size)
            return;
        buffers[0].reset(new unsigned char[size]);
        buffers[1].reset(new unsigned char[size]);
        bufferSize = size;
    }
};

FileCipherRunner::FileCipherRunner(bool keepBuffers)
    : m_impl(std::make_unique<Impl>()), m_keepBuffers(keepBuffers) {}

FileCipherRunner::~FileCipherRunner() = default;

qint32 FileCipherRunner::run(int source, int target, bool encrypt, const CipherKeys& keys) {
    const off_t size = ::lseek(source, 0, SEEK_END);
    ::lseek(source, 0, SEEK_SET);
    if (size <= 0)
        return 0;
    ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A runner for one file needs no more than the file; one for many files
    // takes whole chunks at once and keeps them.
    const std::size_t bufferSize =
        m_keepBuffers ? kChunk : std::min<std::size_t>(kChunk, static_cast<std::size_t>(size));
    m_impl->makeBuffers(bufferSize);
    std::uint64_t remaining = static_cast<std::uint64_t>(size);

    // Reads the next chunk into `buffer`; 0 at the end.
    auto nextChunk = [&](unsigned char* buffer) -> std::size_t {
        if (remaining == 0)
            return 0;
        const std::size_t want = std::min<std::uint64_t>(bufferSize, remaining);
        const std::size_t got = readFull(source, buffer, want);
        // A source that became shorter while being read ends the run.
        remaining = got < want ? 0 : remaining - got;
        return got;
    };

    quint32 result = 0; // sums wrap as 32-bit signed results do
    unsigned char* const first = m_impl->buffers[0].get();
    if (static_cast<std::uint64_t>(size) <= bufferSize) {
        const std::size_t got = nextChunk(first);
        cipherBlocks(first, got, keys, encrypt);
        if (got > 0)
            result += static_cast<quint32>(writeBlocks(target, first, got));
        return static_cast<qint32>(result);
    }

    // Larger files: the writer writes a chunk while this thread reads the
    // next, in two buffers. The transform is shared: this thread does the
    // first half of each chunk's blocks, the writer the rest.
    unsigned char* const buffers[2] = {first, m_impl->buffers[1].get()};
    for (int i = 0;; i ^= 1) {
        const std::size_t got = nextChunk(buffers[i]);
        if (got == 0)
            break;
        const std::size_t mine = got / kCipherBlockSize / 2 * kCipherBlockSize;
        cipherBlocks(buffers[i], mine, keys, encrypt);
        m_impl->writer.submit(target, keys, encrypt, buffers[i], got, mine);
    }
    result += m_impl->writer.finish();
    return static_cast<qint32>(result);
}

qint32 cipherOpenFiles(int source, int target, bool encrypt, const CipherKeys& keys) {
    FileCipherRunner runner(false);
    return runner.run(source, target, encrypt, keys);
}

void FileCipher::setKeys(const CipherKeys& keys) {
    m_multiplier = keys.multiplier;
    m_addend = keys.addend;
    m_startValue = keys.start;
}

CipherKeys FileCipher::keys() const {
    return CipherKeys{low16(m_multiplier), low16(m_addend), low16(m_startValue)};
}

QByteArray FileCipher::encryptText(const QByteArray& text) const {
    QByteArray out = text.left(kCipherBlockSize);
    cipherBlock(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()), keys(),
                true);
    return out;
}

QByteArray FileCipher::decryptText(const QByteArray& text) const {
    QByteArray out = text.left(kCipherBlockSize);
    cipherBlock(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()), keys(),
                false);
    return out;
}

qint32 FileCipher::cipherWithOwnKeys(const QString& source, const QString& target, bool encrypt) {
    return cipherFile(source, target, encrypt, keys());
}

namespace {

// Sets the component's keys for one run and puts back the low 16 bits of
// the values before it on every path.
class KeysForOneRun {
public:
    KeysForOneRun(FileCipher& component, const CipherKeys& keys)
        : m_component(component), m_saved(component.keys()) {
        component.setKeys(keys);
    }
    ~KeysForOneRun() { m_component.setKeys(m_saved); }
    KeysForOneRun(const KeysForOneRun&) = delete;
    KeysForOneRun& operator=(const KeysForOneRun&) = delete;

private:
    FileCipher& m_component;
    CipherKeys m_saved;
};

} // namespace

qint32 FileCipher::cipherWithKeys(const QString& source, const QString& target, bool encrypt,
                                  quint16 multiplierKey, quint16 addendKey, quint16 startKey) {
    const KeysForOneRun run(*this, CipherKeys{multiplierKey, addendKey, startKey});
    return cipherWithOwnKeys(source, target, encrypt);
}

qint32 FileCipher::cipherWithKeys(int sourceFd, int targetFd, bool encrypt,
                                  const CipherKeys& keys) {
    const KeysForOneRun run(*this, keys);
    return cipherOpenFiles(sourceFd, targetFd, encrypt, this->keys());
}
