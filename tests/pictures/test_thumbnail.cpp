/*
 * Tests the JPEG thumbnail code: finding an embedded EXIF thumbnail (findExifThumbnail), scaling a
 * JPEG or its embedded thumbnail to fit a square bound (thumbnailFromJpeg), reading plain,
 * ciphered and sealed files from disk (makeThumbnail), and encoding a thumbnail back to JPEG.
 * Fixtures are built in memory from solid-colour pictures, so the centre pixel of a result shows
 * whether the photo or its embedded thumbnail was used. fromJpeg and fromFile share their result
 * columns and checkResult, which also checks that state, image and reason agree. initTestCase must
 * run first: it points TMPDIR and XDG_CACHE_HOME at empty temporary folders, installs the quick
 * seal parameters and seals the two encrypted fixtures.
 */
#include "crypto/sealedformat.h"
#include "files/posixfile.h"
#include "jpegfixtures.h"
#include "messagerecorder.h"
#include "pictures/exifthumbnail.h"
#include "pictures/thumbnail.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passed to makeThumbnail in every fromFile row, so files ciphered with these keys open and files
// ciphered with kOtherKeys are expected to be Locked.
const CipherKeys kKeys{0x3A71, 0x1F05, 0x6C2B};
const CipherKeys kOtherKeys{0x1234, 0x0101, 0x7777};
// Cheap key derivation, so sealing in tests is quick.
constexpr SealParameters kQuickSeal{1, 8, 1024};

// The main pictures are red, their embedded thumbnails blue: the colour of
// a thumbnail tells which of the two it was made from.
const QColor kMain(220, 30, 30);
// A sampled pixel is compared with these through near(), which allows up to 39 per channel, so
// JPEG rounding never turns red into blue or blue into red.
const QColor kEmbedded(30, 30, 220);

// The default is 4:3, so a bound of 128 gives 128 x 96 and a bound of 256 gives 256 x 192, the
// sizes most rows expect.
QByteArray redPicture(int width = 1024, int height = 768) {
    return makeSolidJpeg(width, height, 220, 30, 30);
}

// The default 160 x 120 is also 4:3, so it scales to the same sizes as the default red picture.
QByteArray blueThumbnail(int width = 160, int height = 120) {
    return makeSolidJpeg(width, height, 30, 30, 220);
}

// A 1024 x 768 red photo carrying a 160 x 120 blue thumbnail in its EXIF block; the caller chooses
// the damage and the byte order of the block.
QByteArray withThumbnail(ExifFixture::Damage damage = ExifFixture::Damage::None,
                         bool bigEndian = false) {
    ExifFixture exif;
    exif.damage = damage;
    exif.bigEndian = bigEndian;
    return withExifThumbnail(redPicture(), blueThumbnail(), exif);
}

// A picture of noise: it compresses badly, so it is large.
QByteArray noisyPicture(int width, int height) {
    JpegFixture fixture;
    fixture.width = width;
    fixture.height = height;
    // Each byte is a fixed function of x and y taken mod 251, so every run gives the same bytes,
    // but neighbouring values differ enough to defeat compression.
    return compressRows(fixture, [width](int y, unsigned char* row) {
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<unsigned char>((x * 7919 + y * 104729 + x * y) % 251);
    });
}

// A 160 x 120 blue thumbnail padded with black bars to show a picture of
// `content` pixels in its middle, as cameras write for photos of other
// proportions.
QByteArray barredThumbnail(QSize content) {
    JpegFixture f;
    f.width = 160;
    f.height = 120;
    // The content is centred: for 160 x 107 the rectangle starts at (0, 6), so rows 0 to 5 and 113
    // to 119 are black; for 80 x 120 columns 0 to 39 and 120 to 159 are black.
    const QRect inside((160 - content.width()) / 2, (120 - content.height()) / 2, content.width(),
                       content.height());
    return compressRows(f, [&](int y, unsigned char* row) {
        for (int x = 0; x < f.width; ++x) {
            const bool blue = inside.contains(x, y);
            // The bytes are written in R, G, B order; inside the rectangle a pixel equals
            // kEmbedded and outside it is pure black.
            row[x * 3] = blue ? 30 : 0;
            row[x * 3 + 1] = blue ? 30 : 0;
            row[x * 3 + 2] = blue ? 220 : 0;
        }
    });
}

