/*
 * Checks the byte-by-byte file cipher against a reference that applies cipherBlock to each
 * 255-byte block on its own, and against vectors worked by hand. File runs through FileCipher and
 * FileCipherRunner, the buffer form cipherBuffer and the grouped cipherBlocks must all give the
 * reference bytes for sizes on and around block and group boundaries. Other tests pin the error
 * contract: which failures raise the one "cannot write" message, which leave an empty target, and
 * how failed writes are counted in a negative result. A MessageRecorder created before each run
 * collects the messages that run raised.
 */
#include "crypto/filecipher.h"
#include "filefixtures.h"
#include "messagerecorder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Registers CipherKeys with Qt's meta-type system, so a QVariant can hold it.
Q_DECLARE_METATYPE(CipherKeys)

namespace {

// The exact text the cipher raises, as an error, when the target cannot be opened for writing;
// runs whose writes fail later, or whose source cannot be read, raise nothing.
const QString kCannotWrite = "ERROR: Cannot write to drive.";

// Keys that depend only on the seed, so each data row gets the same keys on every run; each of the
// three values is drawn from the whole range 0..65535, and a fixed constant is XORed into the seed
// before it starts the generator.
CipherKeys randomKeys(quint32 seed) {
    QRandomGenerator gen(seed ^ 0x5eedu);
    return CipherKeys{quint16(gen.bounded(65536)), quint16(gen.bounded(65536)),
                      quint16(gen.bounded(65536))};
}

// The file layout stated directly: block after block of 255 bytes, each
// transformed alone by the byte-by-byte cipher.
QByteArray reference(const QByteArray& data, const CipherKeys& keys, bool encrypt) {
    // Works on a copy, leaving the caller's data as it was.
    QByteArray out = data;
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // Each call starts one block afresh from the keys; the last block is shorter when the size is
    // not a multiple of 255, e.g. 600 bytes go as 255, 255 and 90, and an empty input makes no
    // call at all.
    for (qsizetype at = 0; at < out.size(); at += kCipherBlockSize)
        cipherBlock(bytes + at, int(std::min<qsizetype>(kCipherBlockSize, out.size() - at)), keys,
                    encrypt);
    return out;
}

} // namespace

