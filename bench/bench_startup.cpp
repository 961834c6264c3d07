// Start-up time of the main window against a bare Qt window: each run is a
// new process that builds its window, shows it and ends as soon as the
// window is on screen. Best of several runs each, wall clock from the
// process start. Prints a table and one machine-readable ROW line.
// Usage: bench_startup [runs]   (uses the offscreen platform unless
// QT_QPA_PLATFORM is set)

#include "mainwindow/mainwindow.h"
#include "messages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

class Silent final : public MessageSink {
public:
    void information(const QString&) override {}
    void error(const QString&) override {}
    bool question(const QString&) override { return false; }
};

// Child: builds the window, shows it and quits once it is exposed.
int showAndQuit(int argc, char** argv, bool mainWindow) {
    QApplication app(argc, argv);
    Silent silent;
    ScopedMessageSink sink(&silent);
    std::unique_ptr<QWidget> window;
    if (mainWindow)
        window = std::make_unique<MainWindow>();
    else
        window = std::make_unique<QWidget>();
    window->resize(640, 480);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 30000))
        return 1;
    return 0;
}

double bestRunMs(const QString& mode, int runs) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        p.start(QCoreApplication::applicationFilePath(), {mode});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "%s run failed\n", qPrintable(mode));
            return -1;
        }
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (qstrcmp(argv[1], "--main") == 0 || qstrcmp(argv[1], "--bare") == 0))
        return showAndQuit(argc, argv, qstrcmp(argv[1], "--main") == 0);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A first start with nothing stored: fresh settings and program folder.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QDir::setCurrent(home.path());
    QCoreApplication app(argc, argv);

    bestRunMs("--bare", 1); // warm the page cache
    const double bare = bestRunMs("--bare", runs);
    const double main = bestRunMs("--main", runs);
    if (bare < 0 || main < 0)
        return 1;
    std::printf("Start-up to a window on screen (%s platform), best of %d runs, new process each\n",
                qgetenv("QT_QPA_PLATFORM").constData(), runs);
    std::printf("  bare QWidget        %8.1f ms\n", bare);
    std::printf("  Tessaryn main window%8.1f ms\n", main);
    std::printf("  main / bare         %8.2f x\n", main / bare);
    std::printf("ROW\tstart-up of the main window\t%.4f\tbare Qt window\t%.4f\ts\n", main / 1000,
                bare / 1000);
    return 0;
}