// A CMYK picture of one colour, stored inverted as Adobe writes it.
QByteArray cmykRedPicture() {
    JpegFixture f;
    f.width = 200;
    f.height = 100;
    f.kind = JpegFixture::Kind::Cmyk;
    // Four bytes per pixel. The fromJpeg "CMYK" row expects the centre to come out near kMain, so
    // these stored values must be converted to red.
    return compressRows(f, [&](int, unsigned char* row) {
        for (int x = 0; x < f.width; ++x) {
            unsigned char* p = row + x * 4;
            p[0] = 220;
            p[1] = 30;
            p[2] = 30;
            p[3] = 255;
        }
    });
}

// For example (250, 10, 0) is near kMain, since the channel differences are 30, 20 and 30; a 40 in
// any channel fails.
bool near(QRgb pixel, const QColor& colour) {
    return std::abs(qRed(pixel) - colour.red()) < 40 &&
           std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// Used only in failure messages, so that a failed colour check prints the pixel it found.
QString describe(QRgb pixel) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

} // namespace

// The data-driven slots run once per row of their _data function; the other slots run once.
class TestThumbnail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exifSpan_data();
    void exifSpan();
    void fromJpeg_data();
    void fromJpeg();
    void fromFile_data();
    void fromFile();
    void exifBarsAreCutOff_data();
    void exifBarsAreCutOff();
    void progressiveAtReducedScaleMatchesBaseline_data();
    void progressiveAtReducedScaleMatchesBaseline();
    void unreadableFileIsBroken();
    void encodedThumbnailDecodesAgain();

private:
    // The columns shared by fromJpeg and fromFile.
    void addResultColumns();
    // Reads the columns added by addResultColumns with QFETCH, so it may only be called from a
    // test whose _data function added them.
    void checkResult(const Thumbnail& thumbnail);

    QTemporaryDir m_tmp;      // the process's temporary folder
    QTemporaryDir m_cache;    // the desktop's cache folder
    QTemporaryDir m_fixtures; // files under test
    QByteArray m_sealed;      // redPicture sealed with the session's password
    QByteArray m_sealedOther; // sealed with another password
};

void TestThumbnail::initTestCase() {
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_cache.isValid());
    QVERIFY(m_fixtures.isValid());
    // Both folders start out empty, and fromFile checks that they are still empty after each
    // makeThumbnail call.
    qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_cache.path().toLocal8Bit());
    // The seam is installed before either sealBuffer call, so both sealed fixtures are made with
    // the cheap parameters.
    SealTestSeam seam;
    seam.parameters = kQuickSeal;
    setSealTestSeam(seam);
    // Order matters: the other password is used first, and "Secret123" is set last and stays set,
    // so makeThumbnail can open m_sealed but not m_sealedOther.
    sealKeyring().setPassword("Other4567");
    m_sealedOther = sealBuffer(redPicture(), sealKeyring(), nullptr, newFileSealParameters());
    sealKeyring().setPassword("Secret123");
    m_sealed = sealBuffer(redPicture(), sealKeyring(), nullptr, newFileSealParameters());
    QVERIFY(!m_sealed.isEmpty() && !m_sealedOther.isEmpty());
}

void TestThumbnail::cleanupTestCase() {
    // Removes the seam and the password, so no later test in the process sees them.
    setSealTestSeam({});
    sealKeyring().clear();
}

