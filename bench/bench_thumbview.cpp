// Scrolling through a long list in the thumbnail grid while the thumbnails
// are being made: the time of each frame (the requests after the scroll,
// the thumbnails that arrived, and the repaint), compared with the same
// scrolling in the list of paths. Figures only; nothing is asserted.
// Usage: bench_thumbview [entries] [passes]

#include "filefixtures.h"
#include "jpegfixtures.h"
#include "pictures/thumbnailloader.h"
#include "widgets/filelistbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

struct Figures {
    double median = 0, p95 = 0, worst = 0;
    int frames = 0;
};

Figures figuresOf(std::vector<double> seconds) {
    Figures f;
    if (seconds.empty())
        return f;
    std::sort(seconds.begin(), seconds.end());
    f.frames = int(seconds.size());
    f.median = seconds[seconds.size() / 2];
    f.p95 = seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)];
    f.worst = seconds.back();
    return f;
}

// Scrolls from the top to the bottom by half a viewport per frame; each
// frame handles the events in hand (requests, arrived thumbnails) and
// repaints the viewport.
std::vector<double> scrollThrough(FileListBox& list) {
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    // A page is a view's height in the grid, a view's entries in the list.
    const int step = std::max(1, bar->pageStep() / 2);
    std::vector<double> frames;
    QElapsedTimer timer;
    for (int value = 0;; value += step) {
        bar->setValue(std::min(value, bar->maximum()));
        timer.start();
        QCoreApplication::processEvents();
        list.viewport()->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (value >= bar->maximum())
            break;
    }
    return frames;
}

void print(const char* what, const Figures& f) {
    std::printf("%-44s %6d frames  median %7.2f ms  p95 %7.2f ms  worst %7.2f ms\n", what, f.frames,
                f.median * 1e3, f.p95 * 1e3, f.worst * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;

    // A few photos, each under many names (hard links: real files, distinct
    // paths, little disk).
    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < 8; ++i) {
        JpegFixture f;
        f.width = 640 + 16 * i;
        f.height = 480;
        const QString path = dir.filePath(QString("photo%1.jpg").arg(i));
        if (!writeFile(path, makeJpeg(f)))
            return 1;
        photos.append(path);
    }
    QStringList paths;
    for (int i = 0; i < entries; ++i) {
        const QString path = dir.filePath(QString("p%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(photos[i % photos.size()]).constData(),
                   QFile::encodeName(path).constData()) != 0)
            return 1;
        paths.append(path);
    }

    FileListBox list;
    list.resize(800, 600);
    list.setEntries(paths);
    list.show();
    QCoreApplication::processEvents();

    std::vector<double> listFrames;
    for (int pass = 0; pass < passes; ++pass) {
        const std::vector<double> f = scrollThrough(list);
        listFrames.insert(listFrames.end(), f.begin(), f.end());
    }

    ThumbnailLoader loader(96, qint64(128) << 20);
    QObject::connect(&list, &FileListBox::thumbnailsWanted, &loader, &ThumbnailLoader::request);
    std::vector<double> decodingFrames, cachedFrames, switchSeconds, resizeSeconds;
    int madeDuringFirstPass = 0;
    for (int pass = 0; pass < passes; ++pass) {
        loader.clear();
        int made = 0;
        const auto counting = QObject::connect(&loader, &ThumbnailLoader::thumbnailReady,
                                               [&made](const QString&) { ++made; });
        QElapsedTimer switching;
        switching.start();
        list.setThumbnailLoader(&loader);
        QCoreApplication::processEvents();
        list.viewport()->repaint();
        switchSeconds.push_back(double(switching.nsecsElapsed()) / 1e9);
        // A narrower window: the grid is laid out again.
        switching.start();
        list.resize(list.width() - 100 + 200 * (pass % 2), list.height());
        QCoreApplication::processEvents();
        list.viewport()->repaint();
        resizeSeconds.push_back(double(switching.nsecsElapsed()) / 1e9);
        const std::vector<double> f = scrollThrough(list);
        decodingFrames.insert(decodingFrames.end(), f.begin(), f.end());
        madeDuringFirstPass = std::max(madeDuringFirstPass, made);
        // Once the loader has made what it will (all, or what its bound
        // holds: a second without a new thumbnail): the same scroll again.
        QElapsedTimer wait, quiet;
        wait.start();
        quiet.start();
        for (int seen = made;
             made < entries && quiet.elapsed() < 1000 && wait.elapsed() < 600000;) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (made != seen) {
                seen = made;
                quiet.restart();
            }
        }
        const std::vector<double> g = scrollThrough(list);
        cachedFrames.insert(cachedFrames.end(), g.begin(), g.end());
        QObject::disconnect(counting);
        list.setThumbnailLoader(nullptr);
    }

    const Figures inList = figuresOf(listFrames);
    const Figures decoding = figuresOf(decodingFrames);
    const Figures cached = figuresOf(cachedFrames);
    std::printf("%d entries, 800 x 600 view, %d passes top to bottom, half a view a frame\n",
                entries, passes);
    print("list of paths", inList);
    print("thumbnail grid, thumbnails being made", decoding);
    print("thumbnail grid, the loader settled", cached);
    std::printf("thumbnails made while scrolling the first time: %d of %d; cache %.1f MB\n",
                madeDuringFirstPass, entries, double(loader.cacheBytes()) / (1 << 20));
    std::printf("switch to the grid (layout, first frame): best %.2f ms; "
                "resize of the grid (layout, frame): best %.2f ms\n",
                *std::min_element(switchSeconds.begin(), switchSeconds.end()) * 1e3,
                *std::min_element(resizeSeconds.begin(), resizeSeconds.end()) * 1e3);
    std::printf("ROW\tthumbnail grid frame, %d entries, decoding (median)\t%.4f\t"
                "list of paths frame (median)\t%.4f\ts\n",
                entries, decoding.median, inList.median);
    std::printf("ROW\tthumbnail grid frame, %d entries, decoding (worst)\t%.4f\t"
                "list of paths frame (worst)\t%.4f\ts\n",
                entries, decoding.worst, inList.worst);
    std::printf("ROW\tthumbnail grid frame, %d entries, settled (median)\t%.4f\t"
                "list of paths frame (median)\t%.4f\ts\n",
                entries, cached.median, inList.median);
    return 0;
}
