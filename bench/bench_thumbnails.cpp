// Thumbnails of a folder of 12-megapixel photos through ThumbnailLoader, as
// the window asks for them: the time until the first 30 are ready (what a
// user sees first), the rate for the whole folder against `djpeg -scale 1/8`
// of the same files one after another, and the peak bytes of the cache.
// Four folders: photos without an EXIF thumbnail, with one (160 x 120, as
// cameras write), classic encrypted ones without, and progressive ones
// without.
//
//   bench_thumbnails [COUNT] [SIZE]   COUNT photos per folder (1000), SIZE
//                                     the thumbnails' side (160)
//
// The photos are a few generated ones, each linked many times over (hard
// links: the same bytes, so the folder costs little disk), and read from the
// page cache by both programs alike.

#include "benchsupport.h"
#include "crypto/cipher.h"
#include "jpegfixtures.h"
#include "pictures/thumbnail.h"
#include "pictures/thumbnailloader.h"
#include "quietsink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr CipherKeys kKeys{0x2B17, 0x0D5F, 0x61A3};
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kDistinctPhotos = 4;
constexpr int kFirstVisible = 30;
constexpr qint64 kCacheBound = 256LL << 20;

// A photo-like picture: smooth shading, shapes and sensor-like noise, so it
// compresses like a camera picture.
QByteArray makePhoto(unsigned seed, bool progressive = false) {
    JpegFixture photo;
    photo.width = kWidth;
    photo.height = kHeight;
    photo.quality = 92;
    photo.progressive = progressive;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-10, 10);
    const int cx = 1000 + int(seed % 3) * 900;
    return compressRows(photo, [&](int y, unsigned char* row) {
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - cx, dy = y - 1500;
            const bool disc = dx * dx + dy * dy < 900 * 900;
            const int r = 60 + x * 140 / kWidth + (disc ? 40 : 0) + noise(random);
            const int g = 90 + y * 120 / kHeight + noise(random);
            const int b = (((x / 250 + y / 250) % 2) ? 170 : 110) + noise(random);
            row[x * 3] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
    });
}

// The photo with an EXIF thumbnail of itself, 160 x 120 as cameras write.
QByteArray withOwnExifThumbnail(const QByteArray& photo) {
    const Thumbnail small = thumbnailFromJpeg(photo, 160);
    return withExifThumbnail(photo, encodeThumbnailJpeg(small.image, 80));
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A folder of `count` photos named 00000.jpg (or .xxx) and on, hard links to
// the distinct ones in turn (copies where links fail).
QStringList makeFolder(const QString& folder, const std::vector<QByteArray>& photos, int count,
                       const QString& extension) {
    QDir().mkpath(folder);
    QStringList distinct;
    for (size_t i = 0; i < photos.size(); ++i) {
        distinct << QStringLiteral("%1/distinct-%2%3").arg(folder).arg(i).arg(extension);
        if (!writeBytes(distinct.last(), photos[i]))
            return {};
    }
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            QStringLiteral("%1/%2%3").arg(folder).arg(i, 5, 10, QLatin1Char('0')).arg(extension);
        const QString& source = distinct[i % distinct.size()];
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) !=
                0 &&
            !QFile::copy(source, path))
            return {};
        paths << path;
    }
    return paths;
}

// User and system seconds of this process (RUSAGE_SELF) or of its ended
// children (RUSAGE_CHILDREN): the work done, whatever else the machine runs.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct LoaderFigures {
    double firstSeconds = 0; // until kFirstVisible thumbnails were ready
    double allSeconds = 0;   // until every one was
    double cpu = 0;          // seconds of processor time for all
    qint64 peakCacheBytes = 0;
    int pictures = 0; // ready as pictures (the others Locked or Broken)
};

