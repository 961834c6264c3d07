/*
 * Tests how skins are restored at start, switched by menu commands and loaded from files, and
 * which of these changes the engine applies and signals. Rig wires a SkinEngine and a SkinSwitch
 * together the way the main window does. The switch writes the choice index and file path into the
 * rig's fields. The engine's applier records each sheet it applies, and each skinChanged signal
 * snapshots the choice and file into stored. Every test builds a fresh Rig, calls restore first
 * and then menu commands, and checks engine state, applied sheets, stored snapshots and the
 * messages a MessageRecorder catches.
 */
#include "desktop/skins.h"
#include "messagerecorder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One snapshot of what the program would store; the -1 default marks a snapshot not taken from a
// choice.
struct Stored {
    int index = -1;
    QString file;
};

// The program's side as the main window wires it: every applied change
// stores the choice and the file; the applier records what was applied.
struct Rig {
    // Declared before choice, file and skins, so it is constructed before the switch receives it.
    SkinEngine engine;
    int choice = 0;
    QString file;
    // The switch is given engine, choice and file, so those must stay declared above it; moving
    // them below would hand it members that are not yet constructed.
    SkinSwitch skins{engine, choice, file};
    QList<Stored> stored;
    QStringList applied;
    Rig() {
        // Records every sheet the engine hands out, including an empty one when it switches off,
        // so tests can read the last one applied.
        engine.setApplier([this](const QString& sheet) { applied << sheet; });
        // The snapshot is taken when the signal fires, so it shows what the switch had written
        // into choice and file before the engine signalled.
        QObject::connect(&engine, &SkinEngine::skinChanged, [this] {
            stored << Stored{choice, file};
        });
    }
};

// The content of the valid skin file, and the sheet expected whenever that file is loaded.
const QString SampleSheet = "QPushButton { color: red; }";

} // namespace