// Each private slot is a QTest case; a slot named x_data feeds its rows to the slot x.
class TestFileCipher : public QObject {
    Q_OBJECT
private slots:
    // Worked by hand from the state update s := ((s + c) * M + A) mod 65536,
    // output byte = input byte XOR (s >> 8), c the enciphered byte.
    //
    // "AB" with M=3, A=5, S0=0x1234, encrypting:
    //   s1 = 0x1234: y1 = 0x41 ^ 0x12 = 0x53; s2 = (0x1234 + 0x53) * 3 + 5 = 0x379A
    //   s2 = 0x379A: y2 = 0x42 ^ 0x37 = 0x75
    // 00 FF 10 with M=0xFFFF, A=0x0100, S0=0xFF00, encrypting (c = y):
    //   y1 = 0x00 ^ 0xFF = 0xFF; s2 = 0xFFFF * 0xFFFF + 0x100 = 0x0001 + 0x0100 = 0x0101
    //   y2 = 0xFF ^ 0x01 = 0xFE; s3 = 0x01FF * 0xFFFF + 0x100 = 0xFE01 + 0x0100 = 0xFF01
    //   y3 = 0x10 ^ 0xFF = 0xEF
    // the same bytes decrypting (c = x):
    //   y1 = 0xFF; s2 = 0xFF00 * 0xFFFF + 0x100 = 0x0100 + 0x0100 = 0x0200
    //   y2 = 0xFF ^ 0x02 = 0xFD; s3 = 0x02FF * 0xFFFF + 0x100 = 0xFD01 + 0x0100 = 0xFE01
    //   y3 = 0x10 ^ 0xFE = 0xEE
    void handWorkedVectors_data() {
        // crypt1, crypt2 and encryptKey go to the multiplier, addend and start value of the
        // cipher, the M, A and S0 of the worked examples above.
        QTest::addColumn<qint32>("crypt1");
        QTest::addColumn<qint32>("crypt2");
        QTest::addColumn<qint32>("encryptKey");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("AB") << 3 << 5 << 0x1234 << true << QByteArray("AB")
                            << QByteArray("\x53\x75");
        QTest::newRow("AB back") << 3 << 5 << 0x1234 << false << QByteArray("\x53\x75")
                                 << QByteArray("AB");
        QTest::newRow("wrapping") << 0xFFFF << 0x0100 << 0xFF00 << true
                                  << QByteArray("\x00\xff\x10", 3) << QByteArray("\xff\xfe\xef");
        QTest::newRow("wrapping, decrypting")
            << 0xFFFF << 0x0100 << 0xFF00 << false << QByteArray("\x00\xff\x10", 3)
            << QByteArray("\xff\xfd\xee");
        // Values outside 0..65535 act as their low 16 bits.
        QTest::newRow("out of range")
            << -1 << 0x10100 << -256 << true << QByteArray("\x00\xff\x10", 3)
            << QByteArray("\xff\xfe\xef");
        // Empty input gives empty output in the text form and a file run that returns 0 bytes.
        QTest::newRow("empty") << 3 << 5 << 0x1234 << true << QByteArray() << QByteArray();
    }
    // Each row is checked twice: through the text form, and through a file run with
    // cipherWithOwnKeys, which uses the keys set by the three setters. Every row is at most three
    // bytes, inside one block, so both must give the same bytes. The "out of range" row keeps only
    // the low 16 bits: -1, 0x10100 and -256 become 0xFFFF, 0x0100 and 0xFF00, the keys of the
    // "wrapping" row, hence its output.
    void handWorkedVectors() {
        QFETCH(qint32, crypt1);
        QFETCH(qint32, crypt2);
        QFETCH(qint32, encryptKey);
        QFETCH(bool, encrypt);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        FileCipher cipher;
        cipher.setMultiplier(crypt1);
        cipher.setAddend(crypt2);
        cipher.setStartValue(encryptKey);
        QCOMPARE(encrypt ? cipher.encryptText(input) : cipher.decryptText(input), output);
        // The file run gives the same bytes for a one-block file.
        QTemporaryDir dir;
        const QString plain = dir.filePath("in"), out = dir.filePath("out");
        QVERIFY(writeFile(plain, input));
        // Created just before the run, so it collects only what the run raises; a correct run
        // raises nothing.
        MessageRecorder recorder;
        // A successful file run returns the count of bytes it wrote, here the input size.
        QCOMPARE(cipher.cipherWithOwnKeys(plain, out, encrypt), qint32(input.size()));
        QCOMPARE(fileBytes(out), output);
        QVERIFY(recorder.texts().isEmpty());
    }

    // A fresh FileCipher reports a key length of 16 and the built-in default keys, and its text
    // form holds at most 255 bytes.
    void stringCipherLimits() {
        FileCipher cipher;
        QCOMPARE(cipher.keyLength(), 16);
        QCOMPARE(cipher.keys(), kBuiltInCipherDefaults);
        const QByteArray text = randomBytes(300, 1);
        const QByteArray enc = cipher.encryptText(text);
        QCOMPARE(enc.size(), 255); // a short string holds 255 bytes
        // Decrypting gives back only the first 255 of the 300 bytes; the rest were dropped when
        // encrypting.
        QCOMPARE(cipher.decryptText(enc), text.left(255));
        QCOMPARE(cipher.encryptText(cipher.decryptText(enc)), enc);
        // The state is not kept between calls.
        QCOMPARE(cipher.encryptText(text.left(10)), enc.left(10));
    }

