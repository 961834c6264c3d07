/*
 * Tests the commands that encrypt photos to .xxx files and decrypt them back to .jpg, one at a
 * time, in batches, or as a run over many sources. A command writes into a hidden temporary file
 * in the source's folder, checks what was written, puts it in place under the target name without
 * replacing anything, and only then deletes the source. Many tests pass a CipherFileRun that wraps
 * runFileCipher to change files or the folder mid-run; each then checks that the source stays
 * intact and nothing is left behind. Tests of runFileCommands check the order of reports, how
 * stopping works, and the progress counts.
 */
#include "filefixtures.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "files/signalcleanup.h"
#include "files/temporaryfile.h"
#include "messagerecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two different key sets; decrypting with kOtherKeys what kKeys encrypted must fail.
const CipherKeys kKeys{1234, 4321, 777};
const CipherKeys kOtherKeys{1111, 2222, 3333};

// Every name in a folder as its bytes, names that are not UTF-8 included.
QList<QByteArray> rawEntries(const QString& folder) {
    // Reads names as bytes with readdir, so names that are not UTF-8 can be compared exactly.
    QList<QByteArray> names;
    if (DIR* d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, ".."))
                names.append(e->d_name);
        ::closedir(d);
    }
    // Sorted, so a comparison does not depend on the order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden temporary file the command is writing in a folder.
