// Sealed ".xxx" files through the program's commands: the file commands,
// the viewer's loading, Save As and the setting that chooses the format.
#include "crypto/cipher.h"
#include "crypto/sealedformat.h"
#include "filefixtures.h"
#include "files/backgroundfilebatch.h"
#include "files/filecommands.h"
#include "hivefixture.h"
#include "jpegfixtures.h"
#include "messagerecorder.h"
#include "pictures/pictureloader.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const CipherKeys kKeys{1234, 4321, 777};
// Cheap derivation and small chunks, so a picture has many chunks.
constexpr SealParameters kQuick{1, 8, 1024};

// Installs a seal seam carrying kQuick, so every seal made through the commands in this object
// uses kQuick; cleanupTestCase puts back an empty seam.
void useQuickParameters() {
    SealTestSeam seam;
    seam.parameters = kQuick;
    setSealTestSeam(seam);
}

// A picture of noise: it compresses badly, so it fills several chunks.
QByteArray noisyJpeg(int width, int height) {
    JpegFixture fixture;
    fixture.width = width;
    fixture.height = height;
    // Each row holds width * 3 bytes, three per pixel. Every byte comes from x and y and is
    // reduced modulo 251, so neighbouring bytes differ and the JPEG stays large; for example, x =
    // 0 and y = 0 gives 0.
    return compressRows(fixture, [width](int y, unsigned char* row) {
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<unsigned char>((x * 7919 + y * 104729 + x * y) % 251);
    });
}

// Sorting makes comparisons with a literal list independent of the order folderEntries yields.
QStringList sortedEntries(const QString& folder) {
    QStringList names = folderEntries(folder);
    names.sort();
    return names;
}

} // namespace

// One object runs every test. m_dir lives for the whole run, init restores the seam, the password
// and the picture before each test, and cleanup empties the folder, so each test starts in an
// empty folder with password Secret123.
class TestSealedFiles : public QObject {
    Q_OBJECT

private slots:
    void init() {
        useQuickParameters();
        // This is reset for each test because several tests clear the password or set another.
        sealKeyring().setPassword("Secret123");
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path();
        m_picture = noisyJpeg(120, 80);
        // With kQuick's chunk size of 1024, the picture must exceed three chunks. The chunk-swap
        // row needs a second and a third chunk to exchange.
        QVERIFY(m_picture.size() > 3 * 1024);
    }
    // Only the files are removed. The folder itself is reused by the next test.
    void cleanup() {
        for (const QString& name : folderEntries(m_folder))
            QFile::remove(m_folder + "/" + name);
    }
    void cleanupTestCase() { setSealTestSeam({}); }

    // Sealing writes the sealed layout; decrypting gives back every byte.
    void sealAndOpenAFile() {
        const QString plain = m_folder + "/a.jpg";
        putFile(plain, m_picture);
        // The sealed format must be asked for explicitly here. On success the plain source is
        // gone.
        const FileCommandResult sealed =
            encryptFileCommand(plain, true, kKeys, runFileCipher, NewFileFormat::Sealed);
        QVERIFY2(sealed.success(), qPrintable(sealed.reason));
        QVERIFY(!QFile::exists(plain));
        const QByteArray bytes = fileBytes(m_folder + "/a.xxx");
        QVERIFY(hasSealedMagic(bytes));
        // The sealed length depends only on the plain length and the chunk size, so any extra or
        // missing byte in the layout shows here.
        QCOMPARE(quint64(bytes.size()), sealedSize(quint64(m_picture.size()), kQuick.chunkSize));

        // No format is passed for decryption: the command tells the format from the file itself.
        const FileCommandResult opened = encryptFileCommand(m_folder + "/a.xxx", false, kKeys);
        QVERIFY2(opened.success(), qPrintable(opened.reason));
        QCOMPARE(fileBytes(plain), m_picture);
        // Only the plain file remains, so the sealed file was removed after decrypting.
        QCOMPARE(sortedEntries(m_folder), QStringList{"a.jpg"});
    }

    // With the classic format chosen (the default), the file is exactly the
    // classic cipher's output, as before sealed files existed.
    void classicFormatUnchanged() {
        const QString plain = m_folder + "/a.jpg";
        putFile(plain, m_picture);
        // The default arguments choose the classic format, whose output must match cipherBuffer
        // byte for byte.
        QVERIFY(encryptFileCommand(plain, true, kKeys).success());
        QCOMPARE(fileBytes(m_folder + "/a.xxx"), cipherBuffer(m_picture, kKeys, true));
        putFile(m_folder + "/b.jpg", m_picture);
        QVERIFY(encryptFileCommand(m_folder + "/b.jpg", true, kKeys, runFileCipher,
                                   NewFileFormat::Classic)
                    .success());
        QCOMPARE(fileBytes(m_folder + "/b.xxx"), cipherBuffer(m_picture, kKeys, true));
    }