void TestThumbnail::exifSpan_data() {
    using Damage = ExifFixture::Damage;
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("found");
    // Small sizes keep the fixtures tiny; exifSpan compares the span it finds with
    // blueThumbnail(16, 12) byte for byte, so both places must use the same size.
    const QByteArray plain = redPicture(64, 48);
    const QByteArray thumb = blueThumbnail(16, 12);
    const auto with = [&](Damage damage, bool bigEndian = false) {
        ExifFixture exif;
        exif.damage = damage;
        exif.bigEndian = bigEndian;
        return withExifThumbnail(plain, thumb, exif);
    };
    QTest::newRow("none") << plain << false;
    QTest::newRow("little-endian") << with(Damage::None) << true;
    QTest::newRow("big-endian") << with(Damage::None, true) << true;
    // A loop from IFD1 back to IFD0 still yields the span, while IFD0 pointing to itself yields
    // none.
    QTest::newRow("IFD1 loops back to IFD0") << with(Damage::Ifd1LoopsToIfd0) << true;
    QTest::newRow("IFD0 loops to itself") << with(Damage::Ifd0LoopsToSelf) << false;
    QTest::newRow("offset past the end") << with(Damage::OffsetPastEnd) << false;
    QTest::newRow("length past the end") << with(Damage::LengthPastEnd) << false;
    QTest::newRow("absurd entry count") << with(Damage::AbsurdCount, true) << false;
    QTest::newRow("IFD0 past the end") << with(Damage::Ifd0PastEnd) << false;
    QTest::newRow("offsets near 4 GiB") << with(Damage::HugeTiffOffsets) << false;
    QTest::newRow("no IFD1") << with(Damage::NoIfd1) << false;
    QTest::newRow("bad byte order") << with(Damage::BadByteOrder) << false;
    QTest::newRow("cut inside the block") << with(Damage::None).left(60) << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The explicit length of 10 keeps the embedded zero bytes. The data looks like an EXIF header
    // but has no JPEG start, so nothing is found.
    QTest::newRow("not a JPEG") << QByteArray("Exif\0\0II*\0", 10) << false;
}

void TestThumbnail::exifSpan() {
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, found);
    // On success the span gives the offset and length of the embedded JPEG inside the buffer it
    // was given.
    const std::optional<ExifThumbnailSpan> span = findExifThumbnail(jpeg);
    QCOMPARE(span.has_value(), found);
    // The span is only used when a result is expected, so an empty optional is never dereferenced.
    if (found)
        QCOMPARE(jpeg.mid(span->offset, span->length), blueThumbnail(16, 12));
}

void TestThumbnail::addResultColumns() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("state");
    // Default-constructed QSize and QColor are invalid; rows use them to skip the size or colour
    // check.
    QTest::addColumn<QSize>("expectedSize"); // invalid: not checked
    QTest::addColumn<QColor>("colour");      // invalid: not checked
}

void TestThumbnail::checkResult(const Thumbnail& thumbnail) {
    QFETCH(int, size);
    QFETCH(int, state);
    QFETCH(QSize, expectedSize);
    QFETCH(QColor, colour);
    QCOMPARE(int(thumbnail.state), state);
    // The invariant holds for every state: there is an image only for Picture, and a reason for
    // every other state.
    QCOMPARE(thumbnail.image.isNull(), thumbnail.state != ThumbnailState::Picture);
    QCOMPARE(thumbnail.reason.isEmpty(), thumbnail.state == ThumbnailState::Picture);
    if (thumbnail.state != ThumbnailState::Picture)
        return;
    // The result never exceeds the bound in either dimension, and a smaller source is not
    // enlarged.
    QVERIFY(thumbnail.image.width() <= size && thumbnail.image.height() <= size);
    // The format is the same for colour, grayscale and CMYK sources.
    QCOMPARE(thumbnail.image.format(), QImage::Format_RGB32);
    if (expectedSize.isValid())
        QCOMPARE(thumbnail.image.size(), expectedSize);
    if (colour.isValid()) {
        // The centre is sampled because the edges of a scaled JPEG can blur.
        const QRgb centre =
            thumbnail.image.pixel(thumbnail.image.width() / 2, thumbnail.image.height() / 2);
        QVERIFY2(near(centre, colour), qPrintable(describe(centre)));
    }
}

