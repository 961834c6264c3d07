/*
 * Tests the settings store's read and save functions against a registry-style hive text file held
 * in a temporary folder by HiveFixture. Each test builds its hive with hiveWith, creates the
 * fixture and MessageRecorder before any SettingsHive, then calls the store functions with a
 * MainState. It checks the state fields, the values read back through the SettingsHive, or the raw
 * text of one hive section. The recorder collects the texts of reported errors, and most tests
 * expect it to stay empty. The last two tests cover a damaged file, reported once per run, and the
 * parse and write counters kept by SettingsHive::statistics.
 */
#include "apperror.h"
#include "hivefixture.h"
#include "messagerecorder.h"
#include "settings/settingsstore.h"

#include <QTest>

// Lets CipherKeys be a QTest data column and a QFETCH target in startKeys_data.
Q_DECLARE_METATYPE(CipherKeys)

namespace {

// Key below HKEY_CURRENT_USER that every section header and every HiveFixture::section lookup in
// this file is built from.
const QByteArray kSettings = "Software\\Brindlecove Software\\Tessaryn";
const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";

// A hive holding the given sections (subkey below the settings key, lines).
QByteArray hiveWith(const QList<QPair<QByteArray, QByteArray>>& sections) {
    // Every hive text starts with this header line and a blank line.
    QByteArray text = kHeader;
    for (const auto& s : sections)
        text += "[HKEY_CURRENT_USER\\" + kSettings + "\\" + s.first + "]\n" + s.second + "\n";
    return text;
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    // Starts with no hive at all. readFolders must store the working directory in encoded form
    // under all five names, and give the state the plain path.
    void firstStartStoresEncodedWorkingDirectory() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        MainState state;
        readFolders(reg, state, "/opt/tools/Tessaryn");
        // The compare below also fixes the order in which the five values are written: PathApp,
        // OpenDir, SaveDir, InitialDir, CurrentDir.
        const QByteArray stored = "%systemroot%/opt/tools/Tessaryn";
        QCOMPARE(hive.section(kSettings + "\\Path"),
                 QByteArray("\"PathApp\"=\"" + stored + "\"\n\"OpenDir\"=\"" + stored +
                            "\"\n\"SaveDir\"=\"" + stored + "\"\n\"InitialDir\"=\"" + stored +
                            "\"\n\"CurrentDir\"=\"" + stored + "\"\n"));
        for (const QString& f : {state.programFolder, state.openFolder, state.saveFolder,
                                 state.initialFolder, state.currentFolder})
            QCOMPARE(f, QString("/opt/tools/Tessaryn"));

        // A later start from elsewhere keeps the stored folders.
        MainState later;
        readFolders(reg, later, "/somewhere/else");
        // The stored value wins over the new working directory, because the values now exist.
        QCOMPARE(later.programFolder, QString("/opt/tools/Tessaryn"));
        QVERIFY(recorder.texts().isEmpty());
    }

