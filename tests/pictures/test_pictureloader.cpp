/*
 * Exercises the loading and saving of picture files, where the file name decides the handling. A
 * name ending in .XXX, in any case, means the bytes are enciphered with a key triple. Names ending
 * .JPG or .JPEG load as plain bytes, and other names are refused as invalid. loadPictureFile
 * returns an outcome, reports refusals through the message recorder, and throws AppError when
 * reading itself fails. savePictureBytes enciphers by the same name rule. initTestCase points
 * TMPDIR at a private folder first, and all file fixtures share one temporary folder.
 */
#include "apperror.h"
#include "files/posixfile.h"
#include "jpegfixtures.h"
#include "messagerecorder.h"
#include "pictures/pictureloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The keys that every enciphered fixture is made with and that every load and save is given.
const CipherKeys kKeys{0x3A71, 0x1F05, 0x6C2B};
// A different triple, so a file enciphered with it must come out invalid when loaded with kKeys.
const CipherKeys kOtherKeys{0x1234, 0x0101, 0x7777};
} // namespace

class TestPictureLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void extension_data();
    void extension();
    void outcomes_data();
    void outcomes();
    void unreadableFileThrows();
    void fifoIsRefusedAtOnce();
    void nameThatIsNotUtf8Loads();
    void save_data();
    void save();
    void saveReplacesExistingFile();
    void saveFailures_data();
    void saveFailures();
    void saveOfEmptyPictureWritesNothing();

private:
    QTemporaryDir m_tmp;      // the process's temporary folder
    QTemporaryDir m_fixtures; // files under test
    // The reference bytes that loaded and saved pictures are compared with.
    QByteArray m_jpeg;
};

void TestPictureLoader::initTestCase() {
    QVERIFY(m_tmp.isValid());
    // Set before any test loads, so the check in outcomes() that m_tmp stays empty covers the
    // process's temporary folder.
    qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    QVERIFY(m_fixtures.isValid());
    // outcomes_data builds its own makeJpeg(120, 90) while outcomes compares with m_jpeg, so the
    // two calls must give the same bytes.
    m_jpeg = makeJpeg(120, 90);
}

void TestPictureLoader::extension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("jpeg");
    // upperExtension returns the last dot and what follows it in the final name part, upper-cased.
    // It returns an empty string when that part has no dot, even if a folder has one. The name
    // checks test that extension exactly, so .TXTXXX is neither kind and photo.xxx.jpg counts only
    // as JPEG.
    QTest::newRow("upper xxx") << "/p/photo.XXX"
                               << ".XXX" << true << false;
    QTest::newRow("mixed xxx") << "/p/photo.Xxx"
                               << ".XXX" << true << false;
    QTest::newRow("lower xxx") << "/p/photo.xxx"
                               << ".XXX" << true << false;
    QTest::newRow("xxx then jpg") << "/p/photo.xxx.jpg"
                                  << ".JPG" << false << true;
    QTest::newRow("jpeg") << "/p/photo.jpeg"
                          << ".JPEG" << false << true;
    QTest::newRow("no dot in name") << "/p.q/photo"
                                    << "" << false << false;
    QTest::newRow("ends in xxx without dot") << "/p/photo.txtxxx"
                                             << ".TXTXXX" << false << false;
    QTest::newRow("text") << "/p/notes.txt"
                          << ".TXT" << false << false;
}

void TestPictureLoader::extension() {
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(bool, encrypted);
    QFETCH(bool, jpeg);
    QCOMPARE(upperExtension(path), extension);
    QCOMPARE(isEncryptedName(path), encrypted);
    QCOMPARE(isJpegName(path), jpeg);
}