void TestThumbnail::fromJpeg_data() {
    using Damage = ExifFixture::Damage;
    QTest::addColumn<QByteArray>("jpeg");
    addResultColumns();
    const int picture = int(ThumbnailState::Picture);
    const int broken = int(ThumbnailState::Broken);
    const QSize any;
    const QColor unchecked;
    JpegFixture gray;
    gray.width = 400;
    gray.height = 300;
    gray.kind = JpegFixture::Kind::Gray;
    JpegFixture progressive;
    progressive.width = 400;
    progressive.height = 300;
    progressive.progressive = true;
    const QByteArray whole = redPicture(800, 600);

    // From 1024 x 768 with a bound of 128, the longer side becomes 128 and the other becomes 768 *
    // 128 / 1024 = 96.
    QTest::newRow("plain") << redPicture() << 128 << picture << QSize(128, 96) << kMain;
    // For a portrait the height is the longer side: 600 becomes 100 and 300 becomes 50.
    QTest::newRow("portrait") << makeSolidJpeg(300, 600, 220, 30, 30) << 100 << picture
                              << QSize(50, 100) << kMain;
    QTest::newRow("smaller than the size: not enlarged")
        << redPicture(64, 48) << 128 << picture << QSize(64, 48) << kMain;
    // A quarter of 1000 is 250, short of 300, and a half is 500, too large; the exact 300 x 150
    // shows that the result is scaled down from the larger reduced size.
    QTest::newRow("size between the reduced scales")
        << redPicture(1000, 500) << 300 << picture << QSize(300, 150) << kMain;
    QTest::newRow("EXIF thumbnail used")
        << withThumbnail() << 128 << picture << QSize(128, 96) << kEmbedded;
    QTest::newRow("EXIF thumbnail, big-endian")
        << withThumbnail(Damage::None, true) << 128 << picture << QSize(128, 96) << kEmbedded;
    // The 160 x 120 embedded thumbnail is a little smaller than the bound of 180 and is used as it
    // is. With a bound of 256 the next row decodes the photo instead, to 256 x 192 in red.
    QTest::newRow("EXIF thumbnail close enough: used, not stretched")
        << withThumbnail() << 180 << picture << QSize(160, 120) << kEmbedded;
    QTest::newRow("EXIF thumbnail too small: the photo decoded")
        << withThumbnail() << 256 << picture << QSize(256, 192) << kMain;
    // Each damaged EXIF block falls back to decoding the red photo at full quality; none of them
    // makes the result Broken.
    QTest::newRow("EXIF offset past the end")
        << withThumbnail(Damage::OffsetPastEnd) << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("EXIF length past the end")
        << withThumbnail(Damage::LengthPastEnd) << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("EXIF IFD0 loops to itself")
        << withThumbnail(Damage::Ifd0LoopsToSelf) << 128 << picture << QSize(128, 96) << kMain;
    // This agrees with exifSpan, where this loop still finds the thumbnail, so the result is blue.
    QTest::newRow("EXIF IFD1 loops back to IFD0")
        << withThumbnail(Damage::Ifd1LoopsToIfd0) << 128 << picture << QSize(128, 96) << kEmbedded;
    QTest::newRow("EXIF absurd entry count")
        << withThumbnail(Damage::AbsurdCount) << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("EXIF offsets near 4 GiB")
        << withThumbnail(Damage::HugeTiffOffsets) << 128 << picture << QSize(128, 96) << kMain;
    // 18 is the byte count of the literal: a JPEG-like start followed by text. Since this embedded
    // thumbnail does not decode, the photo is used.
    QTest::newRow("EXIF thumbnail that is no picture")
        << withExifThumbnail(redPicture(), QByteArray("\xff\xd8\xff\xe0 not a picture", 18)) << 128
        << picture << QSize(128, 96) << kMain;
    QTest::newRow("grayscale") << makeJpeg(gray) << 100 << picture << QSize(100, 75) << unchecked;
    QTest::newRow("CMYK") << cmykRedPicture() << 100 << picture << QSize(100, 50) << kMain;
    QTest::newRow("progressive") << makeJpeg(progressive) << 100 << picture << QSize(100, 75)
                                 << unchecked;
    // The first two thirds of the file still give a Picture at the full 100 x 75; the colour is
    // not checked.
    QTest::newRow("truncated: what decoded")
        << whole.left(whole.size() * 2 / 3) << 100 << picture << QSize(100, 75) << unchecked;
    // Cut after 120 bytes, the file has no usable frame, so the result is Broken rather than an
    // empty picture.
    QTest::newRow("truncated in the header")
        << whole.left(120) << 100 << broken << any << unchecked;
    // A valid picture whose frame header declares 60000 x 60000 is expected to be Broken.
    QTest::newRow("huge declared dimensions")
        << patchFrameHeader(redPicture(64, 48), 60000, 60000) << 100 << broken << any << unchecked;
    QTest::newRow("12-bit precision")
        << patchFrameHeader(redPicture(64, 48), 64, 48, 12) << 100 << broken << any << unchecked;
    QTest::newRow("random bytes") << randomBytes(5000, 7) << 100 << broken << any << unchecked;
    QTest::newRow("JPEG start, then noise")
        << jpegLikeBytes(5000, 9) << 100 << broken << any << unchecked;
    QTest::newRow("empty") << QByteArray() << 100 << broken << any << unchecked;
    // A bound of zero makes even a valid picture Broken.
    QTest::newRow("size zero") << redPicture() << 0 << broken << any << unchecked;
}

