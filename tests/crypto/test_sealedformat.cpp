/*
 * Tests the sealed file format: a header of fixed fields, salt, stream header and key check,
 * followed by chunks of plain bytes that each carry a fixed overhead. A SealKeyring derives its
 * key from the password once per salt, counts its derivations and drops its keys when the password
 * is set again; the tests read that count to show keys are reused and bad headers are refused
 * before deriving. setSealTestSeam can fix the salt and stream header so output is reproducible,
 * and init clears it before every test. The tests cover round trips, a known answer, tampering,
 * wrong passwords, snapshots, the file runner and parameter bounds.
 */
#include "crypto/sealedformat.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

Q_DECLARE_METATYPE(SealStatus)
Q_DECLARE_METATYPE(SealParameters)
Q_DECLARE_METATYPE(std::function<void(QByteArray&)>)

namespace {

// Cheap derivation and small chunks: several chunks from a few KiB.
constexpr SealParameters kQuick{1, 8, 1024};

// Deterministic bytes that vary with index and seed; the (i >> 8) term shifts the pattern every
// 256 bytes so it does not repeat with a period of 256.
QByteArray pattern(qsizetype size, int seed = 1) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// Salt bytes 1, 2, 3 and on, stream header bytes 0xA0, 0xA1 and on, so sealing becomes
// deterministic for the known answer.
SealTestSeam fixedSeam() {
    SealTestSeam seam;
    seam.salt.emplace();
    seam.streamHeader.emplace();
    for (std::size_t i = 0; i < seam.salt->size(); ++i)
        (*seam.salt)[i] = static_cast<unsigned char>(i + 1);
    for (std::size_t i = 0; i < seam.streamHeader->size(); ++i)
        (*seam.streamHeader)[i] = static_cast<unsigned char>(0xA0 + i);
    return seam;
}

// Writes value low byte first over the four bytes at `at`, the layout the tampering rows give the
// header's 32-bit fields.
void put32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The size on disk of one full chunk: its 1024 plain bytes plus the per-chunk overhead.
constexpr qsizetype kChunk = kQuick.chunkSize + kSealedChunkOverhead;
constexpr qsizetype kHeader = qsizetype(kSealedHeaderSize);

} // namespace