    // The built-in keys never seal: without a password nothing is written
    // and the picture stays.
    void noSealingWithoutPassword() {
        // With no password, the command must fail rather than seal or fall back to kKeys.
        sealKeyring().clear();
        const QString plain = m_folder + "/a.jpg";
        putFile(plain, m_picture);
        const FileCommandResult r =
            encryptFileCommand(plain, true, kKeys, runFileCipher, NewFileFormat::Sealed);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QCOMPARE(fileBytes(plain), m_picture);
        QCOMPARE(sortedEntries(m_folder), QStringList{"a.jpg"});
    }

    // Each row changes a freshly sealed buffer in one way before it is stored and opened.
    void damagedFileKept_data() {
        QTest::addColumn<std::function<void(QByteArray&)>>("change");
        using Change = std::function<void(QByteArray&)>;
        QTest::newRow("header byte") << Change([](QByteArray& b) { b[30] = char(b[30] ^ 1); });
        QTest::newRow("chunk byte") << Change([](QByteArray& b) { b[2000] = char(b[2000] ^ 1); });
        QTest::newRow("last tag byte")
            << Change([](QByteArray& b) { b[b.size() - 1] = char(b.back() ^ 1); });
        QTest::newRow("truncated") << Change([](QByteArray& b) { b.chop(100); });
        QTest::newRow("extended") << Change([](QByteArray& b) { b.append("more"); });
        QTest::newRow("chunks swapped") << Change([](QByteArray& b) {
            // A chunk on disk is chunkSize plus its overhead. at is where the second chunk begins,
            // after the header and one chunk, and the second and third chunks trade places.
            const qsizetype chunk = kQuick.chunkSize + qsizetype(kSealedChunkOverhead);
            const qsizetype at = qsizetype(kSealedHeaderSize) + chunk;
            const QByteArray second = b.mid(at, chunk);
            b.replace(at, chunk, b.mid(at + chunk, chunk));
            b.replace(at + chunk, chunk, second);
        });
        // Only the header survives, with no chunk at all.
        QTest::newRow("zero-length body")
            << Change([](QByteArray& b) { b.truncate(qsizetype(kSealedHeaderSize)); });
        // The bytes stay intact, but the keyring gets another password after sealing, so opening
        // derives a different key.
        QTest::newRow("wrong password")
            << Change([](QByteArray&) { sealKeyring().setPassword("Other456"); });
    }
    // A sealed file that does not authenticate in full is neither decrypted
    // nor shown: the command fails, nothing is written, nothing deleted.
    void damagedFileKept() {
        QFETCH(std::function<void(QByteArray&)>, change);
        // Sealing happens before change runs, under Secret123, which is what lets the
        // wrong-password row work.
        QByteArray sealed = sealBuffer(m_picture, sealKeyring(), nullptr, kQuick);
        QVERIFY(!sealed.isEmpty());
        change(sealed);
        const QString path = m_folder + "/a.xxx";
        putFile(path, sealed);

        const FileCommandResult r = encryptFileCommand(path, false, kKeys);
        QCOMPARE(r.outcome, FileCommandOutcome::Failed);
        QVERIFY(!r.reason.isEmpty());
        // The damaged file is neither rewritten nor replaced.
        QCOMPARE(fileBytes(path), sealed);
        QCOMPARE(sortedEntries(m_folder), QStringList{"a.xxx"});

        LoadedPicture loaded;
        // The recorder captures the message the viewer shows while loading.
        MessageRecorder recorder;
        loaded = loadPictureFile(path, kKeys);
        QCOMPARE(loaded.outcome, LoadOutcome::Invalid);
        // The viewer's message says why the sealed file was refused.
        QVERIFY(loaded.sealStatus != SealStatus::Ok);
        QVERIFY(!sealedRefusalNote(loaded.sealStatus).isEmpty());
        // The refusal note for this status is appended to the general invalid-picture text, making
        // one message.
        QCOMPARE(recorder.texts(), QStringList{QString::fromLatin1(kInvalidPictureMessage) +
                                               sealedRefusalNote(loaded.sealStatus)});
        QCOMPARE(sortedEntries(m_folder), QStringList{"a.xxx"});
    }

