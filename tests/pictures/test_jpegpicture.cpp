/*
 * Exercises JpegPicture, which measures a JPEG from its header at load time and decodes it into a
 * QImage on the first call to bitmap(). It also exercises the free helpers for progress
 * percentages, progress throttling, on-screen placement and printing. Each data-driven slot reads
 * one row at a time from its _data() table. Decoded bitmaps are compared with the synthetic
 * pattern that the fixture helpers draw into each JPEG, so the error bounds measure decoding loss
 * rather than exact pixels. The tests set decoding options between loadFromData and bitmap().
 * settingsDiscardBitmap shows which setters throw away a kept bitmap and which only store a value.
 */
#include "apperror.h"
#include "jpegfixtures.h"
#include "pictures/jpegpicture.h"
#include "pictures/picturegeometry.h"
#include "pictures/pictureprint.h"

#include <QPainter>

#include <QtTest>

namespace {

// Mean absolute difference between a decoded bitmap and the test pattern of
// a picture of `full` size, averaged over the pixels each decoded pixel stands
// for at a reduced scale. Gray pictures are compared with the luminance. Only
// the rows the bitmap has are compared (it may be the top part of a picture).
double patternError(const QImage& image, QSize full, bool gray) {
    // The reduction factor comes from the width alone. For example, a 160 wide picture decoded at
    // 1:2 to 80 gives f = 2, so each decoded pixel is compared with the mean of a 2x2 block. max
    // keeps f at 1 when the bitmap is as wide as the picture.
    const int f = std::max(1, full.width() / image.width());
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            double expected[3] = {0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < f; ++dy) {
                for (int dx = 0; dx < f; ++dx) {
                    // Clamping matters when the decoded size was rounded up. A 641 wide picture at
                    // 1:8 decodes to 81 pixels, and the last block would reach column 648, past
                    // the picture's last column 640.
                    const int px = std::min(x * f + dx, full.width() - 1);
                    const int py = std::min(y * f + dy, full.height() - 1);
                    unsigned char rgb[3];
                    fixturePixel(px, py, full.width(), full.height(), rgb);
                    for (int c = 0; c < 3; ++c)
                        expected[c] += rgb[c];
                    ++n;
                }
            }
            for (double& e : expected)
                e /= n;
            const QRgb p = image.pixel(x, y);
            if (gray) {
                // The expected luminance weights red, green and blue 30/59/11, and is compared
                // with qGray of the decoded pixel.
                const double l = (expected[0] * 30 + expected[1] * 59 + expected[2] * 11) / 100;
                sum += std::abs(qGray(p) - l);
            } else {
                // Colour pixels count the mean of the three channel differences, so the error
                // stays on the 0 to 255 scale of one channel.
                sum += (std::abs(qRed(p) - expected[0]) + std::abs(qGreen(p) - expected[1]) +
                        std::abs(qBlue(p) - expected[2])) /
                       3.0;
            }
        }
    }
    // Dividing by the bitmap's own pixel count keeps the result a per-pixel mean for a cropped
    // bitmap too.
    return sum / (image.width() * image.height());
}

// Returns true when every colour-table entry has equal red, green and blue. A non-indexed image
// has an empty table and also passes, so the callers here only use it on bitmaps expected to be
// indexed.
bool paletteIsGray(const QImage& image) {
    for (QRgb c : image.colorTable())
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
            return false;
    return true;
}

} // namespace

class TestJpegPicture : public QObject {
    Q_OBJECT

private slots:
    void measuredSize_data();
    void measuredSize();
    void outputFormats_data();
    void outputFormats();
    void cmykDecodesToRgb_data();
    void cmykDecodesToRgb();
    void progressiveMatchesBaseline_data();
    void progressiveMatchesBaseline();
    void refusedAtLoad_data();
    void refusedAtLoad();
    void truncatedDataDecodes();
    void decodeFailureIsAnError();
    void settingsDiscardBitmap();
    void progressStartsAndEnds();
    void percent_data();
    void percent();
    void throttle_data();
    void throttle();
    void drawRect_data();
    void drawRect();
    void printFit_data();
    void printFit();
    void printedRectangle_data();
    void printedRectangle();
};

