// Prints figures for the two slow paths of the program, side by side with a
// system tool doing the same file work:
//   1. Encrypt All over 1,000 JPEG-named files of 2 MB, then Decrypt All of
//      what it made, against `cp -r` followed by `sync` of them (Encrypt All
//      flushes every file), with the peak memory of each run.
//   1b. tessaryn-cli encrypt of 200 of those files against `cp -r; sync`,
//      with the tool's peak memory.
//   2. A search over a tree of 100,000 entries (half JPEG names) with the
//      real windows on screen (offscreen platform), every effect on, against
//      `find` over the same tree; and how often the status bar repaints.
//
// Usage: bench_commands [files=1000] [megabytes=2] [entries=100000]
// The search figure is one thread handing each entry to another and waiting
// for it; on a machine whose cores are busy with other work each hand-off
// waits for the scheduler, so run it on a quiet machine.
// Needs about 3 x files x megabytes of free disk in the temporary folder.

#include "benchsupport.h"
#include "mainwindow/mainwindow.h"
#include "messages.h"
#include "search/memoview.h"
#include "search/searchwindow.h"
#include "widgets/filelistbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

class YesSink final : public MessageSink {
public:
    int errors = 0;
    void information(const QString&) override {}
    void error(const QString& text) override {
        ++errors;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    bool question(const QString&) override { return true; }
};

// Counts paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return s;
}

// Starts the peak of resident memory (VmHWM) again from now.
void resetPeakResident() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void dropCopy(const QString& folder) {
    QDir(folder).removeRecursively();
    runTool("sync", {});
}