    // The placeholder is replaced wherever it appears, but only in this exact case, so
    // "%systemroot%/a/%systemroot%/b" gives "/a//b". Only an exact "First Time" or an empty value
    // falls back to the working directory, and only those two are rewritten in the hive.
    void storedFoldersAreDecoded_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("rewrittenAtStart");
        QTest::newRow("encoded") << QByteArray("%systemroot%/home/u/pics") << "/home/u/pics"
                                 << false;
        QTest::newRow("hand-edited full path") << QByteArray("/data/pics") << "/data/pics" << false;
        QTest::newRow("placeholder twice")
            << QByteArray("%systemroot%/a/%systemroot%/b") << "/a//b" << false;
        QTest::newRow("other letter case stays")
            << QByteArray("%SystemRoot%/a") << "%SystemRoot%/a" << false;
        QTest::newRow("first-run marker") << QByteArray("First Time") << "/wd" << true;
        QTest::newRow("marker in other case is a folder")
            << QByteArray("first time") << "first time" << false;
        QTest::newRow("empty means default") << QByteArray("") << "/wd" << true;
    }
    void storedFoldersAreDecoded() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, folder);
        QFETCH(bool, rewrittenAtStart);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Path", "\"OpenDir\"=\"" + stored + "\"\n"}}));
        SettingsHive reg;
        MainState state;
        readFolders(reg, state, "/wd");
        QCOMPARE(state.openFolder, folder);
        // Rewritten rows must now hold the encoded working directory, "%systemroot%/wd". All other
        // rows keep the stored text unchanged. The "?" default would appear only if the value had
        // vanished.
        QCOMPARE(reg.readString(QString(kSettings) + "\\Path", "OpenDir", "?"),
                 rewrittenAtStart ? QString("%systemroot%/wd") : QString::fromUtf8(stored));
    }

    // Normal and Minimized write the new geometry. Maximized writes only WindowState, so Top,
    // Left, Width and Height keep their stored 1, 2, 3 and 4.
    void registrySaveEncodesFoldersAndPlacement_data() {
        QTest::addColumn<QString>("windowState");
        QTest::addColumn<bool>("geometryWritten");
        QTest::newRow("normal") << "Normal" << true;
        QTest::newRow("minimized") << "Minimized" << true;
        QTest::newRow("maximized") << "Maximized" << false;
    }
    void registrySaveEncodesFoldersAndPlacement() {
        QFETCH(QString, windowState);
        QFETCH(bool, geometryWritten);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Path", "\"PathApp\"=\"%systemroot%/prog\"\n"
                                      "\"SaveDir\"=\"%systemroot%/kept\"\n"},
                             {"Windows", "\"Top\"=\"1\"\n\"Left\"=\"2\"\n\"Width\"=\"3\"\n"
                                         "\"Height\"=\"4\"\n"}}));
        SettingsHive reg;
        MainState state;
        // Differs from the stored PathApp; the checks below show that saveSettings neither writes
        // this folder nor rewrites it in the state.
        state.programFolder = "/moved/prog";
        state.openFolder = "/home/u/Pictures";
        state.saveFolder = "%systemroot%/other"; // already encoded: not written
        state.currentFolder = "/cur";
        state.initialFolder = "/init";
        // The placement fields are given as state, top, left, width, height.
        saveSettings(reg, state, WindowPlacement{windowState, 10, 20, 640, 480});
        const QString path = QString(kSettings) + "\\Path";
        QCOMPARE(reg.readString(path, "OpenDir", ""), QString("%systemroot%/home/u/Pictures"));
        // The stored value survives, because a state value that already starts with the
        // placeholder is skipped, as the comment on saveFolder above says.
        QCOMPARE(reg.readString(path, "SaveDir", ""), QString("%systemroot%/kept"));
        QCOMPARE(reg.readString(path, "CurrentDir", ""), QString("%systemroot%/cur"));
        QCOMPARE(reg.readString(path, "InitialDir", ""), QString("%systemroot%/init"));
        QCOMPARE(reg.readString(path, "PathApp", ""), QString("%systemroot%/prog"));
        // The encoded form replaces the state's values.
        QCOMPARE(state.openFolder, QString("%systemroot%/home/u/Pictures"));
        QCOMPARE(state.saveFolder, QString("%systemroot%/other"));
        QCOMPARE(state.programFolder, QString("/moved/prog"));

        const QString win = QString(kSettings) + "\\Windows";
        QCOMPARE(reg.readString(win, "WindowState", ""), windowState);
        const QList<int> expected =
            geometryWritten ? QList<int>{10, 20, 640, 480} : QList<int>{1, 2, 3, 4};
        // Read as integers although stored as strings, so "640" must come back as 640.
        QCOMPARE((QList<int>{reg.readInteger(win, "Top", 0), reg.readInteger(win, "Left", 0),
                             reg.readInteger(win, "Width", 0), reg.readInteger(win, "Height", 0)}),
                 expected);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Round trip: the first start stores "/prog" for every folder, only openFolder changes, and a
    // start from another folder must read all of them back decoded.
    void foldersSurviveCloseAndRestart() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        MainState first;
        readFolders(reg, first, "/prog");
        first.openFolder = "/photos/2024";
        saveSettings(reg, first, WindowPlacement{});
        MainState second;
        readFolders(reg, second, "/elsewhere");
        QCOMPARE(second.openFolder, QString("/photos/2024"));
        QCOMPARE(second.saveFolder, QString("/prog"));
        QCOMPARE(second.programFolder, QString("/prog"));
    }

    // The default geometry is 184, 262, 500, 400. Only a WindowState of exactly Normal applies
    // stored numbers, and a missing value keeps its default, so "moved" gives 5, 262, 500, 400.
    // Maximized and Minimized keep the default numbers, and Maximized ignores the bad Top "abc"
    // without a message. An unknown case such as "normal" gives Nothing, and no WindowState at all
    // gives Centre.
    void windowPlacement_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("action");
        QTest::addColumn<QList<int>>("geometry"); // top, left, width, height
        QTest::newRow("nothing stored")
            << QByteArray() << int(PlacementAction::Centre) << QList<int>{184, 262, 500, 400};
        QTest::newRow("defaults stored")
            << QByteArray(
                   "\"Top\"=\"184\"\n\"Left\"=\"262\"\n\"Width\"=\"500\"\n\"Height\"=\"400\"\n")
            << int(PlacementAction::Centre) << QList<int>{184, 262, 500, 400};
        QTest::newRow("moved") << QByteArray("\"WindowState\"=\"Normal\"\n\"Top\"=\"5\"\n")
                               << int(PlacementAction::Geometry) << QList<int>{5, 262, 500, 400};
        QTest::newRow("maximized")
            << QByteArray("\"WindowState\"=\"Maximized\"\n\"Top\"=\"abc\"\n")
            << int(PlacementAction::Maximized) << QList<int>{184, 262, 500, 400};
        QTest::newRow("minimized")
            << QByteArray("\"WindowState\"=\"Minimized\"\n\"Top\"=\"5\"\n")
            << int(PlacementAction::Minimized) << QList<int>{184, 262, 500, 400};
        QTest::newRow("unknown state")
            << QByteArray("\"WindowState\"=\"normal\"\n\"Top\"=\"5\"\n")
            << int(PlacementAction::Nothing) << QList<int>{184, 262, 500, 400};
    }
    void windowPlacement() {
        QFETCH(QByteArray, stored);
        QFETCH(int, action);
        QFETCH(QList<int>, geometry);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Windows", stored}}));
        SettingsHive reg;
        MainState state;
        // The action is compared as an int because the data column holds an int.
        QCOMPARE(int(readWindowPlacement(reg, state)), action);
        const WindowPlacement& p = state.placement;
        QCOMPARE((QList<int>{p.top, p.left, p.width, p.height}), geometry);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each step that meets a bad value must raise an error, which runCommand reports by returning
    // false. That step must also reset its whole structure to defaults, including Top 7, which was
    // read before the bad Width.
    void badNumberRaisesAndLeavesStepDefaults() {
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Windows", "\"Top\"=\"7\"\n\"Width\"=\"abc\"\n"},
                             {"Options\\Image", "\"Scale\"=\"2\"\n\"Proportional\"=\"maybe\"\n"},
                             {"Options\\Fonts", "\"FontSize\"=\"x\"\n"},
                             {"Options\\Skins", "\"SkinIndex\"=\"\"\n\"SkinFile\"=\"/s.skn\"\n"},
                             {"Options", "\"Quick Start\"=\"0\"\n"}}));
        SettingsHive reg;
        MainState state;
        // These non-default starting values show that a failed step resets to defaults rather than
        // leaving earlier values in place.
        state.placement.top = 1;
        state.imageOptions.scale = 3;
        state.font.size = 12;
        QVERIFY(!runCommand([&] { readWindowPlacement(reg, state); }));
        QCOMPARE(state.placement, WindowPlacement{});
        QVERIFY(!runCommand([&] { readImageOptions(reg, state); }));
        QCOMPARE(state.imageOptions, ImageOptions{});
        QVERIFY(!runCommand([&] { readFont(reg, state); }));
        QCOMPARE(state.font, FontSettings{});
        // The next steps still work.
        QVERIFY(runCommand([&] { readSkin(reg, state); }));
        // An empty SkinIndex reads as 0 without an error, unlike the bad numbers above.
        QCOMPARE(state.skinChoice, 0);
        QCOMPARE(state.skinFile, QString("/s.skn"));
        QVERIFY(runCommand([&] { readQuickStart(reg, state); }));
        QCOMPARE(state.showQuickStart, false);
        // One text for each failing step, in call order, quoting the offending value.
        QCOMPARE(recorder.texts(), QStringList({"'abc' is not a valid integer value",
                                                "'maybe' is not a valid boolean value",
                                                "'x' is not a valid integer value"}));
    }

    // With no hive at all, every read must give its default and overwrite the preset false and 3,
    // and none of them may store the defaults.
    void valuesReadWithDefaults() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        MainState state;
        state.showQuickStart = false;
        state.skinChoice = 3;
        readQuickStart(reg, state);
        readImageOptions(reg, state);
        readFont(reg, state);
        readSkin(reg, state);
        QCOMPARE(state.showQuickStart, true);
        QCOMPARE(state.imageOptions, ImageOptions{});
        QCOMPARE(state.font, FontSettings{});
        QCOMPARE(state.skinChoice, 0);
        QCOMPARE(state.skinFile, QString());
        // Reading wrote no values: only empty keys exist.
        QCOMPARE(hive.section(kSettings + "\\Options\\Image"), QByteArray());
        QCOMPARE(hive.section(kSettings + "\\Options\\Fonts"), QByteArray());
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each save takes the settings key rather than the whole state. Reading everything back must
    // give exactly what was saved.
    void dialogValuesRoundTrip() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        MainState state;
        ImageOptions o;
        o.scale = 3;
        o.pixelFormat = 1;
        o.colorspace = 1;
        o.performance = 1;
        o.incrementalDisplay = true;
        o.progressiveEncoding = true;
        o.stretchToFit = true;
        saveImageOptions(reg, state.settingsKey, o);
        FontSettings f{11, "DejaVu Sans", true, false, true, false};
        saveFont(reg, state.settingsKey, f);
        saveSkin(reg, state.settingsKey, "/skins/a.skn", 4);
        saveQuickStart(reg, state.settingsKey, false);
        readImageOptions(reg, state);
        readFont(reg, state);
        readSkin(reg, state);
        readQuickStart(reg, state);
        QCOMPARE(state.imageOptions, o);
        QCOMPARE(state.font, f);
        QCOMPARE(state.skinFile, QString("/skins/a.skn"));
        QCOMPARE(state.skinChoice, 4);
        QCOMPARE(state.showQuickStart, false);
        // Stored texts as the other parts of the program expect them.
        QVERIFY(hive.section(kSettings + "\\Options\\Image").contains("\"Scale\"=\"3\"\n"));
        // Booleans are stored as "-1" for true and "0" for false. Proportional is not set here, so
        // it shows the stored false.
        QVERIFY(hive.section(kSettings + "\\Options\\Image").contains("\"StretchToFit\"=\"-1\"\n"));
        QVERIFY(hive.section(kSettings + "\\Options\\Image").contains("\"Proportional\"=\"0\"\n"));
        // Quick Start must be the only value directly under the Options key.
        QCOMPARE(hive.section(kSettings + "\\Options"), QByteArray("\"Quick Start\"=\"0\"\n"));
    }

    void versionCheck_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("absent") << QByteArray();
        QTest::newRow("older") << QByteArray("\"VersionNo\"=\"0.9\"\n");
        QTest::newRow("same") << QByteArray("\"VersionNo\"=\"1.0\"\n");
    }
    // Whatever was stored, whether absent, older or the same, checkVersion must leave "1.0" as the
    // only version value.
    void versionCheck() {
        QFETCH(QByteArray, stored);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Version", stored}}));
        SettingsHive reg;
        MainState state;
        checkVersion(reg, state);
        QCOMPARE(hive.section(kSettings + "\\Version"), QByteArray("\"VersionNo\"=\"1.0\"\n"));
    }

    void startKeys_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<CipherKeys>("start");
        QTest::newRow("built-in") << QByteArray() << kBuiltInStartKeys;
        QTest::newRow("set") << QByteArray("\"StartKey1\"=\"4\"\n\"StartKey2\"=\"5\"\n"
                                           "\"StartKey3\"=\"6\"\n")
                             << CipherKeys{4, 5, 6};
        // Each key keeps only its low 16 bits: 65537 gives 1 and -1 gives 65535. The missing
        // StartKey2 falls back to the built-in addend.
        QTest::newRow("low 16 bits")
            << QByteArray("\"StartKey1\"=\"65537\"\n\"StartKey3\"=\"-1\"\n")
            << CipherKeys{1, kBuiltInStartKeys.addend, 65535};
    }
    void startKeys() {
        QFETCH(QByteArray, stored);
        QFETCH(CipherKeys, start);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(hiveWith({{"Options\\Cipher", stored}}));
        SettingsHive reg;
        MainState state;
        readStartKeys(reg, state);
        QCOMPARE(state.workingKeys, start);
        // Read, never written.
        QCOMPARE(hive.section(kSettings + "\\Options\\Cipher"), stored);
    }

    // A damaged settings file is reported once for a whole run, start-up
    // reads, dialog saves and close together; the file stays as it was and
    // every value keeps its default.
    void damagedHiveIsReportedOnceForAWholeRun() {
        HiveFixture hive;
        MessageRecorder recorder;
        const QByteArray damaged =
            hiveWith({{"Windows", "\"Width\"=\"640\"\n"}, {"Options\\Image", "\"Scale\"=\"2\n"}});
        hive.write(damaged);
        SettingsHive reg;
        // A second SettingsHive on the same file still may not add a second report.
        SettingsHive quickStartOwn;
        MainState state;
        readStartKeys(reg, state);
        readQuickStart(reg, state);
        readImageOptions(reg, state);
        checkVersion(reg, state);
        readFolders(reg, state, "/wd");
        const PlacementAction placement = readWindowPlacement(reg, state);
        readFont(reg, state);
        readSkin(reg, state);
        saveImageOptions(reg, state.settingsKey, ImageOptions{});
        saveQuickStart(quickStartOwn, state.settingsKey, false);
        saveSettings(reg, state, WindowPlacement{"Normal", 1, 2, 3, 4});
        // No save may touch a file that failed to parse.
        QCOMPARE(hive.read(), damaged);
        QCOMPARE(state.imageOptions, ImageOptions{});
        // Centre, although Width 640 is stored, because nothing from the damaged file is used.
        QCOMPARE(int(placement), int(PlacementAction::Centre));
        QCOMPARE(state.openFolder, QString("%systemroot%/wd")); // encoded by saveSettings
        // Only the folders saveSettings writes are replaced by their encoded form; programFolder
        // keeps the plain working directory.
        QCOMPARE(state.programFolder, QString("/wd"));
        QCOMPARE(recorder.texts().size(), 1);
        const QString text = recorder.texts().at(0);
        QVERIFY2(text.contains(hive.hivePath()) && text.contains("line 7"), qPrintable(text));
    }

    // The reads of a later start parse the file once and write nothing; a
    // first start writes only the values it sets.
    void startParsesOnceAndWritesOnlyChanges() {
        HiveFixture hive;
        MessageRecorder recorder;
        auto start = [] {
            SettingsHive reg;
            MainState state;
            readStartKeys(reg, state);
            readQuickStart(reg, state);
            readImageOptions(reg, state);
            checkVersion(reg, state);
            readFolders(reg, state, "/wd");
            readWindowPlacement(reg, state);
            readFont(reg, state);
            readSkin(reg, state);
            saveSettings(reg, state, WindowPlacement{});
        };
        // The counters are read as differences because they are static and count across all tests
        // in this process.
        SettingsHive::Statistics before = SettingsHive::statistics();
        start(); // first start: five folders, the version, then the window at close
        QCOMPARE(SettingsHive::statistics().parses - before.parses, 0); // no file yet
        // 11 is the five folders, the one version value and five values written at close.
        QCOMPARE(SettingsHive::statistics().writes - before.writes, 11);

        // A later start in a new process, which has not read the file yet:
        // here the file is replaced by a copy, as another program saving it would.
        QVERIFY(hive.replace(hive.read()));
        before = SettingsHive::statistics();
        start();
        QCOMPARE(SettingsHive::statistics().parses - before.parses, 1);
        // Every value already matches, so the second start writes nothing.
        QCOMPARE(SettingsHive::statistics().writes - before.writes, 0);
        QVERIFY(recorder.texts().isEmpty());
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