void TestPictureLoader::outcomes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    const QByteArray jpeg = makeJpeg(120, 90);
    // The true argument enciphers; save() reverses it by passing false.
    const QByteArray encrypted = cipherBuffer(jpeg, kKeys, true);
    const QString missing = QString::fromLatin1(kFileMissingMessage);
    const QString invalid = QString::fromLatin1(kInvalidPictureMessage);
    const int plainOk = int(LoadOutcome::Plain);
    const int encOk = int(LoadOutcome::Encrypted);
    const int bad = int(LoadOutcome::Invalid);
    // The name is judged before the content. The same JPEG bytes are valid under a JPEG name but
    // invalid under .xxx or .txt, and enciphered bytes are invalid under .jpg. Every failing row
    // expects exactly one message.
    QTest::newRow("plain jpg") << "a.jpg" << jpeg << true << plainOk << "";
    QTest::newRow("plain JPEG upper") << "a.JPEG" << jpeg << true << plainOk << "";
    QTest::newRow("encrypted xxx") << "a.xxx" << encrypted << true << encOk << "";
    QTest::newRow("encrypted XXX") << "b.XXX" << encrypted << true << encOk << "";
    QTest::newRow("encrypted Xxx") << "c.Xxx" << encrypted << true << encOk << "";
    QTest::newRow("xxx.jpg is plain") << "d.xxx.jpg" << jpeg << true << plainOk << "";
    QTest::newRow("wrong keys") << "e.xxx" << cipherBuffer(jpeg, kOtherKeys, true) << true << bad
                                << invalid;
    QTest::newRow("plain file named xxx") << "f.xxx" << jpeg << true << bad << invalid;
    QTest::newRow("encrypted named jpg") << "g.jpg" << encrypted << true << bad << invalid;
    QTest::newRow("text file") << "notes.txt" << QByteArray("hello") << true << bad << invalid;
    QTest::newRow("jpeg named txt") << "h.txt" << jpeg << true << bad << invalid;
    QTest::newRow("zero bytes") << "empty.jpg" << QByteArray() << true << bad << invalid;
    QTest::newRow("zero bytes encrypted") << "empty.xxx" << QByteArray() << true << bad << invalid;
    QTest::newRow("missing") << "nothere.jpg" << QByteArray() << false << int(LoadOutcome::Missing)
                             << missing;
}

