/*
 * Encrypts or decrypts files into new files with the other extension, and never overwrites an
 * existing file. Each source is run through the cipher into a hidden temporary file beside its
 * target. The result is then checked by comparing sizes, and when decrypting also the JPEG start
 * bytes. FileCommandBatch::add prepares and checks one file. commit then flushes the data, renames
 * each temporary file with no replacing, syncs the target folders and only after that removes the
 * sources, inline or on one background thread. runFileCommands feeds many sources through one
 * batch and commits in chunks, while encryptFileCommand handles a single file.
 */
#include "filecommands.h"

#include "kvencryptfile.h"
#include "messages.h"
#include "posixfile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef RENAME_NOREPLACE
// The value of the Linux flag, for headers that do not define it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// How much a run of many files writes before each flush to disk.
constexpr int kBatchFiles = 256;
// 256 << 20 = 268,435,456 bytes (256 MiB).
constexpr qint64 kBatchBytes = qint64(256) << 20;

// Examples: "a.jpg" gives ".", "/a.jpg" gives "/", and "/x/a.jpg" gives "/x".
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path) {
    // With no slash, lastIndexOf returns -1, so the whole path is returned.
    return path.mid(path.lastIndexOf('/') + 1);
}

bool syncFile(const QByteArray& path) {
    // A read-only descriptor is enough for fsync to flush the file's data.
    Fd fd(retryOpen(path, O_RDONLY));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool startsWithJpegMarker(const QByteArray& path) {
    Fd fd(retryOpen(path, O_RDONLY));
    if (!fd.valid())
        return false;
    unsigned char head[3] = {0, 0, 0};
    // A file shorter than three bytes gives a short length, which hasJpegStart rejects.
    return hasJpegStart(head, readFull(fd.get(), head, 3));
}

// Puts the finished file under its real name without ever replacing a file
// that is there. Returns 0 or an errno value.
int publishNoReplace(const QByteArray& from, const QByteArray& to) {
    // With RENAME_NOREPLACE the kernel makes the existence check and the rename one atomic step,
    // and fails with EEXIST when the name is taken.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    // These codes mean the flag is unsupported. Any other error, such as EEXIST, is returned to
    // the caller as it is.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // File systems without the no-replace rename: a hard link fails when the
    // name exists, and the temporary name goes afterwards.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// A temporary file beside the target, removed when the scope ends unless
// released.
class TemporaryBeside {
public:
    explicit TemporaryBeside(const QByteArray& target) {
        // Example: target "/d/a.xxx" gives "/d/.a.xxx.part-XXXXXX". mkostemp fills in the six X's
        // and creates the file exclusively with mode 0600. Only the name is kept, because the
        // cipher opens the file by name.
        QByteArray pattern = folderOf(target) + "/." + nameOf(target) + ".part-XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            m_path = pattern;
        }
    }
    ~TemporaryBeside() {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;
    bool valid() const { return !m_path.isEmpty(); }
    const QByteArray& path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    QByteArray m_path;
};

} // namespace

// Only a dot after the last slash counts as an extension. Example: "/p/a.b/c" has its dot before
// the slash, so it becomes "/p/a.b/c.jpg". "x.jpg" with encrypt becomes "x.xxx".
QString RenameFileExtension(const QString& fileName, bool encrypt) {
    const QString extension = encrypt ? QStringLiteral(".xxx") : QStringLiteral(".jpg");
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return fileName.left(dot) + extension;
    return fileName + extension;
}

qint32 GetFileInfo(const QString& path) {
    // Returns -1 for an empty name, a file that cannot be opened, or a directory. add compares
    // this value with the cipher's count and the output size.
    if (path.isEmpty())
        return -1;
    Fd fd(retryOpen(QFile::encodeName(path), O_RDONLY));
    if (!fd.valid())
        return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(st.st_size)));
}

