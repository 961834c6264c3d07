/*
 * Qt Test cases that drive MainWindow's help, web, mail, skin, font and quick start actions. They
 * check which addresses reach the desktop opener, which messages appear, which style sheet the
 * application carries and what lands in the settings hive. initTestCase builds a temporary program
 * folder with Skins/Test.skn in it, makes that folder current, empties PATH and installs an opener
 * that records every URL and reports success. init deletes the hive file and clears the recorded
 * URLs and the style sheet, so each case starts from first-run settings. A MessageRecorder in each
 * test collects the texts and kinds of shown messages for comparison.
 */
#include "desktop/desktopservices.h"
#include "desktop/skins.h"
#include "dialogs/fontpicker.h"
#include "dialogs/quickstartwindow.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "settings/settingshive.h"
#include "widgets/filelistbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The main window's help, skin, font and quick start commands, driven
// through its actions with the browser and desktop replaced by recorders.
class TestHelpMenus : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // helpCommands expects no fragment on the opened file URL, so the "#" in this name must not be
    // read as a fragment marker.
    QString m_folder; // the program folder: has a blank and a "#"
    // Kept so cleanupTestCase can restore PATH after initTestCase empties it.
    QByteArray m_savedPath;
    // Every URL handed to a desktop opener, in order, whether the opener accepts or refuses it;
    // init clears it before each test.
    QList<QUrl> m_opened;
    // The accepting opener shared by all tests; nothingCanShowTheAddress makes its own refusing
    // opener for the length of that test.
    std::unique_ptr<DesktopServices::ScopedDesktopOpener> m_opener;

    // Sub-key names such as "Options\\Skins" are appended to this prefix by stored() and store().
    const QString m_key = "Software\\Brindlecove Software\\Tessaryn\\";

    // Uses a fresh SettingsHive on each call and returns "<absent>" when the name was never
    // written, so tests can tell unset from empty.
    QString stored(const QString& sub, const QString& name) {
        SettingsHive reg;
        return reg.readString(m_key + sub, name, "<absent>");
    }
    // Tests call this before constructing MainWindow, so the window starts with the written value.
    void store(const QString& sub, const QString& name, const QString& value) {
        SettingsHive reg;
        reg.writeString(m_key + sub, name, value);
    }
    // Returns the checked skin actions in a fixed order, so it compares directly with the data
    // rows; the list is empty when no skin is checked, as after an unknown stored index.
    static QStringList checkedSkins(MainWindow& w) {
        QStringList out;
        for (const char* n : {"SkinXP", "SkinSilver", "SkinGreen", "SkinNone", "SkinLoad"})
            if (w.action(n)->isChecked())
                out << n;
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Set before any window or hive is created, so the settings location points into the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        m_folder = m_dir.filePath("Program #1 dir");
        QVERIFY(QDir().mkpath(m_folder + "/Skins"));
        // The tests expect help pages and skins under m_folder, which is made the current
        // directory here.
        QVERIFY(QDir::setCurrent(m_folder));
        // No desktop tools and no browser: every address goes to the desktop.
        QVERIFY(QDir().mkpath(m_dir.filePath("nobin")));
        m_savedPath = qgetenv("PATH");
        // PATH now holds only an empty folder, so no external program can be found and every
        // address goes through the recording opener.
        qputenv("PATH", m_dir.filePath("nobin").toUtf8());
        // Returning true tells the caller the address was opened, so no error message is expected.
        m_opener = std::make_unique<DesktopServices::ScopedDesktopOpener>([this](const QUrl& u) {
            m_opened << u;
            return true;
        });
        QFile skin(m_folder + "/Skins/Test.skn");
        QVERIFY(skin.open(QIODevice::WriteOnly));
        // skinSequences compares the application style sheet with exactly this text after a skin
        // is loaded.
        skin.write("QPushButton { color: #123456; }");
    }
    void cleanupTestCase() {
        qputenv("PATH", m_savedPath);
        qApp->setStyleSheet(QString());
    }
    void init() {
        // Removing the hive file makes stored() return "<absent>" for everything until a test or
        // the window writes again.
        QFile::remove(SettingsHive::defaultHivePath());
        m_opened.clear();
        qApp->setStyleSheet(QString());
    }

    void helpCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("page");
        QTest::newRow("index") << "HelpTopicSearch1"
                               << "index.html";
        QTest::newRow("contents") << "HelpContents1"
                                  << "contents.html";
        QTest::newRow("help on help") << "HelpOnHelp1"
                                      << "help.html";
    }
    void helpCommands() {
        QFETCH(QString, command);
        QFETCH(QString, page);
        MessageRecorder recorder;
        MainWindow w;
        w.action(command)->trigger();
        // Exactly one file URL pointing into the help folder, with no fragment even though the
        // folder name contains "#".
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().scheme(), QString("file"));
        QCOMPARE(m_opened.first().toLocalFile(), m_folder + "/help/" + page);
        QVERIFY(m_opened.first().fragment().isEmpty());
    }

    void fieldHelpAndWeb() {
        MessageRecorder recorder;
        MainWindow w;
        // The text after "#" becomes the URL fragment, while the page is always contents.html,
        // e.g. "#Form1ListBoxJPG" opens contents.html#Form1ListBoxJPG.
        w.showFieldHelp("#Form1ListBoxJPG");
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toLocalFile(), m_folder + "/help/contents.html");
        QCOMPARE(m_opened.first().fragment(), QString("Form1ListBoxJPG"));

        w.action("ActionHelpOnWeb")->trigger();
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.last(), QUrl(w.state().vendorWeb));
        QVERIFY(m_opened.last().host().endsWith(".example"));

        // With no vendor site, nothing is opened (the count stays at 2) and an information message
        // is shown instead.
        w.state().vendorWeb.clear();
        w.action("ActionHelpOnWeb")->trigger();
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(
            recorder.texts(),
            QStringList{"Sorry, the software vendor did not provide a website for online help."});
        QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Information);

        QVERIFY(w.action("BrowseURL1")->isEnabled());
        w.action("BrowseURL1")->trigger();
        QCOMPARE(m_opened.size(), 3);
        QCOMPARE(m_opened.last().scheme(), QString("https"));
    }

    void nothingCanShowTheAddress_data() {
        QTest::addColumn<QString>("command");
        // For the web rows the address is not compared with a path; the test only checks that the
        // message ends with it.
        QTest::addColumn<QString>("shown"); // what the message ends with: "" a web address
        QTest::newRow("index") << "HelpTopicSearch1"
                               << "/help/index.html";
        QTest::newRow("contents") << "HelpContents1"
                                  << "/help/contents.html";
        QTest::newRow("help on help") << "HelpOnHelp1"
                                      << "/help/help.html";
        QTest::newRow("help on web") << "ActionHelpOnWeb"
                                     << "";
        QTest::newRow("browse url") << "BrowseURL1"
                                    << "";
    }
    void nothingCanShowTheAddress() {
        // No browser and a desktop that cannot open anything: the user is
        // told where the page is instead of seeing nothing happen.
        QFETCH(QString, command);
        QFETCH(QString, shown);
        MessageRecorder recorder;
        // This opener records the URL but returns false, so the window has to report the failure
        // itself.
        DesktopServices::ScopedDesktopOpener refusing([this](const QUrl& u) {
            m_opened << u;
            return false;
        });
        MainWindow w;
        w.action(command)->trigger();
        QCOMPARE(m_opened.size(), 1);
        // Local files are compared as paths and other URLs as full strings, matching how the error
        // message ends.
        const QString address = m_opened.first().isLocalFile() ? m_opened.first().toLocalFile()
                                                               : m_opened.first().toString();
        if (!shown.isEmpty())
            QCOMPARE(address, m_folder + shown);
        QCOMPARE(recorder.texts().size(), 1);
        QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Error);
        QVERIFY2(recorder.texts().first().startsWith("ERROR: No web browser could be started"),
                 qPrintable(recorder.texts().first()));
        QVERIFY2(recorder.texts().first().endsWith(address), qPrintable(recorder.texts().first()));
    }

    void helpMailWithoutMailProgram() {
        MessageRecorder recorder;
        MainWindow w;
        w.state().vendorContactName.clear();
        w.action("ActionSendMail")->trigger();
        // The mailto URL may only arrive after trigger() returns, so the count is polled for up to
        // 20000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 20000);
        const QUrl mail = m_opened.first();
        QCOMPARE(mail.scheme(), QString("mailto"));
        QCOMPARE(mail.path(), w.state().vendorEmail);
        // With the contact name cleared, the window fills it from the vendor email, and no message
        // is shown.
        QCOMPARE(w.state().vendorContactName, w.state().vendorEmail);
        QVERIFY(recorder.texts().isEmpty());
    }

    void skinSequences_data() {
        QTest::addColumn<QString>("storedIndex"); // "" nothing stored
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("indexAfter");
        QTest::addColumn<bool>("fileAfter");
        // Stored indices in these rows: 0 blue, 1 silver, 2 green, 3 none, 4 loaded file; an
        // unknown value such as 12 checks no action and sets no sheet, but stays stored.
        QTest::addColumn<QString>("sheet"); // blue, silver, green, file, none
        QTest::newRow("first start")
            << "" << QStringList{} << QStringList{"SkinXP"} << "0" << false << "blue";
        QTest::newRow("Green") << "" << QStringList{"SkinGreen"} << QStringList{"SkinGreen"} << "2"
                               << false << "green";
        QTest::newRow("Unskin") << "1" << QStringList{"SkinNone"} << QStringList{"SkinNone"} << "3"
                                << false << "none";
        // Starting from silver (1), the first SkinNone removes the sheet and the second brings
        // silver back, while SkinNone stays checked and the index stays 3.
        QTest::newRow("Unskin twice") << "1" << QStringList{"SkinNone", "SkinNone"}
                                      << QStringList{"SkinNone"} << "3" << false << "silver";
        QTest::newRow("stored Unskin")
            << "3" << QStringList{} << QStringList{"SkinNone"} << "3" << false << "none";
        QTest::newRow("Load") << "0" << QStringList{"SkinLoad"} << QStringList{"SkinLoad"} << "4"
                              << true << "file";
        // Choosing Blue after a load sets the index to 0 but leaves the SkinFile entry stored,
        // hence fileAfter is true.
        QTest::newRow("Load then Blue") << "2" << QStringList{"SkinLoad", "SkinXP"}
                                        << QStringList{"SkinXP"} << "0" << true << "blue";
        QTest::newRow("unknown stored value")
            << "12" << QStringList{} << QStringList{} << "12" << false << "none";
    }
    void skinSequences() {
        QFETCH(QString, storedIndex);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, checked);
        QFETCH(QString, indexAfter);
        QFETCH(bool, fileAfter);
        QFETCH(QString, sheet);
        MessageRecorder recorder;
        if (!storedIndex.isEmpty())
            store("Options\\Skins", "SkinIndex", storedIndex);
        const QString skinFile = m_folder + "/Skins/Test.skn";
        {
            MainWindow w;
            for (const QString& c : commands) {
                if (c == "SkinLoad") {
                    // SkinLoad opens a file dialog, which must start in the Skins folder and
                    // filter on *.skn before Test.skn is chosen.
                    w.action(c)->trigger();
                    QFileDialog* d = w.openDialog();
                    QVERIFY(d->isVisible());
                    QCOMPARE(QDir(d->directory()).canonicalPath(),
                             QDir(m_folder + "/Skins").canonicalPath());
                    QVERIFY(d->nameFilters().join(' ').contains("*.skn"));
                    d->selectFile(skinFile);
                    // QFileDialog declares accept() protected, so the call goes through QDialog's
                    // public accept(), which still dispatches to the file dialog's override.
                    static_cast<QDialog*>(d)->accept();
                } else {
                    w.action(c)->trigger();
                }
            }
            QCOMPARE(checkedSkins(w), checked);
            // Built-in skins map to builtInSkinSheet(0..2), a loaded file to its text, and "none"
            // to an empty sheet.
            const QString expected = sheet == "blue"     ? builtInSkinSheet(0)
                                     : sheet == "silver" ? builtInSkinSheet(1)
                                     : sheet == "green"  ? builtInSkinSheet(2)
                                     : sheet == "file" ? QString("QPushButton { color: #123456; }")
                                                       : QString();
            QCOMPARE(qApp->styleSheet(), expected);
        }
        QCOMPARE(stored("Options\\Skins", "SkinIndex"), indexAfter);
        QCOMPARE(stored("Options\\Skins", "SkinFile") == skinFile, fileAfter);
        QVERIFY(recorder.texts().isEmpty());

        // The next start comes up with what was stored.
        MainWindow next;
        QCOMPARE(checkedSkins(next), checked);
    }

    void cancelledSkinLoadChangesNothing() {
        MessageRecorder recorder;
        MainWindow w;
        w.action("SkinGreen")->trigger();
        w.action("SkinLoad")->trigger();
        // Rejecting the dialog must leave the green skin's check, stored index and sheet exactly
        // as before.
        w.openDialog()->reject();
        QCOMPARE(checkedSkins(w), QStringList{"SkinGreen"});
        QCOMPARE(stored("Options\\Skins", "SkinIndex"), QString("2"));
        QCOMPARE(qApp->styleSheet(), builtInSkinSheet(2));
    }

    void fontApplyVersusOk_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("changes");
        // In these rows only Apply changes the font, checked right after the click; OK and Cancel
        // leave both the font and the hive untouched.
        QTest::newRow("Apply") << "ButtonApply" << true;
        QTest::newRow("OK") << "ButtonOK" << false;
        QTest::newRow("Cancel") << "ButtonCancel" << false;
    }
    void fontApplyVersusOk() {
        QFETCH(QString, button);
        QFETCH(bool, changes);
        MessageRecorder recorder;
        MainWindow w;
        const QFont before = w.font();
        w.action("ActionOptionFont")->trigger();
        auto* picker = w.findChild<FontPicker*>();
        QVERIFY(picker && picker->isVisible());
        picker->findChild<QListWidget*>("FontSize")->setCurrentRow(4);  // 12
        picker->findChild<QListWidget*>("FontStyle")->setCurrentRow(2); // italic
        picker->findChild<QPushButton*>(button)->click();
        if (changes) {
            QCOMPARE(w.font().pointSize(), 12);
            QVERIFY(w.font().italic() && !w.font().bold());
            QCOMPARE(w.jpegList()->font(), w.font());
            QCOMPARE(w.xxxList()->font().pointSize(), 12);
            QCOMPARE(stored("Options\\Fonts", "FontSize"), QString("12"));
            // Boolean font styles are stored as "-1" for true and "0" for false.
            QCOMPARE(stored("Options\\Fonts", "FontStyleItalic"), QString("-1"));
            QCOMPARE(stored("Options\\Fonts", "FontStyleBold"), QString("0"));
            QCOMPARE(stored("Options\\Fonts", "FontStyleUnderline"), QString("0"));
            QCOMPARE(stored("Options\\Fonts", "FontStyleStrikeout"), QString("0"));
            QCOMPARE(stored("Options\\Fonts", "FontName"), w.font().family());
            // A window opened later takes the new font.
            w.action("ActionViewQuickStart")->trigger();
            auto* qs = w.findChild<QuickStartWindow*>();
            QVERIFY(qs);
            QCOMPARE(qs->findChild<QPushButton*>("ButtonClose")->font().pointSize(), 12);
        } else {
            QCOMPARE(w.font(), before);
            QCOMPARE(stored("Options\\Fonts", "FontSize"), QString("<absent>"));
        }
        QVERIFY(recorder.texts().isEmpty());
    }

    void quickStartAtFirstActivation_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("windows");
        // With nothing stored the quick start window opens, "0" suppresses it and "-1" shows it.
        QTest::newRow("never stored") << "" << 1;
        QTest::newRow("switched off") << "0" << 0;
        QTest::newRow("switched on") << "-1" << 1;
    }
    void quickStartAtFirstActivation() {
        QFETCH(QString, stored);
        QFETCH(int, windows);
        MessageRecorder recorder;
        if (!stored.isEmpty())
            store("Options\\", "Quick Start", stored);
        MainWindow w;
        w.setStartAnimationStepDelay(0);
        w.handleActivation();
        QCOMPARE(w.findChildren<QuickStartWindow*>().size(), windows);
        // A second activation must not open another quick start window.
        w.handleActivation(); // only the first activation opens it
        QCOMPARE(w.findChildren<QuickStartWindow*>().size(), windows);
        // The menu command opens another one each time, box ticked when off.
        w.action("ActionViewQuickStart")->trigger();
        const QList<QuickStartWindow*> all = w.findChildren<QuickStartWindow*>();
        QCOMPARE(all.size(), windows + 1);
        // In a window opened from the menu, the box is ticked exactly when the stored value is
        // "0".
        QCOMPARE(all.last()->findChild<QCheckBox*>("CheckBoxQuickStart")->isChecked(),
                 stored == "0");
        // this-> is needed because the local QString named stored hides the member function.
        QCOMPARE(this->stored("Options\\", "Quick Start"),
                 stored.isEmpty() ? QString("<absent>") : stored);
    }
};

// QTEST_MAIN supplies main() and runs each private slot, with the _data slots feeding their rows;
// the moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestHelpMenus)
#include "test_helpmenus.moc"