void TestJpegPicture::measuredSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("expected");
    // scale is the power of two the sides are divided by, rounding up: 641 / 8 = 80.125 gives 81,
    // 9 / 8 gives 2, and 1 / 8 still gives 1.
    QTest::newRow("640x480 1:1") << 640 << 480 << 0 << QSize(640, 480);
    QTest::newRow("640x480 1:2") << 640 << 480 << 1 << QSize(320, 240);
    QTest::newRow("640x480 1:4") << 640 << 480 << 2 << QSize(160, 120);
    QTest::newRow("640x480 1:8") << 640 << 480 << 3 << QSize(80, 60);
    QTest::newRow("641 wide 1:8") << 641 << 480 << 3 << QSize(81, 60);
    QTest::newRow("641x481 1:2") << 641 << 481 << 1 << QSize(321, 241);
    QTest::newRow("9x9 1:8") << 9 << 9 << 3 << QSize(2, 2);
    QTest::newRow("1x1 1:8") << 1 << 1 << 3 << QSize(1, 1);
}

void TestJpegPicture::measuredSize() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, scale);
    QFETCH(QSize, expected);
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(width, height)));
    // The header size is the file's full size and does not depend on the scale set afterwards.
    QCOMPARE(picture.headerSize(), QSize(width, height));
    picture.setScale(scale);
    // Measured from the header before decoding, from the bitmap after.
    QCOMPARE(QSize(picture.width(), picture.height()), expected);
    // Decoding happens here. The sizes measured before and after must agree, so the header
    // arithmetic and the decoder must round the same way.
    const QImage bitmap = picture.bitmap();
    QCOMPARE(bitmap.size(), expected);
    QCOMPARE(QSize(picture.width(), picture.height()), expected);
}

void TestJpegPicture::outputFormats_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<bool>("grayscale");
    QTest::addColumn<int>("performance");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<bool>("grayOutput");
    QTest::addColumn<double>("maxError");
    // indexed and grayOutput describe the bitmap that must come out, not settings. A gray file
    // asked for 24 bit still gives an indexed gray bitmap. The bound is looser for 8 bit colour
    // because a palette quantises the colours.
    const int color = int(JpegFixture::Kind::Color);
    const int gray = int(JpegFixture::Kind::Gray);
    QTest::newRow("24 bit quality") << color << 0 << false << 0 << false << false << 10.0;
    QTest::newRow("24 bit speed") << color << 0 << false << 1 << false << false << 10.0;
    QTest::newRow("8 bit quality") << color << 1 << false << 0 << true << false << 24.0;
    QTest::newRow("8 bit speed") << color << 1 << false << 1 << true << false << 24.0;
    QTest::newRow("grayscale of colour") << color << 0 << true << 0 << true << true << 4.0;
    QTest::newRow("grayscale 8 bit speed") << color << 1 << true << 1 << true << true << 4.0;
    QTest::newRow("gray file as 24 bit") << gray << 0 << false << 0 << true << true << 4.0;
}

void TestJpegPicture::outputFormats() {
    QFETCH(int, kind);
    QFETCH(int, pixelFormat);
    QFETCH(bool, grayscale);
    QFETCH(int, performance);
    QFETCH(bool, indexed);
    QFETCH(bool, grayOutput);
    QFETCH(double, maxError);
    JpegFixture f;
    f.width = 96;
    f.height = 64;
    f.kind = JpegFixture::Kind(kind);
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(f)));
    picture.setPixelFormat(pixelFormat);
    picture.setGrayscale(grayscale);
    picture.setPerformance(performance);
    // All three settings were made before this first bitmap() call, so the one decode uses them
    // together.
    const QImage bitmap = picture.bitmap();
    QCOMPARE(bitmap.size(), QSize(96, 64));
    if (indexed) {
        QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
        QVERIFY(bitmap.colorCount() > 1);
        // An indexed bitmap needs a real palette of at most 236 entries; a single entry would mean
        // the pattern collapsed to one colour.
        QVERIFY(bitmap.colorCount() <= 236);
        QCOMPARE(paletteIsGray(bitmap), grayOutput);
    } else {
        QCOMPARE(bitmap.format(), QImage::Format_RGB888);
    }
    // No scale is set, so the comparison is pixel for pixel. Gray output is checked against
    // luminance, colour output channel by channel.
    const double error = patternError(bitmap, QSize(96, 64), grayOutput);
    QVERIFY2(error <= maxError, qPrintable(QString::number(error)));
}

