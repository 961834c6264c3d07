// Saves that other processes interrupt or race: list files and the settings
// hive killed in the middle of being written hold either the old or the new
// content, never a mix; two programs writing settings at once lose nothing.
// The test starts copies of itself as the writing processes.

#include "filefixtures.h"
#include "files/listfile.h"
#include "messagerecorder.h"
#include "settings/settingshive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

const QString kKey = QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\Path");

QStringList listContent(char tag, int count) {
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries.append(QStringLiteral("/home/user/Pictures/%1/photo %2.jpg").arg(tag).arg(i));
    return entries;
}

QString hiveText(char tag) {
    return QString(40000, QLatin1Char(tag));
}

void ready() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// Tells the parent that one more save is complete.
void saved() {
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
}

// Child: writes list contents A and B in turn until killed.
int writeListsForever(const QString& path) {
    const QStringList a = listContent('A', 20000), b = listContent('B', 27000);
    writeListFile(path, a);
    ready();
    for (bool useA = false;; useA = !useA) {
        writeListFile(path, useA ? a : b);
        saved();
    }
}

// Child: saves hive values A and B in turn until killed.
int writeHiveForever(const QString& hive) {
    SettingsHive reg(hive);
    reg.writeString(kKey, QStringLiteral("Big"), hiveText('A'));
    ready();
    for (bool useA = false;; useA = !useA) {
        reg.writeString(kKey, QStringLiteral("Big"), hiveText(useA ? 'A' : 'B'));
        reg.writeInteger(kKey, QStringLiteral("Turn"), useA ? 1 : 2);
        saved();
    }
}

// Child: saves `count` values of its own into the shared hive.
int writeOwnValues(const QString& hive, const QString& who, int count) {
    SettingsHive reg(hive);
    ready();
    for (int i = 0; i < count; ++i) {
        reg.writeString(kKey, who + QString::number(i), who + QStringLiteral("-value"));
        reg.writeInteger(kKey + QStringLiteral("\\") + who, QStringLiteral("N"), i);
    }
    return 0;
}

// Starts a copy of this program in one of the child modes; waits until it
// has done its first write.
bool startChild(QProcess& p, const QStringList& args) {
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!p.waitForStarted(30000))
        return false;
    while (!p.canReadLine()) {
        if (!p.waitForReadyRead(30000))
            return false;
    }
    return p.readLine().trimmed() == "ready";
}

// How long one save of a child takes here, in milliseconds (sanitizer
// builds and busy machines are many times slower), so the kills can be
// spread over a save.
int saveMs(const QStringList& args) {
    QProcess p;
    if (!startChild(p, args))
        return 50;
    QElapsedTimer clock;
    clock.start();
    int saves = 0;
    while (saves < 4 && p.waitForReadyRead(30000))
        while (p.canReadLine() && p.readLine().trimmed() == "saved")
            ++saves;
    const int ms = int(clock.elapsed()) / std::max(1, saves);
    p.kill();
    p.waitForFinished(30000);
    return std::max(1, ms);
}

// Waits until the child has finished `saves` more saves.
bool waitForSaves(QProcess& p, int saves) {
    while (saves > 0) {
        if (!p.canReadLine() && !p.waitForReadyRead(30000))
            return false;
        while (saves > 0 && p.canReadLine())
            if (p.readLine().trimmed() == "saved")
                --saves;
    }
    return true;
}

// Kills the child at a random moment of its next save or so. The round picks
// how many saves come first, so the content the kill interrupts alternates
// between A and B whatever the speed of the machine.
bool killDuringSave(QProcess& p, int round, int windowMs) {
    if (!waitForSaves(p, 1 + round % 2))
        return false;
    QThread::msleep(QRandomGenerator::global()->bounded(windowMs));
    p.kill(); // SIGKILL
    return p.waitForFinished(30000);
}

} // namespace

class TestProcessSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toLocal8Bit() + "/tessaryn-test-unused");
    }

    void listFileKilledDuringSave() {
        QTemporaryDir dir;
        const QString path = dir.filePath("jpg.dat");
        const QByteArray a = formatListFile(listContent('A', 20000));
        const QByteArray b = formatListFile(listContent('B', 27000));
        const QStringList args{QStringLiteral("lists"), path};
        const int window = saveMs(args);
        int sawA = 0, sawB = 0;
        for (int round = 0; round < 100; ++round) {
            QProcess child;
            QVERIFY(startChild(child, args));
            QVERIFY(killDuringSave(child, round, window));
            const QByteArray content = fileBytes(path);
            QVERIFY2(content == a || content == b,
                     qPrintable(QStringLiteral("round %1: %2 bytes, neither old nor new")
                                    .arg(round)
                                    .arg(content.size())));
            (content == a ? sawA : sawB)++;
        }
        // The kills landed while both contents were being written.
        QVERIFY(sawA > 0 && sawB > 0);
    }

    void hiveKilledDuringSave() {
        QTemporaryDir dir;
        const QString hive = dir.filePath("registry.reg");
        const QStringList args{QStringLiteral("hive"), hive};
        const int window = saveMs(args);
        int sawA = 0, sawB = 0;
        for (int round = 0; round < 100; ++round) {
            QProcess child;
            QVERIFY(startChild(child, args));
            QVERIFY(killDuringSave(child, round, window));
            MessageRecorder recorder;
            SettingsHive reg(hive);
            const QString big = reg.readString(kKey, QStringLiteral("Big"), "none");
            QVERIFY2(recorder.texts().isEmpty(), qPrintable(recorder.texts().join('\n')));
            QVERIFY2(big == hiveText('A') || big == hiveText('B'),
                     qPrintable(QStringLiteral("round %1: value of %2 characters, neither old "
                                               "nor new")
                                    .arg(round)
                                    .arg(big.size())));
            (big == hiveText('A') ? sawA : sawB)++;
        }
        QVERIFY(sawA > 0 && sawB > 0);
    }

    void twoProgramsSavingAtOnceLoseNothing() {
        QTemporaryDir dir;
        const QString hive = dir.filePath("registry.reg");
        const int count = 150;
        QProcess first, second;
        QVERIFY(startChild(first, {QStringLiteral("values"), hive, QStringLiteral("First"),
                                   QString::number(count)}));
        QVERIFY(startChild(second, {QStringLiteral("values"), hive, QStringLiteral("Second"),
                                    QString::number(count)}));
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        MessageRecorder recorder;
        SettingsHive reg(hive);
        for (const QString& who : {QStringLiteral("First"), QStringLiteral("Second")}) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.readString(kKey, who + QString::number(i), "lost"),
                         who + QStringLiteral("-value"));
            QCOMPARE(reg.readInteger(kKey + "\\" + who, "N", -1), count - 1);
        }
        QVERIFY(recorder.texts().isEmpty());
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--child")) {
        MessageRecorder quiet;
        if (args.at(2) == QLatin1String("lists") && args.size() == 4)
            return writeListsForever(args.at(3));
        if (args.at(2) == QLatin1String("hive") && args.size() == 4)
            return writeHiveForever(args.at(3));
        if (args.at(2) == QLatin1String("values") && args.size() == 6)
            return writeOwnValues(args.at(3), args.at(4), args.at(5).toInt());
        return 2;
    }
    TestProcessSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_processsafety.moc"