// Asks a new loader for every path at once, as the window does on showing a
// folder, and waits for all.
LoaderFigures runLoader(const QStringList& paths, int size) {
    LoaderFigures figures;
    ThumbnailLoader loader(size, kCacheBound);
    loader.setKeys(kKeys);
    int ready = 0;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, &loop, [&](const QString& path) {
        ++ready;
        figures.peakCacheBytes = std::max(figures.peakCacheBytes, loader.cacheBytes());
        if (loader.cached(path) && loader.cached(path)->state == ThumbnailState::Picture)
            ++figures.pictures;
        if (ready == std::min<int>(kFirstVisible, paths.size()))
            figures.firstSeconds = clock.nsecsElapsed() / 1e9;
        if (ready == paths.size()) {
            figures.allSeconds = clock.nsecsElapsed() / 1e9;
            loop.quit();
        }
    });
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    clock.start();
    loader.request(paths);
    loop.exec();
    figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    return figures;
}

struct DjpegFigures {
    double seconds = -1; // -1 when a run failed
    double cpu = 0;
};

// djpeg -scale 1/8 of the first `count` files, one after another.
DjpegFigures runDjpeg(const QString& djpeg, const QStringList& paths, int count) {
    DjpegFigures figures;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        if (!runProgram(djpeg, {QStringLiteral("-scale"), QStringLiteral("1/8"),
                                QStringLiteral("-outfile"), QStringLiteral("/dev/null"), paths[i]}))
            return figures;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return figures;
}

