#pragma once

#include "crypto/cipher.h"
#include "crypto/filecipher.h"
#include "crypto/sealedformat.h"
#include "files/batchprogress.h"
#include "files/temporaryfile.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Encrypting and decrypting single files, shared by the main window's
// commands and the command-line tool.

// The target name for encryption (".xxx") or decryption (".jpg"): the
// extension of the last path component is replaced, or the new one appended
// when there is none. The new extension is always lower case.
QString targetNameFor(const QString& fileName, bool encrypt);

// The size of a file in bytes, only its low 32 bits as a signed number (a
// file of 2 GiB or more gives a wrong size), or -1 when the file cannot be
// opened for reading (missing, no access) or is no regular file (a folder,
// a FIFO, a device: never waited for).
qint32 fileSize(const QString& path);

// Whether bytes begin with the JPEG start-of-image marker FF D8 FF: the test
// a decrypted file must pass.
bool hasJpegStart(const unsigned char* bytes, std::size_t length);

// The message shown when an operation on source did not succeed.
QString fileCommandFailureMessage(const QString& source, bool encrypt);

// The same failure during Encrypt All or Decrypt All with files still to
// come, asking whether to stop there (Yes stops).
QString fileBatchFailureQuestion(const QString& source, bool encrypt);
struct FileCommandResult;
// The same two texts for a failed result: a sealed file that was refused
// (another password, damaged) gets a last line that says which, so the user
// knows what is wrong; every other failure reads as above.
QString fileCommandFailureMessage(const FileCommandResult& result, bool encrypt);
QString fileBatchFailureQuestion(const FileCommandResult& result, bool encrypt);

// What Encrypt All or Decrypt All says at the end when not every file
// moved: "28 of 31 files decrypted; 3 not".
QString fileBatchSummary(int done, int total, bool encrypt);

// Runs the cipher over a whole file: the opened source, from its start,
// into the opened target; returns the number of bytes written as the cipher
// component counts them. Replaceable so tests can simulate faults.
using CipherFileRun =
    std::function<qint32(int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys)>;

// The program's cipher component.
qint32 runFileCipher(int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys);

enum class FileCommandOutcome {
    Success,       // target complete and on disk, source deleted (or left if undeletable)
    Failed,        // the success test failed; no target was left, source untouched
    TargetExists,  // a file of the target name was already there; nothing touched
    CannotPublish, // the finished target could not be made durable under its name
    Pending,       // checked target waiting in a batch for its commit
    SourceChanged, // the source changed or was replaced while it was used; kept, no target
};

struct FileCommandResult {
    FileCommandOutcome outcome = FileCommandOutcome::Failed;
    QString source;
    QString target;
    qint32 sourceSize = -1;
    qint32 written = 0;
    qint32 targetSize = -1;
    bool sourceDeleted = false;
    QString reason; // why it did not succeed, in words, for the command-line tool
    // How a sealed file failed its own checks (Ok for every other outcome).
    SealStatus sealStatus = SealStatus::Ok;
    bool success() const { return outcome == FileCommandOutcome::Success; }
};

// The format new encrypted files are written in: the classic cipher, or the
// sealed format (see crypto/sealedformat.h) with the session's password.
enum class NewFileFormat { Classic, Sealed };