void TestJpegPicture::cmykDecodesToRgb_data() {
    QTest::addColumn<bool>("adobe");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<bool>("grayscale");
    // With and without the Adobe marker, the CMYK file must decode to the same RGB pattern within
    // the same bound.
    QTest::newRow("adobe inverted") << true << 0 << false;
    QTest::newRow("plain") << false << 0 << false;
    QTest::newRow("adobe 8 bit") << true << 1 << false;
    QTest::newRow("adobe grayscale") << true << 0 << true;
}

void TestJpegPicture::cmykDecodesToRgb() {
    QFETCH(bool, adobe);
    QFETCH(int, pixelFormat);
    QFETCH(bool, grayscale);
    JpegFixture f;
    f.width = 64;
    f.height = 64;
    f.kind = JpegFixture::Kind::Cmyk;
    f.adobeMarker = adobe;
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(f)));
    // The file still reports four components, although the bitmap comes out as RGB or gray.
    QCOMPARE(picture.fileComponents(), 4);
    picture.setPixelFormat(pixelFormat);
    picture.setGrayscale(grayscale);
    const QImage bitmap = picture.bitmap();
    QCOMPARE(bitmap.size(), QSize(64, 64));
    // The bitmap is indexed exactly when 8 bit output or grayscale was asked for, and 24 bit
    // otherwise.
    QCOMPARE(bitmap.format() == QImage::Format_Indexed8, pixelFormat == 1 || grayscale);
    if (grayscale)
        QVERIFY(paletteIsGray(bitmap));
    const double error = patternError(bitmap, QSize(64, 64), grayscale);
    QVERIFY2(error < (pixelFormat == 1 ? 24.0 : 10.0), qPrintable(QString::number(error)));
}

void TestJpegPicture::progressiveMatchesBaseline_data() {
    QTest::addColumn<bool>("progressiveDisplay");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<int>("scale");
    QTest::newRow("plain decode") << false << 0 << 0;
    QTest::newRow("scan by scan") << true << 0 << 0;
    QTest::newRow("scan by scan 8 bit") << true << 1 << 0;
    QTest::newRow("scan by scan 1:2") << true << 0 << 1;
}

void TestJpegPicture::progressiveMatchesBaseline() {
    QFETCH(bool, progressiveDisplay);
    QFETCH(int, pixelFormat);
    QFETCH(int, scale);
    JpegFixture f;
    f.width = 160;
    f.height = 120;
    f.progressive = true;
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(f)));
    // Makes sure the fixture holds more than one scan, so the scan-by-scan rows reach that
    // decoding path.
    QVERIFY(picture.hasMultipleScans());
    picture.setProgressiveDisplay(progressiveDisplay);
    picture.setPixelFormat(pixelFormat);
    picture.setScale(scale);
    int runningOrEnd = 0;
    // Counts every report after the starting one, so at least the ending report must arrive
    // whichever way the picture is decoded.
    picture.setProgressHandler([&](const JpegPicture::Progress& p) {
        if (p.stage != JpegPicture::Stage::Starting)
            ++runningOrEnd;
    });
    const QImage bitmap = picture.bitmap();
    QVERIFY(runningOrEnd >= 1);
    // The 1:2 row gives 160 >> 1 by 120 >> 1 = 80x60. patternError then averages 2x2 blocks of the
    // full-size pattern.
    QCOMPARE(bitmap.size(), QSize(160 >> scale, 120 >> scale));
    const double error = patternError(bitmap, QSize(160, 120), false);
    QVERIFY2(error < (pixelFormat == 1 ? 24.0 : 10.0), qPrintable(QString::number(error)));
}

