#include "files/filecommands.h"

#include "crypto/filecipher.h"
#include "crypto/sealedformat.h"
#include "files/posixfile.h"
#include "messages.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// How much a run of many files writes before each flush to disk: the flush
// and the removal of the sources go on while the next files are done, so
// the last group, waited for at the end, stays short.
constexpr int kBatchFiles = 64;
constexpr qint64 kBatchBytes = qint64(64) << 20;
// Files a run of many files works on at once.
constexpr int kFilesInHand = 2;

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

qint32 low32(off_t size) {
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(size)));
}

bool beginsWithJpegStart(int fd) {
    unsigned char head[3] = {0, 0, 0};
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && hasJpegStart(head, std::size_t(n));
}

// Whether `path` still names the file that was opened, unchanged.
bool stillTheFileThatWasRead(const QByteArray& path, const struct stat& whenRead) {
    struct stat now {};
    return ::lstat(path.constData(), &now) == 0 && sameFileUnchanged(now, whenRead);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a source could not be opened as the file to read.
QString sourceRefusal(const QByteArray& path, const RegularFile& file) {
    if (file.error == ELOOP) {
        // O_NOFOLLOW refuses a symbolic link: name what it points to, so the
        // user can work on that file itself.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
        if (n >= 0)
            return QStringLiteral("it is a symbolic link to %1; use that file itself")
                .arg(decodePath(target.left(n)));
    }
    if (file.notRegular)
        return QStringLiteral("it is not a regular file");
    return systemReason(file.error);
}

} // namespace

QString targetNameFor(const QString& fileName, bool encrypt) {
    const QString extension = encrypt ? QStringLiteral(".xxx") : QStringLiteral(".jpg");
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return fileName.left(dot) + extension;
    return fileName + extension;
}

qint32 fileSize(const QString& path) {
    if (path.isEmpty())
        return -1;
    const RegularFile file = openRegularFile(encodePath(path));
    return file.valid() ? low32(file.status.st_size) : -1;
}

bool hasJpegStart(const unsigned char* bytes, std::size_t length) {
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

QString fileCommandFailureMessage(const QString& source, bool encrypt) {
    return QStringLiteral("ERROR: File ") + source +
           (encrypt ? QStringLiteral(" not successfully encrypted. Not deleted.")
                    : QStringLiteral(" not successfully decrypted. Not deleted."));
}

namespace {

QString stopQuestion(bool encrypt) {
    return encrypt ? QStringLiteral("\n\nDo you wish to stop encrypting the remaining files?")
                   : QStringLiteral("\n\nDo you wish to stop decrypting the remaining files?");
}

} // namespace

QString fileBatchFailureQuestion(const QString& source, bool encrypt) {
    return fileCommandFailureMessage(source, encrypt) + stopQuestion(encrypt);
}

QString fileCommandFailureMessage(const FileCommandResult& result, bool encrypt) {
    return fileCommandFailureMessage(result.source, encrypt) + sealedRefusalNote(result.sealStatus);
}

QString fileBatchFailureQuestion(const FileCommandResult& result, bool encrypt) {
    return fileCommandFailureMessage(result, encrypt) + stopQuestion(encrypt);
}

QString fileBatchSummary(int done, int total, bool encrypt) {
    return QStringLiteral("%1 of %2 files %3; %4 not")
        .arg(done)
        .arg(total)
        .arg(encrypt ? QStringLiteral("encrypted") : QStringLiteral("decrypted"))
        .arg(total - done);
}

qint32 runFileCipher(int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys) {
    FileCipher component;
    return component.cipherWithKeys(sourceFd, targetFd, encrypt, keys);
}

// Removes sources in the background, on a few threads: removing a large
// file takes the file system a few milliseconds, mostly waiting, and
// several at once overlap. Each source goes only if it is still the file
// that was read: a file put in its place meanwhile stays (its encrypted
// counterpart is there too).
class FileCommandBatch::Removals {
public:
    Removals() = default;
    ~Removals() {
        waitUntilDone();
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    Removals(const Removals&) = delete;
    Removals& operator=(const Removals&) = delete;

    void add(std::vector<SourceToRemove> sources) {
        {
            const std::lock_guard lock(m_mutex);
            for (SourceToRemove& source : sources)
                m_queue.push_back(std::move(source));
        }
        m_changed.notify_all();
        try {
            while (m_threads.size() < kRemovalThreads)
                m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
        }
        if (m_threads.empty())
            removeQueued(); // no thread to be had: here and now
    }

    void waitUntilDone() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && m_working == 0; });
    }

