// Showing a large encrypted photo: from selection (the file name) to the
// decoded bitmap, at 1:1 and 1:8, against djpeg decoding the plain file.
// Every run is a child process so that its peak memory can be read.
//
//   bench_viewer            runs the whole comparison and prints the figures
//   bench_viewer --show <file> <scale> <performance>
//                           one show in this process (used as the child)
//   bench_viewer --write-photo <file>
//                           writes the generated photo as a plain JPEG

#include "benchsupport.h"
#include "crypto/cipher.h"
#include "jpegfixtures.h"
#include "pictures/jpegpicture.h"
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr CipherKeys kKeys{0x2B17, 0x0D5F, 0x61A3};
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;

// A photo-like picture: smooth shading, a few shapes and sensor-like noise,
// so that it compresses like a camera picture (several megabytes).
QByteArray makePhoto() {
    JpegFixture photo;
    photo.width = kWidth;
    photo.height = kHeight;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-12, 12);
    return compressRows(photo, [&](int y, unsigned char* row) {
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - 3000, dy = y - 2000;
            const bool disc = dx * dx + dy * dy < 1200 * 1200;
            int r = 60 + x * 140 / kWidth + (disc ? 40 : 0);
            int g = 90 + y * 120 / kHeight;
            int b = ((x / 300 + y / 300) % 2) ? 170 : 110;
            r += noise(random);
            g += noise(random);
            b += noise(random);
            row[x * 3] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
    });
}

QByteArray tinyJpeg() {
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    one.save(&buffer, "JPG");
    return bytes;
}

struct RunFigures {
    double wallMs = 0;   // whole child process, start to exit
    double cpuMs = 0;    // user and system time of the child
    double innerMs = -1; // as measured inside the child (ours only)
    long peakKb = -1;    // the child's own peak resident size (ours only)
};