void TestJpegPicture::refusedAtLoad_data() {
    QTest::addColumn<QByteArray>("bytes");
    // good is a valid small JPEG. The patched rows change only its frame header, so their refusal
    // comes from the header values alone.
    const QByteArray good = makeJpeg(40, 30);
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("text") << QByteArray("This is not a picture at all.\n");
    QTest::newRow("start of image only") << good.left(2);
    QTest::newRow("cut inside the header") << good.left(100);
    QTest::newRow("65000 x 65000") << patchFrameHeader(good, 65000, 65000);
    QTest::newRow("just over the pixel limit") << patchFrameHeader(good, 12000, 10001);
    QTest::newRow("12 bit samples") << patchFrameHeader(good, 40, 30, 12);
    QTest::newRow("zero width") << patchFrameHeader(good, 0, 30);
    // A valid PNG written into memory, so the loader must also refuse a real picture of another
    // format.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    QTest::newRow("png bytes") << png;
}

void TestJpegPicture::refusedAtLoad() {
    QFETCH(QByteArray, bytes);
    JpegPicture picture;
    QString error;
    // A refused load gives a non-empty error text and leaves the picture empty, with zero width
    // and a null bitmap.
    QVERIFY(!picture.loadFromData(bytes, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(picture.isEmpty());
    QCOMPARE(picture.width(), 0);
    QVERIFY(picture.bitmap().isNull());
}

void TestJpegPicture::truncatedDataDecodes() {
    // A file cut off in the middle of its picture data still decodes: the
    // missing rows come out flat, the top rows as written.
    const QByteArray whole = makeJpeg(128, 128);
    JpegPicture picture;
    // Keeping two thirds of the bytes leaves the header whole, so the size still comes out in
    // full.
    QVERIFY(picture.loadFromData(whole.left(whole.size() * 2 / 3)));
    const QImage bitmap = picture.bitmap();
    QCOMPARE(bitmap.size(), QSize(128, 128));
    // Only the top 16 rows are compared, since the flat rows below would fail the pattern bound. A
    // 128 wide bitmap against 128 gives a factor of 1.
    QVERIFY(patternError(bitmap.copy(0, 0, 128, 16), QSize(128, 128), false) < 10.0);
}

void TestJpegPicture::decodeFailureIsAnError() {
    // This file passes loadFromData because its header is sound; the failure only shows when the
    // later scan is decoded.
    const QByteArray bytes = progressiveWithBadLaterScan();
    QVERIFY(!bytes.isEmpty());
    JpegPicture picture;
    QVERIFY(picture.loadFromData(bytes));
    QList<JpegPicture::Progress> reports;
    picture.setProgressHandler([&](const JpegPicture::Progress& p) { reports.append(p); });
    // A failing decode throws AppError from bitmap() instead of returning a null image.
    QVERIFY_THROWS_EXCEPTION(AppError, picture.bitmap());
    QVERIFY(picture.decodeFailed());
    QVERIFY(!picture.hasBitmap());
    QVERIFY(!reports.isEmpty());
    // Even a failed decode closes its progress with an Ending report, at 0 percent instead of 100.
    QCOMPARE(reports.last().stage, JpegPicture::Stage::Ending);
    QCOMPARE(reports.last().percent, 0);
    // The failure is remembered: no second decoding until a setting changes.
    reports.clear();
    QVERIFY_THROWS_EXCEPTION(AppError, picture.bitmap());
    QVERIFY(reports.isEmpty());
    // A setting change clears the remembered failure, and width() is then measured from the header
    // at 1:2 without decoding.
    picture.setScale(1);
    QVERIFY(!picture.decodeFailed());
    QCOMPARE(picture.width(), 40);
}

void TestJpegPicture::settingsDiscardBitmap() {
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(64, 64)));
    int changes = 0;
    // Counts calls of the change handler, which must fire exactly when a setter discards the
    // bitmap.
    picture.setChangeHandler([&] { ++changes; });
    QVERIFY(!picture.bitmap().isNull());
    QVERIFY(picture.hasBitmap());

    // Plain stores: the bitmap stays.
    picture.setProgressiveDisplay(true);
    picture.setProgressiveEncoding(true);
    picture.setScale(0);
    picture.setGrayscale(false);
    QVERIFY(picture.hasBitmap());
    QCOMPARE(changes, 0);

    // Each changer sets a new value for one setting that affects decoding. The loop decodes first
    // so there is a bitmap to lose, then checks that it is gone and the handler ran once.
    const QList<std::function<void()>> changers = {
        [&] { picture.setScale(2); }, [&] { picture.setPixelFormat(1); },
        [&] { picture.setGrayscale(true); }, [&] { picture.setPerformance(1); }};
    for (const auto& change : changers) {
        picture.bitmap();
        QVERIFY(picture.hasBitmap());
        const int before = changes;
        change();
        QVERIFY(!picture.hasBitmap());
        QCOMPARE(changes, before + 1);
    }
    // All four changes stay in force: scale 2 turns 64x64 into 16x16, and 8 bit output with
    // grayscale gives an indexed bitmap.
    QCOMPARE(picture.bitmap().size(), QSize(16, 16));
    QCOMPARE(picture.bitmap().format(), QImage::Format_Indexed8);
}