bool hasJpegStart(const unsigned char* bytes, std::size_t length) {
    // The bytes FF D8 FF: the start-of-image marker followed by the first byte of the next marker.
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

QString fileCommandFailureMessage(const QString& source, bool encrypt) {
    return QStringLiteral("ERROR: File ") + source +
           (encrypt ? QStringLiteral(" not successfully encrypted. Not deleted.")
                    : QStringLiteral(" not successfully decrypted. Not deleted."));
}

QString fileBatchFailureQuestion(const QString& source, bool encrypt) {
    return fileCommandFailureMessage(source, encrypt) +
           (encrypt ? QStringLiteral("\n\nDo you wish to stop encrypting the remaining files?")
                    : QStringLiteral("\n\nDo you wish to stop decrypting the remaining files?"));
}

// Example: (3, 5, true) gives "3 of 5 files encrypted; 2 not".
QString fileBatchSummary(int done, int total, bool encrypt) {
    return QStringLiteral("%1 of %2 files %3; %4 not")
        .arg(done)
        .arg(total)
        .arg(encrypt ? QStringLiteral("encrypted") : QStringLiteral("decrypted"))
        .arg(total - done);
}

qint32 runFileCipher(const QString& source, const QString& target, bool encrypt,
                     const CipherKeys& keys) {
    // A new cipher component is made for each file.
    TKvEncryptFile component;
    return component.EncryptFile(source, target, encrypt, keys);
}

FileCommandBatch::FileCommandBatch(bool encrypt, const CipherKeys& keys, CipherFileRun run)
    : m_encrypt(encrypt), m_keys(keys), m_run(std::move(run)) {}

// The background removal is joined before the temporaries of entries that were never committed are
// deleted.
FileCommandBatch::~FileCommandBatch() {
    waitForRemovals();
    for (const Prepared& p : m_pending)
        ::unlink(p.temporary.constData());
}

FileCommandResult FileCommandBatch::add(const QString& source) {
    FileCommandResult result;
    result.source = source;
    result.target = RenameFileExtension(source, m_encrypt);
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray targetPath = QFile::encodeName(result.target);
    result.sourceSize = GetFileInfo(source);

    // Never replace a file that is there (also a dangling link of that name),
    // nor one that an earlier entry of this batch is about to become.
    struct stat st;
    // lstat does not follow links, so a dangling link with the target's name also counts as taken.
    bool taken = ::lstat(targetPath.constData(), &st) == 0;
    for (const Prepared& p : m_pending)
        taken = taken || p.result.target == result.target;
    if (taken) {
        result.outcome = FileCommandOutcome::TargetExists;
        return result;
    }

    TemporaryBeside temporary(targetPath);
    if (!temporary.valid()) {
        messages().error(QStringLiteral("ERROR: Cannot write to drive."));
        result.outcome = FileCommandOutcome::Failed;
        return result;
    }
    struct stat sourceStat;
    // Only the permission bits of the source are copied. If stat fails, the temporary file keeps
    // mkostemp's 0600.
    if (::stat(sourcePath.constData(), &sourceStat) == 0)
        ::chmod(temporary.path().constData(), sourceStat.st_mode & 0777);

    const QString temporaryName = QFile::decodeName(temporary.path());
    result.written = m_run(source, temporaryName, m_encrypt, m_keys);
    result.targetSize = GetFileInfo(temporaryName);

    // The cipher must report the full source size, the output must have that same size, and the
    // size must not be zero. Example: source 1000, written 1000 and output 1000 passes; an empty
    // source fails.
    bool passed = result.written == result.sourceSize && result.sourceSize == result.targetSize &&
                  result.targetSize != 0;
    if (passed && !m_encrypt)
        passed = startsWithJpegMarker(temporary.path());
    // The temporary is not released here, so its destructor deletes the partial output.
    if (!passed) {
        result.outcome = FileCommandOutcome::Failed;
        return result;
    }
    // Start writing it out now; commit() waits for it.
    {
        Fd fd(retryOpen(temporary.path(), O_RDONLY));
        if (fd.valid())
            ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    result.outcome = FileCommandOutcome::Pending;
    m_pending.push_back({result, temporary.path(), targetPath, folderOf(targetPath)});
    m_pendingBytes += result.targetSize;
    // Ownership of the temporary file moves into m_pending; the destructor or commit removes it
    // from then on.
    temporary.release();
    return result;
}

std::vector<FileCommandResult> FileCommandBatch::commit() {
    // The moved-from vector is cleared so that it is in a known empty state for the next add.
    std::vector<Prepared> pending = std::move(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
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
            // One failed folder makes allSynced false, and then each file is fsync'd by itself
            // below.
            allSynced = allSynced && fd.valid() && ::syncfs(fd.get()) == 0;
        }
    }
    for (Prepared& p : pending) {
        if (!allSynced && !syncFile(p.temporary)) {
            p.result.outcome = FileCommandOutcome::CannotPublish;
            ::unlink(p.temporary.constData());
        }
    }
    // 2. Each under its real name, never over an existing file.
    QList<QByteArray> folders;
    for (Prepared& p : pending) {
        if (p.result.outcome != FileCommandOutcome::Pending)
            continue;
        const int err = publishNoReplace(p.temporary, p.targetPath);
        if (err != 0) {
            // EEXIST means the name was taken after add checked it.
            p.result.outcome = err == EEXIST ? FileCommandOutcome::TargetExists
                                             : FileCommandOutcome::CannotPublish;
            ::unlink(p.temporary.constData());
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
    // 4. Only now the sources go.
    QList<QByteArray> sources;
    for (Prepared& p : pending) {
        if (p.result.outcome != FileCommandOutcome::Pending) {
            results.push_back(p.result);
            continue;
        }
        // The published target is deleted and its source kept.
        if (unsyncedFolders.contains(p.folder)) {
            // The new name may not survive a power cut; keep the source.
            ::unlink(p.targetPath.constData());
            p.result.outcome = FileCommandOutcome::CannotPublish;
        } else {
            p.result.outcome = FileCommandOutcome::Success;
            const QByteArray source = QFile::encodeName(p.result.source);
            // In background mode sourceDeleted keeps its default value, because the unlink happens
            // later on the thread.
            if (m_removeInBackground)
                sources.append(source);
            else
                p.result.sourceDeleted = ::unlink(source.constData()) == 0;
        }
        results.push_back(p.result);
    }
    if (!sources.isEmpty()) {
        // A joinable std::thread must be joined before it is assigned a new thread; otherwise the
        // assignment calls std::terminate.
        waitForRemovals();
        m_remover = std::thread([sources = std::move(sources)] {
            for (const QByteArray& source : sources)
                ::unlink(source.constData());
        });
    }
    return results;
}

void FileCommandBatch::waitForRemovals() {
    if (m_remover.joinable())
        m_remover.join();
}

void runFileCommands(const QStringList& sources, bool encrypt, const CipherKeys& keys,
                     const std::function<bool(const FileCommandResult&)>& report,
                     const CipherFileRun& run) {
    FileCommandBatch batch(encrypt, keys, run);
    batch.removeSourcesInBackground();
    bool goOn = true;
    const auto commit = [&] {
        for (const FileCommandResult& result : batch.commit())
            goOn = report(result) && goOn;
    };
    for (const QString& source : sources) {
        const FileCommandResult result = batch.add(source);
        // A finished, non-pending result first commits the pending entries added before it, so
        // reports come in source order.
        if (result.outcome != FileCommandOutcome::Pending) {
            commit();
            goOn = report(result) && goOn;
        } else if (batch.pendingCount() >= kBatchFiles || batch.pendingBytes() >= kBatchBytes) {
            commit();
        }
        // After a stop, the entries still pending are committed below and reported, and no further
        // source is added.
        if (!goOn)
            break;
    }
    commit();
    // Returns only after the background removal of the sources has finished.
    batch.waitForRemovals();
}

FileCommandResult encryptFileCommand(const QString& source, bool encrypt, const CipherKeys& keys,
                                     const CipherFileRun& run) {
    FileCommandBatch batch(encrypt, keys, run);
    const FileCommandResult result = batch.add(source);
    if (result.outcome != FileCommandOutcome::Pending)
        return result;
    // A single added entry yields exactly one result, so front() is that file's result.
    return batch.commit().front();
}
