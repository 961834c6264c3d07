// Speed of the settings at start-up over a large settings file: the reads
// of the main window's start-up sequence (working keys, quick start, image
// options, version, folders, window placement, font, skin), each start in a
// new process, as the program starts. Two kinds of start over the same big
// hive: a first start (the program's own key not yet there, so folders and
// version are written) and a later start (every setting already stored).
// Prints the best of a few runs in milliseconds and one ROW line per size.
//
//   bench_settings [runs, default 3] [megabytes, default 2 20]

#include "apperror.h"
#include "messages.h"
#include "quietsink.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";
const QByteArray kSettings = "HKEY_CURRENT_USER\\Software\\Brindlecove Software\\Tessaryn";

// Other programs' keys filling the hive to about `bytes`.
QByteArray fillerKeys(qint64 bytes) {
    QByteArray text;
    text.reserve(bytes + 4096);
    int key = 0;
    while (text.size() < bytes) {
        text +=
            "[HKEY_CURRENT_USER\\Software\\Other Vendor\\Tool " + QByteArray::number(key++) + "]\n";
        for (int v = 0; v < 200 && text.size() < bytes; ++v)
            text += "\"Recent" + QByteArray::number(v) +
                    "\"=\"/home/user/Documents/projects/report-" + QByteArray::number(v) +
                    ".odt\"\n";
        text += "\n";
    }
    return text;
}

// Every setting the start-up reads, as a later start finds them.
QByteArray storedSettings(const QString& folder) {
    const QByteArray f = "%systemroot%" + folder.toUtf8();
    return "[" + kSettings + "\\Options]\n\"Quick Start\"=\"0\"\n\n[" + kSettings +
           "\\Options\\Image]\n\"Scale\"=\"1\"\n\"PixelFormat\"=\"0\"\n\"Colorspace\"=\"0\"\n"
           "\"Performance\"=\"0\"\n\"IncrementalDisplay\"=\"0\"\n\"ProgressiveDisplay\"=\"0\"\n"
           "\"ProgressiveEncoding\"=\"0\"\n\"Proportional\"=\"-1\"\n\"StretchToFit\"=\"0\"\n\n[" +
           kSettings +
           "\\Options\\Fonts]\n\"FontSize\"=\"9\"\n\"FontName\"=\"DejaVu Sans\"\n"
           "\"FontStyleBold\"=\"0\"\n\"FontStyleItalic\"=\"0\"\n"
           "\"FontStyleUnderline\"=\"0\"\n\"FontStyleStrikeout\"=\"0\"\n\n[" +
           kSettings + "\\Options\\Skins]\n\"SkinFile\"=\"\"\n\"SkinIndex\"=\"1\"\n\n[" +
           kSettings + "\\Options\\Cipher]\n\n[" + kSettings +
           "\\Version]\n\"VersionNo\"=\"1.0\"\n\n[" + kSettings + "\\Path]\n\"PathApp\"=\"" + f +
           "\"\n\"OpenDir\"=\"" + f + "\"\n\"SaveDir\"=\"" + f + "\"\n\"InitialDir\"=\"" + f +
           "\"\n\"CurrentDir\"=\"" + f + "\"\n\n[" + kSettings +
           "\\Windows]\n\"WindowState\"=\"Normal\"\n\"Top\"=\"100\"\n"
           "\"Left\"=\"120\"\n\"Width\"=\"640\"\n\"Height\"=\"480\"\n\n";
}

// Child: the settings reads of one start, in the order the main window makes them.
int readAtStart() {
    QuietSink sink;
    ScopedMessageSink installed(&sink);
    SettingsHive reg;
    MainState state;
    const bool ok = runCommand([&] {
        readStartKeys(reg, state);
        readQuickStart(reg, state);
        readImageOptions(reg, state);
        checkVersion(reg, state);
        readFolders(reg, state, QDir::currentPath());
        readWindowPlacement(reg, state);
        readFont(reg, state);
        readSkin(reg, state);
    });
    return ok ? 0 : 1;
}

bool putFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Best wall time of `runs` starts, each in a new process over a fresh copy
// of `hive` (a first start writes into it).
double bestStartMs(const QString& hivePath, const QByteArray& hive, int runs) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        if (!putFile(hivePath, hive))
            return -1;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        p.start(QCoreApplication::applicationFilePath(), {"--start"});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "start failed\n");
            return -1;
        }
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

double bestReadWholeMs(const QString& path, int runs) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            (void)f.readAll();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--start") == 0) {
        QCoreApplication app(argc, argv);
        return readAtStart();
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.append(std::max(1, atoi(argv[i])));
    if (sizes.isEmpty())
        sizes = {2, 20};

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    QDir(dir.path()).mkpath("config/tessaryn");
    QDir(dir.path()).mkpath("program");
    QDir::setCurrent(dir.filePath("program"));
    const QString hivePath = SettingsHive::defaultHivePath();

    std::printf("Settings reads of one start, new process each, best of %d runs\n", runs);
    for (int mb : sizes) {
        const QByteArray filler = fillerKeys(qint64(mb) * 1024 * 1024);
        const QByteArray firstHive = kHeader + filler;
        const QByteArray laterHive = kHeader + filler + storedSettings(dir.filePath("program"));
        const double first = bestStartMs(hivePath, firstHive, runs);
        const double later = bestStartMs(hivePath, laterHive, runs);
        const double whole = bestReadWholeMs(hivePath, runs);
        if (first < 0 || later < 0)
            return 1;
        std::printf("  %3d MB hive: first start %10.1f ms, later start %10.1f ms, "
                    "reading the file whole %6.1f ms\n",
                    mb, first, later, whole);
        std::printf("ROW\tsettings at start, %d MB hive\t%.4f\tread the hive whole\t%.4f\ts\n", mb,
                    later / 1000, whole / 1000);
    }
    return 0;
}