void TestJpegPicture::progressStartsAndEnds() {
    JpegPicture picture;
    QVERIFY(picture.loadFromData(makeJpeg(200, 100)));
    QList<JpegPicture::Progress> reports;
    picture.setProgressHandler([&](const JpegPicture::Progress& p) { reports.append(p); });
    picture.bitmap();
    // Only the first and last reports are pinned down here; the number of running reports between
    // them is not.
    QVERIFY(reports.size() >= 2);
    QCOMPARE(reports.first().stage, JpegPicture::Stage::Starting);
    QCOMPARE(reports.first().percent, 0);
    QCOMPARE(reports.last().stage, JpegPicture::Stage::Ending);
    QCOMPARE(reports.last().percent, 100);
    // A kept bitmap is not decoded again.
    reports.clear();
    picture.bitmap();
    QVERIFY(reports.isEmpty());
}

void TestJpegPicture::percent_data() {
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("expected");
    // The result is the share of passes done, with counter / limit as the fraction of the current
    // pass, truncated. Second of two gives (1 + 1/4) / 2 = 62.5, so 62; third of three gives 2 / 3
    // = 66.7, so 66.
    QTest::newRow("start") << 0 << 100 << 0 << 1 << 0;
    QTest::newRow("half of one pass") << 50 << 100 << 0 << 1 << 50;
    QTest::newRow("truncated") << 2 << 3 << 0 << 1 << 66;
    QTest::newRow("second of two") << 1 << 4 << 1 << 2 << 62;
    QTest::newRow("third of three passes") << 0 << 10 << 2 << 3 << 66;
    QTest::newRow("done") << 10 << 10 << 0 << 1 << 100;
    // With no passes there is no share to compute, and the result is 0 instead of a division by
    // zero.
    QTest::newRow("no passes") << 5 << 10 << 0 << 0 << 0;
    // More completed passes than the total would give (3 + 1) / 2 = 200 percent, which is capped
    // at 100.
    QTest::newRow("never above 100") << 10 << 10 << 3 << 2 << 100;
}

void TestJpegPicture::percent() {
    QFETCH(int, counter);
    QFETCH(int, limit);
    QFETCH(int, completed);
    QFETCH(int, total);
    QFETCH(int, expected);
    QCOMPARE(decodePercent(counter, limit, completed, total), expected);
}