// Encrypts (or decrypts) files into targetNameFor(source, encrypt),
// several at a time with one flush to disk for all of them.
//
// The keys are those of the batch's start: the classic keys given, and for
// sealed files a snapshot of the session's keyring (sealKeyring()) taken
// when the batch is made, unless one is given; a password given meanwhile
// changes no file of the batch.
//
// Decrypting reads both formats: a file that begins with the sealed magic is
// opened with the batch's keyring and passes only when
// every chunk authenticated; a wrong password or a damaged file fails, with
// its temporary removed. After sealNewFiles(), files are encrypted sealed:
// the written size must then be the sealed size of the source.
//
// add() opens the source, only a regular file and never through a symbolic
// link; a file to encrypt must begin with the JPEG start marker FF D8 FF, as
// a decrypted file must, so what is encrypted can always be decrypted again
// and a wrong password never costs the encrypted file. It writes the target
// into a temporary file in the target's folder (see temporaryfile.h; the
// first time in a folder, leftovers of killed runs there are removed) and
// checks it: the count written equals the source's size measured before,
// the written file has that size, and it is not empty. A file of the target
// name that is already there is never replaced. A target that fails is
// removed at once and its result returned; one that passes gets the
// source's permissions and is Pending.
//
// commit() flushes every pending target to disk, moves each under its real
// name (never replacing a file) and flushes the folder, and only then deletes
// the sources, each only if it is still the file that was read (same device,
// inode, size and modification time); a source that changed is kept and its
// new target removed (SourceChanged). Results come in the order of add().
// Targets not committed are removed when the batch goes away; their sources
// stay.
//
// After removeSourcesInBackground(), commit() leaves the deleting of the
// sources (slow on some file systems, and never needed before the next
// files) to a thread of the batch's own, and the caller goes on with the
// next files; sourceDeleted then stays false. waitForRemovals() waits until
// they are done; the batch waits for them when it goes away.
//
// The only message shown is the cipher's own "ERROR: Cannot write to drive.".
class FileCommandBatch {
public:
    FileCommandBatch(bool encrypt, const CipherKeys& keys, CipherFileRun run = runFileCipher,
                     std::shared_ptr<SealKeyring> sealKeys = nullptr);
    ~FileCommandBatch();
    FileCommandBatch(const FileCommandBatch&) = delete;
    FileCommandBatch& operator=(const FileCommandBatch&) = delete;

    FileCommandResult add(const QString& source);
    std::vector<FileCommandResult> commit();

    // commit() on a thread of the batch's own: the pending files are handed
    // over and the caller goes on with the next ones; takeCommitted() gives
    // their results once they are through (waiting for them if asked), in
    // the order of add(). One commit runs at a time: the next waits for the
    // one before. commit() takes the results of one still running first.
    void commitInBackground();
    std::vector<FileCommandResult> takeCommitted(bool wait);

    void removeSourcesInBackground() { m_removeInBackground = true; }
    void sealNewFiles(bool seal = true) { m_seal = seal; }
    void waitForRemovals();

    int pendingCount() const { return int(m_pending.size()); }
    qint64 pendingBytes() const { return m_pendingBytes; }

    // Several files in hand at once, for a run of many files: startFile()
    // hands a source to one of `count` threads of the batch's own, which
    // does what add() does (each with buffers of its own) while the caller
    // goes on; finishOldest() waits for the oldest file started and returns
    // what add() would have, in the order the files were started, and puts
    // it among the pending ones. With a count of 1 (the default) nothing
    // runs ahead: finishOldest() does add() on the caller's thread. Called
    // before the first file.
    void keepFilesInHand(int count);
    int filesInHand() const { return m_inHandLimit; }
    void startFile(const QString& source);
    int startedCount() const { return int(m_started.size()); }
    const QString& oldestStarted() const { return m_started.front().source; }
    FileCommandResult finishOldest();
    // Waits for the files started and not finished, and drops them: their
    // temporaries are removed, their sources and targets stay untouched.
    void dropStarted();

private:
    struct Prepared {
        FileCommandResult result;
        std::unique_ptr<TemporaryFile> temporary;
        QByteArray sourcePath;
        struct stat sourceStatus; // when reading began
        QByteArray targetPath;
        QByteArray folder;        // of both the temporary and the target
        bool cannotWrite = false; // says "Cannot write to drive." when accepted
    };
    struct SourceToRemove {
        QByteArray path;
        struct stat status;
    };
    // The buffers and writing threads of the cipher and sealed runs, made
    // on first use and kept for every file one thread does.
    struct Runners {
        std::unique_ptr<FileCipherRunner> cipher;
        std::unique_ptr<SealedFileRunner> sealed;
    };
    class Worker;
    struct Started {
        QString source;
        Worker* worker; // null: done by finishOldest itself
    };