void TestThumbnail::fromJpeg() {
    QFETCH(QByteArray, jpeg);
    QFETCH(int, size);
    checkResult(thumbnailFromJpeg(jpeg, size));
}

void TestThumbnail::fromFile_data() {
    using Damage = ExifFixture::Damage;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // "file", "missing", "folder", "fifo", "link"
    QTest::addColumn<QString>("kind");
    addResultColumns();
    const int picture = int(ThumbnailState::Picture);
    const int broken = int(ThumbnailState::Broken);
    const int locked = int(ThumbnailState::Locked);
    const QSize any;
    const QColor unchecked;
    const QByteArray red = redPicture();
    const QByteArray exif = withThumbnail();
    // The photo's data past the first 64 KiB is garbage: only the head is
    // needed when the EXIF thumbnail serves.
    QByteArray exifDamagedPhoto = withExifThumbnail(noisyPicture(800, 600), blueThumbnail());
    // The photo must exceed 100000 bytes, so that the bytes replaced from offset 70000 onwards,
    // which is past 65536, cover much of its scan data.
    QVERIFY(exifDamagedPhoto.size() > 100000);
    // The replacement keeps the size unchanged. The row still expects a blue 128 x 96, which shows
    // that only the head of the file is decoded when the embedded thumbnail is used.
    exifDamagedPhoto.replace(70000, exifDamagedPhoto.size() - 70000,
                             randomBytes(exifDamagedPhoto.size() - 70000, 3));
    // An EXIF block that starts in the first 64 KiB and ends after them.
    ExifFixture late;
    // Puts a 65000-byte segment before the EXIF block, so the block starts inside the first 65536
    // bytes and ends after them; the rows expect blue, so the whole block is still read.
    late.segmentBefore = 65000;
    const QByteArray exifLate = withExifThumbnail(redPicture(), blueThumbnail(), late);
    QByteArray sealedDamaged = m_sealed;
    // Flipping one bit in the middle is expected to give Broken, not Locked, so damage is told
    // apart from a wrong password.
    sealedDamaged[sealedDamaged.size() / 2] = char(sealedDamaged[sealedDamaged.size() / 2] ^ 1);
    const QByteArray encrypted = cipherBuffer(red, kKeys, true);

    QTest::newRow("plain") << "a.jpg" << red << "file" << 128 << picture << QSize(128, 96) << kMain;
    // An upper-case extension is handled like a lower-case one, here and for .XXX.
    QTest::newRow("plain, JPEG upper case")
        << "b.JPEG" << red << "file" << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("EXIF thumbnail")
        << "c.jpg" << exif << "file" << 128 << picture << QSize(128, 96) << kEmbedded;
    QTest::newRow("EXIF thumbnail, photo damaged after the head")
        << "d.jpg" << exifDamagedPhoto << "file" << 128 << picture << QSize(128, 96) << kEmbedded;
    QTest::newRow("EXIF block crossing the head")
        << "e.jpg" << exifLate << "file" << 128 << picture << QSize(128, 96) << kEmbedded;
    QTest::newRow("EXIF too small")
        << "f.jpg" << exif << "file" << 256 << picture << QSize(256, 192) << kMain;
    QTest::newRow("EXIF damaged") << "g.jpg" << withThumbnail(Damage::AbsurdCount) << "file" << 128
                                  << picture << QSize(128, 96) << kMain;
    QTest::newRow("truncated") << "h.jpg" << red.left(red.size() / 2) << "file" << 128 << picture
                               << QSize(128, 96) << unchecked;
    // The .xxx rows are deciphered with kKeys, the keys passed to makeThumbnail, including the
    // EXIF block that crosses the head.
    QTest::newRow("classic, right keys")
        << "i.xxx" << encrypted << "file" << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("classic, upper-case name")
        << "j.XXX" << encrypted << "file" << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("classic with EXIF, right keys")
        << "k.xxx" << cipherBuffer(exif, kKeys, true) << "file" << 128 << picture << QSize(128, 96)
        << kEmbedded;
    QTest::newRow("classic with a late EXIF block, right keys")
        << "l.xxx" << cipherBuffer(exifLate, kKeys, true) << "file" << 128 << picture
        << QSize(128, 96) << kEmbedded;
    // Wrong keys give Locked; a plain JPEG under the .xxx name also gives Locked, not a picture.
    QTest::newRow("classic, other keys") << "m.xxx" << cipherBuffer(red, kOtherKeys, true) << "file"
                                         << 128 << locked << any << unchecked;
    QTest::newRow("plain picture named xxx")
        << "n.xxx" << red << "file" << 128 << locked << any << unchecked;
    QTest::newRow("sealed, right password")
        << "o.xxx" << m_sealed << "file" << 128 << picture << QSize(128, 96) << kMain;
    QTest::newRow("sealed, other password")
        << "p.xxx" << m_sealedOther << "file" << 128 << locked << any << unchecked;
    // A damaged sealed file, or one cut 30 bytes short, is Broken even though the password is
    // right.
    QTest::newRow("sealed, damaged")
        << "q.xxx" << sealedDamaged << "file" << 128 << broken << any << unchecked;
    QTest::newRow("sealed, cut short") << "r.xxx" << m_sealed.left(m_sealed.size() - 30) << "file"
                                       << 128 << broken << any << unchecked;
    QTest::newRow("not a picture")
        << "s.jpg" << randomBytes(3000, 5) << "file" << 128 << broken << any << unchecked;
    QTest::newRow("empty") << "t.jpg" << QByteArray() << "file" << 128 << broken << any
                           << unchecked;
    // An empty .xxx file is Broken, not Locked.
    QTest::newRow("empty, encrypted")
        << "u.xxx" << QByteArray() << "file" << 128 << broken << any << unchecked;
    // Valid JPEG content under a .txt name is Broken, so the name decides whether the file is
    // decoded at all.
    QTest::newRow("picture named txt")
        << "v.txt" << red << "file" << 128 << broken << any << unchecked;
    QTest::newRow("missing") << "w.jpg" << QByteArray() << "missing" << 128 << broken << any
                             << unchecked;
    QTest::newRow("folder") << "x.jpg" << QByteArray() << "folder" << 128 << broken << any
                            << unchecked;
    // Opening a FIFO for reading blocks until a writer appears, so this row would hang if
    // makeThumbnail opened it.
    QTest::newRow("FIFO") << "y.jpg" << QByteArray() << "fifo" << 128 << broken << any << unchecked;
    // A symbolic link is Broken even though its target is a valid picture.
    QTest::newRow("symbolic link to a picture")
        << "z.jpg" << red << "link" << 128 << broken << any << unchecked;
}