void TestJpegPicture::throttle_data() {
    // Each call as "time:percent"; expected lists the calls reported.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("reported");
    // The first feed only records the start time and percent. A later feed is reported when at
    // least 500 ms have passed since the start or the last report, and its percent differs from
    // the one last recorded.
    QTest::newRow("first call only starts the clock") << QStringList{"1000:40"} << QList<int>{};
    QTest::newRow("not before 500 ms") << QStringList{"0:0", "499:30", "500:31"} << QList<int>{2};
    // 900 comes only 300 ms after the report at 600 and is skipped; 1100 comes 500 ms after it and
    // is reported.
    QTest::newRow("counted from the last report")
        << QStringList{"0:0", "600:10", "900:20", "1100:30"} << QList<int>{1, 3};
    // 700:0 is late enough but repeats the starting 0, so only 800:5, at index 2, is reported.
    QTest::newRow("same percent is not reported")
        << QStringList{"0:0", "700:0", "800:5"} << QList<int>{2};
    // 1200:10 comes 600 ms after the report at 600 but repeats its 10. 1300:11 comes 700 ms after
    // that report with a new percent.
    QTest::newRow("unchanged since the last report")
        << QStringList{"0:0", "600:10", "1200:10", "1300:11"} << QList<int>{1, 3};
}

void TestJpegPicture::throttle() {
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, reported);
    ProgressThrottle throttle;
    QList<int> actual;
    for (int i = 0; i < calls.size(); ++i) {
        const QStringList parts = calls[i].split(':');
        // feed takes the time in milliseconds and the percent. The indices collected are 0-based
        // positions in calls.
        if (throttle.feed(parts[0].toLongLong(), parts[1].toInt()))
            actual.append(i);
    }
    QCOMPARE(actual, reported);
}

void TestJpegPicture::drawRect_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("proportional");
    QTest::addColumn<QRect>("expected");
    // Without stretch, the picture keeps its size and is centred, with negative offsets when it is
    // larger than the area. Proportional alone only shrinks, while stretch also enlarges.
    // Proportional keeps the aspect by using the smaller of the two side ratios.
    const QSize area(400, 300);
    QTest::newRow("800x600 own size")
        << QSize(800, 600) << area << false << false << QRect(-200, -150, 800, 600);
    QTest::newRow("800x600 proportional")
        << QSize(800, 600) << area << false << true << QRect(0, 0, 400, 300);
    QTest::newRow("800x600 stretch")
        << QSize(800, 600) << area << true << false << QRect(0, 0, 400, 300);
    QTest::newRow("200x100 proportional keeps size")
        << QSize(200, 100) << area << false << true << QRect(100, 100, 200, 100);
    // The side ratios are 400/200 = 2 and 300/100 = 3. The smaller gives 400x200, centred at y =
    // (300 - 200) / 2 = 50.
    QTest::newRow("200x100 stretch proportional")
        << QSize(200, 100) << area << true << true << QRect(0, 50, 400, 200);
    QTest::newRow("200x100 stretch")
        << QSize(200, 100) << area << true << false << QRect(0, 0, 400, 300);
    QTest::newRow("200x100 own size")
        << QSize(200, 100) << area << false << false << QRect(100, 100, 200, 100);
    // The side ratios are 4 and 1.5, and 1.5 gives 150x300, centred at x = (400 - 150) / 2 = 125.
    QTest::newRow("tall stretch proportional")
        << QSize(100, 200) << area << true << true << QRect(125, 0, 150, 300);
    // Height limits here: 500 * 200 / 480 = 208.3 is kept as 208, then x = (400 - 208) / 2 = 96.
    QTest::newRow("wide but too tall for the area")
        << QSize(500, 480) << QSize(400, 200) << false << true << QRect(96, 0, 208, 200);
    // Width limits here: 310 * 100 / 300 = 103.3 gives 103, then y = (400 - 103) / 2 = 148.5 is
    // kept as 148.
    QTest::newRow("tall but too wide for the area")
        << QSize(300, 310) << QSize(100, 400) << false << true << QRect(0, 148, 100, 103);
    // The height is 2 * 101 / 3 = 67.3, kept as 67, and the offset is (101 - 67) / 2 = 17.
    QTest::newRow("truncated, not rounded")
        << QSize(3, 2) << QSize(101, 101) << true << true << QRect(0, 17, 101, 67);
    // (10 - 5) / 2 = 2.5 becomes 2, and in the next row (10 - 13) / 2 = -1.5 becomes -1, as
    // integer division truncates toward zero.
    QTest::newRow("odd difference halves toward zero")
        << QSize(5, 5) << QSize(10, 10) << false << false << QRect(2, 2, 5, 5);
    QTest::newRow("larger by an odd amount")
        << QSize(13, 13) << QSize(10, 10) << false << false << QRect(-1, -1, 13, 13);
    // A picture with no size has no ratio, so the whole area is returned.
    QTest::newRow("empty picture stretched")
        << QSize(0, 0) << area << true << true << QRect(0, 0, 400, 300);
}