// Writes `count` files photo0000.jpg, ... of `megabytes` MB each into the
// folder: the JPEG start marker, then bytes of a multiplicative sequence
// (each run its own, so no file system shares their blocks). Empty when a
// file could not be written.
QStringList writePhotos(const QString& folder, int count, int megabytes, quint32 multiplier,
                        int shift) {
    QByteArray data(megabytes * 1000 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * multiplier) >> shift);
    data[0] = char(0xFF);
    data[1] = char(0xD8);
    data[2] = char(0xFF);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QString("/photo%1.jpg").arg(i, 4, 10, QChar('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write fixtures\n");
            return {};
        }
        paths << path;
    }
    return paths;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());
    YesSink sink;
    ScopedMessageSink installed(&sink);

    const int files = argc > 1 ? atoi(argv[1]) : 1000;
    const int megabytes = argc > 2 ? atoi(argv[2]) : 2;
    const int entries = argc > 3 ? atoi(argv[3]) : 100000;

    QTemporaryDir work;
    std::printf("Tessaryn commands benchmark (%d CPUs)\n\n", QThread::idealThreadCount());

    // ---- 1. Encrypt All against cp ------------------------------------------------
    {
        const QString src = work.filePath("plain");
        QDir().mkpath(src);
        const QStringList paths = writePhotos(src, files, megabytes, 2654435761u, 13);
        if (paths.isEmpty())
            return 1;
        runTool("sync", {});

        const QString copy = work.filePath("copy");
        // The better of two runs: the first one may pay for the write-back
        // of the fixtures.
        double cpSeconds = 1e9;
        for (int run = 0; run < 2; ++run) {
            cpSeconds = std::min(cpSeconds, runTool("cp", {"-r", src, copy}));
            dropCopy(copy);
        }
        // The better of two runs of cp -r; sync too.
        double cpSyncSeconds = 1e9;
        QElapsedTimer t;
        for (int run = 0; run < 2; ++run) {
            t.restart();
            runTool("cp", {"-r", src, copy});
            runTool("sync", {});
            cpSyncSeconds = std::min(cpSyncSeconds, t.nsecsElapsed() / 1e9);
            dropCopy(copy);
        }

        MainWindow form;
        form.setStartAnimationStepDelay(0);
        const double mb = double(files) * megabytes;
        std::printf("Encrypt All and Decrypt All, %d files of %d MB (%.0f MB)\n", files, megabytes,
                    mb);
        std::printf("  cp -r              %8.2f s  %8.0f MB/s\n", cpSeconds, mb / cpSeconds);
        std::printf("  cp -r; sync        %8.2f s  %8.0f MB/s\n", cpSyncSeconds,
                    mb / cpSyncSeconds);
        // Encrypt All of the photos, then Decrypt All of what it made.
        for (const bool encrypt : {true, false}) {
            const char* name = encrypt ? "Encrypt All" : "Decrypt All";
            FileListBox* from = encrypt ? form.jpegList() : form.xxxList();
            FileListBox* to = encrypt ? form.xxxList() : form.jpegList();
            // Decrypt All takes the list Encrypt All left.
            if (encrypt)
                from->setEntries(paths);
            to->setEntries({});
            runTool("sync", {});
            const long rssBefore = residentKiB("VmRSS");
            resetPeakResident();
            t.restart();
            encrypt ? form.encryptAll() : form.decryptAll();
            // The run goes on on its own thread; the window handles its end.
            while (form.fileBatchRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = t.nsecsElapsed() / 1e9;
            const long peak = residentKiB("VmHWM");
            const int done = to->count();
            std::printf("  %-18s %8.2f s  %8.0f MB/s  (%d of %d, %d errors)\n", name, seconds,
                        mb / seconds, done, files, sink.errors);
            std::printf("  %s / cp+sync    %.2f x   (goal within 1.5 x)\n", name,
                        seconds / cpSyncSeconds);
            std::printf("  %s peak memory: %ld MB resident, %ld MB more than before it\n", name,
                        peak / 1024, (peak - rssBefore) / 1024);
            std::printf("ROW\t%s, %d files of %d MB\t%.4f\tcp -r; sync\t%.4f\ts\n", name, files,
                        megabytes, seconds, cpSyncSeconds);
            std::printf("ROW\t%s peak memory growth (MB)\t%.4f\t-\t0\tMB\n", name,
                        (peak - rssBefore) / 1024.0);
        }
        std::printf("\n");
        QDir(src).removeRecursively();
    }

    // ---- 1b. tessaryn-cli encrypt against cp -r; sync ---------------------------
    {
        const int cliFiles = std::min(files, 200);
        const QString src = work.filePath("cli");
        QDir().mkpath(src);
        const QStringList paths = writePhotos(src, cliFiles, megabytes, 2246822519u, 11);
        if (paths.isEmpty())
            return 1;
        const QStringList args = QStringList{"--password-stdin", "encrypt"} + paths;
        runTool("sync", {});
        const QString copy = work.filePath("clicopy");
        QElapsedTimer t;
        double cpSyncSeconds = 1e9; // the better of two runs
        for (int run = 0; run < 2; ++run) {
            t.restart();
            runTool("cp", {"-r", src, copy});
            runTool("sync", {});
            cpSyncSeconds = std::min(cpSyncSeconds, t.nsecsElapsed() / 1e9);
            dropCopy(copy);
        }

        QProcess cli;
        cli.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        cli.start(QStringLiteral(TESSARYN_CLI), args);
        cli.write("Bench12345\n");
        cli.closeWriteChannel();
        cli.waitForFinished(-1);
        const double cliSeconds = t.nsecsElapsed() / 1e9;
        rusage children{};
        ::getrusage(RUSAGE_CHILDREN, &children);
        const int encrypted = int(QDir(src).entryList({"*.xxx"}, QDir::Files).size());
        const double mb = double(cliFiles) * megabytes;
        std::printf("tessaryn-cli encrypt, %d files of %d MB (%.0f MB)\n", cliFiles, megabytes, mb);
        std::printf("  cp -r; sync        %8.2f s  %8.0f MB/s\n", cpSyncSeconds,
                    mb / cpSyncSeconds);
        std::printf("  tessaryn-cli       %8.2f s  %8.0f MB/s  (%d of %d encrypted, status %d)\n",
                    cliSeconds, mb / cliSeconds, encrypted, cliFiles, cli.exitCode());
        std::printf("  tessaryn-cli / cp+sync   %.2f x   (goal within 1.5 x)\n",
                    cliSeconds / cpSyncSeconds);
        std::printf(
            "  peak memory of a child process (the largest of cp, sync, the tool): %ld MB\n\n",
            long(children.ru_maxrss / 1024));
        std::printf(
            "ROW\tpeak memory of the largest child: cp, sync, tessaryn-cli (MB)\t%.4f\t-\t0\tMB\n",
            children.ru_maxrss / 1024.0);
        std::printf("ROW\ttessaryn-cli encrypt, %d files of %d MB\t%.4f\tcp -r; sync\t%.4f\ts\n",
                    cliFiles, megabytes, cliSeconds, cpSyncSeconds);
        QDir(src).removeRecursively();
    }

    // ---- 2. Search against find -------------------------------------------------
    {
        const QString tree = work.filePath("tree");
        const int perFolder = 1000;
        const int folders = (entries + perFolder - 1) / perFolder;
        int made = 0;
        for (int f = 0; f < folders && made < entries; ++f) {
            const QString folder = tree + QString("/folder%1").arg(f);
            QDir().mkpath(folder);
            ++made;
            for (int i = 0; i < perFolder - 1 && made < entries; ++i, ++made) {
                QFile file(folder + (i % 2 ? QString("/img%1.jpg") : QString("/doc%1.txt")).arg(i));
                file.open(QIODevice::WriteOnly);
            }
        }
        runTool("find", {tree}); // warm the cache
        const double findSeconds = runTool("find", {tree});

        MainWindow form;
        form.setStartAnimationStepDelay(0);
        form.resize(800, 600);
        form.show();
        form.showJpegList();
        form.showNewSearchWindow();
        SearchWindow* search = form.currentSearchWindow();
        search->setSelectedFolder(tree);
        StatusPanel* status = search->findChild<StatusPanel*>("StatusPanel");
        PaintCounter statusPaints, listPaints, memoPaints;
        status->installEventFilter(&statusPaints);
        form.jpegList()->viewport()->installEventFilter(&listPaints);
        search->findChild<MemoView*>("Memo")->viewport()->installEventFilter(&memoPaints);
        QApplication::processEvents();
        statusPaints.paints = 0;
        listPaints.paints = 0;

        QElapsedTimer t;
        t.start();
        search->startSearch();
        // The user watches the results come in.
        search->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        while (search->walkRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        const double searchSeconds = t.nsecsElapsed() / 1e9;

        const int found = form.jpegList()->count();
        const int memoLines = search->findChild<MemoView*>("Memo")->lineCount();
        const double rate = made / searchSeconds;
        std::printf("Search, %d entries (%d JPEG names), windows shown, every effect on\n", made,
                    found);
        std::printf("  find               %8.3f s  %10.0f entries/s\n", findSeconds,
                    made / findSeconds);
        std::printf("  search window      %8.3f s  %10.0f entries/s  (%d list entries, %d memo "
                    "lines)\n",
                    searchSeconds, rate, found, memoLines);
        std::printf("  search / find            %.1f x   (goal within 10 x)\n",
                    searchSeconds / findSeconds);
        std::printf("  status bar repaints      %d in all, %.0f per second (goal at least 20, "
                    "not one per entry)\n",
                    statusPaints.paints, statusPaints.paints / searchSeconds);
        std::printf("  JPEG list repaints       %d in all, %.0f per second\n", listPaints.paints,
                    listPaints.paints / searchSeconds);
        std::printf("  memo repaints            %d in all, %.0f per second\n", memoPaints.paints,
                    memoPaints.paints / searchSeconds);
        std::printf("  per entry                %.2f us\n", searchSeconds * 1e6 / made);
        std::printf("ROW\tsearch window, %d entries\t%.4f\tfind\t%.4f\ts\n", made, searchSeconds,
                    findSeconds);
    }
    return 0;
}