void TestPictureLoader::outcomes() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    const QString path = m_fixtures.filePath(name);
    // Rows with create false write no file, so the load sees an absent path.
    if (create)
        QVERIFY(writeFile(path, content));
    MessageRecorder recorder;
    const LoadedPicture loaded = loadPictureFile(path, kKeys);
    QCOMPARE(int(loaded.outcome), outcome);
    // A successful load reports nothing, and a failed one reports exactly the expected text, as an
    // error.
    QCOMPARE(recorder.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Error);
    // shown() must agree with whether the picture holds data, for failures as well as successes.
    QCOMPARE(loaded.shown(), !loaded.picture.isEmpty());
    if (loaded.shown()) {
        // The picture holds the plain JPEG bytes, decrypted in memory.
        QCOMPARE(loaded.picture.data(), m_jpeg);
        QCOMPARE(loaded.picture.width(), 120);
    }
    // Nothing is written to the temporary folder or beside the file.
    QCOMPARE(QDir(m_tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // Loading must leave the file's bytes as they were, an enciphered file included.
    if (create)
        QCOMPARE(readFile(path), content);
}

void TestPictureLoader::unreadableFileThrows() {
    // A file that exists but cannot be read: a link to a file whose reading fails.
    const QString path = m_fixtures.filePath("unreadable.jpg");
    QVERIFY(QFile::link("/proc/self/mem", path));
    MessageRecorder recorder;
    // A read failure is not an Invalid outcome: it throws AppError and records no message.
    QVERIFY_THROWS_EXCEPTION(AppError, loadPictureFile(path, kKeys));
    QVERIFY(recorder.texts().isEmpty());
}

void TestPictureLoader::fifoIsRefusedAtOnce() {
    // Nothing waits for a writer that never comes.
    const QString path = m_fixtures.filePath("pipe.jpg");
    // mkfifo returns 0 on success. The pipe never gets a writer, so opening it for reading in
    // blocking mode would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    MessageRecorder recorder;
    QVERIFY_THROWS_EXCEPTION(AppError, loadPictureFile(path, kKeys));
    QVERIFY(recorder.texts().isEmpty());
}

void TestPictureLoader::nameThatIsNotUtf8Loads() {
    // The bytes \xe9 and \xfe make the file name invalid as UTF-8.
    const QByteArray raw = QFile::encodeName(m_fixtures.path()) + "/caf\xe9 \xfe.xxx";
    const QByteArray encrypted = cipherBuffer(m_jpeg, kKeys, true);
    {
        // The file is made with POSIX open and write on the raw bytes, so its name never passes
        // through a QString. O_EXCL makes creation fail if the file already exists.
        const Fd fd(::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        QVERIFY(fd.valid());
        QCOMPARE(::write(fd.get(), encrypted.constData(), encrypted.size()),
                 ssize_t(encrypted.size()));
    }
    MessageRecorder recorder;
    // decodePath must turn the raw name into a path that loadPictureFile opens as the same file,
    // and whose .xxx ending is still recognised.
    const LoadedPicture loaded = loadPictureFile(decodePath(raw), kKeys);
    QCOMPARE(int(loaded.outcome), int(LoadOutcome::Encrypted));
    QCOMPARE(loaded.picture.data(), m_jpeg);
    QVERIFY(recorder.texts().isEmpty());
}

void TestPictureLoader::save_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("encrypted");
    // Only .xxx names, in any case, are enciphered on save; .bmp and a name without an extension
    // are written plain.
    QTest::newRow("xxx") << "out.xxx" << true;
    QTest::newRow("XXX") << "out2.XXX" << true;
    QTest::newRow("jpg") << "out.jpg" << false;
    QTest::newRow("jpeg") << "out.jpeg" << false;
    QTest::newRow("bmp") << "out.bmp" << false;
    QTest::newRow("no extension") << "holiday" << false;
}

void TestPictureLoader::save() {
    QFETCH(QString, name);
    QFETCH(bool, encrypted);
    const QString target = m_fixtures.filePath(name);
    MessageRecorder recorder;
    QVERIFY(savePictureBytes(target, m_jpeg, kKeys));
    QVERIFY(recorder.texts().isEmpty());
    const QByteArray written = readFile(target);
    // Enciphering keeps the length, so both branches first compare sizes.
    QCOMPARE(written.size(), m_jpeg.size());
    if (encrypted) {
        QVERIFY(written != m_jpeg);
        // The written bytes must differ from the original, and deciphering them with the same keys
        // must give the original back.
        QCOMPARE(cipherBuffer(written, kKeys, false), m_jpeg);
    } else {
        QCOMPARE(written, m_jpeg);
    }
    // Only the target appears in the folder: no temporary file is left.
    const QStringList leftovers =
        QDir(m_fixtures.path()).entryList({"*.tmp", "*.new", ".*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(leftovers, QStringList());
}

void TestPictureLoader::saveReplacesExistingFile() {
    const QString target = m_fixtures.filePath("existing.jpg");
    // The read-back must equal m_jpeg as a whole, so none of these 5000 old bytes may remain.
    QVERIFY(writeFile(target, QByteArray(5000, 'x')));
    QVERIFY(savePictureBytes(target, m_jpeg, kKeys));
    QCOMPARE(readFile(target), m_jpeg);
}

void TestPictureLoader::saveFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("encrypted into a missing folder") << "nofolder/out.xxx" << true;
    QTest::newRow("plain into a missing folder") << "nofolder/out.jpg" << false;
}

void TestPictureLoader::saveFailures() {
    QFETCH(QString, name);
    QFETCH(bool, encrypted);
    const QString target = m_fixtures.filePath(name);
    MessageRecorder recorder;
    // The two branches fail differently. The enciphered save returns false after one error
    // message, while the plain save throws AppError and records nothing.
    if (encrypted) {
        QVERIFY(!savePictureBytes(target, m_jpeg, kKeys));
        QCOMPARE(recorder.texts(), QStringList{"ERROR: Cannot write to drive."});
    } else {
        QVERIFY_THROWS_EXCEPTION(AppError, savePictureBytes(target, m_jpeg, kKeys));
        QVERIFY(recorder.texts().isEmpty());
    }
    // Either way, no file may appear at the target.
    QVERIFY(!QFile::exists(target));
}

void TestPictureLoader::saveOfEmptyPictureWritesNothing() {
    const QString target = m_fixtures.filePath("nothing.jpg");
    // Empty bytes make the save return false without creating the target.
    QVERIFY(!savePictureBytes(target, QByteArray(), kKeys));
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestPictureLoader)
#include "test_pictureloader.moc"