class TestSkins : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_skin;   // a valid skin file
    QString m_binary; // not text
    QString m_huge;   // too large
    QString m_latin1; // not UTF-8

    // Maps the words used in the data tables to files; an empty or unknown word gives an empty
    // path, which the tests use as "no file".
    QString pathFor(const QString& which) const {
        if (which == "valid")
            return m_skin;
        // This path is never written, so it stands for a stored file that has since vanished.
        if (which == "missing")
            return m_dir.filePath("gone.skn");
        if (which == "binary")
            return m_binary;
        if (which == "huge")
            return m_huge;
        if (which == "latin1")
            return m_latin1;
        return {};
    }
    // Maps the table words to the sheet the engine should hold; "none" and unknown words give an
    // empty sheet.
    static QString sheetFor(const QString& which) {
        if (which == "blue")
            return builtInSkinSheet(0);
        if (which == "silver")
            return builtInSkinSheet(1);
        if (which == "green")
            return builtInSkinSheet(2);
        if (which == "file")
            return SampleSheet;
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Points the configuration folder into the temporary folder, so any settings the code
        // under test writes land there and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        m_skin = m_dir.filePath("Mine.skn");
        m_binary = m_dir.filePath("Binary.skn");
        m_huge = m_dir.filePath("Huge.skn");
        m_latin1 = m_dir.filePath("Latin.skn");
        const auto write = [](const QString& p, const QByteArray& d) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(d);
        };
        write(m_skin, SampleSheet.toUtf8());
        // Begins like a style sheet but goes on with NUL bytes, so it has to be refused as not
        // text.
        write(m_binary, QByteArray("QWidget {", 9) + QByteArray(40, '\0') + "PK\x03\x04");
        // Ten bytes over the engine's limit, so it is refused for its size alone.
        write(m_huge, QByteArray(SkinEngine::MaxSkinFileSize + 10, ' '));
        // Plain text apart from two bytes that are not valid UTF-8.
        write(m_latin1, "QLabel { qproperty-text: \"Gr\xfc\xdf\" }");
    }

    void builtInSkins() {
        QStringList sheets;
        // Each index below StoreCount must give a sheet that styles push buttons.
        for (int i = 0; i < SkinEngine::StoreCount; ++i) {
            sheets << builtInSkinSheet(i);
            QVERIFY2(sheets.last().contains("QPushButton"), qPrintable(QString::number(i)));
        }
        // Three distinct sheets, together with index 3 being empty, means the test passes only
        // when StoreCount is 3.
        QCOMPARE(QSet<QString>(sheets.begin(), sheets.end()).size(), 3);
        QVERIFY(builtInSkinSheet(3).isEmpty());
        QVERIFY(builtInSkinSheet(-1).isEmpty());
    }

    void restore_data() {
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QString>("storedFile"); // "", "valid", "missing", "binary"
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("sheet"); // blue, silver, green, file, none
        QTest::addColumn<int>("checked");
        QTest::addColumn<int>("errors");
        // A stored index of 999 matches no item, and the choice falls back to 0 with Blue applied.
        QTest::newRow("nothing stored: Blue") << 999 << "" << 0 << true << "blue" << 0 << 0;
        QTest::newRow("Blue") << 0 << "" << 0 << true << "blue" << 0 << 0;
        // A stored file is ignored when the choice is a built-in skin, but it is still read back
        // into rig.file.
        QTest::newRow("Silver") << 1 << "valid" << 1 << true << "silver" << 1 << 0;
        QTest::newRow("Green") << 2 << "" << 2 << true << "green" << 2 << 0;
        // Unskin restores switched off: sheet empty, item 3 checked, nothing applied.
        QTest::newRow("Unskin stays off") << 3 << "valid" << 3 << false << "none" << 3 << 0;
        QTest::newRow("Load with its file") << 4 << "valid" << 4 << true << "file" << 4 << 0;
        // A missing or empty file falls back to the Blue sheet but keeps choice 4, so Load stays
        // checked.
        QTest::newRow("Load, file missing: Blue")
            << 4 << "missing" << 4 << true << "blue" << 4 << 0;
        QTest::newRow("Load, no file: Blue") << 4 << "" << 4 << true << "blue" << 4 << 0;
        // An unreadable skin file also falls back to Blue, and it is the only case that reports an
        // error.
        QTest::newRow("Load, file not a skin: Blue")
            << 4 << "binary" << 4 << true << "blue" << 4 << 1;
        // An index outside 0..4, such as 7 or -2, is kept as the choice, leaves the engine on with
        // no sheet, and checks no item (-1).
        QTest::newRow("other value: on, nothing loaded")
            << 7 << "" << 7 << true << "none" << -1 << 0;
        QTest::newRow("negative value") << -2 << "" << -2 << true << "none" << -1 << 0;
    }
    void restore() {
        QFETCH(int, storedIndex);
        QFETCH(QString, storedFile);
        QFETCH(int, choice);
        QFETCH(bool, active);
        QFETCH(QString, sheet);
        QFETCH(int, checked);
        QFETCH(int, errors);
        MessageRecorder recorder;
        Rig rig;
        const QString file = pathFor(storedFile);
        rig.skins.restore(storedIndex, file);
        QCOMPARE(rig.choice, choice);
        // The file is read back as given, even when the choice does not use it.
        QCOMPARE(rig.file, file); // read back whatever the choice
        QCOMPARE(rig.engine.isActive(), active);
        QCOMPARE(rig.engine.sheet(), sheetFor(sheet));
        QCOMPARE(rig.skins.checkedItem(), checked);
        // When the engine is off, the applier must either not have run or last have received an
        // empty sheet.
        QCOMPARE(rig.applied.isEmpty() ? QString() : rig.applied.last(),
                 active ? sheetFor(sheet) : QString());
        QCOMPARE(recorder.texts().size(), errors);
        // Errors are reported in the form the recorder prefixes with "ERROR: ".
        if (errors)
            QVERIFY(recorder.texts().first().startsWith("ERROR: "));
    }

    void menuCommands_data() {
        // Steps: B/S/G (store skins), U (Unskin), L:<which> (Load a file).
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("checked");
        QTest::addColumn<int>("storedIndex"); // last stored, -1 none
        QTest::addColumn<QString>("storedFile");
        QTest::addColumn<int>("storeCount");
        // Trace: restoring 999 applies Blue and stores once, then S stores Silver with index 1, so
        // there are two snapshots.
        QTest::newRow("first start then Silver")
            << 999 << QStringList{"S"} << true << "silver" << 1 << 1 << "" << 2;
        QTest::newRow("Unskin switches off")
            << 0 << QStringList{"U"} << false << "blue" << 3 << 3 << "" << 2;
        // Trace: Green is applied (store 1), the first U switches off (store 2), and the second
        // switches on again with Green still held (store 3); the choice stays 3 throughout.
        QTest::newRow("Unskin twice shows the last skin again")
            << 2 << QStringList{"U", "U"} << true << "green" << 3 << 3 << "" << 3;
        // Restoring 3 applies nothing and so stores nothing; U then switches on with an empty
        // sheet, giving the only snapshot.
        QTest::newRow("Unskin from a start without skin switches on")
            << 3 << QStringList{"U"} << true << "none" << 3 << 3 << "" << 1;
        QTest::newRow("Green while off switches on")
            << 3 << QStringList{"G"} << true << "green" << 2 << 2 << "" << 1;
        QTest::newRow("Load stores the new file and choice")
            << 0 << QStringList{"L:valid"} << true << "file" << 4 << 4 << "valid" << 2;
        QTest::newRow("Load then Blue keeps the file")
            << 0 << QStringList{"L:valid", "B"} << true << "blue" << 0 << 0 << "valid" << 3;
        QTest::newRow("Load while off switches on")
            << 0 << QStringList{"U", "L:valid"} << true << "file" << 4 << 4 << "valid" << 3;
        // A missing file while a skin is on changes the checked item to 4, yet nothing new is
        // applied, so the only snapshot is still Silver's from the restore.
        QTest::newRow("Load a missing file keeps the skin")
            << 1 << QStringList{"L:missing"} << true << "silver" << 4 << 1 << "" << 1;
        // While off, loading even a missing file switches on with an empty sheet, and that change
        // stores choice 4 with the missing path.
        QTest::newRow("Load a missing file while off")
            << 3 << QStringList{"L:missing"} << true << "none" << 4 << 4 << "missing" << 1;
    }
    void menuCommands() {
        QFETCH(int, startIndex);
        QFETCH(QStringList, steps);
        QFETCH(bool, active);
        QFETCH(QString, sheet);
        QFETCH(int, checked);
        QFETCH(int, storedIndex);
        QFETCH(QString, storedFile);
        QFETCH(int, storeCount);
        MessageRecorder recorder;
        Rig rig;
        // Every run starts like the program does, restoring a choice with no file before any menu
        // command.
        rig.skins.restore(startIndex, QString());
        for (const QString& s : steps) {
            if (s == "B")
                rig.skins.skinClick(0);
            else if (s == "S")
                rig.skins.skinClick(1);
            else if (s == "G")
                rig.skins.skinClick(2);
            else if (s == "U")
                rig.skins.skinNoneClick();
            else
                rig.skins.skinLoad(pathFor(s.mid(2)));
        }
        QCOMPARE(rig.engine.isActive(), active);
        QCOMPARE(rig.engine.sheet(), sheetFor(sheet));
        // Applies only after a change, so every row must lead to at least one applied sheet.
        QCOMPARE(rig.applied.last(), active ? sheetFor(sheet) : QString());
        QCOMPARE(rig.skins.checkedItem(), checked);
        QCOMPARE(rig.stored.size(), storeCount);
        QCOMPARE(rig.stored.last().index, storedIndex);
        QCOMPARE(rig.stored.last().file, pathFor(storedFile));
        QVERIFY(recorder.texts().isEmpty());
    }

    void refusedSkinFiles_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("binary") << "binary"
                                << "is not a style sheet";
        QTest::newRow("not UTF-8") << "latin1"
                                   << "is not a style sheet";
        QTest::newRow("huge") << "huge"
                              << "is too large";
    }
    void refusedSkinFiles() {
        QFETCH(QString, which);
        QFETCH(QString, message);
        MessageRecorder recorder;
        Rig rig;
        // Starts from Green, so the test can show that a refused file leaves the held sheet in
        // place.
        rig.skins.restore(2, QString());
        const int before = rig.applied.size();
        rig.skins.skinLoad(pathFor(which));
        QCOMPARE(rig.engine.sheet(), builtInSkinSheet(2));
        QCOMPARE(rig.applied.size(), before); // nothing new applied
        // The choice still moves to Load (4) even though the file is refused.
        QCOMPARE(rig.choice, 4);
        QCOMPARE(recorder.texts().size(), 1);
        QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Error);
        // The message starts with the refused path, and the reason follows it.
        QVERIFY2(recorder.texts().first().startsWith("ERROR: The skin file " + pathFor(which)),
                 qPrintable(recorder.texts().first()));
        QVERIFY(recorder.texts().first().contains(message));
    }

    void engineSignalsOnlyAppliedChanges() {
        SkinEngine engine;
        QSignalSpy spy(&engine, &SkinEngine::skinChanged);
        // While off, loadStoreItem only holds the sheet: no signal and nothing applied.
        engine.loadStoreItem(1); // off: held, not applied
        QCOMPARE(spy.size(), 0);
        // Switching on applies the held Silver sheet, which is the first signal.
        engine.setActive(true);
        QCOMPARE(spy.size(), 1);
        // Setting the same state again must not signal.
        engine.setActive(true); // no change
        QCOMPARE(spy.size(), 1);
        // Index 5 is beyond the three built-in sheets, so the held sheet stays Silver and nothing
        // is signalled.
        engine.loadStoreItem(5); // beyond the store: nothing
        QCOMPARE(spy.size(), 1);
        QCOMPARE(engine.sheet(), builtInSkinSheet(1));
        engine.loadStoreItem(2);
        QCOMPARE(spy.size(), 2);
        // Switching off is a change too, and it signals.
        engine.setActive(false);
        QCOMPARE(spy.size(), 3);
    }
};

QTEST_MAIN(TestSkins)
#include "test_skins.moc"