    // One Decrypt All over both formats: each file by its own format; a
    // damaged sealed file fails alone and stays.
    void bothFormatsInOneRun() {
        QStringList sources;
        QList<QByteArray> pictures;
        // Odd indices are sealed and even ones classic, so the run alternates formats.
        for (int i = 0; i < 6; ++i) {
            const QByteArray picture = makeJpeg(60 + i * 8, 40);
            pictures.append(picture);
            const QString path = m_folder + QStringLiteral("/p%1.xxx").arg(i);
            putFile(path, i % 2 ? sealBuffer(picture, sealKeyring(), nullptr, kQuick)
                                : cipherBuffer(picture, kKeys, true));
            sources.append(path);
        }
        QByteArray damaged = sealBuffer(m_picture, sealKeyring(), nullptr, kQuick);
        // One bit in the middle byte is flipped, which lands in the sealed body.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
        putFile(m_folder + "/damaged.xxx", damaged);
        // Placed at index 3, the damaged file fails mid-run with files of both formats after it.
        sources.insert(3, m_folder + "/damaged.xxx");

        QStringList failed;
        runFileCommands(
            sources, false, kKeys,
            [&](const FileCommandResult& r, bool) {
                if (!r.success())
                    failed.append(QFileInfo(r.source).fileName());
                return true;
            },
            runFileCipher);
        QCOMPARE(failed, QStringList{"damaged.xxx"});
        for (int i = 0; i < 6; ++i)
            QCOMPARE(fileBytes(m_folder + QStringLiteral("/p%1.jpg").arg(i)), pictures[i]);
        QCOMPARE(fileBytes(m_folder + "/damaged.xxx"), damaged);
        // Seven entries remain: six plain pictures and the kept damaged.xxx.
        QCOMPARE(sortedEntries(m_folder).size(), 7);
    }

    // Encrypt All sealed costs one key derivation, however many files.
    void oneDerivationForABatch() {
        sealKeyring().setPassword("Secret123");
        QStringList sources;
        for (int i = 0; i < 12; ++i) {
            sources.append(m_folder + QStringLiteral("/p%1.jpg").arg(i));
            putFile(sources.last(), m_picture);
        }
        int done = 0;
        runFileCommands(
            sources, true, kKeys,
            [&](const FileCommandResult& r, bool) {
                // A success adds 1 to the count.
                done += r.success();
                return true;
            },
            runFileCipher, NewFileFormat::Sealed);
        QCOMPARE(done, 12);
        // Twelve seals cost one key derivation, so the key is derived once and reused for the
        // batch.
        QCOMPARE(sealKeyring().derivations(), 1);
        QVERIFY(hasSealedMagic(fileBytes(m_folder + "/p11.xxx")));
        // The key derived for the batch serves the next one as well.
        runFileCommands(
            {m_folder + "/p11.xxx"}, false, kKeys,
            [](const FileCommandResult&, bool) { return true; }, runFileCipher);
        QCOMPARE(fileBytes(m_folder + "/p11.jpg"), m_picture);
        // Decrypting with the same password derives nothing new.
        QCOMPARE(sealKeyring().derivations(), 1);
    }