void TestThumbnail::fromFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(int, size);
    // Each row gets its own new subfolder, so the listings before and after see only that row's
    // files.
    QTemporaryDir folder(m_fixtures.filePath("XXXXXX"));
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    if (kind == "file") {
        putFile(path, content);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(encodePath(path).constData(), 0600), 0);
    } else if (kind == "link") {
        // The link target lies in the same folder, so it appears in the listing taken before the
        // call and must still be there afterwards.
        putFile(folder.filePath("target.jpg"), content);
        QVERIFY(QFile::link(folder.filePath("target.jpg"), path));
    }
    // Taken after the fixture is in place, so any file that makeThumbnail creates or removes
    // beside it changes the listing.
    QStringList before = folderEntries(folder.path());
    MessageRecorder recorder;
    const Thumbnail thumbnail = makeThumbnail(path, kKeys, size);
    checkResult(thumbnail);
    // No message, and nothing written anywhere: not beside the file, not in
    // the temporary folder, not in the desktop's thumbnail cache.
    QVERIFY(recorder.texts().isEmpty());
    QCOMPARE(folderEntries(folder.path()), before);
    QCOMPARE(folderEntries(m_tmp.path()), QStringList());
    QCOMPARE(folderEntries(m_cache.path()), QStringList());
    // Only regular files are read back; the file's bytes must be left exactly as they were
    // written.
    if (kind == "file")
        QCOMPARE(fileBytes(path), content);
}