double toMs(const timeval& t) {
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Runs a program as a child process and measures it.
RunFigures runChild(const QStringList& args, bool quiet) {
    std::vector<QByteArray> storage;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    RunFigures figures;
    if (spawned != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return figures;
    }
    QByteArray output;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    figures.wallMs = clock.nsecsElapsed() / 1e6;
    figures.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    const QList<QByteArray> reported = output.trimmed().split(' ');
    if (reported.size() == 2) {
        figures.innerMs = reported[0].toDouble();
        figures.peakKb = reported[1].toLong();
    }
    return figures;
}

// Best (lowest) figures of several runs, each taken on its own: the machine
// may be shared, and the lowest figure is the one least disturbed.
RunFigures best(const QStringList& args, bool quiet = false) {
    RunFigures result;
    for (int i = 0; i < kRuns; ++i) {
        const RunFigures f = runChild(args, quiet);
        if (i == 0) {
            result = f;
            continue;
        }
        result.wallMs = std::min(result.wallMs, f.wallMs);
        result.cpuMs = std::min(result.cpuMs, f.cpuMs);
        if (f.innerMs >= 0)
            result.innerMs = std::min(result.innerMs, f.innerMs);
        result.peakKb = std::max(result.peakKb, f.peakKb);
    }
    return result;
}

int showOnce(const QString& path, int scale, int performance) {
    QElapsedTimer clock;
    clock.start();
    LoadedPicture loaded = loadPictureFile(path, kKeys);
    if (!loaded.shown())
        return 1;
    loaded.picture.setScale(scale);
    loaded.picture.setPerformance(performance);
    const QImage bitmap = loaded.picture.bitmap();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (bitmap.isNull())
        return 1;
    std::printf("%.2f %ld\n", ms, peakResidentKb());
    return 0;
}

void printRow(const char* what, const RunFigures& f) {
    std::printf("  %-38s wall %7.1f ms  cpu %7.1f ms", what, f.wallMs, f.cpuMs);
    if (f.innerMs >= 0)
        std::printf("  in process %7.1f ms  peak %6.1f MB", f.innerMs, f.peakKb / 1024.0);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--show"))
        return showOnce(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--write-photo")) {
        QFile out(args[2]);
        const QByteArray photo = makePhoto();
        return out.open(QIODevice::WriteOnly) && out.write(photo) == photo.size() ? 0 : 1;
    }

    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("Generating a %d x %d photo...\n", kWidth, kHeight);
    const QByteArray photo = makePhoto();
    const QString plain = dir.filePath(QStringLiteral("photo.jpg"));
    const QString encrypted = dir.filePath(QStringLiteral("photo.xxx"));
    {
        QFile p(plain), e(encrypted);
        if (!p.open(QIODevice::WriteOnly) || p.write(photo) != photo.size() ||
            !e.open(QIODevice::WriteOnly) ||
            e.write(cipherBuffer(photo, kKeys, true)) != photo.size())
            return 1;
    }
    std::printf("File size %.2f MB; best of %d runs each, every run a new process.\n\n",
                photo.size() / 1048576.0, kRuns);

    const QString self = app.applicationFilePath();
    const auto ours = [&](int scale, int performance) {
        return best({self, QStringLiteral("--show"), encrypted, QString::number(scale),
                     QString::number(performance)});
    };
    const RunFigures full = ours(0, 0);
    const RunFigures fullSpeed = ours(0, 1);
    const RunFigures eighth = ours(3, 0);
    // A show of a 1 x 1 picture: what a process of this program costs anyway.
    const QString tiny = dir.filePath(QStringLiteral("tiny.xxx"));
    {
        QFile t(tiny);
        if (!t.open(QIODevice::WriteOnly) || t.write(cipherBuffer(tinyJpeg(), kKeys, true)) <= 0)
            return 1;
    }
    const RunFigures bare =
        best({self, QStringLiteral("--show"), tiny, QStringLiteral("0"), QStringLiteral("0")});
    printRow("show encrypted, 1:1, Quality", full);
    printRow("show encrypted, 1:1, Speed", fullSpeed);
    printRow("show encrypted, 1:8, Quality", eighth);
    printRow("show a 1 x 1 picture (process cost)", bare);
    RunFigures dj, djSpeed, dj8, djInt;
    if (!djpeg.isEmpty()) {
        // "Quality" decodes with the floating-point DCT and "Speed" with the
        // fast integer one, so djpeg runs with the same method; its own
        // default (the accurate integer DCT) is printed for reference.
        const auto djpegRun = [&](const QString& dct, const QString& scale) {
            return best({djpeg, QStringLiteral("-dct"), dct, QStringLiteral("-scale"), scale,
                         QStringLiteral("-outfile"), QStringLiteral("/dev/null"), plain});
        };
        dj = djpegRun(QStringLiteral("float"), QStringLiteral("1/1"));
        djSpeed = djpegRun(QStringLiteral("fast"), QStringLiteral("1/1"));
        dj8 = djpegRun(QStringLiteral("float"), QStringLiteral("1/8"));
        djInt = djpegRun(QStringLiteral("int"), QStringLiteral("1/1"));
        printRow("djpeg -dct float, 1:1 (as Quality)", dj);
        printRow("djpeg -dct fast, 1:1 (as Speed)", djSpeed);
        printRow("djpeg -dct float, 1:8 (as Quality)", dj8);
        printRow("djpeg -dct int, 1:1 (its default)", djInt);
    } else {
        std::printf("  djpeg not found (Debian package libjpeg-turbo-progs)\n");
    }
    std::printf("\n");
    if (dj.wallMs > 0) {
        std::printf("1:1 show / djpeg 1:1     wall %.2f  cpu %.2f   (same DCT; goal within 1.1)\n",
                    full.wallMs / dj.wallMs, full.cpuMs / dj.cpuMs);
        std::printf("1:1 Speed / djpeg fast   wall %.2f  cpu %.2f   (same DCT)\n",
                    fullSpeed.wallMs / djSpeed.wallMs, fullSpeed.cpuMs / djSpeed.cpuMs);
        std::printf("1:8 show / djpeg 1:8     wall %.2f  cpu %.2f   (same DCT; goal within 1.1)\n",
                    eighth.wallMs / dj8.wallMs, eighth.cpuMs / dj8.cpuMs);
        std::printf("djpeg 1:8 / djpeg 1:1    wall %.2f  cpu %.2f   (for reference)\n",
                    dj8.wallMs / dj.wallMs, dj8.cpuMs / dj.cpuMs);
    }
    std::printf("1:8 show / 1:1 show      wall %.2f  cpu %.2f  in process %.2f   (goal under "
                "0.25)\n",
                eighth.wallMs / full.wallMs, eighth.cpuMs / full.cpuMs,
                eighth.innerMs / full.innerMs);
    std::printf("Peak memory of a show: 1:1 %.1f MB, 1:8 %.1f MB (bare process %.1f MB)\n",
                full.peakKb / 1024.0, eighth.peakKb / 1024.0, bare.peakKb / 1024.0);
    // One line per comparison for scripts: ROW, what, ours, peer, peer's, unit.
    if (dj.wallMs > 0) {
        std::printf("ROW\tshow encrypted %dx%d, 1:1\t%.4f\tdjpeg -dct float 1:1\t%.4f\ts\n", kWidth,
                    kHeight, full.wallMs / 1000, dj.wallMs / 1000);
        std::printf("ROW\tshow encrypted %dx%d, 1:8\t%.4f\tdjpeg -dct float 1:8\t%.4f\ts\n", kWidth,
                    kHeight, eighth.wallMs / 1000, dj8.wallMs / 1000);
    }
    return 0;
}