void printFigures(const char* what, int count, const LoaderFigures& f) {
    std::printf("  %-36s first %d: %7.3f s   all %d: %7.2f s (%7.1f photos/s, cpu %6.2f ms a "
                "photo)   cache peak %6.1f MB   pictures %d\n",
                what, kFirstVisible, f.firstSeconds, count, f.allSeconds,
                f.allSeconds > 0 ? count / f.allSeconds : 0.0, f.cpu * 1e3 / count,
                f.peakCacheBytes / 1048576.0, f.pictures);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QuietSink sink;
    setMessageSink(&sink);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? std::max(kFirstVisible, args[1].toInt()) : 1000;
    const int size = args.size() > 2 ? std::max(16, args[2].toInt()) : 160;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("Generating %d photos of %d x %d...\n", kDistinctPhotos, kWidth, kHeight);
    std::fflush(stdout);
    std::vector<QByteArray> plain, exif, encrypted, progressive;
    for (int i = 0; i < kDistinctPhotos; ++i) {
        plain.push_back(makePhoto(unsigned(17 + i)));
        exif.push_back(withOwnExifThumbnail(plain.back()));
        encrypted.push_back(cipherBuffer(plain.back(), kKeys, true));
        progressive.push_back(makePhoto(unsigned(17 + i), true));
    }
    const QStringList plainPaths = makeFolder(dir.filePath("plain"), plain, count, ".jpg");
    const QStringList exifPaths = makeFolder(dir.filePath("exif"), exif, count, ".jpg");
    const QStringList encryptedPaths =
        makeFolder(dir.filePath("encrypted"), encrypted, count, ".xxx");
    const QStringList progressivePaths =
        makeFolder(dir.filePath("progressive"), progressive, count, ".jpg");
    if (plainPaths.isEmpty() || exifPaths.isEmpty() || encryptedPaths.isEmpty() ||
        progressivePaths.isEmpty()) {
        std::fprintf(stderr, "cannot write the photos\n");
        return 1;
    }
    std::printf("%d photos per folder, %.1f MB each; thumbnails of %d pixels; %d threads "
                "(cores: %d); cache bound %lld MB.\n\n",
                count, plain.front().size() / 1048576.0, size, QThread::idealThreadCount(),
                QThread::idealThreadCount(), kCacheBound >> 20);

    // A first pass puts the files in the page cache for every run alike.
    runLoader(plainPaths.mid(0, kDistinctPhotos), size);
    const LoaderFigures noExif = runLoader(plainPaths, size);
    const LoaderFigures withExif = runLoader(exifPaths, size);
    const LoaderFigures classic = runLoader(encryptedPaths, size);
    printFigures("ThumbnailLoader, no EXIF thumbnail", count, noExif);
    printFigures("ThumbnailLoader, EXIF thumbnail", count, withExif);
    printFigures("ThumbnailLoader, classic .xxx", count, classic);
    const LoaderFigures progressiveFigures = runLoader(progressivePaths, size);
    printFigures("ThumbnailLoader, progressive", count, progressiveFigures);

    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    double djpegAll = -1, djpegFirst = -1, djpegCpu = 0, djpegProgressive = -1;
    if (!djpeg.isEmpty()) {
        djpegFirst = runDjpeg(djpeg, plainPaths, kFirstVisible).seconds;
        const DjpegFigures all = runDjpeg(djpeg, plainPaths, count);
        djpegAll = all.seconds;
        djpegCpu = all.cpu;
        std::printf("  %-36s first %d: %7.3f s   all %d: %7.2f s (%7.1f photos/s, cpu %6.2f ms a "
                    "photo)\n",
                    "djpeg -scale 1/8, one after another", kFirstVisible, djpegFirst, count,
                    djpegAll, djpegAll > 0 ? count / djpegAll : 0.0, djpegCpu * 1e3 / count);
        const DjpegFigures progressiveAll = runDjpeg(djpeg, progressivePaths, count);
        djpegProgressive = progressiveAll.seconds;
        std::printf("  %-36s all %d: %7.2f s (%7.1f photos/s, cpu %6.2f ms a photo)\n",
                    "djpeg -scale 1/8, progressive", count, djpegProgressive,
                    djpegProgressive > 0 ? count / djpegProgressive : 0.0,
                    progressiveAll.cpu * 1e3 / count);
    } else {
        std::printf("  djpeg not found (Debian package libjpeg-turbo-progs)\n");
    }
    std::printf("\n");
    std::printf("First %d ready: %.3f s without EXIF, %.3f s with (goal under 0.5 s on 2 "
                "cores)\n",
                kFirstVisible, noExif.firstSeconds, withExif.firstSeconds);
    if (djpegAll > 0) {
        std::printf("Rate against djpeg: %.2fx without EXIF, %.2fx with, %.2fx classic .xxx "
                    "(goal at least 2x)\n",
                    djpegAll / noExif.allSeconds, djpegAll / withExif.allSeconds,
                    djpegAll / classic.allSeconds);
        if (djpegProgressive > 0)
            std::printf("Rate against djpeg, progressive photos: %.2fx\n",
                        djpegProgressive / progressiveFigures.allSeconds);
        std::printf("Processor time against djpeg's (its process start-ups included): %.2fx "
                    "without EXIF, %.2fx with, %.2fx classic .xxx (the wall-clock rate follows "
                    "from it and the cores free)\n",
                    djpegCpu / noExif.cpu, djpegCpu / withExif.cpu, djpegCpu / classic.cpu);
    }
    std::printf("Cache peak: %.1f MB for %d thumbnails (bound %lld MB); process peak %.1f MB\n",
                std::max({noExif.peakCacheBytes, withExif.peakCacheBytes, classic.peakCacheBytes}) /
                    1048576.0,
                count, kCacheBound >> 20, peakResidentKb() / 1024.0);
    // One line per comparison for scripts: ROW, what, ours, peer, peer's, unit.
    if (djpegAll > 0) {
        std::printf(
            "ROW\tthumbnails, first %d of %d (no EXIF)\t%.4f\tdjpeg -scale 1/8, %d\t%.4f\ts\n",
            kFirstVisible, count, noExif.firstSeconds, kFirstVisible, djpegFirst);
        std::printf("ROW\tthumbnails, %d photos (no EXIF)\t%.4f\tdjpeg -scale 1/8\t%.4f\ts\n",
                    count, noExif.allSeconds, djpegAll);
        std::printf("ROW\tthumbnails, %d photos (EXIF)\t%.4f\tdjpeg -scale 1/8\t%.4f\ts\n", count,
                    withExif.allSeconds, djpegAll);
        std::printf("ROW\tthumbnails, %d classic .xxx\t%.4f\tdjpeg -scale 1/8\t%.4f\ts\n", count,
                    classic.allSeconds, djpegAll);
    }
    if (djpegProgressive > 0) {
        std::printf("ROW\tthumbnails, %d progressive\t%.4f\tdjpeg -scale 1/8\t%.4f\ts\n", count,
                    progressiveFigures.allSeconds, djpegProgressive);
    }
    return 0;
}