    // Sizes one below, at and one above block multiples, including 16 blocks, 4096 blocks and
    // twice 4096 blocks, where the groups of blocks taken by the file run may end; the seed is
    // derived from the size so each row is reproducible.
    void fileMatchesBlockLayout_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<quint32>("seed");
        for (int size : {0, 1, 254, 255, 256, 510, 511, 16 * 255 - 1, 16 * 255, 16 * 255 + 1,
                         33 * 255 + 7, 255 * 4096, 255 * 4096 + 1, 255 * 4096 * 2 + 300})
            QTest::addRow("%d bytes", size) << size << quint32(size * 7 + 3);
        // A fixed seed, so the six random sizes, each below three times 4096 blocks, are the same
        // on every run.
        QRandomGenerator gen(42);
        for (int i = 0; i < 6; ++i) {
            const int size = int(gen.bounded(3 * 255 * 4096));
            QTest::addRow("random %d bytes", size) << size << gen.generate();
        }
    }
    // Encrypts a file, compares it with the reference, decrypts it back to the original, then
    // checks that the buffer form gives the same bytes in both directions, with no message raised.
    void fileMatchesBlockLayout() {
        QFETCH(int, size);
        QFETCH(quint32, seed);
        const QByteArray plain = randomBytes(size, seed);
        const CipherKeys keys = randomKeys(seed);
        QTemporaryDir dir;
        const QString p = dir.filePath("photo.jpg"), x = dir.filePath("photo.xxx"),
                      back = dir.filePath("back.jpg");
        QVERIFY(writeFile(p, plain));
        MessageRecorder recorder;
        FileCipher cipher;
        QCOMPARE(cipher.cipherWithKeys(p, x, true, keys), qint32(size));
        const QByteArray encrypted = fileBytes(x);
        QVERIFY(encrypted == reference(plain, keys, true));
        QCOMPARE(cipher.cipherWithKeys(x, back, false, keys), qint32(size));
        QVERIFY(fileBytes(back) == plain);
        // The buffer form agrees too.
        QVERIFY(cipherBuffer(plain, keys, true) == encrypted);
        QVERIFY(cipherBuffer(encrypted, keys, false) == plain);
        QVERIFY(recorder.texts().isEmpty());
    }

    // One runner serves a batch: files of every size one after another,
    // each with its own keys and direction, give the bytes each gives
    // alone, whatever the file before left in the kept buffers; a failed
    // file does not spoil the next.
    void runnerServesFileAfterFile() {
        QTemporaryDir dir;
        FileCipherRunner runner;
        // Large, small and empty files mixed, so small files follow ones that filled the kept
        // buffers.
        const QList<int> sizes{255 * 4096 * 2 + 300, 10, 0, 255 * 4096 + 1, 700, 255 * 4096 * 3};
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray plain = randomBytes(sizes[i], quint32(i + 9));
            const CipherKeys keys = randomKeys(quint32(i + 9));
            // Rows alternate between encrypting and decrypting, starting with encrypting.
            const bool encrypt = i % 2 == 0;
            const QString source = dir.filePath(QString("s%1").arg(i));
            QVERIFY(writeFile(source, plain));
            // The runner works on raw descriptors, which the test opens and closes itself; O_EXCL
            // makes sure each output file is new.
            const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
            const int out = ::open(QFile::encodeName(source + ".out").constData(),
                                   O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(in >= 0 && out >= 0);
            QCOMPARE(runner.run(in, out, encrypt, keys), qint32(sizes[i]));
            ::close(in);
            ::close(out);
            QVERIFY(fileBytes(source + ".out") == reference(plain, keys, encrypt));

            // Every write of this one fails; the next file is whole again.
            const int full = ::open("/dev/full", O_WRONLY);
            const int again = ::open(QFile::encodeName(source).constData(), O_RDONLY);
            QVERIFY(full >= 0 && again >= 0);
            // A failed run returns minus the count of blocks, rounded up: 700 bytes are (700 +
            // 254) / 255 = 3 blocks, giving -3, and an empty file gives 0.
            const qint32 blocks = (sizes[i] + kCipherBlockSize - 1) / kCipherBlockSize;
            QCOMPARE(runner.run(again, full, encrypt, keys), -blocks);
            ::close(full);
            ::close(again);
        }
    }

    // Runs cipherBlocks directly on buffers of 0 to 100 whole blocks, then 127, 128, 129, 211, 335
    // and 1000, each with no tail, a 1-byte tail or a 254-byte tail, in both directions, against
    // the reference.
    void everyGroupingOfBlocksMatches() {
        // Blocks are taken in groups of several at a time; any count of
        // blocks, with or without a short last block, gives the same bytes.
        QList<int> counts;
        for (int blocks = 0; blocks <= 100; ++blocks)
            counts.append(blocks);
        counts << 127 << 128 << 129 << 128 + 64 + 16 + 3 << 2 * 128 + 64 + 15 << 1000;
        for (int blocks : counts) {
            for (int tail : {0, 1, 254}) {
                const int size = blocks * kCipherBlockSize + tail;
                const QByteArray plain = randomBytes(size, quint32(size));
                const CipherKeys keys = randomKeys(quint32(size));
                for (bool encrypt : {true, false}) {
                    QByteArray data = plain;
                    cipherBlocks(reinterpret_cast<unsigned char*>(data.data()), data.size(), keys,
                                 encrypt);
                    // QFAIL names the size and direction of the first mismatch and ends the test
                    // there.
                    if (data != reference(plain, keys, encrypt))
                        QFAIL(qPrintable(QString("%1 bytes, %2").arg(size).arg(encrypt)));
                }
            }
        }
    }

    // Every block starts again from the start value, so equal plain blocks give equal cipher
    // blocks.
    void blocksRestartTheState() {
        const CipherKeys keys{40503, 11807, 0xA5C3};
        QByteArray plain = randomBytes(255, 9);
        plain += plain;      // two equal blocks
        // Byte 510 starts the third block and is alone in it.
        plain += char(0x5a); // a 256th... 511th byte starts a new block
        const QByteArray enc = cipherBuffer(plain, keys, true);
        QCOMPARE(enc.mid(0, 255), enc.mid(255, 255));
        // The first byte of a block is XORed with the high byte of the start value: 0x5a ^ (0xA5C3
        // >> 8) = 0x5a ^ 0xA5.
        QCOMPARE(quint8(enc.at(510)), quint8(0x5a ^ 0xA5));
        // Shows the bytes were changed, so the equal blocks above are not plain blocks passed
        // through unchanged.
        QVERIFY(enc.mid(0, 255) != plain.mid(0, 255));
    }

    // Decrypting with the wrong keys yields garbage of the same size, and encrypting that garbage
    // with the same wrong keys gives back the cipher text exactly: under one set of keys,
    // encrypting and decrypting undo each other in either order.
    void wrongKeysAreUndoneByTheSameWrongKeys() {
        const QByteArray plain = randomBytes(5000, 11);
        const CipherKeys right{1, 2, 3}, wrong{4, 5, 6};
        const QByteArray enc = cipherBuffer(plain, right, true);
        const QByteArray garbled = cipherBuffer(enc, wrong, false);
        QVERIFY(garbled != plain);
        QCOMPARE(garbled.size(), plain.size());
        QVERIFY(cipherBuffer(garbled, wrong, true) == enc);
    }

    void propertiesAreRestored_data() {
        QTest::addColumn<qint32>("crypt1");
        QTest::addColumn<qint32>("crypt2");
        QTest::addColumn<qint32>("encryptKey");
        QTest::addColumn<bool>("failing");
        QTest::newRow("in range") << 1 << 65535 << 300 << false;
        QTest::newRow("in range, failing") << 1 << 65535 << 300 << true;
        // Reduced to their low 16 bits: 65543 to 7, 123456789 (0x075BCD15) to 0xCD15, 0x7fffffff
        // to 0xFFFF.
        QTest::newRow("too large") << 65536 + 7 << 123456789 << 0x7fffffff << false;
        // Negative values too: -1 to 0xFFFF, -65536 to 0, -300 to 0xFED4.
        QTest::newRow("negative, failing") << -1 << -65536 << -300 << true;
    }
    // cipherWithKeys runs with the keys it is given; the three properties set before must read
    // back, reduced to 16 bits, whether the run succeeded or failed.
    void propertiesAreRestored() {
        QFETCH(qint32, crypt1);
        QFETCH(qint32, crypt2);
        QFETCH(qint32, encryptKey);
        QFETCH(bool, failing);
        QTemporaryDir dir;
        const QString p = dir.filePath("a.jpg");
        QVERIFY(writeFile(p, randomBytes(700, 5)));
        // A target in a folder that does not exist cannot be opened, so the failing rows return 0
        // and raise the write error.
        const QString target = failing ? dir.filePath("missing/a.xxx") : dir.filePath("a.xxx");
        FileCipher cipher;
        cipher.setMultiplier(crypt1);
        cipher.setAddend(crypt2);
        cipher.setStartValue(encryptKey);
        MessageRecorder recorder;
        const CipherKeys keys{11, 22, 33};
        QCOMPARE(cipher.cipherWithKeys(p, target, true, keys), failing ? 0 : 700);
        QCOMPARE(cipher.multiplier(), qint32(quint32(crypt1) & 0xffff));
        QCOMPARE(cipher.addend(), qint32(quint32(crypt2) & 0xffff));
        QCOMPARE(cipher.startValue(), qint32(quint32(encryptKey) & 0xffff));
        if (!failing) // the run used the given keys, not the properties
            QVERIFY(fileBytes(target) == reference(fileBytes(p), keys, true));
        QCOMPARE(recorder.texts(), failing ? QStringList{kCannotWrite} : QStringList{});
    }

    void unwritableTargetTouchesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing folder";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("target is the source") << "same";
        QTest::newRow("target is a hard link to the source") << "hard link";
        QTest::newRow("target is a symbolic link to the source") << "symlink";
        QTest::newRow("read-only target") << "read-only";
        QTest::newRow("FIFO without a reader") << "fifo";
    }
    // Each kind of target must fail the same way: result 0, exactly one message, the write error
    // as an Error, and a source with its bytes intact; a read-only target also keeps its old
    // content.
    void unwritableTargetTouchesNothing() {
        QFETCH(QString, kind);
        // A process running as root can write to a read-only file, so that row would not fail.
        if (kind == "read-only" && ::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        QTemporaryDir dir;
        const QString source = dir.filePath("s.jpg");
        const QByteArray plain = randomBytes(1000, 3);
        QVERIFY(writeFile(source, plain));
        QString target = dir.filePath("t.xxx");
        QByteArray targetBefore;
        if (kind == "missing folder") {
            target = dir.filePath("nowhere/t.xxx");
        } else if (kind == "folder") {
            // A folder takes the target's name.
            QVERIFY(QDir(dir.path()).mkdir("t.xxx"));
        } else if (kind == "same") {
            // The target is the source itself; the source check below shows it was neither
            // truncated nor overwritten.
            target = source;
        } else if (kind == "hard link") {
            // A second name for the same file, so comparing paths alone would not show that it is
            // the source.
            QCOMPARE(::link(QFile::encodeName(source), QFile::encodeName(target)), 0);
        } else if (kind == "symlink") {
            QVERIFY(QFile::link(source, target));
        } else if (kind == "fifo") {
            // No process opens the FIFO for reading, so the run has to fail rather than wait for
            // one.
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else {
            targetBefore = "old content";
            QVERIFY(writeFile(target, targetBefore));
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
        }
        MessageRecorder recorder;
        FileCipher cipher;
        QCOMPARE(cipher.cipherWithKeys(source, target, true, CipherKeys{1, 2, 3}), 0);
        QCOMPARE(recorder.texts(), QStringList{kCannotWrite});
        QCOMPARE(recorder.entries().at(0).kind, MessageRecorder::Kind::Error);
        QVERIFY(fileBytes(source) == plain);
        if (kind == "read-only")
            QCOMPARE(fileBytes(target), targetBefore);
    }

    void unreadableSourceGivesEmptyTarget_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing source") << "missing";
        QTest::newRow("source is a folder") << "folder";
        QTest::newRow("source is a FIFO, never waited for") << "fifo";
    }
    // When the source cannot be read, the target is still created or emptied, the result is 0 and
    // no message is raised, unlike the write failures.
    void unreadableSourceGivesEmptyTarget() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath("t.xxx");
        const QString source = dir.filePath("gone.jpg");
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("gone.jpg"));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        // The target has content beforehand, so a size of 0 afterwards shows it was truncated.
        QVERIFY(writeFile(target, "previous content"));
        MessageRecorder recorder;
        FileCipher cipher;
        QCOMPARE(cipher.cipherWithKeys(source, target, true, CipherKeys{1, 2, 3}), 0);
        QVERIFY(QFile::exists(target));
        QCOMPARE(QFileInfo(target).size(), 0);
        QVERIFY(recorder.texts().isEmpty());
    }

    // A 300-byte run into a 5000-byte target must leave exactly the 300 cipher bytes and none of
    // the old tail.
    void longerTargetIsReplaced() {
        QTemporaryDir dir;
        const QString source = dir.filePath("s.jpg"), target = dir.filePath("t.xxx");
        const QByteArray plain = randomBytes(300, 8);
        QVERIFY(writeFile(source, plain));
        QVERIFY(writeFile(target, QByteArray(5000, 'x')));
        MessageRecorder recorder;
        FileCipher cipher;
        QCOMPARE(cipher.cipherWithKeys(source, target, true, CipherKeys{1, 2, 3}), 300);
        QVERIFY(fileBytes(target) == reference(plain, CipherKeys{1, 2, 3}, true));
    }

    void targetThatCannotBeShortenedKeepsItsTail() {
        // A sealed memory file can be written but not shortened: the run
        // writes over its start and the old tail stays.
        const int fd = ::memfd_create("target", MFD_ALLOW_SEALING | MFD_CLOEXEC);
        // Systems without memfd_create skip the test.
        if (fd < 0)
            QSKIP("no memory files here");
        const QByteArray old(1000, '#');
        QCOMPARE(::write(fd, old.constData(), old.size()), ssize_t(old.size()));
        // F_SEAL_SHRINK forbids every truncation to a smaller size while writes stay allowed.
        QCOMPARE(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
        QTemporaryDir dir;
        const QString source = dir.filePath("s.jpg");
        const QByteArray plain = randomBytes(600, 4);
        QVERIFY(writeFile(source, plain));
        // The descriptor is reached by name through /proc, so the cipher opens the same memory
        // file by path.
        const QString target = QStringLiteral("/proc/self/fd/%1").arg(fd);
        MessageRecorder recorder;
        FileCipher cipher;
        const CipherKeys keys{7, 8, 9};
        QCOMPARE(cipher.cipherWithKeys(source, target, true, keys), 600);
        const QByteArray result = fileBytes(target);
        ::close(fd);
        // The first 600 bytes are the cipher text and the last 400 still '#'; the run still
        // returned its byte count and raised no message.
        QCOMPARE(result.size(), 1000);
        QVERIFY(result.left(600) == reference(plain, keys, true));
        QCOMPARE(result.mid(600), QByteArray(400, '#'));
        QVERIFY(recorder.texts().isEmpty());
    }

    // Failed writes make the result minus the number of blocks: 1 byte is one block, 600 bytes are
    // three, 255 * 5000 bytes are 5000.
    void failedWritesCountMinusOnePerBlock_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("result");
        QTest::newRow("one byte") << 1 << -1;
        QTest::newRow("one block") << 255 << -1; // the empty last block writes nothing
        QTest::newRow("two blocks and a bit") << 600 << -3;
        QTest::newRow("many blocks") << 255 * 5000 << -5000;
    }
    void failedWritesCountMinusOnePerBlock() {
        QFETCH(int, size);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString source = dir.filePath("s.jpg");
        QVERIFY(writeFile(source, randomBytes(size, 2)));
        MessageRecorder recorder;
        FileCipher cipher;
        // Every write to this device fails with "no space left".
        QCOMPARE(cipher.cipherWithKeys(source, "/dev/full", true, CipherKeys{1, 2, 3}), result);
        // A write failure raises no message, unlike a target that cannot be opened.
        QVERIFY(recorder.texts().isEmpty());
    }
};

// Builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileCipher)
#include "test_filecipher.moc"