void TestJpegPicture::drawRect() {
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(bool, stretch);
    QFETCH(bool, proportional);
    QFETCH(QRect, expected);
    QCOMPARE(pictureDrawRect(picture, area, stretch, proportional), expected);
}

void TestJpegPicture::printFit_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("expected");
    // The picture is scaled up or down by the smaller of 4800 / width and 6600 / height, then
    // truncated. 640x480 gives 7.5 against 13.75, so 4800x3600; 1000x8000 gives 4.8 against 0.825,
    // so 825x6600.
    QTest::newRow("640x480") << QSize(640, 480) << QSize(4800, 3600);
    QTest::newRow("480x640") << QSize(480, 640) << QSize(4800, 6400);
    QTest::newRow("2000x3000") << QSize(2000, 3000) << QSize(4400, 6600);
    QTest::newRow("100x100") << QSize(100, 100) << QSize(4800, 4800);
    QTest::newRow("6000x4000") << QSize(6000, 4000) << QSize(4800, 3200);
    // The ratios are 0.96 against 66, so the width limits the result to 4800x96.
    QTest::newRow("5000x100") << QSize(5000, 100) << QSize(4800, 96);
    QTest::newRow("1000x8000") << QSize(1000, 8000) << QSize(825, 6600);
    // A ratio of exactly 1 leaves the size unchanged, and an empty picture stays empty.
    QTest::newRow("4800x100") << QSize(4800, 100) << QSize(4800, 100);
    QTest::newRow("empty") << QSize(0, 0) << QSize(0, 0);
}

void TestJpegPicture::printFit() {
    QFETCH(QSize, picture);
    QFETCH(QSize, expected);
    QCOMPARE(printFitSize(picture, QSize(4800, 6600)), expected);
}

void TestJpegPicture::printedRectangle_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    // A page of 480 x 660 device pixels.
    QTest::newRow("small, enlarged") << QSize(64, 48) << QRect(0, 0, 480, 360);
    // The ratios are 10 and 660 / 64 = 10.3, and 10 gives 480x640.
    QTest::newRow("tall, enlarged then narrowed") << QSize(48, 64) << QRect(0, 0, 480, 640);
    // 480 / 1000 = 0.48 and 660 / 8000 = 0.0825. The smaller gives a width of 82.5, truncated to
    // 82, with a height of 660.
    QTest::newRow("larger than the page") << QSize(1000, 8000) << QRect(0, 0, 82, 660);
}

void TestJpegPicture::printedRectangle() {
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QImage bitmap(picture, QImage::Format_RGB888);
    // A solid blue bitmap, so every covered page pixel turns blue and the white page shows where
    // the picture stops.
    bitmap.fill(QColor(0, 0, 255));
    QImage page(480, 660, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // Returns the page rectangle drawn into, which must start at the top left rather than be
    // centred.
    const QRect drawn = drawPrintedPicture(painter, page.size(), bitmap);
    painter.end();
    QCOMPARE(drawn, expected);
    // Blue exactly inside the rectangle, at the top left of the page.
    QCOMPARE(page.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(page.pixel(expected.right(), expected.bottom()), qRgb(0, 0, 255));
    // The white checks are skipped where the rectangle reaches the page edge, as the 1000x8000 row
    // does at the bottom.
    if (expected.right() + 1 < page.width())
        QCOMPARE(page.pixel(expected.right() + 1, 0), qRgb(255, 255, 255));
    if (expected.bottom() + 1 < page.height())
        QCOMPARE(page.pixel(0, expected.bottom() + 1), qRgb(255, 255, 255));
}

QTEST_GUILESS_MAIN(TestJpegPicture)
#include "test_jpegpicture.moc"
