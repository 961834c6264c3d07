// Speed of the two file lists: the main window loading two list files of
// 100,000 entries each at start, writing them at close, appending entries
// one at a time (as the search window does) and scrolling the list view.
// Prints the best of a few rounds in milliseconds.
//
//   bench_lists [entries per list, default 100000] [rounds, default 5]

#include "files/listfile.h"
#include "mainwindow/mainwindow.h"
#include "messages.h"
#include "quietsink.h"
#include "settings/settingshive.h"
#include "widgets/filelistbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Returns the smallest time of the rounds in milliseconds. run returns nothing, so a failing step
// is still timed. Starting from 1e300 assumes at least one round, which main guarantees.
double bestOf(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char* argv[]) {
    // An offscreen platform is used unless the caller chose one, so the window needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QuietSink sink;
    ScopedMessageSink installed(&sink);

    QTemporaryDir dir;
    // Points the settings at the temporary folder, so the user's own configuration is never
    // touched.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    QDir(dir.path()).mkpath("program/data");
    // The list files are found relative to program, the current folder.
    QDir::setCurrent(dir.filePath("program"));
    // Stored before the MainWindow is built, so the window reads this value.
    SettingsHive().writeBoolean("Software\\Brindlecove Software\\Tessaryn\\Options\\",
                                "Quick Start", false);

    QStringList jpg, xxx;
    // The numbers are padded to six digits, so every entry has the same length; for example, i =
    // 42 gives IMG_000042.jpg.
    for (int i = 0; i < entries; ++i) {
        jpg.append(QStringLiteral("/home/user/Pictures/2024/holiday/IMG_%1.jpg")
                       .arg(i, 6, 10, QLatin1Char('0')));
        xxx.append(QStringLiteral("/home/user/Pictures/2023/family/DSC_%1.xxx")
                       .arg(i, 6, 10, QLatin1Char('0')));
    }
    const QString program = dir.filePath("program");
    writeListFile(listFilePath(program, ListKind::Jpg), jpg);
    writeListFile(listFilePath(program, ListKind::Xxx), xxx);
    const qint64 bytes = QFileInfo(listFilePath(program, ListKind::Jpg)).size() +
                         QFileInfo(listFilePath(program, ListKind::Xxx)).size();

    MainWindow form;
    form.setStartAnimationStepDelay(0);
    form.show();
    form.showJpegList();
    // Lets the show and the switch to the JPEG list finish before any timing starts.
    QCoreApplication::processEvents();

    std::printf("list files: 2 x %d entries, %.1f MiB in all\n", entries, bytes / 1048576.0);
    // Each round reloads the same files. processEvents inside the step counts any work the load
    // leaves queued.
    const double load = bestOf(rounds, [&] {
        form.loadLists();
        QCoreApplication::processEvents();
    });
    std::printf("load both list files into the lists (start):   %8.1f ms\n", load);
    // This checks the state after the last round only. A mismatch is printed but does not change
    // the exit status.
    if (form.jpegList()->count() != entries || form.xxxList()->count() != entries)
        std::printf("  unexpected entry counts %d / %d\n", form.jpegList()->count(),
                    form.xxxList()->count());

    const double save = bestOf(rounds, [&] { form.saveLists(); });
    std::printf("write both list files (close):                  %8.1f ms\n", save);

    // The results are thrown away. Only the time spent reading and splitting matters, as part of
    // the load time above.
    const double parse = bestOf(rounds, [&] {
        (void)readListFile(listFilePath(program, ListKind::Jpg));
        (void)readListFile(listFilePath(program, ListKind::Xxx));
    });
    std::printf("  of which reading and splitting both files:    %8.1f ms\n", parse);

    // What any program pays for the same bytes: read both files whole, and
    // write them back (flushed to disk, as the lists are).
    const QString jpgPath = listFilePath(program, ListKind::Jpg);
    const QString xxxPath = listFilePath(program, ListKind::Xxx);
    QByteArray rawJpg, rawXxx;
    // The bytes read here are kept for the write test. If an open fails, the buffers stay empty
    // and the write test writes nothing.
    const double rawRead = bestOf(rounds, [&] {
        QFile a(jpgPath), b(xxxPath);
        if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) {
            rawJpg = a.readAll();
            rawXxx = b.readAll();
        }
    });
    // Writes to .copy files, so the list files stay as they are. flush hands Qt's buffer to the
    // kernel before fsync forces it to disk.
    const double rawWrite = bestOf(rounds, [&] {
        for (const auto& [path, data] :
             {std::pair{jpgPath + ".copy", &rawJpg}, std::pair{xxxPath + ".copy", &rawXxx}}) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                f.write(*data);
                f.flush();
                ::fsync(f.handle());
            }
        }
    });
    std::printf("read both files whole (any program):            %8.1f ms\n", rawRead);
    std::printf("write both files whole, flushed (any program):  %8.1f ms\n", rawWrite);
    // Converts milliseconds to seconds for the ROW lines.
    std::printf("ROW\tlist files load, 2 x %d entries\t%.4f\tread the files whole\t%.4f\ts\n",
                entries, load / 1000, rawRead / 1000);
    std::printf("ROW\tlist files save, 2 x %d entries\t%.4f\twrite the files, fsync\t%.4f\ts\n",
                entries, save / 1000, rawWrite / 1000);

    FileListBox* list = form.jpegList();
    const int appends = 10000;
    // The appends pile up across rounds: round one grows the list from entries to entries + 10000,
    // and round two to entries + 20000.
    const double append = bestOf(rounds, [&] {
        for (int i = 0; i < appends; ++i)
            list->append(QStringLiteral("/mnt/photos/new/%1.jpg").arg(i));
        QCoreApplication::processEvents();
    });
    // For example, 25 ms for 10000 appends is shown as 2.50 µs each.
    std::printf("append %d entries one at a time (shown list):  %8.1f ms (%.2f us each)\n", appends,
                append, append * 1000.0 / appends);

    const double scroll = bestOf(rounds, [&] {
        QScrollBar* bar = list->verticalScrollBar();
        // Steps 0 to 50 inclusive make 51 positions, from the top to the maximum. repaint paints
        // at once, so every paint falls inside the timing.
        for (int step = 0; step <= 50; ++step) {
            bar->setValue(bar->maximum() * step / 50);
            list->viewport()->repaint();
        }
    });
    std::printf("scroll through the list, 51 repaints:           %8.1f ms (%.2f ms each)\n", scroll,
                scroll / 51);
    // Always returns 0; unexpected counts are only printed.
    return 0;
}