void TestThumbnail::exifBarsAreCutOff_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("content"); // of the embedded thumbnail, between its bars
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QColor>("colour");
    // A 3:2 photo leaves 160 x 107 of picture in a 160 x 120 thumbnail (160 * 800 / 1200 ≈ 107);
    // with the bars cut off, a bound of 128 gives 128 x 85.
    QTest::newRow("3:2 photo, bars above and below")
        << QSize(1200, 800) << QSize(160, 107) << 128 << QSize(128, 85) << kEmbedded;
    QTest::newRow("16:9 photo") << QSize(1600, 900) << QSize(160, 90) << 128 << QSize(128, 72)
                                << kEmbedded;
    // The 80 x 120 content fits within 128, so it is used as it is, not stretched. With a bound of
    // 160 it is too small, and the photo is decoded to 107 x 160 (800 * 160 / 1200 ≈ 107).
    QTest::newRow("turned photo, bars left and right")
        << QSize(800, 1200) << QSize(80, 120) << 128 << QSize(80, 120) << kEmbedded;
    QTest::newRow("turned photo, too small without its bars: the photo decoded")
        << QSize(800, 1200) << QSize(80, 120) << 160 << QSize(107, 160) << kMain;
}

void TestThumbnail::exifBarsAreCutOff() {
    QFETCH(QSize, photo);
    QFETCH(QSize, content);
    QFETCH(int, size);
    QFETCH(QSize, expectedSize);
    QFETCH(QColor, colour);
    const QByteArray jpeg =
        withExifThumbnail(redPicture(photo.width(), photo.height()), barredThumbnail(content));
    const Thumbnail thumbnail = thumbnailFromJpeg(jpeg, size);
    QCOMPARE(int(thumbnail.state), int(ThumbnailState::Picture));
    const QImage& image = thumbnail.image;
    // One pixel either way is allowed for rounding when the content size is worked out.
    QVERIFY2(std::abs(image.width() - expectedSize.width()) <= 1 &&
                 std::abs(image.height() - expectedSize.height()) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    // Every edge is the picture, none a black bar (a bar would be 5 pixels
    // wide; the outermost rows blur a little into where the bar was).
    const int w = image.width() - 1, h = image.height() - 1, in = 3;
    // Points three pixels in from the middle of each edge, plus the centre; a black bar left in
    // place would fail one of them.
    for (const QPoint at : {QPoint(w / 2, in), QPoint(w / 2, h - in), QPoint(in, h / 2),
                            QPoint(w - in, h / 2), QPoint(w / 2, h / 2)})
        QVERIFY2(near(image.pixel(at), colour), qPrintable(describe(image.pixel(at))));
}

void TestThumbnail::progressiveAtReducedScaleMatchesBaseline_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::newRow("colour, 1:8") << int(JpegFixture::Kind::Color) << 100;
    QTest::newRow("colour, 1:4") << int(JpegFixture::Kind::Color) << 300;
    QTest::newRow("grayscale, 1:8") << int(JpegFixture::Kind::Gray) << 100;
    QTest::newRow("CMYK, 1:8") << int(JpegFixture::Kind::Cmyk) << 100;
}