class TestSealedFormat : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test: random salt and stream header again, and the password set anew, which
    // also drops kept keys and resets the derivation count to 0.
    void init() {
        setSealTestSeam({});
        m_keyring.setPassword("Secret123");
    }
    // Cleared once more so no fixed salt outlives the tests.
    void cleanupTestCase() { setSealTestSeam({}); }

    // Sizes around the 1024-byte chunk of kQuick, whole multiples of it and a part beyond.
    void roundTrip_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << 1;
        QTest::newRow("just under a chunk") << 1023;
        QTest::newRow("exactly one chunk") << 1024;
        QTest::newRow("just over a chunk") << 1025;
        QTest::newRow("exactly three chunks") << 3072;
        QTest::newRow("several chunks and a part") << 5000;
    }
    void roundTrip() {
        QFETCH(int, size);
        const QByteArray plain = pattern(size);
        SealStatus status = SealStatus::Ok;
        const QByteArray sealed = sealBuffer(plain, m_keyring, &status, kQuick);
        QCOMPARE(status, SealStatus::Ok);
        // The sealed size is exactly what sealedSize computes from the plain size and chunk size.
        QCOMPARE(quint64(sealed.size()), sealedSize(quint64(size), kQuick.chunkSize));
        QVERIFY(hasSealedMagic(sealed));
        if (size >= 16) // a shorter run of bytes could turn up by chance
            QVERIFY(!sealed.contains(plain.left(16)));
        QCOMPARE(openSealedBuffer(sealed, m_keyring, &status), plain);
        QCOMPARE(status, SealStatus::Ok);
    }

    // The layout is fixed: the same password, salt, stream header and bytes
    // give these bytes in every version of the program.
    void knownAnswer() {
        // With salt and stream header fixed, the output depends only on password, parameters and
        // bytes.
        setSealTestSeam(fixedSeam());
        const QByteArray sealed = sealBuffer(pattern(2500), m_keyring, nullptr, kQuick);
        // 2500 bytes make three chunks, 1024, 1024 and 452, each with its overhead.
        QCOMPARE(sealed.size(), kHeader + 2500 + 3 * qsizetype(kSealedChunkOverhead));
        // The first 40 bytes are the header fields before the stream header, salt included.
        QCOMPARE(sealed.left(40).toHex(),
                 QByteArray("5453595345414c1a010200000100000008000000000400000102030405060708"
                            "090a0b0c0d0e0f10"));
        // The hash pins every byte of the output.
        QCOMPARE(QCryptographicHash::hash(sealed, QCryptographicHash::Sha256).toHex(),
                 QByteArray("3f197ef451d48f69d6f923aecbc41879fdd635e0a672113e011d9cdd61c04f0a"));
        QCOMPARE(openSealedBuffer(sealed, m_keyring), pattern(2500));
    }

    void tampered_data() {
        QTest::addColumn<std::function<void(QByteArray&)>>("change");
        QTest::addColumn<SealStatus>("expected");
        using Change = std::function<void(QByteArray&)>;
        // Toggles the lowest bit of one byte.
        const auto flip = [](qsizetype at) {
            return Change([at](QByteArray& b) { b[at] = char(b[at] ^ 0x01); });
        };
        QTest::newRow("magic") << flip(0) << SealStatus::BadHeader;
        QTest::newRow("version") << flip(8) << SealStatus::BadHeader;
        QTest::newRow("reserved") << flip(10) << SealStatus::BadHeader;
        // Two passes is still an accepted value, so the header parses and a key is derived, but
        // with other parameters the key check fails.
        QTest::newRow("other passes")
            << Change([](QByteArray& b) { put32(b, 12, 2); }) << SealStatus::WrongPassword;
        QTest::newRow("other memory") << flip(16) << SealStatus::WrongPassword;
        // Offsets 24..39 hold the salt and 40..63 the stream header, as
        // oneDerivationPerSaltAndPassword reads them.
        QTest::newRow("salt") << flip(30) << SealStatus::WrongPassword;
        QTest::newRow("stream header") << flip(50) << SealStatus::WrongPassword;
        QTest::newRow("key check") << flip(70) << SealStatus::WrongPassword;
        QTest::newRow("first chunk's tag byte") << flip(kHeader) << SealStatus::Damaged;
        QTest::newRow("byte in first chunk") << flip(kHeader + 100) << SealStatus::Damaged;
        QTest::newRow("byte in middle chunk")
            << flip(kHeader + kChunk + 500) << SealStatus::Damaged;
        QTest::newRow("MAC of a chunk") << flip(kHeader + 2 * kChunk - 3) << SealStatus::Damaged;
        QTest::newRow("last byte")
            << Change([](QByteArray& b) { b[b.size() - 1] = char(b.back() ^ 0x80); })
            << SealStatus::Damaged;
        QTest::newRow("truncated by one byte")
            << Change([](QByteArray& b) { b.chop(1); }) << SealStatus::Damaged;
        // The three full chunks stay intact and only the last is gone, yet the file must still
        // count as damaged.
        QTest::newRow("last chunk missing")
            << Change([](QByteArray& b) { b.truncate(kHeader + 3 * kChunk); })
            << SealStatus::Damaged;
        QTest::newRow("cut inside the tag")
            << Change([](QByteArray& b) { b.truncate(kHeader + 10); }) << SealStatus::Damaged;
        // A header with no chunks at all counts as damaged, not as empty.
        QTest::newRow("zero-length body")
            << Change([](QByteArray& b) { b.truncate(kHeader); }) << SealStatus::Damaged;
        QTest::newRow("cut inside the header")
            << Change([](QByteArray& b) { b.truncate(kHeader - 1); }) << SealStatus::BadHeader;
        QTest::newRow("extended by one byte")
            << Change([](QByteArray& b) { b.append('\0'); }) << SealStatus::Damaged;
        // An extra copy of the second chunk at the end.
        QTest::newRow("extended by a chunk")
            << Change([](QByteArray& b) { b.append(b.mid(kHeader + kChunk, kChunk)); })
            << SealStatus::Damaged;
        // Each moved chunk is unchanged in itself, so refusing these shows that a chunk's place is
        // checked as well as its bytes.
        QTest::newRow("chunks swapped") << Change([](QByteArray& b) {
            const QByteArray second = b.mid(kHeader + kChunk, kChunk);
            const QByteArray third = b.mid(kHeader + 2 * kChunk, kChunk);
            b.replace(kHeader + kChunk, kChunk, third);
            b.replace(kHeader + 2 * kChunk, kChunk, second);
        }) << SealStatus::Damaged;
        QTest::newRow("a chunk repeated") << Change([](QByteArray& b) {
            b.replace(kHeader + 2 * kChunk, kChunk, b.mid(kHeader + kChunk, kChunk));
        }) << SealStatus::Damaged;
        // Passes, memory or chunk size out of bounds make a BadHeader rather than a wrong
        // password.
        QTest::newRow("absurd memory")
            << Change([](QByteArray& b) { put32(b, 16, 0xFFFFFFFFu); }) << SealStatus::BadHeader;
        QTest::newRow("absurd passes")
            << Change([](QByteArray& b) { put32(b, 12, 1000000u); }) << SealStatus::BadHeader;
        QTest::newRow("no passes")
            << Change([](QByteArray& b) { put32(b, 12, 0); }) << SealStatus::BadHeader;
        QTest::newRow("absurd chunk size")
            << Change([](QByteArray& b) { put32(b, 20, 0x7FFFFFFFu); }) << SealStatus::BadHeader;
        QTest::newRow("chunk size zero")
            << Change([](QByteArray& b) { put32(b, 20, 0); }) << SealStatus::BadHeader;
    }
    // Every change to a sealed file is refused, and nothing of it is given out.
    void tampered() {
        // Seals 3500 bytes, four chunks with 428 in the last, checks they open, applies the row's
        // change and opens again.
        QFETCH(std::function<void(QByteArray&)>, change);
        QFETCH(SealStatus, expected);
        const QByteArray plain = pattern(3500); // four chunks
        QByteArray sealed = sealBuffer(plain, m_keyring, nullptr, kQuick);
        QCOMPARE(openSealedBuffer(sealed, m_keyring), plain);
        change(sealed);
        // Taken after the good open, so only derivations caused by the changed file are counted.
        const int derivationsBefore = m_keyring.derivations();
        SealStatus status = SealStatus::Ok;
        QVERIFY(openSealedBuffer(sealed, m_keyring, &status).isEmpty());
        QCOMPARE(status, expected);
        if (expected == SealStatus::BadHeader) // refused before deriving anything
            QCOMPARE(m_keyring.derivations(), derivationsBefore);
    }

    // A wrong password is known from the key check, not guessed from the
    // picture's first bytes.
    void wrongPasswordIsCertain() {
        // Five different wrong passwords each give WrongPassword and no bytes at all.
        const QByteArray plain = pattern(2000);
        for (int i = 0; i < 5; ++i) {
            // Set again each round, since the round before left a wrong password in place.
            m_keyring.setPassword("Secret123");
            const QByteArray sealed = sealBuffer(plain, m_keyring, nullptr, kQuick);
            m_keyring.setPassword(QByteArray("Other") + QByteArray::number(i) + "x");
            SealStatus status = SealStatus::Ok;
            QVERIFY(openSealedBuffer(sealed, m_keyring, &status).isEmpty());
            QCOMPARE(status, SealStatus::WrongPassword);
        }
    }

    // One derivation for many files sealed and opened under one password;
    // a new password wipes the old keys; without one nothing is sealed.
    void oneDerivationPerSaltAndPassword() {
        // init reset the count.
        QCOMPARE(m_keyring.derivations(), 0);
        QList<QByteArray> sealed;
        for (int i = 0; i < 20; ++i)
            sealed.append(sealBuffer(pattern(1500, i), m_keyring, nullptr, kQuick));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(openSealedBuffer(sealed[i], m_keyring), pattern(1500, i));
        // Twenty seals and twenty opens under one password and one salt need a single derivation.
        QCOMPARE(m_keyring.derivations(), 1);
        QCOMPARE(sealed[0].mid(24, 16), sealed[19].mid(24, 16)); // one salt
        QVERIFY(sealed[0].mid(40, 24) != sealed[1].mid(40, 24)); // own stream header each

        // Setting the same password again drops the kept keys, so opening derives once more.
        m_keyring.setPassword("Secret123");
        QCOMPARE(m_keyring.derivations(), 0);
        QCOMPARE(openSealedBuffer(sealed[3], m_keyring), pattern(1500, 3));
        QCOMPARE(m_keyring.derivations(), 1);

        // clear removes the password; after it neither opening nor sealing is possible.
        m_keyring.clear();
        QVERIFY(!m_keyring.hasPassword());
        SealStatus status = SealStatus::Ok;
        QVERIFY(openSealedBuffer(sealed[3], m_keyring, &status).isEmpty());
        QCOMPARE(status, SealStatus::NoPassword);
        QVERIFY(sealBuffer(pattern(100), m_keyring, &status, kQuick).isEmpty());
        QCOMPARE(status, SealStatus::NoPassword);
    }

    // A snapshot keeps the password and keys of its moment: a password
    // given to the keyring afterwards does not reach it, and what the
    // snapshot derives then is not handed to the keyring's new password.
    // Taken under an unchanged password, its derived key serves the
    // keyring too (one derivation in all), and both seal with one salt.
    void snapshotKeepsItsPassword() {
        // Taken under "Secret123", before any key was derived.
        const std::unique_ptr<SealKeyring> before = m_keyring.snapshot();
        m_keyring.setPassword("Other456");
        const QByteArray sealed = sealBuffer(pattern(2000), *before, nullptr, kQuick);
        // The snapshot derived for itself; the keyring, with its new password, did not get that
        // key.
        QCOMPARE(before->derivations(), 1);
        QCOMPARE(m_keyring.derivations(), 0);
        SealStatus status = SealStatus::Ok;
        QVERIFY(openSealedBuffer(sealed, m_keyring, &status).isEmpty());
        QCOMPARE(status, SealStatus::WrongPassword);
        SealKeyring first;
        first.setPassword("Secret123");
        QCOMPARE(openSealedBuffer(sealed, first), pattern(2000));

        // Setting it again drops kept keys, so this part starts from no keys and zero derivations.
        m_keyring.setPassword("Other456"); // no keys kept, none derived
        const std::unique_ptr<SealKeyring> same = m_keyring.snapshot();
        const QByteArray bySnapshot = sealBuffer(pattern(900, 1), *same, nullptr, kQuick);
        // The snapshot's derivation is counted on the keyring: under the unchanged password both
        // share the key.
        QCOMPARE(m_keyring.derivations(), 1);
        const QByteArray byKeyring = sealBuffer(pattern(900, 2), m_keyring, nullptr, kQuick);
        QCOMPARE(openSealedBuffer(bySnapshot, m_keyring), pattern(900, 1));
        QCOMPARE(m_keyring.derivations(), 1);
        // Both sealed with one salt.
        QCOMPARE(bySnapshot.mid(24, 16), byKeyring.mid(24, 16));
        QCOMPARE(openSealedBuffer(byKeyring, *same), pattern(900, 2));
        QCOMPARE(same->derivations(), 1);

        m_keyring.clear();
        // A snapshot taken with no password has none.
        const std::unique_ptr<SealKeyring> none = m_keyring.snapshot();
        QVERIFY(!none->hasPassword());
    }

    // One runner seals and opens file after file with its kept buffers and
    // writing thread: each file is what it is alone, also after a file
    // that failed.
    void runnerServesFileAfterFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // One runner for every file, so its buffers and writing thread carry over from file to
        // file.
        SealedFileRunner runner;
        const QList<int> sizes{5000, 1, 1024, 300000, 3 * 1024};
        const auto open = [&](const QString& name, int flags) {
            return ::open(QFile::encodeName(dir.filePath(name)).constData(), flags | O_CLOEXEC,
                          0600);
        };
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name = QString("f%1").arg(i);
            QFile plain(dir.filePath(name));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write(pattern(sizes[i], i));
            plain.close();
            // O_CREAT without O_TRUNC is enough, since each name is new in this folder.
            const int in = open(name, O_RDONLY), out = open(name + ".s", O_WRONLY | O_CREAT);
            QVERIFY(runner.seal(in, out, m_keyring, kQuick).ok());
            ::close(in);
            ::close(out);
            QFile sealedFile(dir.filePath(name + ".s"));
            QVERIFY(sealedFile.open(QIODevice::ReadOnly));
            const QByteArray sealed = sealedFile.readAll();
            QCOMPARE(quint64(sealed.size()), sealedSize(quint64(sizes[i]), kQuick.chunkSize));
            QCOMPARE(openSealedBuffer(sealed, m_keyring), pattern(sizes[i], i));

            // A write that fails, then a damaged file: each fails alone.
            const int again = open(name, O_RDONLY), full = ::open("/dev/full", O_WRONLY);
            // Writing to /dev/full fails and is reported as WriteFailed.
            QCOMPARE(runner.seal(again, full, m_keyring, kQuick).status, SealStatus::WriteFailed);
            ::close(again);
            ::close(full);
            QByteArray damaged = sealed;
            // One flipped bit in the last byte makes the runner report the file as Damaged.
            damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 1);
            QFile damagedFile(dir.filePath(name + ".d"));
            QVERIFY(damagedFile.open(QIODevice::WriteOnly));
            damagedFile.write(damaged);
            damagedFile.close();
            const int bad = open(name + ".d", O_RDONLY),
                      sink = open(name + ".x", O_WRONLY | O_CREAT);
            QCOMPARE(runner.open(bad, sink, m_keyring).status, SealStatus::Damaged);
            ::close(bad);
            ::close(sink);

            const int sealedIn = open(name + ".s", O_RDONLY),
                      back = open(name + ".b", O_WRONLY | O_CREAT);
            // The good file opened after both failures must come out whole, with written equal to
            // the plain size.
            const SealResult opened = runner.open(sealedIn, back, m_keyring);
            ::close(sealedIn);
            ::close(back);
            QVERIFY(opened.ok());
            QCOMPARE(opened.written, quint64(sizes[i]));
            QFile backFile(dir.filePath(name + ".b"));
            QVERIFY(backFile.open(QIODevice::ReadOnly));
            QCOMPARE(backFile.readAll(), pattern(sizes[i], i));
        }
    }

    // Nothing is sealed from empty input and the status is not Ok; which status is left open.
    void emptyInputIsNotSealed() {
        SealStatus status = SealStatus::Ok;
        QVERIFY(sealBuffer(QByteArray(), m_keyring, &status, kQuick).isEmpty());
        QVERIFY(status != SealStatus::Ok);
    }

    // Accepted bounds: 1 to 16 passes, memory from 8 KiB to 1 GiB as the row names give it, chunks
    // of 1024 to 1 << 20 bytes.
    void parameterBounds_data() {
        QTest::addColumn<SealParameters>("parameters");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("defaults") << kDefaultSealParameters << true;
        QTest::newRow("quick") << kQuick << true;
        // All three upper limits together are accepted.
        QTest::newRow("16 passes, 1 GiB") << SealParameters{16, 1024 * 1024, 1 << 20} << true;
        QTest::newRow("17 passes") << SealParameters{17, 8, 1024} << false;
        QTest::newRow("over 1 GiB") << SealParameters{1, 1024 * 1024 + 1, 1024} << false;
        QTest::newRow("under 8 KiB") << SealParameters{1, 7, 1024} << false;
        QTest::newRow("small chunks") << SealParameters{1, 8, 1023} << false;
        QTest::newRow("huge chunks") << SealParameters{1, 8, (1 << 20) + 1} << false;
    }
    void parameterBounds() {
        QFETCH(SealParameters, parameters);
        QFETCH(bool, acceptable);
        QCOMPARE(acceptableSealParameters(parameters), acceptable);
    }

private:
    // Shared by all tests and reset by init before each one.
    SealKeyring m_keyring;
};

// Builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSealedFormat)
#include "test_sealedformat.moc"