private:
    static constexpr std::size_t kRemovalThreads = 3;

    void removeQueued() {
        std::unique_lock lock(m_mutex);
        while (!m_queue.empty()) {
            const SourceToRemove source = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_working;
            lock.unlock();
            if (stillTheFileThatWasRead(source.path, source.status))
                ::unlink(source.path.constData());
            lock.lock();
            --m_working;
        }
        m_changed.notify_all();
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty())
                return;
            lock.unlock();
            removeQueued();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SourceToRemove> m_queue;
    int m_working = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

namespace {

// Whether a run is the program's own cipher component, which a batch runs
// with buffers and a thread kept for all its files; a replaced run (tests
// simulating faults) is called as it is, file by file.
bool isBuiltInRun(const CipherFileRun& run) {
    using Plain = qint32 (*)(int, int, bool, const CipherKeys&);
    const Plain* function = run.target<Plain>();
    return function && *function == &runFileCipher;
}

} // namespace

// Does add()'s work for a batch on a thread of its own, one file at a
// time, with buffers of its own.
class FileCommandBatch::Worker {
public:
    explicit Worker(FileCommandBatch& batch) : m_batch(batch) {
        m_thread = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool idle() const { return !m_assigned; }

    // Starts on a file; the worker must be idle.
    void start(const QString& source, bool targetTaken) {
        m_assigned = true;
        {
            const std::lock_guard lock(m_mutex);
            m_source = source;
            m_targetTaken = targetTaken;
            m_busy = true;
        }
        m_changed.notify_all();
    }

    // Waits until the file is done and takes it; the worker is idle again.
    Prepared take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        m_assigned = false;
        return std::move(m_done);
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_stop; });
            if (!m_busy)
                return;
            const QString source = m_source;
            const bool targetTaken = m_targetTaken;
            lock.unlock();
            Prepared done = m_batch.prepare(source, m_runners, targetTaken);
            lock.lock();
            m_done = std::move(done);
            m_busy = false;
            m_changed.notify_all();
        }
    }

    FileCommandBatch& m_batch;
    Runners m_runners;
    bool m_assigned = false; // on the batch's thread
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_source;
    bool m_targetTaken = false;
    bool m_busy = false;
    bool m_stop = false;
    Prepared m_done;
    std::thread m_thread;
};

FileCommandBatch::FileCommandBatch(bool encrypt, const CipherKeys& keys, CipherFileRun run,
                                   std::shared_ptr<SealKeyring> sealKeys)
    : m_encrypt(encrypt), m_keys(keys), m_run(std::move(run)), m_builtInRun(isBuiltInRun(m_run)),
      m_sealKeys(sealKeys ? std::move(sealKeys)
                          : std::shared_ptr<SealKeyring>(sealKeyring().snapshot())) {}

FileCommandBatch::~FileCommandBatch() {
    dropStarted();
    m_workers.clear();
    waitForRemovals();
    // Results not taken are dropped; their files are in place.
    // Pending temporaries are removed with their objects.
}

qint32 FileCommandBatch::runCipher(int sourceFd, int targetFd, Runners& runners) const {
    if (!m_builtInRun)
        return m_run(sourceFd, targetFd, m_encrypt, m_keys);
    if (!runners.cipher)
        runners.cipher = std::make_unique<FileCipherRunner>();
    return runners.cipher->run(sourceFd, targetFd, m_encrypt, m_keys);
}