// A progressive picture at a reduced scale is made from its first scans
// alone; it must show what the same picture stored in one scan shows.
void TestThumbnail::progressiveAtReducedScaleMatchesBaseline() {
    QFETCH(int, kind);
    QFETCH(int, size);
    JpegFixture fixture;
    fixture.width = 1024;
    fixture.height = 768;
    fixture.kind = JpegFixture::Kind(kind);
    // The same fixture is encoded first in one scan, then progressively, so the two results differ
    // only in how the file was stored.
    const Thumbnail baseline = thumbnailFromJpeg(makeJpeg(fixture), size);
    fixture.progressive = true;
    const QByteArray progressive = makeJpeg(fixture);
    const Thumbnail thumbnail = thumbnailFromJpeg(progressive, size);
    QCOMPARE(int(baseline.state), int(ThumbnailState::Picture));
    QCOMPARE(int(thumbnail.state), int(ThumbnailState::Picture));
    QCOMPARE(thumbnail.image.size(), baseline.image.size());
    int worst = 0;
    // Every seventh pixel in both directions is compared, and the largest channel difference must
    // stay at or below 24.
    for (int y = 0; y < baseline.image.height(); y += 7) {
        for (int x = 0; x < baseline.image.width(); x += 7) {
            const QRgb a = baseline.image.pixel(x, y), b = thumbnail.image.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= 24, qPrintable(QString::number(worst)));
    // Cut before its last scan (a refinement), it still gives the picture.
    const qsizetype lastScan = progressive.lastIndexOf("\xff\xda");
    QVERIFY(lastScan > 0);
    const Thumbnail cut = thumbnailFromJpeg(progressive.left(lastScan), size);
    QCOMPARE(int(cut.state), int(ThumbnailState::Picture));
    // (80, 60) lies inside the result for both bounds used; only the red and blue channels are
    // compared.
    const QRgb a = baseline.image.pixel(80, 60), b = cut.image.pixel(80, 60);
    QVERIFY2(std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qBlue(a) - qBlue(b)) <= 24,
             qPrintable(describe(b)));
}

void TestThumbnail::unreadableFileIsBroken() {
    // File modes do not stop root from reading, so the check would be meaningless when run as
    // root.
    if (::geteuid() == 0)
        QSKIP("file modes do not bind root");
    const QString path = m_fixtures.filePath("unreadable.jpg");
    putFile(path, redPicture());
    // Leaves only the owner's write permission, so the file exists but cannot be read.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const Thumbnail thumbnail = makeThumbnail(path, kKeys, 64);
    QCOMPARE(int(thumbnail.state), int(ThumbnailState::Broken));
    QVERIFY(!thumbnail.reason.isEmpty());
}

void TestThumbnail::encodedThumbnailDecodesAgain() {
    // From 1024 x 768 with a bound of 96, the result is 96 x 72.
    const Thumbnail thumbnail = thumbnailFromJpeg(redPicture(), 96);
    QCOMPARE(int(thumbnail.state), int(ThumbnailState::Picture));
    const QByteArray jpeg = encodeThumbnailJpeg(thumbnail.image);
    // The output must begin with the JPEG start marker followed by another marker.
    QVERIFY(jpeg.startsWith("\xff\xd8\xff"));
    const Thumbnail again = thumbnailFromJpeg(jpeg, 96);
    QCOMPARE(int(again.state), int(ThumbnailState::Picture));
    QCOMPARE(again.image.size(), thumbnail.image.size());
    QVERIFY(near(again.image.pixel(10, 10), kMain));
    // A null image encodes to an empty array rather than to a JPEG.
    QVERIFY(encodeThumbnailJpeg(QImage()).isEmpty());
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestThumbnail)
#include "test_thumbnail.moc"