QString temporaryIn(const QString& folder) {
    // Returns the first name the code under test treats as one of its temporary files, or an empty
    // string when there is none.
    for (const QString& name : folderEntries(folder))
        if (isTemporaryFileName(QFile::encodeName(name)))
            return folder + QLatin1Char('/') + name;
    return QString();
}

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void renameFileExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("expected");
        // targetNameFor replaces the last extension of the file name, whatever its case, with .xxx
        // when encrypting and .jpg when decrypting.
        QTest::newRow("jpeg") << "/pics/a.jpeg" << true << "/pics/a.xxx";
        QTest::newRow("xxx back") << "/pics/a.xxx" << false << "/pics/a.jpg";
        QTest::newRow("upper case") << "/pics/A.JPG" << true << "/pics/A.xxx";
        QTest::newRow("upper xxx") << "/pics/A.XXX" << false << "/pics/A.jpg";
        // The dot belongs to the folder, so the name has no extension and one is appended.
        QTest::newRow("dot in folder") << "/my.pics/photo" << true << "/my.pics/photo.xxx";
        QTest::newRow("no folder") << "photo" << false << "photo.jpg";
        // Only the last extension is replaced, so "photo.jpg.xxx" becomes "photo.jpg.jpg".
        QTest::newRow("two dots") << "/p/photo.jpg.xxx" << false << "/p/photo.jpg.jpg";
        // A name that starts with a dot is treated as all extension, so ".hidden" becomes ".xxx".
        QTest::newRow("hidden file") << "/p/.hidden" << true << "/p/.xxx";
        QTest::newRow("trailing dot") << "/p/name." << true << "/p/name.xxx";
        QTest::newRow("spaces") << "/p q/a b.jpg" << true << "/p q/a b.xxx";
    }
    void renameFileExtension() {
        QFETCH(QString, name);
        QFETCH(bool, encrypt);
        QFETCH(QString, expected);
        QCOMPARE(targetNameFor(name, encrypt), expected);
    }

    void getFileInfo() {
        QTemporaryDir dir;
        const QString file = dir.filePath("f.jpg");
        // fileSize gives -1 for a missing file, a folder and an empty path, but 0 for an existing
        // empty file.
        QCOMPARE(fileSize(file), -1);
        putFile(file, QByteArray(1000, 'x'));
        QCOMPARE(fileSize(file), 1000);
        putFile(file, QByteArray());
        QCOMPARE(fileSize(file), 0);
        QCOMPARE(fileSize(dir.path()), -1);
        QCOMPARE(fileSize(QString()), -1);
    }

    // fileSize keeps only the low 32 bits: 2^32 + 5 gives 5, and 2^31 becomes the most negative
    // qint32.
    void getFileInfoKeepsLow32Bits() {
        // A sparse file of 4 GiB + 5 bytes measures 5; 2 GiB measures negative.
        QTemporaryDir dir;
        const QString file = dir.filePath("big.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sparse resizing may be refused by the file system, and then the test is skipped rather
        // than failed.
        if (!f.resize((qint64(1) << 32) + 5))
            QSKIP("file system without sparse files of 4 GiB");
        f.close();
        QCOMPARE(fileSize(file), 5);
        QVERIFY(f.resize(qint64(1) << 31));
        QCOMPARE(fileSize(file), std::numeric_limits<qint32>::min());
    }

    void encryptThenDecryptRoundTrip_data() {
        QTest::addColumn<int>("size");
        // Sizes around 255 bytes cover the edges of one block; the last size is 2 × 255 × 4096 +
        // 17 bytes.
        QTest::newRow("one byte short of a block") << 254;
        QTest::newRow("one block") << 255;
        QTest::newRow("block and a byte") << 256;
        QTest::newRow("many chunks") << 255 * 4096 * 2 + 17;
    }
    void encryptThenDecryptRoundTrip() {
        QFETCH(int, size);
        MessageRecorder recorder;
        QTemporaryDir dir;
        // The upper-case .JPEG extension and the space check that both survive the round trip.
        const QString plain = dir.filePath("photo one.JPEG");
        const QByteArray data = jpegLikeBytes(size, size);
        putFile(plain, data);
        QVERIFY(
            QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        const FileCommandResult enc = encryptFileCommand(plain, true, kKeys);
        QVERIFY(enc.success());
        QCOMPARE(enc.target, dir.filePath("photo one.xxx"));
        QVERIFY(enc.sourceDeleted);
        QCOMPARE(folderEntries(dir.path()), QStringList{"photo one.xxx"});
        // The file on disk must match exactly what cipherBuffer produces from the same data and
        // keys.
        QCOMPARE(fileBytes(enc.target), cipherBuffer(data, kKeys, true));
        // The permissions given to the photo must be carried over to the encrypted file.
        QCOMPARE(QFile::permissions(enc.target) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        const FileCommandResult dec = encryptFileCommand(enc.target, false, kKeys);
        QVERIFY(dec.success());
        // Decrypting always produces .jpg, not the original .JPEG.
        QCOMPARE(dec.target, dir.filePath("photo one.jpg"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"photo one.jpg"});
        QCOMPARE(fileBytes(dec.target), data);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each way the success test can fail leaves the source as it was and no
    // target or temporary file behind.
    void failuresKeepSource_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fault"); // 0 none, 1 count one short, 2 target one byte short
        // An empty source fails in either direction, even with no fault injected.
        QTest::newRow("empty plain file") << true << QByteArray() << 0;
        QTest::newRow("empty encrypted file") << false << QByteArray() << 0;
        // The first argument of jpegLikeBytes is the length in bytes; the second varies the
        // content.
        QTest::newRow("count differs") << true << jpegLikeBytes(600, 1) << 1;
        QTest::newRow("target short") << true << jpegLikeBytes(600, 2) << 2;
        QTest::newRow("decrypt count differs") << false << jpegLikeBytes(600, 3) << 1;
    }
    void failuresKeepSource() {
        QFETCH(bool, encrypt);
        QFETCH(QByteArray, content);
        QFETCH(int, fault);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString source = dir.filePath(encrypt ? "a.jpg" : "a.xxx");
        // An encrypted fixture that decrypts to a proper JPEG start.
        putFile(source, encrypt ? content : cipherBuffer(content, kKeys, true));
        const QByteArray before = fileBytes(source);

        // Fault 1 reports one byte fewer than were written; fault 2 cuts the last byte off the
        // target after the run. Either mismatch must fail the command.
        CipherFileRun run = [fault](int s, int t, bool e, const CipherKeys& k) {
            const qint32 n = runFileCipher(s, t, e, k);
            if (fault == 1)
                return n - 1;
            if (fault == 2)
                (void)::ftruncate(t, ::lseek(t, 0, SEEK_END) - 1);
            return n;
        };
        const FileCommandResult r = encryptFileCommand(source, encrypt, kKeys, run);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QVERIFY(!r.sourceDeleted);
        QCOMPARE(fileBytes(source), before);
        // Only the source is left, so neither the target nor the temporary file remains.
        QCOMPARE(folderEntries(dir.path()), QStringList{QFileInfo(source).fileName()});
        QVERIFY(recorder.texts().isEmpty());
    }

    void missingSourceFailsWithoutTarget() {
        QTemporaryDir dir;
        const FileCommandResult r = encryptFileCommand(dir.filePath("gone.jpg"), true, kKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QCOMPARE(r.sourceSize, -1);
        // The reason carries the system's error text for the failed open.
        QVERIFY2(r.reason.contains("No such file"), qPrintable(r.reason));
        QVERIFY(folderEntries(dir.path()).isEmpty());
    }

    // Names are bytes: one that is not UTF-8, and one so long that a
    // temporary name built from it would not fit, go there and back.
    void awkwardNamesRoundTrip_data() {
        QTest::addColumn<QByteArray>("stem");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xfe");
        // 247 bytes plus ".jpg" makes a name of 251 bytes, so a temporary name that adds more than
        // a few bytes to it would exceed the usual 255-byte name limit.
        QTest::newRow("251 bytes with its extension") << QByteArray(247, 'n');
    }
    void awkwardNamesRoundTrip() {
        QFETCH(QByteArray, stem);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray plain = jpegLikeBytes(500, 30);
        {
            // The file is created through the raw byte path, so no Qt name decoding changes the
            // bytes.
            const Fd fd(::open((folder + '/' + stem + ".jpg").constData(),
                               O_WRONLY | O_CREAT | O_EXCL, 0644));
            QVERIFY(fd.valid());
            QCOMPARE(::write(fd.get(), plain.constData(), plain.size()), ssize_t(plain.size()));
        }
        // decodePath and encodePath must map the bytes there and back unchanged, which the check
        // on enc.target shows.
        const QString source = decodePath(folder + '/' + stem + ".jpg");
        const FileCommandResult enc = encryptFileCommand(source, true, kKeys);
        QVERIFY2(enc.success(), qPrintable(enc.reason));
        QCOMPARE(encodePath(enc.target), folder + '/' + stem + ".xxx");
        QCOMPARE(rawEntries(dir.path()), QList<QByteArray>{stem + ".xxx"});

        const FileCommandResult dec = encryptFileCommand(enc.target, false, kKeys);
        QVERIFY2(dec.success(), qPrintable(dec.reason));
        QCOMPARE(rawEntries(dir.path()), QList<QByteArray>{stem + ".jpg"});
        QFile back;
        // Opened by byte path and read through the descriptor, so the check does not depend on
        // decoding the name.
        const Fd fd(::open((folder + '/' + stem + ".jpg").constData(), O_RDONLY));
        QVERIFY(back.open(fd.get(), QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), plain);
    }

    void wrongPasswordKeepsEncryptedFile() {
        QTemporaryDir dir;
        const QByteArray data = jpegLikeBytes(5000, 9);
        const QString enc = dir.filePath("p.xxx");
        putFile(enc, cipherBuffer(data, kKeys, true));
        // The file was encrypted with kKeys, so decrypting with kOtherKeys must fail and leave the
        // file byte for byte as it was.
        const FileCommandResult r = encryptFileCommand(enc, false, kOtherKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QCOMPARE(fileBytes(enc), cipherBuffer(data, kKeys, true));
        QCOMPARE(folderEntries(dir.path()), QStringList{"p.xxx"});
    }

    // Only what could be decrypted again is encrypted: a file that does not
    // begin with FF D8 FF is refused and kept, and nothing is written.
    void notAJpegIsNotEncrypted_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("plain text, not a picture");
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // One or two bytes are too short for the three-byte start.
        QTest::newRow("one byte") << QByteArray("\xff");
        QTest::newRow("two bytes of a JPEG start") << QByteArray("\xff\xd8");
        // An already encrypted file given a .jpg name lacks the start too, so it is not encrypted
        // twice.
        QTest::newRow("encrypted file renamed")
            << cipherBuffer(jpegLikeBytes(900, 31), kKeys, true);
    }
    void notAJpegIsNotEncrypted() {
        QFETCH(QByteArray, content);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString plain = dir.filePath("notes.jpg");
        putFile(plain, content);
        const FileCommandResult enc = encryptFileCommand(plain, true, kKeys);
        QCOMPARE(enc.outcome, FileCommandOutcome::Failed);
        // The refusal is checked before anything is written, so no temporary file appears.
        QVERIFY2(enc.reason.contains("not a JPEG"), qPrintable(enc.reason));
        QCOMPARE(fileBytes(plain), content);
        QCOMPARE(folderEntries(dir.path()), QStringList{"notes.jpg"});
        QVERIFY(recorder.texts().isEmpty());
    }

    void existingTargetIsNeverReplaced_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("asLink");
        // Both a.jpg and a.jpeg encrypt to a.xxx, so encrypting x.jpeg must not replace an
        // existing x.xxx.
        QTest::newRow("jpg and jpeg share x.xxx") << true << "x.jpeg"
                                                  << "x.xxx" << false;
        QTest::newRow("decrypt meets jpg") << false << "x.xxx"
                                           << "x.jpg" << false;
        // A link pointing nowhere still occupies the target name and must be left in place.
        QTest::newRow("dangling link as target") << true << "x.jpg"
                                                 << "x.xxx" << true;
        // Decrypting x.jpg targets x.jpg itself, which counts as an existing target.
        QTest::newRow("source is its own target") << false << "x.jpg"
                                                  << "x.jpg" << false;
    }
    void existingTargetIsNeverReplaced() {
        QFETCH(bool, encrypt);
        QFETCH(QString, source);
        QFETCH(QString, existing);
        QFETCH(bool, asLink);
        QTemporaryDir dir;
        const QByteArray sourceData = cipherBuffer(jpegLikeBytes(700, 4), kKeys, !encrypt);
        putFile(dir.filePath(source), sourceData);
        if (source != existing) {
            if (asLink)
                QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath(existing)));
            else
                putFile(dir.filePath(existing), "older file");
        }
        const QStringList before = folderEntries(dir.path());

        const FileCommandResult r = encryptFileCommand(dir.filePath(source), encrypt, kKeys);
        // The outcome is TargetExists, not Failed, and the reason names the existing path.
        QCOMPARE(r.outcome, FileCommandOutcome::TargetExists);
        QVERIFY2(r.reason.contains(dir.filePath(existing) + " already exists"),
                 qPrintable(r.reason));
        QCOMPARE(folderEntries(dir.path()), before);
        QCOMPARE(fileBytes(dir.filePath(source)), sourceData);
        if (source != existing && !asLink)
            QCOMPARE(fileBytes(dir.filePath(existing)), QByteArray("older file"));
    }

    void targetAppearingDuringRunIsKept() {
        // Another program creates the target while the cipher runs: the
        // finished file does not replace it and the source stays.
        QTemporaryDir dir;
        const QString source = dir.filePath("r.jpg");
        putFile(source, jpegLikeBytes(900, 5));
        // The cipher run writes the target name itself, so the name is taken only after any check
        // made before the run.
        CipherFileRun run = [&](int s, int t, bool e, const CipherKeys& k) {
            putFile(dir.filePath("r.xxx"), "raced");
            return runFileCipher(s, t, e, k);
        };
        const FileCommandResult r = encryptFileCommand(source, true, kKeys, run);
        // Putting the file in place must not replace the raced file, and the outcome reports the
        // clash.
        QCOMPARE(r.outcome, FileCommandOutcome::TargetExists);
        QCOMPARE(fileBytes(dir.filePath("r.xxx")), QByteArray("raced"));
        QCOMPARE(fileBytes(source), jpegLikeBytes(900, 5));
        QCOMPARE(folderEntries(dir.path()), (QStringList{"r.jpg", "r.xxx"}));
    }

    void unwritableFolderReportsCannotWrite() {
        // The superuser can write to the folder regardless of its permissions, so the failure
        // cannot be provoked.
        if (::geteuid() == 0)
            QSKIP("folder permissions do not bind the superuser");
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString source = dir.filePath("ro.jpg");
        putFile(source, jpegLikeBytes(300, 6));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const FileCommandResult r = encryptFileCommand(source, true, kKeys);
        // Write permission is restored before any check, so a failed check cannot leave a folder
        // that QTemporaryDir cannot remove.
        QVERIFY(QFile::setPermissions(dir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        // The user sees a single error message, and it names no file.
        QCOMPARE(recorder.texts(), QStringList{"ERROR: Cannot write to drive."});
        QCOMPARE(folderEntries(dir.path()), QStringList{"ro.jpg"});
    }

    void batchCommitsInOrderAndDeletesSourcesLast_data() {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("sources deleted by the commit") << false;
        QTest::newRow("sources deleted in the background") << true;
    }

    void batchCommitsInOrderAndDeletesSourcesLast() {
        QFETCH(bool, inBackground);
        QTemporaryDir dir;
        const QByteArray a = jpegLikeBytes(3000, 21), b = jpegLikeBytes(400, 22);
        putFile(dir.filePath("a.jpg"), a);
        putFile(dir.filePath("b.jpg"), b);
        FileCommandBatch batch(true, kKeys);
        // In background mode the commit leaves removing the sources to another thread, and
        // waitForRemovals waits for it.
        if (inBackground)
            batch.removeSourcesInBackground();
        QCOMPARE(batch.add(dir.filePath("a.jpg")).outcome, FileCommandOutcome::Pending);
        QCOMPARE(batch.add(dir.filePath("b.jpg")).outcome, FileCommandOutcome::Pending);
        QCOMPARE(batch.pendingCount(), 2);
        // pendingBytes sums the sizes of the added sources: 3000 + 400 = 3400.
        QCOMPARE(batch.pendingBytes(), qint64(3400));
        // Until the commit both sources stay and no target has its name.
        QCOMPARE(fileBytes(dir.filePath("a.jpg")), a);
        // The source stays untouched and the target name unused until commit.
        QVERIFY(!QFile::exists(dir.filePath("a.xxx")));
        const std::vector<FileCommandResult> results = batch.commit();
        QCOMPARE(int(results.size()), 2);
        QCOMPARE(results[0].source, dir.filePath("a.jpg"));
        QCOMPARE(results[1].target, dir.filePath("b.xxx"));
        QVERIFY(results[0].success() && results[1].success());
        // sourceDeleted is set only when the commit removed the source itself.
        QCOMPARE(results[0].sourceDeleted, !inBackground);
        // Waits for the background removals before the folder listing is compared.
        batch.waitForRemovals();
        QCOMPARE(folderEntries(dir.path()), (QStringList{"a.xxx", "b.xxx"}));
        QCOMPARE(fileBytes(dir.filePath("b.xxx")), cipherBuffer(b, kKeys, true));
        QCOMPARE(batch.pendingCount(), 0);
    }

    void batchGoingAwayWaitsForBackgroundRemovals() {
        QTemporaryDir dir;
        for (int i = 0; i < 20; ++i)
            putFile(dir.filePath(QString("p%1.jpg").arg(i)), jpegLikeBytes(3000, i));
        {
            FileCommandBatch batch(true, kKeys);
            batch.removeSourcesInBackground();
            for (int i = 0; i < 20; ++i)
                QCOMPARE(batch.add(dir.filePath(QString("p%1.jpg").arg(i))).outcome,
                         FileCommandOutcome::Pending);
            // The batch goes out of scope right after the commit, with background removals still
            // possibly running.
            QCOMPARE(int(batch.commit().size()), 20);
        }
        const QStringList left = folderEntries(dir.path());
        // All 20 sources are gone once the scope ends, so destroying the batch waits for its
        // removals.
        QCOMPARE(left.size(), 20);
        for (const QString& name : left)
            QVERIFY2(name.endsWith(".xxx"), qPrintable(name));
    }

    void batchDroppedBeforeCommitKeepsSources() {
        QTemporaryDir dir;
        putFile(dir.filePath("a.jpg"), jpegLikeBytes(3000, 23));
        {
            FileCommandBatch batch(true, kKeys);
            QCOMPARE(batch.add(dir.filePath("a.jpg")).outcome, FileCommandOutcome::Pending);
        }
        // A batch destroyed without commit leaves the source and no temporary file behind.
        QCOMPARE(folderEntries(dir.path()), QStringList{"a.jpg"});
        QCOMPARE(fileBytes(dir.filePath("a.jpg")), jpegLikeBytes(3000, 23));
    }

    // A source changed or replaced while it is used is kept, and so is no
    // new file: its bytes may not be what was encrypted.
    void changedSourceIsKept_data() {
        QTest::addColumn<bool>("append");       // else another photo is renamed over it
        QTest::addColumn<bool>("beforeCommit"); // else during the cipher run
        QTest::newRow("bytes appended during the run") << true << false;
        QTest::newRow("photo renamed over it during the run") << false << false;
        QTest::newRow("bytes appended before the commit") << true << true;
        QTest::newRow("photo renamed over it before the commit") << false << true;
    }
    void changedSourceIsKept() {
        QFETCH(bool, append);
        QFETCH(bool, beforeCommit);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString source = dir.filePath("s.jpg");
        const QByteArray original = jpegLikeBytes(5000, 40), other = jpegLikeBytes(3000, 41);
        putFile(source, original);
        // Appending changes the same file, while renaming replaces it with a different file under
        // the same name; both must be noticed.
        const auto changeSource = [&] {
            if (append) {
                QFile f(source);
                QVERIFY(f.open(QIODevice::Append));
                QCOMPARE(f.write("more"), qint64(4));
            } else {
                putFile(dir.filePath("other.tmp"), other);
                QCOMPARE(::rename(QFile::encodeName(dir.filePath("other.tmp")).constData(),
                                  QFile::encodeName(source).constData()),
                         0);
            }
        };
        CipherFileRun run = [&](int s, int t, bool e, const CipherKeys& k) {
            const qint32 n = runFileCipher(s, t, e, k);
            // Changes the source after the cipher has read it, so the bytes written no longer
            // match the file on disk.
            if (!beforeCommit)
                changeSource();
            return n;
        };
        FileCommandBatch batch(true, kKeys, run);
        FileCommandResult r = batch.add(source);
        if (beforeCommit) {
            QCOMPARE(r.outcome, FileCommandOutcome::Pending);
            changeSource();
            // When the change happens between add and commit, the outcome shows up in commit's
            // result.
            r = batch.commit().front();
        }
        QCOMPARE(r.outcome, FileCommandOutcome::SourceChanged);
        QVERIFY(!r.sourceDeleted);
        QVERIFY(!r.reason.isEmpty());
        // The source keeps its changed content, and neither the target nor the temporary file
        // remains.
        QCOMPARE(fileBytes(source), append ? original + "more" : other);
        QCOMPARE(folderEntries(dir.path()), QStringList{"s.jpg"});
        QVERIFY(recorder.texts().isEmpty());
    }

    // The file being written is the owner's alone; the source's mode comes
    // only when it is complete, so a read-only photo can be encrypted too.
    void temporaryIsPrivateUntilComplete_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("rw-r--r--") << 0644;
        QTest::newRow("r--r--r--, read-only") << 0444;
        QTest::newRow("rw-r-----") << 0640;
    }
    void temporaryIsPrivateUntilComplete() {
        QFETCH(int, mode);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString source = dir.filePath("m.jpg");
        putFile(source, jpegLikeBytes(2000, 42));
        QCOMPARE(::chmod(QFile::encodeName(source).constData(), mode_t(mode)), 0);
        int modeWhileWritten = -1;
        CipherFileRun run = [&](int s, int t, bool e, const CipherKeys& k) {
            // Reads the mode of the file being written through its descriptor while the cipher
            // runs.
            struct stat st {};
            if (::fstat(t, &st) == 0)
                modeWhileWritten = int(st.st_mode & 07777);
            return runFileCipher(s, t, e, k);
        };
        const FileCommandResult r = encryptFileCommand(source, true, kKeys, run);
        QVERIFY2(r.success(), qPrintable(r.reason));
        // While it is being written, the file is readable and writable only by its owner.
        QCOMPARE(modeWhileWritten, 0600);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(r.target).constData(), &st), 0);
        // The finished target gets the source's mode, which here includes 0444, a mode that would
        // not let the owner write.
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Someone who can write to the folder swaps the temporary name for a
    // link while the file is written: nothing is written through the link,
    // the link does not become the target, and the source stays.
    void temporaryNameSwappedForLinkWritesNowhereElse() {
        QTemporaryDir dir;
        const QString source = dir.filePath("p.jpg"), victim = dir.filePath("victim.dat");
        const QByteArray original = jpegLikeBytes(4000, 43);
        putFile(source, original);
        putFile(victim, "precious");
        bool swapped = false;
        CipherFileRun run = [&](int s, int t, bool e, const CipherKeys& k) {
            // Swaps the temporary name for a link to victim.dat after the temporary has been
            // opened. Descriptor t still refers to the removed file, so the cipher writes there,
            // and the command must notice that the name no longer leads to that file.
            const QString temporary = temporaryIn(dir.path());
            swapped =
                !temporary.isEmpty() && QFile::remove(temporary) && QFile::link(victim, temporary);
            return runFileCipher(s, t, e, k);
        };
        const FileCommandResult r = encryptFileCommand(source, true, kKeys, run);
        // Checks that the swap really happened, since without it the test would prove nothing.
        QVERIFY(swapped);
        QVERIFY(!r.success());
        QCOMPARE(fileBytes(victim), QByteArray("precious"));
        QCOMPARE(fileBytes(source), original);
        // Checks that no link and no file ended up under the target name.
        QVERIFY(!QFileInfo(dir.filePath("p.xxx")).isSymLink());
        QVERIFY(!QFileInfo::exists(dir.filePath("p.xxx")));
    }

    // A symbolic link is not the photo: it is refused, naming the photo.
    void linkAsSourceIsRefused_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void linkAsSourceIsRefused() {
        QFETCH(bool, encrypt);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString real = dir.filePath(encrypt ? "real.jpg" : "real.xxx");
        const QString link = dir.filePath(encrypt ? "link.jpg" : "link.xxx");
        const QByteArray data = cipherBuffer(jpegLikeBytes(3000, 44), kKeys, !encrypt);
        putFile(real, data);
        // The link points at a real, valid file, so the refusal depends only on the source being a
        // link.
        QVERIFY(QFile::link(real, link));
        const QStringList before = folderEntries(dir.path());
        const FileCommandResult r = encryptFileCommand(link, encrypt, kKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        // The reason names the file the link points to.
        QVERIFY2(r.reason.contains("symbolic link to " + real), qPrintable(r.reason));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(fileBytes(real), data);
        QCOMPARE(folderEntries(dir.path()), before);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Only regular files are opened, and nothing waits on a FIFO.
    void nonRegularSourceIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void nonRegularSourceIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString source = dir.filePath("odd.jpg");
        // Opening a FIFO for reading blocks until a writer appears, so the test would hang if the
        // command opened it before checking its type.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        else
            QVERIFY(QDir(dir.path()).mkdir("odd.jpg"));
        // fileSize also treats a FIFO or a folder as having no size.
        QCOMPARE(fileSize(source), -1);
        const FileCommandResult r = encryptFileCommand(source, true, kKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QVERIFY2(r.reason.contains("not a regular file"), qPrintable(r.reason));
        QCOMPARE(folderEntries(dir.path()), QStringList{"odd.jpg"});
    }

    // Temporary files of runs that were killed are removed by the next run
    // in their folder; nothing else is: not other names, not a link, not a
    // file a running copy still writes, not another user's.
    void leftoversOfKilledRunsAreRemoved() {
        QTemporaryDir dir;
        const QString source = dir.filePath("a.jpg");
        putFile(source, jpegLikeBytes(2000, 45));
        const QByteArray plain = jpegLikeBytes(900, 46);
        // These two names are of the forms the command removes as leftovers from killed runs.
        putFile(dir.filePath(".tessaryn-AbCdEf123456.part"), plain);
        putFile(dir.filePath(".b.jpg.part-Xy12Zq"), plain);
        // Names that differ from those forms stay, as do a locked file, a link and a file of
        // another owner. Index 3 is the locked one and index 4 the link.
        QStringList kept{".tessaryn-notes.part",        "b.jpg.part-Xy12Zq",
                         ".b.jpg.part-short",           ".tessaryn-LockedLocked.part",
                         ".tessaryn-LinkLinkLink.part", "victim.dat"};
        for (const QString& name : kept)
            if (!name.contains("Link"))
                putFile(dir.filePath(name), plain);
        QVERIFY(QFile::link(dir.filePath("victim.dat"), dir.filePath(kept[4])));
        const Fd held(::open(QFile::encodeName(dir.filePath(kept[3])).constData(), O_RDONLY));
        // An exclusive lock on a leftover name stands for a copy of the program that is still
        // writing it, so that file must stay.
        QCOMPARE(::flock(held.get(), LOCK_EX), 0);
        // Only the superuser can give a file another owner; that file is added to the kept names
        // only then.
        if (::geteuid() == 0) {
            const QString foreign = ".tessaryn-OtherUser123.part";
            putFile(dir.filePath(foreign), plain);
            QCOMPARE(::chown(QFile::encodeName(dir.filePath(foreign)).constData(), 65534, 65534),
                     0);
            kept.append(foreign);
        }

        const FileCommandResult r = encryptFileCommand(source, true, kKeys);
        QVERIFY2(r.success(), qPrintable(r.reason));
        QStringList expected = kept + QStringList{"a.xxx"}, left = folderEntries(dir.path());
        expected.sort();
        left.sort();
        QCOMPARE(left, expected);
        // Removing the link must not touch what it points to.
        QCOMPARE(fileBytes(dir.filePath("victim.dat")), plain);
    }

    // Two runs in one folder: the one that tidies leaves the other's file.
    void anotherRunsTemporaryStays() {
        QTemporaryDir dir;
        putFile(dir.filePath("a.jpg"), jpegLikeBytes(2000, 47));
        putFile(dir.filePath("b.jpg"), jpegLikeBytes(2000, 48));
        FileCommandBatch first(true, kKeys);
        // Adding a source to the batch leaves its temporary file in the folder until commit.
        QCOMPARE(first.add(dir.filePath("a.jpg")).outcome, FileCommandOutcome::Pending);
        // This second command tidies the same folder while the first batch's temporary is pending.
        const FileCommandResult second = encryptFileCommand(dir.filePath("b.jpg"), true, kKeys);
        QVERIFY(second.success());
        const std::vector<FileCommandResult> results = first.commit();
        // The first commit succeeds, so the second command left its temporary alone.
        QVERIFY2(results.front().success(), qPrintable(results.front().reason));
        QCOMPARE(folderEntries(dir.path()), (QStringList{"a.xxx", "b.xxx"}));
    }

    // SIGINT, SIGTERM and SIGHUP during a decryption: the half-written plain
    // picture goes with the program, the encrypted file stays.
    void endingSignalRemovesTemporary_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endingSignalRemovesTemporary() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString source = dir.filePath("p.xxx");
        const QByteArray encrypted = cipherBuffer(jpegLikeBytes(5000, 49), kKeys, true);
        putFile(source, encrypted);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // A program started with the default actions.
            for (int s : {SIGINT, SIGTERM, SIGHUP})
                std::signal(s, SIG_DFL);
            installSignalCleanup();
            CipherFileRun run = [signal](int s, int t, bool e, const CipherKeys& k) {
                // The signal arrives after the cipher has written the whole temporary file and
                // before it is put in place.
                const qint32 n = runFileCipher(s, t, e, k);
                ::raise(signal);
                return n;
            };
            encryptFileCommand(source, false, kKeys, run);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child must die of the same signal, so the cleanup removes the temporary and then
        // lets the signal end the program.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
        // Only the encrypted file remains, unchanged, and no half-written picture is left.
        QCOMPARE(folderEntries(dir.path()), QStringList{"p.xxx"});
        QCOMPARE(fileBytes(source), encrypted);
    }

    // Results come in the order of the sources, several at once when read
    // files are put in place together. After a report said stop, the rest
    // of those still come, marked as having nothing more to start, and no
    // further source is started.
    void runFileCommandsAfterAStop() {
        QTemporaryDir dir;
        const QStringList names{"p1.jpg", "p2.jpg", "p3.jpg", "gone.jpg", "p5.jpg"};
        QStringList sources;
        for (const QString& name : names) {
            // gone.jpg is listed but never created, so its command fails at open.
            if (name != "gone.jpg")
                putFile(dir.filePath(name), jpegLikeBytes(400, 40));
            sources << dir.filePath(name);
        }
        int calls = 0;
        const CipherFileRun run = [&](int sourceFd, int targetFd, bool encrypt,
                                      const CipherKeys& keys) {
            // Starting the third file, the first two (read, not yet put in
            // place) change.
            if (++calls == 3)
                for (const char* name : {"p1.jpg", "p2.jpg"}) {
                    QFile file(dir.filePath(name));
                    if (file.open(QIODevice::Append))
                        file.write("!");
                }
            return runFileCipher(sourceFd, targetFd, encrypt, keys);
        };
        QStringList heard;
        runFileCommands(
            sources, true, kKeys,
            [&](const FileCommandResult& result, bool moreToStart) {
                heard << QStringLiteral("%1 %2 %3")
                             .arg(QFileInfo(result.source).fileName(),
                                  result.success() ? "done" : "failed",
                                  moreToStart ? "more" : "last");
                // p1 fails, so this returns false at the first report and stops the run.
                return result.success(); // the first failure stops
            },
            run);
        // Trace: p1 is reported with more to start; after the stop, the sources already in hand
        // (p2, p3, gone) still report, each marked last. p3 was read before the change and so
        // succeeds, and p5 is never started.
        QCOMPARE(heard, (QStringList{"p1.jpg failed more", "p2.jpg failed last", "p3.jpg done last",
                                     "gone.jpg failed last"}));
        QCOMPARE(folderEntries(dir.path()), (QStringList{"p1.jpg", "p2.jpg", "p3.xxx", "p5.jpg"}));
    }

    // The program's own cipher keeps files in hand ahead and puts them in
    // place on a thread of its own, group after group: every result still
    // comes in the order of the sources, each failure after the files
    // before it, and exactly the files that passed moved.
    void batchOfManyFilesKeepsListOrder() {
        QTemporaryDir dir;
        QStringList sources, expected, left;
        // Out of 150 files, three are plain text, two are missing and one meets an existing
        // target; all six fail and are reported in their place in the list.
        const QSet<int> notJpeg{3, 64, 130}, missing{65, 149}, taken{100};
        for (int i = 0; i < 150; ++i) {
            // Three-digit zero-padded names, so sorting the names matches the list order.
            const QString name = QString("f%1.jpg").arg(i, 3, 10, QChar('0'));
            const QString target = QString("f%1.xxx").arg(i, 3, 10, QChar('0'));
            sources << dir.filePath(name);
            const bool fails = notJpeg.contains(i) || missing.contains(i) || taken.contains(i);
            expected << name + (fails ? " failed" : " done");
            if (!missing.contains(i)) {
                putFile(dir.filePath(name),
                        notJpeg.contains(i) ? QByteArray("plain text") : jpegLikeBytes(300 + i, i));
                // A failed source stays under its own name, and a successful one leaves only its
                // target.
                left << (fails ? name : target);
            }
            if (taken.contains(i)) {
                // The existing target must keep its content, and it is listed as left as well.
                putFile(dir.filePath(target), "there before");
                left << target;
            }
        }
        QStringList heard;
        runFileCommands(sources, true, kKeys, [&](const FileCommandResult& result, bool) {
            heard << QFileInfo(result.source).fileName() + (result.success() ? " done" : " failed");
            return true;
        });
        QCOMPARE(heard, expected);
        left.sort();
        QCOMPARE(folderEntries(dir.path()), left);
        // f148 was written with 300 + 148 = 448 bytes, so its target must equal that content
        // encrypted.
        QCOMPARE(fileBytes(dir.filePath("f148.xxx")),
                 cipherBuffer(jpegLikeBytes(448, 148), kKeys, true));
        QCOMPARE(fileBytes(dir.filePath("f100.xxx")), QByteArray("there before"));
    }

    // Told to stop at a failure, or asked to stop (Cancel) while it is
    // reported, the run leaves the file it had started ahead as it was: no
    // target, no temporary, the source in place.
    void stopLeavesFileStartedAheadUntouched_data() {
        QTest::addColumn<bool>("cancel"); // else the report says stop
        QTest::newRow("report says stop") << false;
        QTest::newRow("cancel") << true;
    }
    void stopLeavesFileStartedAheadUntouched() {
        QFETCH(bool, cancel);
        std::atomic<bool> stop = false;
        FileBatchWatch watch;
        // The run reads this flag as a request to stop, like a Cancel button.
        watch.stop = &stop;
        QTemporaryDir dir;
        QStringList sources;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
            // b.jpg is not a picture, so it fails; c.jpg is large enough to be in hand while b is
            // reported.
            putFile(dir.filePath(name), name[0] == 'b' ? QByteArray("no picture")
                                                       : jpegLikeBytes(20000, quint32(name[0])));
            sources << dir.filePath(name);
        }
        QStringList heard;
        runFileCommands(
            sources, true, kKeys,
            [&](const FileCommandResult& result, bool more) {
                heard << QFileInfo(result.source).fileName() +
                             (result.success() ? " done" : " failed") + (more ? " more" : " last");
                // With Cancel the flag is raised and the report still returns true; otherwise the
                // report returns false. Both must stop the run the same way.
                if (cancel && !result.success())
                    stop = true;
                return cancel || result.success();
            },
            runFileCipher, NewFileFormat::Classic, watch);
        // Only a and b are reported, and both say "more", because the stop comes while b is being
        // reported.
        QCOMPARE(heard, (QStringList{"a.jpg done more", "b.jpg failed more"}));
        QCOMPARE(folderEntries(dir.path()), (QStringList{"a.xxx", "b.jpg", "c.jpg", "d.jpg"}));
        // c.jpg, started ahead, keeps its content, and its temporary file is gone.
        QCOMPARE(fileBytes(dir.filePath("c.jpg")), jpegLikeBytes(20000, quint32('c')));
    }

    // A file started ahead that vanishes or is replaced before its turn
    // (here while the failure before it is reported) is not put in place,
    // and a file put in its place stays as it is.
    void fileStartedAheadChangesBeforeItsTurn_data() {
        QTest::addColumn<bool>("replaced"); // else removed
        QTest::newRow("removed") << false;
        QTest::newRow("replaced") << true;
    }
    void fileStartedAheadChangesBeforeItsTurn() {
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString bad = dir.filePath("1.jpg"), ahead = dir.filePath("2.jpg");
        putFile(bad, "no picture");
        putFile(ahead, jpegLikeBytes(50000, 2));
        bool sawTemporary = false, removed = false;
        QStringList heard;
        runFileCommands({bad, ahead}, true, kKeys, [&](const FileCommandResult& result, bool) {
            heard << QFileInfo(result.source).fileName() + (result.success() ? " done" : " failed");
            if (result.source == bad) {
                // The next file is in hand: its temporary is there.
                sawTemporary =
                    QTest::qWaitFor([&] { return !temporaryIn(dir.path()).isEmpty(); }, 60000);
                removed = QFile::remove(ahead);
                if (replaced)
                    putFile(ahead, jpegLikeBytes(50000, 99));
            }
            return true;
        });
        QVERIFY(sawTemporary && removed);
        // The file started ahead fails instead of being put in place.
        QCOMPARE(heard, (QStringList{"1.jpg failed", "2.jpg failed"}));
        QCOMPARE(folderEntries(dir.path()),
                 replaced ? (QStringList{"1.jpg", "2.jpg"}) : QStringList{"1.jpg"});
        if (replaced)
            QCOMPARE(fileBytes(ahead), jpegLikeBytes(50000, 99));
    }

    // A stop asked while a file is in hand: that file is finished and put
    // in place, no further one is started, the progress counts what was
    // done and nothing is announced as still to start.
    void runFileCommandsStoppedWithProgress() {
        QTemporaryDir dir;
        QStringList sources;
        for (const char* name : {"s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg"}) {
            putFile(dir.filePath(name), jpegLikeBytes(510, 41));
            sources << dir.filePath(name);
        }
        std::atomic<bool> stop = false;
        BatchProgress progress;
        int calls = 0;
        QStringList inHand;
        const CipherFileRun run = [&](int sourceFd, int targetFd, bool encrypt,
                                      const CipherKeys& keys) {
            // Records which file the progress named as current when each cipher run began.
            inHand << progress.snapshot().current;
            // The stop is raised during the second run, while s2 is in hand.
            if (++calls == 2)
                stop = true;
            return runFileCipher(sourceFd, targetFd, encrypt, keys);
        };
        QStringList heard;
        FileBatchWatch watch;
        watch.progress = &progress;
        watch.stop = &stop;
        runFileCommands(
            sources, true, kKeys,
            [&](const FileCommandResult& result, bool moreToStart) {
                heard << QStringLiteral("%1 %2 %3")
                             .arg(QFileInfo(result.source).fileName(),
                                  result.success() ? "done" : "failed",
                                  moreToStart ? "more" : "last");
                return true;
            },
            run, NewFileFormat::Classic, watch);
        // Both reports say "last", so the stop was already seen when s1 was reported; s2, already
        // in hand, is still finished.
        QCOMPARE(heard, (QStringList{"s1.jpg done last", "s2.jpg done last"}));
        QCOMPARE(inHand, sources.mid(0, 2));
        QCOMPARE(folderEntries(dir.path()), (QStringList{"s1.xxx", "s2.xxx", "s3.jpg", "s4.jpg"}));
        const BatchProgress::Snapshot now = progress.snapshot();
        QCOMPARE(now.filesTotal, 4);
        QCOMPARE(now.filesDone, 2);
        // Totals count all four sources at 510 bytes each, 2040 in all; done counts only the two
        // finished, 1020 bytes.
        QCOMPARE(now.bytesTotal, qint64(4 * 510));
        QCOMPARE(now.bytesDone, qint64(2 * 510));
        // No current file is named once the run has ended.
        QVERIFY(now.current.isEmpty());
    }

    void progressTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("duration");
        QTest::newRow("small") << qint64(12) << "12 B" << qint64(9) << "0:09";
        // Sizes use units of 1000; 247 seconds is 4 minutes 7 seconds, shown as 4:07.
        QTest::newRow("kilobytes") << qint64(730'400) << "730 kB" << qint64(247) << "4:07";
        // 3909 seconds is 1 hour, 5 minutes and 9 seconds, so hours are shown once the time
        // reaches an hour.
        QTest::newRow("megabytes") << qint64(1'500'000) << "1.5 MB" << qint64(3909) << "1:05:09";
        // A negative time stands for unknown and is shown as "--:--".
        QTest::newRow("unknown time") << qint64(2'000'000'000) << "2.0 GB" << qint64(-1) << "--:--";
    }
    void progressTexts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, size);
        QFETCH(qint64, seconds);
        QFETCH(QString, duration);
        QCOMPARE(formatByteCount(bytes), size);
        QCOMPARE(formatDuration(seconds), duration);
    }

    // The rate and the time left follow from the bytes and the time so far.
    void progressRateAndTimeLeft() {
        BatchProgress::Snapshot now;
        now.filesDone = 12;
        now.filesTotal = 300;
        now.bytesDone = 24'000'000;
        now.bytesTotal = 600'000'000;
        now.elapsedMs = 300;
        // 24,000,000 bytes in 300 ms gives 80,000,000 bytes per second.
        QCOMPARE(now.bytesPerSecond(), 80'000'000.0);
        // 576,000,000 bytes left at 80,000,000 per second is 7.2 seconds, shown as 7.
        QCOMPARE(now.secondsLeft(), qint64(7));
        QCOMPARE(progressSummary(now),
                 QString("12 of 300 files, 24 MB of 600 MB, 80 MB/s, 0:07 left"));
        now.bytesDone = 0;
        // With no bytes done there is no rate, so the time left is -1 and the summary shows
        // dashes.
        QCOMPARE(now.secondsLeft(), qint64(-1));
        QCOMPARE(progressSummary(now),
                 QString("12 of 300 files, 0 B of 600 MB, -- B/s, --:-- left"));
    }

    // While the run waits for the user's answer the clock stands still, so a
    // question left open for a minute does not make the rate fall and the
    // time left climb (the values are equal whatever the time between).
    void waitingForTheUserDoesNotCount() {
        BatchProgress progress;
        progress.start(3, 3000);
        progress.fileFinished(1000);
        qint64 atWait = 0;
        {
            // Wait stops the clock for as long as it exists.
            const BatchProgress::Wait wait(progress);
            atWait = progress.snapshot().elapsedMs;
            QTest::qWait(30);
            QCOMPARE(progress.snapshot().elapsedMs, atWait);
        }
        // Afterwards it runs on from there.
        QTRY_VERIFY(progress.snapshot().elapsedMs > atWait);
    }

    void failureMessages() {
        // The message names the source and the direction, and says the source was not deleted.
        QCOMPARE(fileCommandFailureMessage("/a/b.jpg", true),
                 QString("ERROR: File /a/b.jpg not successfully encrypted. Not deleted."));
        QCOMPARE(fileCommandFailureMessage("/a/b.xxx", false),
                 QString("ERROR: File /a/b.xxx not successfully decrypted. Not deleted."));
    }
};

QTEST_MAIN(TestFileCommands)
#include "test_filecommands.moc"