    // Encrypt All and Decrypt All take the keys once, at their start: a
    // password given while they run (here when the second file's failure is
    // reported) changes none of their files.
    void passwordChangedDuringBatch_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt all") << true;
        QTest::newRow("decrypt all") << false;
    }
    void passwordChangedDuringBatch() {
        QFETCH(bool, encrypt);
        QStringList sources;
        for (int i = 0; i < 4; ++i) {
            const QString path =
                m_folder + QStringLiteral("/p%1.").arg(i) + (encrypt ? "jpg" : "xxx");
            // The second file fails: no JPEG, or a sealed file cut short.
            QByteArray bytes =
                encrypt ? m_picture : sealBuffer(m_picture, sealKeyring(), nullptr, kQuick);
            // Only p1 is broken, so the password change below happens between p1 and p2.
            if (i == 1)
                bytes = encrypt ? QByteArray("not a picture") : bytes.left(bytes.size() - 5);
            putFile(path, bytes);
            sources.append(path);
        }
        QStringList heard;
        runFileCommands(
            sources, encrypt, kKeys,
            [&](const FileCommandResult& r, bool) {
                heard.append(QFileInfo(r.source).fileName() + (r.success() ? " done" : " failed"));
                // The change happens inside the failure report, while p2 and p3 are still to run.
                if (!r.success())
                    sealKeyring().setPassword("Other456");
                return true;
            },
            runFileCipher, NewFileFormat::Sealed);
        const QString ext = encrypt ? ".jpg" : ".xxx";
        QCOMPARE(heard, (QStringList{"p0" + ext + " done", "p1" + ext + " failed",
                                     "p2" + ext + " done", "p3" + ext + " done"}));
        // A separate keyring with the original password checks which password sealed each file.
        SealKeyring first;
        first.setPassword("Secret123");
        for (int i : {0, 2, 3}) {
            const QString base = m_folder + QStringLiteral("/p%1").arg(i);
            if (encrypt) {
                SealStatus status = SealStatus::Ok;
                QCOMPARE(openSealedBuffer(fileBytes(base + ".xxx"), first), m_picture);
                QVERIFY(
                    openSealedBuffer(fileBytes(base + ".xxx"), sealKeyring(), &status).isEmpty());
                QCOMPARE(status, SealStatus::WrongPassword);
            } else {
                // Decrypting still succeeded after the change, so the keys taken at the start were
                // used.
                QCOMPARE(fileBytes(base + ".jpg"), m_picture);
            }
        }
    }

    // The window's run takes its keys when it is made: a password given
    // before it starts changes none of its files.
    void backgroundBatchKeepsItsKeys() {
        QStringList sources;
        for (int i = 0; i < 3; ++i) {
            sources.append(m_folder + QStringLiteral("/b%1.jpg").arg(i));
            putFile(sources.last(), m_picture);
        }
        MessageRecorder recorder;
        // The batch is built while the password is Secret123.
        BackgroundFileBatch batch(sources, true, kKeys);
        batch.setNewFileFormat(NewFileFormat::Sealed);
        // The password changes after construction but before start.
        sealKeyring().setPassword("Other456");
        batch.start();
        batch.waitUntilFinished();
        // All three indices moved, and no message appeared.
        QCOMPARE(batch.moved(), (QList<int>{0, 1, 2}));
        QVERIFY(recorder.texts().isEmpty());
        SealKeyring first;
        first.setPassword("Secret123");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                openSealedBuffer(fileBytes(m_folder + QStringLiteral("/b%1.xxx").arg(i)), first),
                m_picture);
    }

    // The viewer shows a sealed picture from memory; no file appears.
    void viewerShowsSealedPicture() {
        const QString path = m_folder + "/a.xxx";
        putFile(path, sealBuffer(m_picture, sealKeyring(), nullptr, kQuick));
        // The picture is decrypted in memory. Its 120 × 80 size comes from noisyJpeg, and only
        // a.xxx stays in the folder.
        const LoadedPicture loaded = readPictureFile(path, kKeys);
        QCOMPARE(loaded.outcome, LoadOutcome::Encrypted);
        QCOMPARE(loaded.picture.width(), 120);
        QCOMPARE(loaded.picture.height(), 80);
        QCOMPARE(sortedEntries(m_folder), QStringList{"a.xxx"});
    }

    // Save As to ".xxx" writes the chosen format; to ".jpg" the plain picture.
    void saveAsWritesChosenFormat() {
        // The last argument chooses sealed for ".xxx": true seals and false writes the classic
        // cipher. A ".jpg" target ignores it and gets the plain bytes.
        QVERIFY(savePictureBytes(m_folder + "/s.xxx", m_picture, kKeys, true));
        const QByteArray sealed = fileBytes(m_folder + "/s.xxx");
        QVERIFY(hasSealedMagic(sealed));
        QCOMPARE(openSealedBuffer(sealed, sealKeyring()), m_picture);
        QVERIFY(savePictureBytes(m_folder + "/c.xxx", m_picture, kKeys, false));
        QCOMPARE(fileBytes(m_folder + "/c.xxx"), cipherBuffer(m_picture, kKeys, true));
        QVERIFY(savePictureBytes(m_folder + "/p.jpg", m_picture, kKeys, true));
        QCOMPARE(fileBytes(m_folder + "/p.jpg"), m_picture);

        sealKeyring().clear();
        MessageRecorder recorder;
        // Without a password, a sealed Save As fails, writes no file and shows the drive error.
        QVERIFY(!savePictureBytes(m_folder + "/n.xxx", m_picture, kKeys, true));
        QVERIFY(!QFile::exists(m_folder + "/n.xxx"));
        QCOMPARE(recorder.texts(), QStringList{"ERROR: Cannot write to drive."});
    }

    // "Sealed Encryption" under Options\Cipher: off unless stored on.
    void settingStoredUnderCipher() {
        HiveFixture hive;
        MainState state;
        {
            SettingsHive reg;
            readSealedEncryption(reg, state);
            // Nothing has been stored yet, so the value reads as off.
            QVERIFY(!state.sealNewFiles);
            saveSealedEncryption(reg, state.settingsKey, true);
        }
        SettingsHive reg;
        readSealedEncryption(reg, state);
        QVERIFY(state.sealNewFiles);
        // The stored hive text holds the value's name.
        QVERIFY(hive.read().contains("Sealed Encryption"));
    }

private:
    // One temporary folder is created for the whole run and removed with the object.
    QTemporaryDir m_dir;
    QString m_folder;
    QByteArray m_picture;
};

// The declaration lets QTest::addColumn and QFETCH carry the std::function used by
// damagedFileKept.
Q_DECLARE_METATYPE(std::function<void(QByteArray&)>)

QTEST_GUILESS_MAIN(TestSealedFiles)
#include "test_sealedfiles.moc"
