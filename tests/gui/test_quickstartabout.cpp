/*
 * Checks the quick-start window, the about box, the total-memory text, the meminfo parser and the
 * font picker against fixed texts and behaviour. initTestCase points XDG_CONFIG_HOME at a
 * temporary folder. Before each slot, init deletes the settings hive file and resets the shared
 * MainState, so a flag stored by one row never reaches the next. The quick-start rows change the
 * flag through the window's checkbox. They then compare three things: the in-memory flag, the raw
 * value storedQuickStart reads back from the hive, and what readQuickStart gives a fresh state.
 * Each _data function feeds rows to the slot of the same name.
 */
#include "desktop/meminfo.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/fontpicker.h"
#include "dialogs/quickstartwindow.h"
#include "messagerecorder.h"
#include "settings/mainstate.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestQuickStartAbout : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The state every quick-start window under test is given. init replaces it with a
    // default-constructed one before each slot.
    MainState m_state;

    // Reads the raw "Quick Start" value from a new hive object under the state's settings key plus
    // "Options\\". When nothing was ever written it returns "<absent>", so a row can tell "never
    // written" apart from "0" or "-1".
    QString storedQuickStart() {
        SettingsHive reg;
        return reg.readString(m_state.settingsKey + "Options\\", "Quick Start", "<absent>");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Set before any SettingsHive is built, so the hive path is resolved inside the temporary
        // folder. QTemporaryDir removes that folder when the test object is destroyed.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }
    void init() {
        // Deleting the whole file, rather than writing defaults, leaves nothing stored at all. The
        // "never stored" rows of quickStartFlag depend on that.
        QFile::remove(SettingsHive::defaultHivePath());
        m_state = MainState{};
    }

    // Each row names a child widget by object name and gives its exact text. The compare is
    // character for character, so the doubled spaces, the trailing spaces and the misspelling in
    // these rows are part of what is expected.
    void quickStartTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "LabelTitle"
                               << "Quick Start Procedures For Tessaryn";
        QTest::newRow("1") << "Label1"
                           << "Step 1: Password - On the Password Form -  Enter your password, "
                              "confirm your password and press OK. REMEMBER your password - if you "
                              "forget it you will never be able to view the encrypted JPEG files "
                              "again.";
        QTest::newRow("2") << "Label2"
                           << "Step 2: Find Files - On the Tessaryn Form -  Press CTRL+S or "
                              "Search/Find Files from the menu - Go to your root directory and "
                              "press START, after it is finished press CLOSE. ";
        QTest::newRow("3") << "Label3"
                           << "Step 3: View the JPEG Files - On the Tessaryn Form -  Press CTRL+J "
                              "or View/JPEG List from the menu.";
        QTest::newRow("4") << "Label4"
                           << "Step 4: Encrypt ALL JPEG Files - On the Tessaryn Form -  Press "
                              "CTRL+E or Options/Encrypt All from the menu.";
        QTest::newRow("5") << "Label5"
                           << "Step 5: View the Encrypted JPEG Files - On the Tessaryn Form -  "
                              "Press CTRL+X or View/XXX List from the menu - Select a file with "
                              "your mouse or arrow keys and press ENTER.";
        QTest::newRow("6") << "Label6"
                           << "Step 6: View the Image JPEG File - On the Tessaryn Form -  Press "
                              "CTRL+I or View/Image from the menu - Press ENTER to return to the "
                              "previous file list (JPG or XXX)";
        QTest::newRow("7") << "Label7"
                           << "Step 7: Press ENTER to switch from the Image View to return to the "
                              "previous file list (JPG or XXX). Use your mouse or the arrow keys "
                              "to select the next image to view and then press ENTER again. ";
        QTest::newRow("8") << "Label8"
                           << "Step 8: When you start this application the next time you only "
                              "have to peform STEP 1, STEP 5, STEP 6 and STEP 7. Once you "
                              "understand the procedures then check the box below to hide this "
                              "page.";
        QTest::newRow("9") << "Label9"
                           << "Step 9: There are many options to allow you to select and encrypt "
                              "individual files. You can try these options after you learn the "
                              "basics. Right click for more options. You can resize the form by "
                              "dragging the edge or maximizing the screen.";
        QTest::newRow("box") << "CheckBoxQuickStart"
                             << "Do not show me this page again";
    }
    void quickStartTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget owner;
        // Built directly on a parent widget. The window title and the stay-on-top flag are checked
        // again in every row.
        QuickStartWindow w(&owner, m_state, QFont());
        QCOMPARE(w.windowTitle(), QString("Tessaryn Quick Start"));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        // A row names either a label or a checkbox. Looking the name up as both types and
        // requiring one of them lets one table cover both kinds of control.
        auto* label = w.findChild<QLabel*>(name);
        auto* box = w.findChild<QCheckBox*>(name);
        QVERIFY(label || box);
        QCOMPARE(label ? label->text() : box->text(), text);
    }

    void quickStartFlag_data() {
        QTest::addColumn<QString>("stored"); // "" absent, or the stored text
        QTest::addColumn<bool>("tick");      // the user's final state of the box
        QTest::addColumn<bool>("boxAtOpen");
        QTest::addColumn<bool>("flagAfter");
        QTest::addColumn<QString>("storedAfter");
        // Stored "0" opens with the box ticked and the flag off; "-1" or no value opens it clear.
        // Ticking writes "0" and clears showQuickStart; unticking writes "-1" and sets it. The
        // second row shows that leaving the box as it opened writes nothing at all.
        QTest::newRow("never stored, box clear, tick") << "" << true << false << false << "0";
        QTest::newRow("never stored, left clear: nothing written")
            << "" << false << false << true << "<absent>";
        QTest::newRow("switched off, box ticked, stays") << "0" << true << true << false << "0";
        QTest::newRow("switched off, untick") << "0" << false << true << true << "-1";
        QTest::newRow("switched on") << "-1" << true << false << false << "0";
    }
    void quickStartFlag() {
        QFETCH(QString, stored);
        QFETCH(bool, tick);
        QFETCH(bool, boxAtOpen);
        QFETCH(bool, flagAfter);
        QFETCH(QString, storedAfter);
        MessageRecorder recorder;
        SettingsHive reg;
        // An empty "stored" column means no value is written, so readQuickStart meets the absent
        // case.
        if (!stored.isEmpty())
            reg.writeString(m_state.settingsKey + "Options\\", "Quick Start", stored);
        readQuickStart(reg, m_state);

        QWidget owner;
        auto* w = QuickStartWindow::open(&owner, m_state, QFont());
        auto* box = w->findChild<QCheckBox*>("CheckBoxQuickStart");
        QCOMPARE(box->isChecked(), boxAtOpen);
        // Click only when the box differs from the wanted final state. Rows whose box already
        // matches therefore make no click, which is how the "left clear" row checks that nothing
        // is written.
        if (box->isChecked() != tick)
            box->click();
        QCOMPARE(m_state.showQuickStart, flagAfter);
        QCOMPARE(storedQuickStart(), storedAfter);
        // The next start reads what was written.
        MainState next;
        // A fresh MainState read from the same hive must end with the same flag the window set in
        // m_state.
        readQuickStart(reg, next);
        QCOMPARE(next.showQuickStart, flagAfter);
        // The recorder catches any message box the window would show; no row expects one.
        QVERIFY(recorder.texts().isEmpty());
    }

    // Two windows share one MainState. Ticking a's box writes "0" at once, but b's box only takes
    // the new flag when b becomes active.
    void quickStartWindowsShareTheFlag() {
        m_state.showQuickStart = true;
        QWidget owner;
        auto* a = QuickStartWindow::open(&owner, m_state, QFont());
        auto* b = QuickStartWindow::open(&owner, m_state, QFont());
        QVERIFY(a != b);
        QVERIFY(!b->findChild<QCheckBox*>("CheckBoxQuickStart")->isChecked());
        a->findChild<QCheckBox*>("CheckBoxQuickStart")->click();
        QCOMPARE(storedQuickStart(), QString("0"));
        // The other window takes the flag when it becomes active.
        b->activateWindow();
        // Activation arrives through the event loop, so QTRY_VERIFY below keeps processing events
        // until b reports itself active.
        QApplication::setActiveWindow(b);
        QTRY_VERIFY(b->isActiveWindow());
        QVERIFY(b->findChild<QCheckBox*>("CheckBoxQuickStart")->isChecked());
        // Taking the flag on activation does not write a different value back to the hive.
        QCOMPARE(storedQuickStart(), QString("0"));
    }

    void quickStartClosing() {
        QWidget owner;
        QFont given("DejaVu Sans", 12);
        given.setItalic(true);
        // QPointer becomes null when the window is deleted, so the test can watch for deletion
        // without holding a dangling pointer.
        QPointer<QuickStartWindow> w = QuickStartWindow::open(&owner, m_state, given);
        // The given font reaches the Close button, while Label1 stays non-italic, so the labels do
        // not take the given font.
        QCOMPARE(w->findChild<QPushButton*>("ButtonClose")->font(), given);
        QVERIFY(!w->findChild<QLabel*>("Label1")->font().italic());
        QVERIFY(w->isVisible());
        // The title bar only hides it.
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(w);
        w->show();
        // Unlike the title-bar close above, the Close button both hides the window and leads to
        // its deletion, which QTRY_VERIFY waits for below.
        w->findChild<QPushButton*>("ButtonClose")->click();
        QVERIFY(!w->isVisible());
        QTRY_VERIFY(w.isNull());
    }

    // Bytes are divided by 1024, rounded half up, grouped with the locale's thousands separator
    // and followed by " KB". For example, 1024 × 999 + 512 = 1,023,488 bytes, which is 999.5 KB
    // and gives "1,000 KB"; one byte less gives "999 KB". The 16 GiB row is 17,179,869,184 bytes,
    // so the count needs more than 32 bits.
    void totalMemory_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("text");
        QTest::newRow("512 MiB") << quint64(512) * 1024 * 1024 << "en_US"
                                 << "524,288 KB";
        QTest::newRow("1 GiB") << (quint64(1) << 30) << "en_US"
                               << "1,048,576 KB";
        QTest::newRow("16 GiB, beyond 32 bits") << (quint64(16) << 30) << "en_US"
                                                << "16,777,216 KB";
        QTest::newRow("German separator") << (quint64(1) << 30) << "de_DE"
                                          << "1.048.576 KB";
        QTest::newRow("rounds half up") << quint64(1024 * 999 + 512) << "en_US"
                                        << "1,000 KB";
        QTest::newRow("rounds down") << quint64(1024 * 999 + 511) << "en_US"
                                     << "999 KB";
        QTest::newRow("no grouping needed") << quint64(1024) << "en_US"
                                            << "1 KB";
    }
    void totalMemory() {
        QFETCH(quint64, bytes);
        QFETCH(QString, localeName);
        QFETCH(QString, text);
        QCOMPARE(formatTotalMemory(bytes, QLocale(localeName)), text);
    }

    // The total is MemTotal in kB times 1024, and load is the percentage in use. With
    // MemAvailable, 8,000,000 total less 2,000,000 available leaves 6,000,000 in use, which is 75.
    // Without it, free + buffers + cached = 100 + 50 + 250 = 400 of 1000, so 600 are in use: 60.
    // Text with no MemTotal line, or unparseable text, gives zero for both.
    void memInfo_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<int>("load");
        QTest::newRow("available") << QByteArray("MemTotal:        8000000 kB\nMemFree:  1000 kB\n"
                                                 "MemAvailable:    2000000 kB\n")
                                   << quint64(8000000) * 1024 << 75;
        QTest::newRow("old kernel")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n")
            << quint64(1000) * 1024 << 60;
        QTest::newRow("no total") << QByteArray("MemFree: 5 kB\n") << quint64(0) << 0;
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense::: \n") << quint64(0) << 0;
    }
    void memInfo() {
        QFETCH(QByteArray, text);
        QFETCH(quint64, total);
        QFETCH(int, load);
        const MemoryStatus s = parseMemInfo(text);
        QCOMPARE(s.totalBytes, total);
        QCOMPARE(s.loadPercent, load);
    }

    void aboutBox() {
        QWidget owner;
        // The owner gets a large font so the pixel-size check further down shows the dialog does
        // not inherit it.
        owner.setFont(QFont("DejaVu Serif", 20));
        // A 1 GiB total gives "1,048,576 KB" in the en_US locale, and a load of 37 gives "37 %";
        // both are checked below.
        AboutDialog box(&owner, MemoryStatus{quint64(1) << 30, 37}, QLocale("en_US"));
        QCOMPARE(box.windowTitle(), QString("About Tessaryn"));
        QVERIFY(box.isModal());
        QCOMPARE(box.height(), 304);
        QVERIFY(box.width() >= 465);
        // Equal minimum and maximum sizes mean the box has a fixed size. Its height is exactly
        // 304, and its width is whatever is at least 465.
        QCOMPARE(box.minimumSize(), box.maximumSize()); // no resizing
        // Figures stand clear of their captions and inside the box.
        for (const auto& [caption, figure] :
             {std::pair{"Label3", "PhysMem"}, std::pair{"Label4", "FreeRes"}}) {
            const QRect c = box.findChild<QLabel*>(caption)->geometry();
            const QRect f = box.findChild<QLabel*>(figure)->geometry();
            QVERIFY2(f.left() > c.right(), figure);
            QVERIFY2(f.right() < box.width(), figure);
        }
        QCOMPARE(box.findChild<QLabel*>("PhysMem")->text(), QString("1,048,576 KB"));
        QCOMPARE(box.findChild<QLabel*>("FreeRes")->text(), QString("37 %"));
        QCOMPARE(box.findChild<QLabel*>("Label7")->text(), QString("Version: Tessaryn V1.2"));
        QCOMPARE(box.findChild<QLabel*>("Label3")->text(), QString("Memory Available to Windows:"));
        QCOMPARE(box.findChild<QLabel*>("Label4")->text(), QString("Memory in Use:"));
        QCOMPARE(box.findChild<QLabel*>("Label6")->text(),
                 QString("Tessaryn encrypts and  decrypts JPEG files to prevent unauthorized "
                         "access. This product requires a password to view JPEG images that have "
                         "been encrypted by this product."));
        QVERIFY(!box.findChild<QLabel*>("ProgramIcon")->pixmap().isNull());
        // Its own font, not the owner's.
        QCOMPARE(box.font().pixelSize(), 11);
        auto* ok = box.findChild<QPushButton*>("ButtonOK");
        QCOMPARE(ok->toolTip(), QString("Close the About Box"));
        box.show();
        // OK accepts the dialog, which both hides it and sets its result to Accepted.
        ok->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // The size list holds exactly five entries, 8 to 12, and the picker starts at 8 points.
    void fontPickerSizes() {
        FontPicker picker;
        auto* sizes = picker.findChild<QListWidget*>("FontSize");
        QStringList listed;
        for (int i = 0; i < sizes->count(); ++i)
            listed << sizes->item(i)->text();
        QCOMPARE(listed, (QStringList{"8", "9", "10", "11", "12"}));
        QCOMPARE(picker.pickerFont().pointSize(), 8);
        QCOMPARE(picker.pickerFont().family(), QString("MS Sans Serif"));
    }

    // Apply emits applied with the chosen font and keeps it. OK keeps it without emitting. Cancel
    // returns the picker to the font it held before execute.
    void fontPickerButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Apply reports and keeps") << "ButtonApply" << true << true;
        QTest::newRow("OK keeps without reporting") << "ButtonOK" << false << true;
        QTest::newRow("Cancel forgets") << "ButtonCancel" << false << false;
    }
    void fontPickerButtons() {
        QFETCH(QString, button);
        QFETCH(bool, applied);
        QFETCH(bool, kept);
        FontPicker picker;
        QSignalSpy spy(&picker, &FontPicker::applied);
        const QFont before = picker.pickerFont();
        picker.execute();
        // Row 3 of the size list is "11", given the five sizes fontPickerSizes checks.
        picker.findChild<QListWidget*>("FontSize")->setCurrentRow(3);  // 11
        picker.findChild<QListWidget*>("FontStyle")->setCurrentRow(3); // bold italic
        const QFont chosen = picker.chosenFont();
        QCOMPARE(chosen.pointSize(), 11);
        QVERIFY(chosen.bold() && chosen.italic());
        picker.findChild<QPushButton*>(button)->click();
        QCOMPARE(spy.size(), applied ? 1 : 0);
        if (applied) {
            const QFont got = spy.first().first().value<QFont>();
            QCOMPARE(got, chosen);
            // fontSettingsOf turns the emitted font into its stored fields. Only size, bold and
            // italic are set here; underline and strikeout stay off.
            const FontSettings s = fontSettingsOf(got);
            QCOMPARE(s.size, 11);
            QVERIFY(s.bold && s.italic && !s.underline && !s.strikeout);
        }
        QCOMPARE(picker.pickerFont(), kept ? chosen : before);
        // The next opening shows the font the picker holds.
        picker.hide();
        // Reopening after hide shows that execute starts from the font the picker holds: 11 points
        // when the button kept the choice, otherwise the starting 8.
        picker.execute();
        QCOMPARE(picker.chosenFont().pointSize(), kept ? 11 : 8);
    }
};

QTEST_MAIN(TestQuickStartAbout)
#include "test_quickstartabout.moc"
