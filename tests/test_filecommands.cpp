/*
 * Tests the file commands: extension renaming, size reading, single encrypt and decrypt runs
 * through encryptFileCommand, and the deferred FileCommandBatch. Each test works in its own
 * QTemporaryDir, builds inputs with the file fixtures and checks results by reading bytes and
 * folder listings back. Tests that pass a CipherFileRun wrap runFileCipher to fake a miscount, a
 * short target or a competing file, so the command's handling after the run is exercised. Where a
 * MessageRecorder is present, it catches messages so a test can require that none was shown.
 */
#include "filecommands.h"
#include "filefixtures.h"
#include "messagerecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// These are two different key sets; decrypting with kOtherKeys what kKeys encrypted plays the part
// of a wrong password.
const CipherKeys kKeys{1234, 4321, 777};
const CipherKeys kOtherKeys{1111, 2222, 3333};

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void renameFileExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("jpeg") << "/pics/a.jpeg" << true << "/pics/a.xxx";
        QTest::newRow("xxx back") << "/pics/a.xxx" << false << "/pics/a.jpg";
        QTest::newRow("upper case") << "/pics/A.JPG" << true << "/pics/A.xxx";
        QTest::newRow("upper xxx") << "/pics/A.XXX" << false << "/pics/A.jpg";
        // A dot in a folder name is not an extension, so the suffix is appended. In the rows below
        // only the last dot counts, and a name that is only an extension (".hidden") loses it.
        // Decrypting always yields lower-case ".jpg".
        QTest::newRow("dot in folder") << "/my.pics/photo" << true << "/my.pics/photo.xxx";
        QTest::newRow("no folder") << "photo" << false << "photo.jpg";
        QTest::newRow("two dots") << "/p/photo.jpg.xxx" << false << "/p/photo.jpg.jpg";
        QTest::newRow("hidden file") << "/p/.hidden" << true << "/p/.xxx";
        QTest::newRow("trailing dot") << "/p/name." << true << "/p/name.xxx";
        QTest::newRow("spaces") << "/p q/a b.jpg" << true << "/p q/a b.xxx";
    }
    void renameFileExtension() {
        QFETCH(QString, name);
        QFETCH(bool, encrypt);
        QFETCH(QString, expected);
        QCOMPARE(RenameFileExtension(name, encrypt), expected);
    }

    void getFileInfo() {
        QTemporaryDir dir;
        const QString file = dir.filePath("f.jpg");
        // A missing file, a folder and an empty path all give -1, while an empty file gives 0, so
        // -1 alone means no readable file.
        QCOMPARE(GetFileInfo(file), -1);
        putFile(file, QByteArray(1000, 'x'));
        QCOMPARE(GetFileInfo(file), 1000);
        putFile(file, QByteArray());
        QCOMPARE(GetFileInfo(file), 0);
        QCOMPARE(GetFileInfo(dir.path()), -1);
        QCOMPARE(GetFileInfo(QString()), -1);
    }

    void getFileInfoKeepsLow32Bits() {
        // A sparse file of 4 GiB + 5 bytes measures 5; 2 GiB measures negative.
        QTemporaryDir dir;
        const QString file = dir.filePath("big.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Where resize fails, the file system cannot hold such a sparse file, so the test is
        // skipped rather than failed.
        if (!f.resize((qint64(1) << 32) + 5))
            QSKIP("file system without sparse files of 4 GiB");
        f.close();
        QCOMPARE(GetFileInfo(file), 5);
        QVERIFY(f.resize(qint64(1) << 31));
        // 2^31 = 2147483648 does not fit in qint32 and is expected as its minimum, -2147483648.
        QCOMPARE(GetFileInfo(file), std::numeric_limits<qint32>::min());
    }

    void encryptThenDecryptRoundTrip_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("one byte short of a block") << 254;
        QTest::newRow("one block") << 255;
        QTest::newRow("block and a byte") << 256;
        // The sizes sit around a 255-byte block, and the last crosses several chunks: 255 * 4096 *
        // 2 + 17 = 2,088,977 bytes.
        QTest::newRow("many chunks") << 255 * 4096 * 2 + 17;
    }
    void encryptThenDecryptRoundTrip() {
        QFETCH(int, size);
        MessageRecorder recorder;
        QTemporaryDir dir;
        // The name holds a space and an upper-case ".JPEG", so the targets check that the rest of
        // the name survives both renames.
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
        QCOMPARE(fileBytes(enc.target), cipherBuffer(data, kKeys, true));
        // The mask 0x7077 keeps the owner, group and other bits and drops Qt's User bits, which
        // depend on who runs the test.
        QCOMPARE(QFile::permissions(enc.target) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        const FileCommandResult dec = encryptFileCommand(enc.target, false, kKeys);
        QVERIFY(dec.success());
        QCOMPARE(dec.target, dir.filePath("photo one.jpg"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"photo one.jpg"});
        QCOMPARE(fileBytes(dec.target), data);
        // No message is expected on success; the recorder stands in for message boxes for the
        // whole test.
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each way the success test can fail leaves the source as it was and no
    // target or temporary file behind.
    void failuresKeepSource_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fault"); // 0 none, 1 count one short, 2 target one byte short
        // The empty-file rows inject no fault: an empty source fails on its own.
        QTest::newRow("empty plain file") << true << QByteArray() << 0;
        QTest::newRow("empty encrypted file") << false << QByteArray() << 0;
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

        // Fault 1 returns one byte fewer than was processed. Fault 2 keeps the real count but cuts
        // the last byte off the target, so the command sees either a wrong count or a short
        // target.
        CipherFileRun run = [fault](const QString& s, const QString& t, bool e,
                                    const CipherKeys& k) {
            const qint32 n = runFileCipher(s, t, e, k);
            if (fault == 1)
                return n - 1;
            if (fault == 2)
                QFile(t).resize(QFileInfo(t).size() - 1);
            return n;
        };
        const FileCommandResult r = encryptFileCommand(source, encrypt, kKeys, run);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QVERIFY(!r.sourceDeleted);
        QCOMPARE(fileBytes(source), before);
        QCOMPARE(folderEntries(dir.path()), QStringList{QFileInfo(source).fileName()});
        // The command itself shows no message on these failures.
        QVERIFY(recorder.texts().isEmpty());
    }

    void missingSourceFailsWithoutTarget() {
        QTemporaryDir dir;
        const FileCommandResult r = encryptFileCommand(dir.filePath("gone.jpg"), true, kKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        // A sourceSize of -1 matches what GetFileInfo gives for a missing file.
        QCOMPARE(r.sourceSize, -1);
        QVERIFY(folderEntries(dir.path()).isEmpty());
    }

    void nameThatIsNotUtf8FailsCleanly() {
        // The program's paths are text; a name whose bytes are not UTF-8
        // cannot be named again, so the command fails and touches nothing.
        QTemporaryDir dir;
        // The byte 0xFE never occurs in UTF-8, so the name is built as raw bytes and the file is
        // made with creat and fdopen, bypassing Qt's name encoding.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/\xfe.jpg";
        {
            QFile f;
            // AutoCloseHandle makes QFile close the stream when it leaves the block, so the 500
            // bytes are on disk before the command runs.
            QVERIFY(f.open(::fdopen(::creat(raw.constData(), 0644), "w"), QIODevice::WriteOnly,
                           QFileDevice::AutoCloseHandle));
            f.write(jpegLikeBytes(500, 30));
        }
        const FileCommandResult r = encryptFileCommand(QFile::decodeName(raw), true, kKeys);
        QVERIFY(!r.success());
        // Nothing else appeared in the folder.
        int entries = 0;
        // The folder is listed with readdir on raw bytes, because a Qt listing would hand back
        // decoded names. With "." and ".." not counted, 1 means only the original file remains.
        if (DIR* d = ::opendir(QFile::encodeName(dir.path()).constData())) {
            while (const dirent* e = ::readdir(d))
                entries += qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, "..") ? 1 : 0;
            ::closedir(d);
        }
        QCOMPARE(entries, 1);
        struct stat st;
        // stat on the raw name confirms the file still exists with its 500 bytes.
        QVERIFY(::stat(raw.constData(), &st) == 0);
        QCOMPARE(qint64(st.st_size), qint64(500));
    }

    void wrongPasswordKeepsEncryptedFile() {
        QTemporaryDir dir;
        const QByteArray data = jpegLikeBytes(5000, 9);
        const QString enc = dir.filePath("p.xxx");
        putFile(enc, cipherBuffer(data, kKeys, true));
        const FileCommandResult r = encryptFileCommand(enc, false, kOtherKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        // The file is compared with a fresh encryption of the same data, so any rewrite would
        // show.
        QCOMPARE(fileBytes(enc), cipherBuffer(data, kKeys, true));
        QCOMPARE(folderEntries(dir.path()), QStringList{"p.xxx"});
    }

    void notAJpegIsNotDecrypted() {
        // Encrypting any file works; decrypting it back gives no JPEG start
        // and is refused, the encrypted copy stays.
        QTemporaryDir dir;
        const QString plain = dir.filePath("notes.jpg");
        putFile(plain, "plain text, not a picture");
        const FileCommandResult enc = encryptFileCommand(plain, true, kKeys);
        QVERIFY(enc.success());
        const FileCommandResult dec = encryptFileCommand(enc.target, false, kKeys);
        QCOMPARE(dec.outcome, FileCommandOutcome::Failed);
        QCOMPARE(folderEntries(dir.path()), QStringList{"notes.xxx"});
    }

    void existingTargetIsNeverReplaced_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("asLink");
        QTest::newRow("jpg and jpeg share x.xxx") << true << "x.jpeg"
                                                  << "x.xxx" << false;
        QTest::newRow("decrypt meets jpg") << false << "x.xxx"
                                           << "x.jpg" << false;
        // A dangling link is not found by QFile::exists, yet its name is still taken in the
        // folder.
        QTest::newRow("dangling link as target") << true << "x.jpg"
                                                 << "x.xxx" << true;
        // Decrypting "x.jpg" maps to "x.jpg" itself, so the source is the existing target and no
        // second file is made.
        QTest::newRow("source is its own target") << false << "x.jpg"
                                                  << "x.jpg" << false;
    }
    void existingTargetIsNeverReplaced() {
        QFETCH(bool, encrypt);
        QFETCH(QString, source);
        QFETCH(QString, existing);
        QFETCH(bool, asLink);
        QTemporaryDir dir;
        // Decrypt rows start from encrypted JPEG-like bytes, so only the clash with the target can
        // stop them.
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
        QCOMPARE(r.outcome, FileCommandOutcome::TargetExists);
        QCOMPARE(folderEntries(dir.path()), before);
        QCOMPARE(fileBytes(dir.filePath(source)), sourceData);
        // A dangling link has no bytes to read, so only real older files are compared.
        if (source != existing && !asLink)
            QCOMPARE(fileBytes(dir.filePath(existing)), QByteArray("older file"));
    }

    void targetAppearingDuringRunIsKept() {
        // Another program creates the target while the cipher runs: the
        // finished file does not replace it and the source stays.
        QTemporaryDir dir;
        const QString source = dir.filePath("r.jpg");
        putFile(source, jpegLikeBytes(900, 5));
        // The wrapper writes r.xxx before the cipher runs, so the name is free when the command
        // starts and taken when the run ends.
        CipherFileRun run = [&](const QString& s, const QString& t, bool e, const CipherKeys& k) {
            putFile(dir.filePath("r.xxx"), "raced");
            return runFileCipher(s, t, e, k);
        };
        const FileCommandResult r = encryptFileCommand(source, true, kKeys, run);
        QCOMPARE(r.outcome, FileCommandOutcome::TargetExists);
        QCOMPARE(fileBytes(dir.filePath("r.xxx")), QByteArray("raced"));
        QCOMPARE(fileBytes(source), jpegLikeBytes(900, 5));
        // Only these two names remain: the cipher's output was not kept under any name.
        QCOMPARE(folderEntries(dir.path()), (QStringList{"r.jpg", "r.xxx"}));
    }

    void unwritableFolderReportsCannotWrite() {
        if (::geteuid() == 0)
            QSKIP("folder permissions do not bind the superuser");
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString source = dir.filePath("ro.jpg");
        putFile(source, jpegLikeBytes(300, 6));
        // With read and search only, the source can still be read, but no file can be created in
        // the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const FileCommandResult r = encryptFileCommand(source, true, kKeys);
        // Permissions are restored before any comparison, because a failed QCOMPARE returns at
        // once and QTemporaryDir could then not delete the folder's contents.
        QVERIFY(QFile::setPermissions(dir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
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
        if (inBackground)
            batch.removeSourcesInBackground();
        QCOMPARE(batch.add(dir.filePath("a.jpg")).outcome, FileCommandOutcome::Pending);
        QCOMPARE(batch.add(dir.filePath("b.jpg")).outcome, FileCommandOutcome::Pending);
        QCOMPARE(batch.pendingCount(), 2);
        // 3000 + 400 = 3400: pendingBytes sums the sizes of the sources added.
        QCOMPARE(batch.pendingBytes(), qint64(3400));
        // Until the commit both sources stay and no target has its name.
        QCOMPARE(fileBytes(dir.filePath("a.jpg")), a);
        QVERIFY(!QFile::exists(dir.filePath("a.xxx")));
        // commit returns one result per add, in the order the sources were added.
        const std::vector<FileCommandResult> results = batch.commit();
        QCOMPARE(int(results.size()), 2);
        QCOMPARE(results[0].source, dir.filePath("a.jpg"));
        QCOMPARE(results[1].target, dir.filePath("b.xxx"));
        QVERIFY(results[0].success() && results[1].success());
        // sourceDeleted is true only when commit itself deleted the source. Background removals
        // may finish later, so waitForRemovals must come before the folder is listed.
        QCOMPARE(results[0].sourceDeleted, !inBackground);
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
            // The batch leaves scope right after commit, while background removals may still be
            // running.
            QCOMPARE(int(batch.commit().size()), 20);
        }
        const QStringList left = folderEntries(dir.path());
        // Twenty names that all end in ".xxx" mean every source was removed and every target kept
        // by the time the batch was destroyed.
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
        // Without a commit, no target or temporary file is left, and the source bytes are
        // unchanged.
        QCOMPARE(folderEntries(dir.path()), QStringList{"a.jpg"});
        QCOMPARE(fileBytes(dir.filePath("a.jpg")), jpegLikeBytes(3000, 23));
    }

    void failureMessages() {
        QCOMPARE(fileCommandFailureMessage("/a/b.jpg", true),
                 QString("ERROR: File /a/b.jpg not successfully encrypted. Not deleted."));
        QCOMPARE(fileCommandFailureMessage("/a/b.xxx", false),
                 QString("ERROR: File /a/b.xxx not successfully decrypted. Not deleted."));
    }
};

QTEST_MAIN(TestFileCommands)
#include "test_filecommands.moc"