SealResult FileCommandBatch::runSealed(int sourceFd, int targetFd, bool seal,
                                       const SealParameters& parameters, Runners& runners) const {
    if (!runners.sealed)
        runners.sealed = std::make_unique<SealedFileRunner>();
    return seal ? runners.sealed->seal(sourceFd, targetFd, *m_sealKeys, parameters)
                : runners.sealed->open(sourceFd, targetFd, *m_sealKeys);
}

void FileCommandBatch::tidyFolder(const QByteArray& folder) {
    const std::lock_guard lock(m_tidyMutex);
    if (m_tidiedFolders.contains(folder))
        return;
    m_tidiedFolders.append(folder);
    removeLeftoverTemporaryFiles(folder);
}

bool FileCommandBatch::targetPending(const QString& target) const {
    for (const Prepared& p : m_pending)
        if (p.result.target == target)
            return true;
    return false;
}

FileCommandResult FileCommandBatch::add(const QString& source) {
    return accept(prepare(source, m_runners, targetPending(targetNameFor(source, m_encrypt))));
}

FileCommandBatch::Prepared FileCommandBatch::prepare(const QString& source, Runners& runners,
                                                     bool targetTaken) {
    Prepared prepared;
    FileCommandResult& result = prepared.result;
    result.source = source;
    result.target = targetNameFor(source, m_encrypt);
    const QByteArray sourcePath = encodePath(source);
    const QByteArray targetPath = encodePath(result.target);
    const QByteArray folder = folderOf(targetPath);
    // Read through this descriptor only; a link is not followed.
    const RegularFile in = openRegularFile(sourcePath, false);
    if (in.valid())
        result.sourceSize = low32(in.status.st_size);

    // Never replace a file that is there (also a dangling link of that name),
    // nor one that an earlier entry of this batch is about to become.
    struct stat st;
    if (targetTaken || ::lstat(targetPath.constData(), &st) == 0) {
        result.outcome = FileCommandOutcome::TargetExists;
        result.reason = QStringLiteral("%1 already exists").arg(result.target);
        return prepared;
    }
    if (!in.valid()) {
        result.outcome = FileCommandOutcome::Failed;
        result.reason = sourceRefusal(sourcePath, in);
        return prepared;
    }
    // Only a JPEG is encrypted: a decrypted file must begin like one, so
    // anything else could never be decrypted again.
    if (m_encrypt && !beginsWithJpegStart(in.fd.get())) {
        result.outcome = FileCommandOutcome::Failed;
        result.reason = QStringLiteral("it is not a JPEG file (it does not begin with FF D8 FF)");
        return prepared;
    }

    tidyFolder(folder);
    std::unique_ptr<TemporaryFile> temporary = TemporaryFile::createIn(folder);
    if (!temporary) {
        const int error = errno;
        prepared.cannotWrite = true;
        result.outcome = FileCommandOutcome::Failed;
        result.reason = QStringLiteral("cannot create a file in %1: %2")
                            .arg(decodePath(folder), systemReason(error));
        return prepared;
    }

    // A sealed source is opened as one whatever the batch's format.
    const bool sealed = m_encrypt ? m_seal : fileHasSealedMagic(in.fd.get());
    qint64 expectedSize = in.status.st_size; // the classic format keeps the length
    SealResult sealRun;
    if (sealed) {
        const SealParameters parameters = newFileSealParameters();
        sealRun = runSealed(in.fd.get(), temporary->fd(), m_encrypt, parameters, runners);
        result.written = low32(off_t(sealRun.written));
        expectedSize =
            m_encrypt ? qint64(sealedSize(std::uint64_t(in.status.st_size), parameters.chunkSize))
                      : qint64(sealRun.written);
    } else {
        result.written = runCipher(in.fd.get(), temporary->fd(), runners);
    }
    struct stat written {};
    if (::fstat(temporary->fd(), &written) == 0)
        result.targetSize = low32(written.st_size);

    result.outcome = FileCommandOutcome::Failed;
    if (sealed && !sealRun.ok()) {
        result.reason = sealStatusText(sealRun.status);
        result.sealStatus = sealRun.status;
        return prepared;
    }
    if (result.written != low32(off_t(expectedSize)) || written.st_size != expectedSize ||
        (!sealed && result.sourceSize != result.targetSize) || result.targetSize == 0) {
        result.reason = QStringLiteral("the new file is incomplete (%1 of %2 bytes written)")
                            .arg(result.written)
                            .arg(low32(off_t(expectedSize)));
        return prepared;
    }
    if (!m_encrypt && !beginsWithJpegStart(temporary->fd())) {
        result.reason = QStringLiteral("it does not decrypt to a JPEG file with this password");
        return prepared;
    }
    if (!stillTheFileThatWasRead(sourcePath, in.status)) {
        result.outcome = FileCommandOutcome::SourceChanged;
        result.reason = QStringLiteral("it changed while it was being read");
        return prepared;
    }
    // Complete: now, and only through the descriptor, the source's mode.
    (void)::fchmod(temporary->fd(), in.status.st_mode & 0777);
    // Start writing it out now; commit() waits for it.
    ::sync_file_range(temporary->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    result.outcome = FileCommandOutcome::Pending;
    result.reason.clear();
    prepared.temporary = std::move(temporary);
    prepared.sourcePath = sourcePath;
    prepared.sourceStatus = in.status;
    prepared.targetPath = targetPath;
    prepared.folder = folder;
    return prepared;
}

FileCommandResult FileCommandBatch::accept(Prepared prepared) {
    FileCommandResult& result = prepared.result;
    if (prepared.cannotWrite)
        messages().error(QStringLiteral("ERROR: Cannot write to drive."));
    // Started ahead, a file may meet the name an earlier one has taken since.
    if (result.outcome == FileCommandOutcome::Pending && targetPending(result.target)) {
        result.outcome = FileCommandOutcome::TargetExists;
        result.reason = QStringLiteral("%1 already exists").arg(result.target);
    }
    if (result.outcome != FileCommandOutcome::Pending)
        return result; // a temporary goes with `prepared`
    m_pendingBytes += result.targetSize;
    const FileCommandResult accepted = result;
    m_pending.push_back(std::move(prepared));
    return accepted;
}

void FileCommandBatch::keepFilesInHand(int count) {
    m_inHandLimit = std::max(1, count);
    if (m_inHandLimit == 1)
        return;
    try {
        while (int(m_workers.size()) < m_inHandLimit)
            m_workers.push_back(std::make_unique<Worker>(*this));
    } catch (const std::system_error&) {
        // No thread to be had: the files are done one by one after all.
        m_workers.clear();
        m_inHandLimit = 1;
    }
}

void FileCommandBatch::startFile(const QString& source) {
    Worker* worker = nullptr;
    for (const std::unique_ptr<Worker>& w : m_workers)
        if (w->idle()) {
            worker = w.get();
            break;
        }
    if (worker) {
        // Checked against the files pending now; those still in hand are
        // checked when each is taken in (accept).
        worker->start(source, targetPending(targetNameFor(source, m_encrypt)));
    }
    m_started.push_back({source, worker});
}

FileCommandResult FileCommandBatch::finishOldest() {
    const Started oldest = m_started.front();
    m_started.pop_front();
    if (!oldest.worker)
        return add(oldest.source);
    return accept(oldest.worker->take());
}

void FileCommandBatch::dropStarted() {
    for (const Started& started : m_started)
        if (started.worker)
            started.worker->take(); // its temporary goes with it
    m_started.clear();
}

std::vector<FileCommandResult> FileCommandBatch::commit() {
    std::vector<FileCommandResult> results = takeCommitted(true);
    std::vector<Prepared> pending = std::move(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    for (FileCommandResult& result : commitPrepared(std::move(pending)))
        results.push_back(std::move(result));
    return results;
}

void FileCommandBatch::commitInBackground() {
    joinCommitter();
    std::vector<Prepared> pending = std::move(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    if (pending.empty())
        return;
    const auto work = [this](std::vector<Prepared> files) {
        std::vector<FileCommandResult> results = commitPrepared(std::move(files));
        const std::lock_guard lock(m_committedMutex);
        for (FileCommandResult& result : results)
            m_committed.push_back(std::move(result));
    };
    try {
        m_committer = std::thread(work, std::move(pending));
    } catch (const std::system_error&) {
        work(std::move(pending)); // no thread to be had: here and now
    }
}

void FileCommandBatch::joinCommitter() {
    if (m_committer.joinable())
        m_committer.join();
}

std::vector<FileCommandResult> FileCommandBatch::takeCommitted(bool wait) {
    if (wait)
        joinCommitter();
    const std::lock_guard lock(m_committedMutex);
    std::vector<FileCommandResult> results = std::move(m_committed);
    m_committed.clear();
    return results;
}

std::vector<FileCommandResult> FileCommandBatch::commitPrepared(std::vector<Prepared> pending) {
    std::vector<FileCommandResult> results;
    results.reserve(pending.size());

    // 1. Every target's bytes on disk: one file by itself, many by one
    // flush of their file system (one journal commit instead of one each),
    // which also reports a failed write-back of any of them.
    bool allSynced = false;
    if (pending.size() > 1) {
        allSynced = true;
        QList<QByteArray> done;
        for (const Prepared& p : pending) {
            if (done.contains(p.folder))
                continue;
            done.append(p.folder);
            Fd fd(retryOpen(p.folder, O_RDONLY | O_DIRECTORY));
            allSynced = allSynced && fd.valid() && ::syncfs(fd.get()) == 0;
        }
    }
    for (Prepared& p : pending) {
        if (!allSynced && ::fsync(p.temporary->fd()) != 0) {
            p.result.outcome = FileCommandOutcome::CannotPublish;
            p.result.reason = QStringLiteral("the new file could not be written to disk: %1")
                                  .arg(systemReason(errno));
            p.temporary.reset();
        }
    }
    // 2. Each under its real name, never over an existing file.
    QList<QByteArray> folders;
    for (Prepared& p : pending) {
        if (p.result.outcome != FileCommandOutcome::Pending)
            continue;
        const int err = p.temporary->publishAs(p.targetPath);
        if (err != 0) {
            p.result.outcome = err == EEXIST ? FileCommandOutcome::TargetExists
                                             : FileCommandOutcome::CannotPublish;
            p.result.reason = err == EEXIST
                                  ? QStringLiteral("%1 already exists").arg(p.result.target)
                                  : QStringLiteral("the new file could not be named %1: %2")
                                        .arg(p.result.target, systemReason(err));
            p.temporary->unpublish(p.targetPath);
            p.temporary.reset();
            continue;
        }
        if (!folders.contains(p.folder))
            folders.append(p.folder);
    }
    // 3. The new names on disk.
    QList<QByteArray> unsyncedFolders;
    for (const QByteArray& folder : folders)
        if (!syncFolder(folder))
            unsyncedFolders.append(folder);
    // 4. Only now the sources go, each only if it is still what was read.
    std::vector<SourceToRemove> sources;
    for (Prepared& p : pending) {
        if (p.result.outcome != FileCommandOutcome::Pending) {
            results.push_back(p.result);
            continue;
        }
        if (unsyncedFolders.contains(p.folder)) {
            // The new name may not survive a power cut; keep the source.
            p.temporary->unpublish(p.targetPath);
            p.result.outcome = FileCommandOutcome::CannotPublish;
            p.result.reason = QStringLiteral("the folder %1 could not be written to disk")
                                  .arg(decodePath(p.folder));
        } else if (!stillTheFileThatWasRead(p.sourcePath, p.sourceStatus)) {
            p.temporary->unpublish(p.targetPath);
            p.result.outcome = FileCommandOutcome::SourceChanged;
            p.result.reason = QStringLiteral("it changed while it was being read");
        } else {
            p.result.outcome = FileCommandOutcome::Success;
            if (m_removeInBackground)
                sources.push_back({p.sourcePath, p.sourceStatus});
            else
                p.result.sourceDeleted = ::unlink(p.sourcePath.constData()) == 0;
        }
        results.push_back(p.result);
    }
    if (!sources.empty()) {
        if (!m_removals)
            m_removals = std::make_unique<Removals>();
        m_removals->add(std::move(sources));
    }
    return results;
}

void FileCommandBatch::waitForRemovals() {
    joinCommitter(); // it may start removals
    if (m_removals)
        m_removals->waitUntilDone();
}

void runFileCommands(const QStringList& sources, bool encrypt, const CipherKeys& keys,
                     const FileCommandReport& report, const CipherFileRun& run,
                     NewFileFormat format, const FileBatchWatch& watch,
                     std::shared_ptr<SealKeyring> sealKeys) {
    FileCommandBatch batch(encrypt, keys, run, std::move(sealKeys));
    batch.removeSourcesInBackground();
    batch.sealNewFiles(format == NewFileFormat::Sealed);
    // The program's own cipher keeps two files in hand, one on each core:
    // the next one is read and enciphered while the one before is written.
    // A replaced run (a test's) sees one file at a time, as a user would.
    if (isBuiltInRun(run))
        batch.keepFilesInHand(kFilesInHand);
    if (watch.progress)
        watch.progress->startFor(sources);
    qsizetype next = 0; // the next source to start
    bool stopped = false;
    const auto stopAsked = [&] {
        if (watch.stop && watch.stop->load())
            stopped = true;
        return stopped;
    };
    const auto tell = [&](const FileCommandResult& result) {
        // Files started ahead but not yet reported still count as to start:
        // the user may stop before them.
        const bool moreToStart =
            !stopAsked() && (next < sources.size() || batch.startedCount() > 0);
        if (!report(result, moreToStart))
            stopped = true;
    };
    // The results of files put in place, in their order.
    const auto tellCommitted = [&](bool wait) {
        for (const FileCommandResult& result : batch.takeCommitted(wait))
            tell(result);
    };
    // Every file read so far put in place and reported.
    const auto commit = [&] {
        for (const FileCommandResult& result : batch.commit())
            tell(result);
    };
    for (;;) {
        while (!stopAsked() && next < sources.size() && batch.startedCount() < batch.filesInHand())
            batch.startFile(sources.at(next++));
        if (batch.startedCount() == 0)
            break;
        if (watch.progress)
            watch.progress->fileStarted(batch.oldestStarted());
        const FileCommandResult result = batch.finishOldest();
        if (watch.progress)
            watch.progress->fileFinished(result.sourceSize);
        tellCommitted(false);
        if (result.outcome != FileCommandOutcome::Pending) {
            commit();
            tell(result);
        } else if (batch.pendingCount() >= kBatchFiles || batch.pendingBytes() >= kBatchBytes) {
            // Flushed and put in place on a thread of the batch while the
            // next files are read; the one before is waited for first.
            batch.commitInBackground();
        }
        // Told to stop (a report said so, or Cancel), the file in hand was
        // finished; the files started ahead of it are left as they were.
        if (stopAsked())
            batch.dropStarted();
    }
    commit();
    batch.waitForRemovals();
}

FileCommandResult encryptFileCommand(const QString& source, bool encrypt, const CipherKeys& keys,
                                     const CipherFileRun& run, NewFileFormat format) {
    FileCommandBatch batch(encrypt, keys, run);
    batch.sealNewFiles(format == NewFileFormat::Sealed);
    const FileCommandResult result = batch.add(source);
    if (result.outcome != FileCommandOutcome::Pending)
        return result;
    return batch.commit().front();
}