    // Everything add() does up to the commit, on any thread: the target is
    // written into a temporary and checked. `targetTaken` tells that an
    // earlier file of the batch is to get the same name.
    Prepared prepare(const QString& source, Runners& runners, bool targetTaken);
    // Takes a prepared file in, on the caller's thread: says what it had to
    // say and keeps it among the pending ones.
    FileCommandResult accept(Prepared prepared);
    bool targetPending(const QString& target) const;
    // Steps 1 to 4 of commit() for these files, on any thread.
    std::vector<FileCommandResult> commitPrepared(std::vector<Prepared> pending);
    void joinCommitter();
    // Removes leftovers of killed runs from a folder, once per batch.
    void tidyFolder(const QByteArray& folder);
    // The cipher or sealed run over one file.
    qint32 runCipher(int sourceFd, int targetFd, Runners& runners) const;
    SealResult runSealed(int sourceFd, int targetFd, bool seal, const SealParameters& parameters,
                         Runners& runners) const;
    bool m_encrypt;
    CipherKeys m_keys;
    CipherFileRun m_run;
    bool m_builtInRun; // m_run is runFileCipher: the batch's runners do it
    std::shared_ptr<SealKeyring> m_sealKeys;
    Runners m_runners; // of the caller's thread
    std::vector<Prepared> m_pending;
    std::mutex m_tidyMutex;
    QList<QByteArray> m_tidiedFolders;
    qint64 m_pendingBytes = 0;
    bool m_removeInBackground = false;
    bool m_seal = false;
    class Removals;
    std::unique_ptr<Removals> m_removals; // made on first use
    std::thread m_committer;
    mutable std::mutex m_committedMutex;
    std::vector<FileCommandResult> m_committed; // by m_committer, not yet taken
    int m_inHandLimit = 1;
    std::deque<Started> m_started;
    // Last, so they stop before anything they use goes.
    std::vector<std::unique_ptr<Worker>> m_workers;
};

// Hears each result of runFileCommands. moreToStart tells whether sources
// are still waiting to be started (false for the last ones, and for every
// result after a report returned false). Returning false starts no further
// source.
using FileCommandReport = std::function<bool(const FileCommandResult& result, bool moreToStart)>;

// What a caller of runFileCommands follows and steers while it runs (from
// any thread); each part is optional.
struct FileBatchWatch {
    // Told the number and bytes of the sources first, then of each file as
    // it is started and as it is through.
    BatchProgress* progress = nullptr;
    // Once set, no further source is started, as after a report that
    // returned false: the file in hand is finished, the files read so far
    // are put in place and reported, the rest are not touched.
    const std::atomic<bool>* stop = nullptr;
};

// Encrypts (or decrypts) many files, a batch at a time with one flush to
// disk each, and hands every result to `report` in the order of `sources`:
// a file that fails ends its batch first, so the files before it are
// reported before it. Several results can come at once when a batch is
// committed; after a report returned false (or a stop) the rest of them are
// still reported, with moreToStart false, and no further source is started.
// The files before stay done. Sources are deleted in the background; the
// call ends once every one of them is gone. The keys are taken once, at the
// start (sealKeys, or a snapshot of the session's keyring made then): every
// file of the run uses them.
void runFileCommands(const QStringList& sources, bool encrypt, const CipherKeys& keys,
                     const FileCommandReport& report, const CipherFileRun& run = runFileCipher,
                     NewFileFormat format = NewFileFormat::Classic,
                     const FileBatchWatch& watch = {},
                     std::shared_ptr<SealKeyring> sealKeys = nullptr);

// One file as a batch of one.
FileCommandResult encryptFileCommand(const QString& source, bool encrypt, const CipherKeys& keys,
                                     const CipherFileRun& run = runFileCipher,
                                     NewFileFormat format = NewFileFormat::Classic);
