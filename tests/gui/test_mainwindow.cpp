/*
 * Drives the main window through a fixture to check what it shows at start, its commands and
 * menus, the settings it reads at start and writes at close, the list files it keeps in its data
 * folder, how views switch, which commands the enable rule switches on, and what Enter, F1 and
 * shortcuts do in each state. Every slot builds its own fixture and message recorder, so no state
 * passes from one test to the next, and most compare the recorder's messages exactly. The helpers
 * write small generated pictures into the fixture's folder and fill both lists with them;
 * startReady gives a started window with the password dialog closed.
 */
#include "crypto/cipher.h"
#include "desktop/skins.h"
#include "dialogs/imageoptionsdialog.h"
#include "dialogs/imagepropertiesdialog.h"
#include "dialogs/quickstartwindow.h"
#include "jpegfixtures.h"
#include "mainwindowfixture.h"
#include "messagerecorder.h"
#include "search/searchwindow.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"
#include "widgets/applicationidentity.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// The settings root; subkeys are appended to it, as in kSettingsKey + "Windows".
const QString kSettingsKey = "Software\\Brindlecove Software\\Tessaryn\\";
// Messages compared word for word with what the recorder caught.
const QString kMissingFile = "ERROR: This file does not exist. It may have been renamed or moved. "
                             "Please refresh your file list using the Search Files form.";
const QString kInvalidType =
    "ERROR: Invalid filetype for Tessaryn. Filetype must be XXX or JPG or JPEG.";

// Separators become "-", so a whole menu, separators included, compares as one list.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Looks a control up by object name; nullptr when there is none.
QWidget* widget(MainWindow& form, const char* name) {
    return form.findChild<QWidget*>(name);
}

// The action must exist, as its pointer is used without a test.
bool enabled(MainWindow& form, const char* name) {
    return form.action(name)->isEnabled();
}

// An empty shortcut string gives an empty key sequence, so rows without a shortcut expect none.
void commandRow(const char* row, const char* name, const char* caption, const char* shortcut,
                bool enabledAtStart) {
    QTest::newRow(row) << QString(name) << QString(caption) << QKeySequence(shortcut)
                       << enabledAtStart;
}

// Switches to the named face: "jpg", "xxx", or anything else for the image view.
void showView(MainWindow& form, const QString& view) {
    // For any other name nothing is called, so the image view holds only because the window comes
    // up in it.
    if (view == "jpg")
        form.showJpegList();
    else if (view == "xxx")
        form.showXxxList();
}

// The arguments follow the columns of enterDecisions_data in order.
void enterRow(const char* name, const char* view, const char* lastList, int entries, int selected,
              const char* focus, const char* dialog, const char* faceAfter, bool search) {
    QTest::newRow(name) << QString(view) << QString(lastList) << entries << selected
                        << QString(focus) << QString(dialog) << QString(faceAfter) << search;
}

ListKind listKind(const QString& name) {
    // Any other name, "none" and the empty string included, gives None.
    return name == "jpg" ? ListKind::Jpg : name == "xxx" ? ListKind::Xxx : ListKind::None;
}

} // namespace

// Tests of the main window, one fixture per slot.
class TestMainWindow : public QObject {
    Q_OBJECT

    // Two plain pictures and one encrypted with the start keys, in the temp folder.
    QStringList makePictures(const MainWindowFixture& fx) {
        // a.jpg is 40 x 30 and b.jpg 20 x 10; c.xxx holds a.jpg's bytes put through the cipher
        // with the start keys, so decrypting it shows 40 x 30. Tests rely on this order: 0 and 1
        // plain, 2 encrypted.
        const QByteArray jpeg = makeJpeg(40, 30);
        const QString a = fx.root() + "/a.jpg";
        const QString b = fx.root() + "/b.jpg";
        const QString x = fx.root() + "/c.xxx";
        writeFile(a, jpeg);
        writeFile(b, makeJpeg(20, 10));
        writeFile(x, cipherBuffer(jpeg, kBuiltInStartKeys, true));
        return {a, b, x};
    }

    // The same number of entries in both lists: plain pictures in the JPG
    // list, the encrypted one repeated in the XXX list.
    void fillLists(MainWindowFixture& fx, int entries) {
        const QStringList pictures = makePictures(fx);
        // With 2 entries the JPG list gets a.jpg and b.jpg and the XXX list c.xxx twice; with 0
        // both are empty.
        fx.form().jpegList()->setEntries(pictures.mid(0, entries));
        fx.form().xxxList()->setEntries(QStringList(entries, pictures[2]));
    }

    // A started window in the image view with the password dialog closed.
    void startReady(MainWindowFixture& fx) {
        // The quick start window is switched off before the window is created, so only the
        // password dialog appears and is dismissed.
        fx.skipQuickStart();
        fx.create();
        QVERIFY(fx.showAndActivate());
        QVERIFY(fx.dismissPassword());
    }

private slots:
    void firstStart() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        QVERIFY(fx.showAndActivate());

        // The object name is what the help anchors and the active dialog name use.
        QCOMPARE(form.objectName(), QString("Form1"));
        QCOMPARE(form.windowTitle(), QString("Tessaryn"));
        QCOMPARE(face(form), QString("image"));
        QVERIFY(form.listPanel()->isHidden());
        QVERIFY(form.jpegList()->isHidden());
        QVERIFY(form.xxxList()->isHidden());
        // 320 x 240 is the size of the picture shown at start.
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(320, 240));
        QVERIFY(form.pictureControl()->isVisible());
        QVERIFY(form.action("ActionViewImage")->isChecked());
        QVERIFY(!form.action("ActionViewJPG")->isChecked());
        QVERIFY(!form.action("ActionViewXXX")->isChecked());

        // 500 x 400, centred on the desktop.
        QCOMPARE(form.size(), QSize(500, 400));
        // The margins left and right, and above and below, may differ by a pixel, which odd
        // differences in size make unavoidable.
        const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = form.frameGeometry();
        QVERIFY(qAbs((frame.left() - desk.left()) - (desk.right() - frame.right())) <= 1);
        QVERIFY(qAbs((frame.top() - desk.top()) - (desk.bottom() - frame.bottom())) <= 1);

        // The password dialog is open beside the window and has the focus.
        PasswordDialog* dialog = form.currentPasswordDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());

        // State after the start.
        QVERIFY(form.state().showQuickStart);
        QVERIFY(form.state().workingKeys == kBuiltInStartKeys);
        QCOMPARE(form.state().programFolder, fx.programFolder());
        QCOMPARE(form.state().lastList, ListKind::None);
        QCOMPARE(form.jpegList()->count(), 0);
        QCOMPARE(form.xxxList()->count(), 0);
        SettingsHive reg;
        // The program folder is stored with "%systemroot%" in front of it.
        QCOMPARE(reg.readString(kSettingsKey + "Path", "PathApp", "none"),
                 "%systemroot%" + fx.programFolder());
        QCOMPARE(reg.readString(kSettingsKey + "Version", "VersionNo", "none"), QString("1.0"));
        QVERIFY(recorder.texts().isEmpty());
    }

    void commands_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<bool>("enabledAtStart");
        // Each row: action name, caption with its mnemonic mark, shortcut, enabled at start.
        commandRow("open", "ActionFileOpen", "&Open", "", true);
        commandRow("save as", "FileSaveAs1", "Save &As...", "", false);
        commandRow("print", "ActionFilePrint", "&Print", "", false);
        commandRow("printer setup", "ActionFilePrinterSetup", "Printer &Setup", "", true);
        commandRow("properties", "ActionFileProperties", "&Properties", "", false);
        commandRow("exit", "Exit1", "E&xit", "Alt+X", true);
        commandRow("find files", "ActionSearchFiles", "&Find Files", "Ctrl+S", true);
        commandRow("view image", "ActionViewImage", "&Image", "Ctrl+I", true);
        commandRow("view jpg", "ActionViewJPG", "&JPEG List", "Ctrl+J", true);
        commandRow("view xxx", "ActionViewXXX", "&XXX List", "Ctrl+X", true);
        commandRow("thumbnails", "ActionViewThumbnails", "&Thumbnails", "", true);
        commandRow("quick start", "ActionViewQuickStart", "&Quick Start", "Ctrl+Q", true);
        commandRow("encrypt", "ActionOptionEncrypt", "&Encrypt", "", false);
        commandRow("decrypt", "ActionOptionDecrypt", "&Decrypt", "", false);
        commandRow("remove", "ActionOptionRemove", "&Remove", "", false);
        commandRow("encrypt all", "ActionOptionEncryptAll", "Encrypt A&ll", "Ctrl+E", false);
        commandRow("decrypt all", "ActionOptionDecryptAll", "Decrypt &All", "Ctrl+D", false);
        commandRow("font", "ActionOptionFont", "&Font", "", true);
        commandRow("image options", "ActionOptionsImage", "&Image", "", true);
        commandRow("password", "ActionOptionsPassword", "Pass&word", "", true);
        commandRow("index", "HelpTopicSearch1", "&Index", "", true);
        commandRow("contents", "HelpContents1", "&Contents", "", true);
        commandRow("help on help", "HelpOnHelp1", "&Help on Help", "", true);
        commandRow("help on web", "ActionHelpOnWeb", "Help On &Web", "", true);
        // The two spaces at the end belong to the caption and are compared too.
        commandRow("mail for help", "ActionSendMail", "Send &Mail For Help  ", "", true);
        commandRow("about", "HelpAbout", "&About", "", true);
        commandRow("browse url", "BrowseURL1", "&Browse URL", "", true);
        commandRow("send mail", "SendMail2", "&Send Mail...", "", true);
        commandRow("blue", "SkinXP", "&Blue", "", true);
        commandRow("silver", "SkinSilver", "&Silver", "", true);
        commandRow("green", "SkinGreen", "&Green", "", true);
        commandRow("unskin", "SkinNone", "&Unskin", "", true);
        commandRow("load skin", "SkinLoad", "&Load", "", true);
    }
    void commands() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        QFETCH(bool, enabledAtStart);
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        QAction* a = form.action(name);
        QVERIFY(a);
        QCOMPARE(a->objectName(), name);
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->shortcut(), shortcut);
        QCOMPARE(a->isEnabled(), enabledAtStart);
        // Finding the same object by name shows the action is a child of the window under that
        // name.
        QCOMPARE(form.findChild<QAction*>(name), a);
    }

    void hints() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        QCOMPARE(form.action("FileSaveAs1")->toolTip(), QString("Save As"));
        QCOMPARE(form.action("FileSaveAs1")->statusTip(),
                 QString("Saves the active file with a new name"));
        // The list buttons carry tool tips of their own, separate from the actions.
        QCOMPARE(widget(form, "ButtonScanThread")->toolTip(), QString("Scan for files"));
        QCOMPARE(widget(form, "ButtonRemove")->toolTip(),
                 QString("Remove the current entry from the list"));
        QCOMPARE(widget(form, "ButtonClear")->toolTip(),
                 QString("Clear all entries from the list"));
        QCOMPARE(widget(form, "ButtonClose")->toolTip(), QString("Close application"));
    }

    void menus_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        // Each row: the menu's object name, its title and its items in order, "-" for a separator.
        QTest::newRow("file") << "File1"
                              << "&File"
                              << QStringList{"&Open",          "-", "Save &As...", "-", "&Print",
                                             "Printer &Setup", "-", "&Properties", "-", "E&xit"};
        QTest::newRow("search") << "Search1"
                                << "&Search" << QStringList{"&Find Files"};
        QTest::newRow("view") << "View1"
                              << "&View"
                              << QStringList{"&Image",      "&JPEG List", "&XXX List",
                                             "&Thumbnails", "-",          "&Quick Start"};
        QTest::newRow("internet") << "Internet1"
                                  << "&Internet" << QStringList{"&Browse URL", "&Send Mail..."};
        const QStringList options{
            "&Encrypt", "&Decrypt", "-", "&Remove", "-", "Encrypt A&ll", "Decrypt &All",
            "-",        "&Font",    "-", "&Image",  "-", "Pass&word",    "Sea&led Encryption",
            "-",        "S&kins"};
        // The Options menu ends with the Skins submenu, whose items are checked in the next row.
        QTest::newRow("options") << "Options1"
                                 << "&Options" << options;
        QTest::newRow("skins") << "Skins1"
                               << "S&kins"
                               << QStringList{"&Blue", "&Silver", "&Green", "&Unskin", "&Load"};
        QTest::newRow("help") << "Help1"
                              << "&Help"
                              << QStringList{"&Index", "&Contents",    "&Help on Help",
                                             "-",      "Help On &Web", "Send &Mail For Help  ",
                                             "-",      "&About"};
        // The popup menu has no title.
        QTest::newRow("popup") << "PopupMenu1"
                               << "" << QStringList{"Encrypt A&ll",
                                                    "Decrypt &All",
                                                    "-",
                                                    "&Encrypt",
                                                    "&Decrypt",
                                                    "-",
                                                    "&Remove",
                                                    "-",
                                                    "&Open",
                                                    "Save &As...",
                                                    "&Image",
                                                    "-",
                                                    "&Print",
                                                    "-",
                                                    "&Properties"};
    }
    void menus() {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        auto* m = form.findChild<QMenu*>(menu);
        QVERIFY(m);
        QCOMPARE(m->title(), title);
        QCOMPARE(actionTexts(m), items);
    }

    void storedValuesAtStart() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        // All values are written before the window exists, so they can only come to it through the
        // start.
        SettingsHive reg;
        reg.writeBoolean(kSettingsKey + "Options\\", "Quick Start", false);
        reg.writeString(kSettingsKey + "Windows", "WindowState", "Normal");
        reg.writeInteger(kSettingsKey + "Windows", "Top", 30);
        reg.writeInteger(kSettingsKey + "Windows", "Left", 40);
        reg.writeInteger(kSettingsKey + "Windows", "Width", 610);
        reg.writeInteger(kSettingsKey + "Windows", "Height", 450);
        reg.writeInteger(kSettingsKey + "Options\\Fonts", "FontSize", 11);
        reg.writeString(kSettingsKey + "Options\\Fonts", "FontName", "DejaVu Serif");
        reg.writeBoolean(kSettingsKey + "Options\\Fonts", "FontStyleBold", false);
        reg.writeBoolean(kSettingsKey + "Options\\Fonts", "FontStyleItalic", true);
        // A stored -1 reads as true.
        reg.writeInteger(kSettingsKey + "Options\\Image", "StretchToFit", -1);
        // The "%systemroot%" prefix is taken off when the open folder is read.
        reg.writeString(kSettingsKey + "Path", "OpenDir", "%systemroot%/srv/pictures");

        MainWindow& form = fx.create();
        QVERIFY(!form.state().showQuickStart);
        // Left 40 and Top 30 give the position (40, 30).
        QCOMPARE(form.pos(), QPoint(40, 30));
        QCOMPARE(form.size(), QSize(610, 450));
        QCOMPARE(form.font().pointSize(), 11);
        QCOMPARE(form.font().family(), QString("DejaVu Serif"));
        QVERIFY(form.font().italic());
        QVERIFY(!form.font().bold());
        QVERIFY(form.state().imageOptions.stretchToFit);
        QCOMPARE(form.state().openFolder, QString("/srv/pictures"));
        QVERIFY(form.currentPasswordDialog());
        // The password dialog takes the stored font size as well.
        QCOMPARE(form.currentPasswordDialog()->font().pointSize(), 11);
        QVERIFY(recorder.texts().isEmpty());
    }

    void storedMaximized() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        SettingsHive reg;
        reg.writeString(kSettingsKey + "Windows", "WindowState", "Maximized");
        // A Width that is no integer gives no message here, so the stored size is not read when
        // the window starts maximized.
        reg.writeString(kSettingsKey + "Windows", "Width", "not read");
        MainWindow& form = fx.create();
        QVERIFY(form.windowState() & Qt::WindowMaximized);
        QVERIFY(recorder.texts().isEmpty());
    }

    // A broken stored value is reported; the rest of the start goes on.
    void startupErrorGoesOn() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        SettingsHive reg;
        // An integer that does not parse gives one message naming the value; the start still reads
        // the list file and opens the password dialog.
        reg.writeString(kSettingsKey + "Windows", "Width", "abc");
        QDir(fx.programFolder()).mkpath("data");
        writeFile(fx.dataFile("jpg.dat"), "/p/a.jpg\r\n/p/b.jpg\r\n");
        MainWindow& form = fx.create();
        QCOMPARE(recorder.texts(), QStringList{"'abc' is not a valid integer value"});
        QCOMPARE(form.jpegList()->entries(), (QStringList{"/p/a.jpg", "/p/b.jpg"}));
        QVERIFY(form.currentPasswordDialog());
        QVERIFY(form.currentPasswordDialog()->isVisible());
    }

    void listFilesReadAtStartWrittenAtClose() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        QDir(fx.programFolder()).mkpath("data");
        // A file with bare line feeds and no final line end still reads as two entries.
        writeFile(fx.dataFile("jpg.dat"), "/p/one.jpg\n/p/two.jpg");
        // A byte that is not valid UTF-8 and an empty line are part of the XXX file; the empty
        // line makes one of the three entries.
        const QByteArray xxx("/p/caf\xe9.xxx\r\n\r\n/p/z.xxx\r\n");
        writeFile(fx.dataFile("xxx.dat"), xxx);
        MainWindow& form = fx.create();
        QCOMPARE(form.jpegList()->entries(), (QStringList{"/p/one.jpg", "/p/two.jpg"}));
        QCOMPARE(form.xxxList()->count(), 3);
        form.jpegList()->append("/p/three.jpg");
        QVERIFY(form.close());
        // At close every entry is written back with CR LF after it, the one added included.
        QCOMPARE(readFile(fx.dataFile("jpg.dat")),
                 QByteArray("/p/one.jpg\r\n/p/two.jpg\r\n/p/three.jpg\r\n"));
        // The XXX list, unchanged, is written back byte for byte as it was read.
        QCOMPARE(readFile(fx.dataFile("xxx.dat")), xxx);
        QVERIFY(recorder.texts().isEmpty());
    }

    void firstCloseCreatesDataFolder() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        // There is no data folder before the first close; closing creates it along with both list
        // files, empty.
        QVERIFY(!QFileInfo::exists(fx.programFolder() + "/data"));
        QVERIFY(form.close());
        QCOMPARE(readFile(fx.dataFile("jpg.dat")), QByteArray());
        QCOMPARE(readFile(fx.dataFile("xxx.dat")), QByteArray());
        QVERIFY(QFileInfo(fx.dataFile("jpg.dat")).isFile());
        SettingsHive reg;
        // The close also stores the window state and size, here the start size of 500 wide.
        QCOMPARE(reg.readString(kSettingsKey + "Windows", "WindowState", "none"),
                 QString("Normal"));
        QCOMPARE(reg.readInteger(kSettingsKey + "Windows", "Width", 0), 500);
    }

    // A list file that could not be read is not replaced by an empty list.
    void unreadableListFileIsKept() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        // A folder named jpg.dat takes the place of the list file, so reading it fails with one
        // message naming it.
        QDir(fx.programFolder()).mkpath("data/jpg.dat");
        writeFile(fx.dataFile("xxx.dat"), "/p/a.xxx\r\n");
        MainWindow& form = fx.create();
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(recorder.texts().first().contains("jpg.dat"));
        QCOMPARE(form.xxxList()->entries(), QStringList{"/p/a.xxx"});
        QVERIFY(form.currentPasswordDialog());
        form.xxxList()->append("/p/b.xxx");
        QVERIFY(form.close());
        // The folder is still there after the close, and the XXX list beside it is written as
        // usual.
        QVERIFY(QFileInfo(fx.dataFile("jpg.dat")).isDir());
        QCOMPARE(readFile(fx.dataFile("xxx.dat")), QByteArray("/p/a.xxx\r\n/p/b.xxx\r\n"));
    }

    void failedCloseKeepsWindowOpen() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        form.show();
        // A file named data stands where the data folder belongs, so the lists cannot be saved.
        writeFile(fx.programFolder() + "/data", "a file where the folder belongs");
        form.jpegList()->append("/p/a.jpg");
        // close() returns false and the window stays open, with one message naming data.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(recorder.texts().first().contains("data"));
        // The user clears the way and closes again.
        QVERIFY(QFile::remove(fx.programFolder() + "/data"));
        // Once the file is gone the second close writes the list.
        QVERIFY(form.close());
        QCOMPARE(readFile(fx.dataFile("jpg.dat")), QByteArray("/p/a.jpg\r\n"));
    }

    // What the user added to a list whose file could not be read at start is
    // kept in a new file beside it, and the user is told where.
    void listOfUnreadableFileIsSavedBeside() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        QDir(fx.programFolder()).mkpath("data/jpg.dat");
        MainWindow& form = fx.create();
        QCOMPARE(recorder.texts().size(), 1);
        // The start message about the unreadable file is cleared, so only the close's message is
        // counted.
        recorder.clear();
        form.jpegList()->append("/p/moved.jpg");
        QVERIFY(form.close());
        QVERIFY(QFileInfo(fx.dataFile("jpg.dat")).isDir());
        // The new list goes to a file named jpg.dat.new beside the folder, and the message names
        // that file.
        QCOMPARE(readFile(fx.dataFile("jpg.dat.new")), QByteArray("/p/moved.jpg\r\n"));
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(recorder.texts().first().contains(fx.dataFile("jpg.dat.new")));
    }

    // A list file cut short by a NUL byte is kept as it was before the close
    // writes over it, and the user is told once.
    void listFileCutAtNulIsKeptAtClose() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        QDir(fx.programFolder()).mkpath("data");
        // The length is given so the NUL inside stays part of the content: 10 + 11 + 10 bytes.
        const QByteArray content("/p/a.xxx\r\n/p/b\0.xxx\r\n/p/c.xxx\r\n", 31);
        writeFile(fx.dataFile("xxx.dat"), content);
        MainWindow& form = fx.create();
        // Reading stops at the NUL: the second entry ends as "/p/b" and the third line is lost,
        // with no message at start.
        QCOMPARE(form.xxxList()->entries(), (QStringList{"/p/a.xxx", "/p/b"}));
        QVERIFY(recorder.texts().isEmpty());
        QVERIFY(form.close());
        // The close keeps the old content as xxx.dat.orig before writing the list as it was read,
        // and tells the user that file's name.
        QCOMPARE(readFile(fx.dataFile("xxx.dat.orig")), content);
        QCOMPARE(readFile(fx.dataFile("xxx.dat")), QByteArray("/p/a.xxx\r\n/p/b\r\n"));
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(recorder.texts().first().contains(fx.dataFile("xxx.dat.orig")));
    }

    // A damaged settings file gives one message for the whole run, start and
    // close; the file is left byte for byte as it was.
    void damagedSettingsFileIsReportedOnce() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        const QString hive = SettingsHive::defaultHivePath();
        QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
        const QByteArray damaged = "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Brindlecove Software\\Tessaryn"
                                   "\\Windows]\n\"Width\"=\"610\n";
        writeFile(hive, damaged);
        MainWindow& form = fx.create();
        QVERIFY(fx.showAndActivate());
        // The damaged Width is not used: the window keeps its start size.
        QCOMPARE(form.size(), QSize(500, 400));
        QVERIFY(form.close());
        QCOMPARE(recorder.texts().size(), 1);
        // The one message must name both the file and the line.
        QVERIFY2(recorder.texts().first().contains(hive) &&
                     recorder.texts().first().contains("line 4"),
                 qPrintable(recorder.texts().first()));
        QCOMPARE(readFile(hive), damaged);
    }

    // A start reads the settings file once and, when every setting is
    // stored already, writes nothing.
    void startReadsSettingsOnceAndWritesNothing() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        fx.create();
        QVERIFY(fx.form().close());
        // The next start, as a new process sees it: a file it has not read yet.
        const QString hive = SettingsHive::defaultHivePath();
        // The first start and close store every setting; the file is then removed and written
        // again with the same bytes.
        const QByteArray stored = readFile(hive);
        QVERIFY(QFile::remove(hive));
        QVERIFY(writeFile(hive, stored));
        const SettingsHive::Statistics before = SettingsHive::statistics();
        fx.create();
        // The statistics are totals for the process, so only the change across the second start is
        // compared: one parse and no write.
        QCOMPARE(SettingsHive::statistics().parses - before.parses, 1);
        QCOMPARE(SettingsHive::statistics().writes - before.writes, 0);
        QVERIFY(recorder.texts().isEmpty());
    }

    // Every setting the README names is read at start: stored with a type
    // no reader takes, each one makes the start report it by name.
    void everySettingTheReadmeNamesIsRead_data() {
        QTest::addColumn<QString>("subkey");
        QTest::addColumn<QString>("name");
        // The rows come from the README's settings table, so a setting named there that the start
        // does not read fails its own row.
        QFile readme(qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(readme.readAll());
        // Takes the block right after the heading: the text after it is split at blank lines and
        // block 1, the one after the heading's line, is kept.
        const QString table = text.section("What the settings key holds", 1).section("\n\n", 1, 1);
        // A row looks like | `Windows` | `Top`, `Left` | : the first capture is the subkey, and
        // every name in backticks in the rest is a setting, giving rows Windows\Top and
        // Windows\Left.
        static const QRegularExpression row("^\\s*\\| `([^`]+)` \\|(.*)\\|\\s*$");
        static const QRegularExpression quoted("`([A-Za-z][A-Za-z0-9 ]*)`");
        for (const QString& line : table.split('\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch())
                continue;
            for (auto it = quoted.globalMatch(m.captured(2)); it.hasNext();) {
                const QString name = it.next().captured(1);
                QTest::newRow(qPrintable(m.captured(1) + "\\" + name)) << m.captured(1) << name;
            }
        }
        QVERIFY(text.contains("`StartKey1`")); // the table was found
    }
    void everySettingTheReadmeNamesIsRead() {
        QFETCH(QString, subkey);
        QFETCH(QString, name);
        MainWindowFixture fx;
        MessageRecorder recorder;
        const QString hive = SettingsHive::defaultHivePath();
        QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
        // A settings file holding just that one value, stored as hex data, which the start must
        // reject by name.
        writeFile(hive, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" +
                            (kSettingsKey + subkey).toUtf8() + "]\n\"" + name.toUtf8() +
                            "\"=hex:01\n");
        fx.create();
        QVERIFY2(recorder.texts().contains("Invalid data type for '" + name + "'"),
                 qPrintable(recorder.texts().join(" | ")));
    }

    void viewCommands() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = makePictures(fx);
        // Only the XXX list has an entry; the JPG list stays empty.
        form.xxxList()->setEntries({pictures[2]});

        QTest::keyClick(&form, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(face(form), QString("jpg"));
        QCOMPARE(form.findChild<QLabel*>("PanelTitle")->text(),
                 QString("JPEG Files - Not Encrypted"));
        QVERIFY(form.action("ActionViewJPG")->isChecked());
        QVERIFY(!form.action("ActionViewImage")->isChecked());
        QVERIFY(!form.action("ActionViewXXX")->isChecked());
        QCOMPARE(form.state().lastList, ListKind::Jpg);
        // An empty list: the Search button has the focus, the file commands are off.
        QCOMPARE(QApplication::focusWidget(), widget(form, "ButtonScanThread"));
        QVERIFY(!enabled(form, "ActionOptionEncryptAll"));
        QVERIFY(!enabled(form, "ActionViewImage"));

        QTest::keyClick(&form, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(face(form), QString("xxx"));
        QCOMPARE(form.findChild<QLabel*>("PanelTitle")->text(),
                 QString("XXX Files - Encrypted JPEG"));
        QVERIFY(form.action("ActionViewXXX")->isChecked());
        QVERIFY(!form.action("ActionViewJPG")->isChecked());
        QCOMPARE(form.state().lastList, ListKind::Xxx);
        QCOMPARE(QApplication::focusWidget(), form.xxxList());
        QVERIFY(enabled(form, "ActionOptionDecryptAll"));

        // View / Image with an entry selected: the picture is decrypted and shown.
        QTest::keyClick(form.xxxList(), Qt::Key_Down);
        QCOMPARE(form.xxxList()->selectedIndex(), 0);
        QTest::keyClick(&form, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(face(form), QString("image"));
        QVERIFY(form.action("ActionViewImage")->isChecked());
        QVERIFY(!form.action("ActionViewXXX")->isChecked());
        QCOMPARE(form.state().lastList, ListKind::Xxx);
        QCOMPARE(form.state().currentFile, pictures[2]);
        // The picture shown is the decrypted c.xxx, 40 x 30.
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(40, 30));
        QCOMPARE(QApplication::focusWidget(), form.imagePanel());
        QVERIFY(recorder.texts().isEmpty());
    }

    // Without a selected entry, View / Image stays in the list view.
    void viewImageNeedsSelection() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.jpegList()->setEntries(makePictures(fx).mid(0, 2));
        form.showJpegList();
        // The command is switched on by hand so it runs although nothing is selected; the window
        // must still stay in the list.
        form.action("ActionViewImage")->setEnabled(true);
        form.action("ActionViewImage")->trigger();
        QCOMPARE(face(form), QString("jpg"));
        QVERIFY(!form.action("ActionViewImage")->isChecked());
    }

    void enableRuleThroughTheWindow_data() {
        QTest::addColumn<bool>("xxx");
        QTest::addColumn<int>("downPresses"); // 0: no selection
        // remove, encrypt, decrypt, encrypt all, decrypt all, image, properties, print, save as
        QTest::addColumn<QString>("expected");
        // Each character is one command in the order of the comment above, '1' for on: a JPG entry
        // offers Remove and Encrypt but not Decrypt.
        QTest::newRow("jpg selected") << false << 1 << "110101111";
        QTest::newRow("jpg second selected") << false << 2 << "110101111";
        QTest::newRow("jpg nothing selected") << false << 0 << "000100000";
        QTest::newRow("xxx selected") << true << 1 << "101011111";
        QTest::newRow("xxx nothing selected") << true << 0 << "000010000";
    }
    void enableRuleThroughTheWindow() {
        QFETCH(bool, xxx);
        QFETCH(int, downPresses);
        QFETCH(QString, expected);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = makePictures(fx);
        FileListBox* list = xxx ? form.xxxList() : form.jpegList();
        list->setEntries(xxx ? QStringList{pictures[2], pictures[2]} : pictures.mid(0, 2));
        // Start from the opposite of every expected state.
        const char* names[] = {
            "ActionOptionRemove",     "ActionOptionEncrypt",    "ActionOptionDecrypt",
            "ActionOptionEncryptAll", "ActionOptionDecryptAll", "ActionViewImage",
            "ActionFileProperties",   "ActionFilePrint",        "FileSaveAs1"};
        // Every command starts in the state opposite to the expected one, so each must be set by
        // the rule.
        for (int i = 0; i < 9; ++i)
            form.action(names[i])->setEnabled(expected[i] == '0');
        form.action(xxx ? "ActionViewXXX" : "ActionViewJPG")->trigger();
        // One press selects the first entry and two the second, which is why the current file is
        // entry(downPresses - 1).
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QString states;
        for (const char* name : names)
            states += enabled(form, name) ? '1' : '0';
        QCOMPARE(states, expected);
        if (downPresses > 0)
            QCOMPARE(form.state().currentFile, list->entry(downPresses - 1));
        QVERIFY(recorder.texts().isEmpty());
    }

    // Without a skin the title, the button bar and the menu bar keep the
    // desktop's colours; the window around them is black.
    void listViewColoursWithoutSkin() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        qApp->setStyleSheet(QString()); // as in a new process: a skin is a sheet on the program
        {
            SettingsHive reg;
            // Unskin is stored before the start, so the window comes up without a sheet.
            saveSkin(reg, kSettingsKey, QString(), SkinChoice::Unskin);
        }
        startReady(fx);
        MainWindow& form = fx.form();
        QVERIFY(qApp->styleSheet().isEmpty());
        form.showJpegList();
        const QPalette desktop = QApplication::palette();
        for (const char* name : {"PanelTitle", "Panel2", "MainMenu1"}) {
            const QPalette colours = widget(form, name)->palette();
            QCOMPARE(colours.color(QPalette::Window), desktop.color(QPalette::Window));
            QCOMPARE(colours.color(QPalette::WindowText), desktop.color(QPalette::WindowText));
        }
        // The two desktop colours differ, so the comparisons above tell window from text.
        QVERIFY(desktop.color(QPalette::Window) != desktop.color(QPalette::WindowText));
        // The title as drawn holds more than its background colour.
        auto* title = qobject_cast<QLabel*>(widget(form, "PanelTitle"));
        QCOMPARE(title->text(), QString("JPEG Files - Not Encrypted"));
        const QImage drawn = title->grab().toImage();
        // The pixel 3 rows from the top in the middle is taken as the background, and any pixel on
        // the middle row that differs from it counts as text.
        const QRgb background = drawn.pixel(drawn.width() / 2, 3);
        bool text = false;
        for (int x = 0; x < drawn.width() && !text; ++x)
            text = drawn.pixel(x, drawn.height() / 2) != background;
        QVERIFY(text);
        QVERIFY(recorder.texts().isEmpty());
    }

    // A click runs the enable rule and shows the entry's picture.
    void clickShowsPicture() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = makePictures(fx);
        form.jpegList()->setEntries(pictures.mid(0, 2));
        form.showJpegList();
        FileListBox* list = form.jpegList();
        // The click goes to the centre of the second row as the list draws it.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(list->selectedIndex(), 1);
        QCOMPARE(form.state().currentFile, pictures[1]);
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(20, 10));
        QVERIFY(enabled(form, "ActionOptionRemove"));
    }

    void removeDeletesOnlyTheSelectedEntry() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = makePictures(fx);
        // The first and last entries are the same file, so only the selected one may go.
        form.jpegList()->setEntries({pictures[0], pictures[1], pictures[0]});
        form.showJpegList();
        // Nothing selected: nothing happens.
        form.removeSelected();
        QCOMPARE(form.jpegList()->count(), 3);
        // End selects the last entry, index 2.
        QTest::keyClick(form.jpegList(), Qt::Key_End);
        QCOMPARE(form.jpegList()->selectedIndex(), 2);
        QVERIFY(enabled(form, "ActionOptionRemove"));
        QTest::mouseClick(widget(form, "ButtonRemove"), Qt::LeftButton);
        QCOMPARE(form.jpegList()->entries(), (QStringList{pictures[0], pictures[1]}));
        QCOMPARE(form.jpegList()->selectedIndex(), -1);
        QVERIFY(!enabled(form, "ActionOptionRemove"));
        QVERIFY(!enabled(form, "ActionOptionEncrypt"));
        QVERIFY(!widget(form, "ButtonRemove")->isEnabled());
        // These keep their state until the selection changes.
        QVERIFY(enabled(form, "ActionFileProperties"));
        QVERIFY(enabled(form, "FileSaveAs1"));
        // Removing an entry leaves the file itself on disk.
        QVERIFY(QFileInfo::exists(pictures[0]));
    }

    void clearAndEscapeEmptyTheShownList() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.jpegList()->setEntries({"/p/a.jpg", "/p/b.jpg"});
        form.xxxList()->setEntries({"/p/a.xxx"});
        form.showXxxList();
        // Clear empties only the list shown; the JPG list keeps its two entries.
        QTest::mouseClick(widget(form, "ButtonClear"), Qt::LeftButton);
        QCOMPARE(form.xxxList()->count(), 0);
        QCOMPARE(form.jpegList()->count(), 2);

        form.showJpegList();
        // Esc goes to whatever has the focus in the JPG view.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(form.jpegList()->count(), 0);
        QVERIFY(recorder.texts().isEmpty());

        // In the image view Esc clears nothing.
        form.jpegList()->setEntries({"/p/a.jpg"});
        form.showImageView();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(form.jpegList()->count(), 1);

        // Nor after Encrypt All was cancelled there, which shows the picture
        // again over the list panel.
        form.xxxList()->setEntries({"/p/a.xxx"});
        // The next question is answered no, so Encrypt All is cancelled.
        recorder.answerNext(false);
        form.encryptAll();
        QCOMPARE(face(form), QString("image"));
        // The focus may be nowhere after the cancel, in which case the key goes to the window.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&form),
                        Qt::Key_Escape);
        QCOMPARE(form.xxxList()->count(), 1);
        QCOMPARE(form.jpegList()->count(), 1);
    }

    // Clear and Esc take the selected entry with the list: Remove, and
    // Encrypt or Decrypt of that list, are no longer offered.
    void clearSwitchesOffEntryCommands_data() {
        // Each row: the view to show, and whether Esc or Clear empties it.
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("escape");
        QTest::newRow("jpg, Clear") << "jpg" << false;
        QTest::newRow("jpg, Esc") << "jpg" << true;
        QTest::newRow("xxx, Clear") << "xxx" << false;
    }
    void clearSwitchesOffEntryCommands() {
        QFETCH(QString, view);
        QFETCH(bool, escape);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        fillLists(fx, 2);
        showView(form, view);
        FileListBox* list = view == "jpg" ? form.jpegList() : form.xxxList();
        const char* entryCommand = view == "jpg" ? "ActionOptionEncrypt" : "ActionOptionDecrypt";
        // Home selects the first entry, which switches both entry commands on.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->selectedIndex(), 0);
        QVERIFY(enabled(form, "ActionOptionRemove"));
        QVERIFY(enabled(form, entryCommand));
        if (escape)
            QTest::keyClick(list, Qt::Key_Escape);
        else
            QTest::mouseClick(widget(form, "ButtonClear"), Qt::LeftButton);
        // The list is empty, and the entry commands and the Remove button are off again.
        QCOMPARE(list->count(), 0);
        QVERIFY(!enabled(form, "ActionOptionRemove"));
        QVERIFY(!enabled(form, entryCommand));
        QVERIFY(!widget(form, "ButtonRemove")->isEnabled());
        QVERIFY(recorder.texts().isEmpty());
    }

    // The application is named "Tessaryn" without a display name, which
    // the window system would append to every caption; each window's
    // caption is its own.
    void captionsAsGiven() {
        setApplicationIdentity();
        QCOMPARE(QApplication::applicationName(), QString("Tessaryn"));
        QCOMPARE(QApplication::applicationDisplayName(), QString("Tessaryn"));
        // Without a display name of its own, the display name is the
        // application name, whatever that is.
        QApplication::setApplicationName("Probe");
        const QString displayName = QApplication::applicationDisplayName();
        setApplicationIdentity();
        QCOMPARE(displayName, QString("Probe"));

        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        QCOMPARE(form.windowTitle(), QString("Tessaryn"));
        // Each dialog's caption is checked as set, with no display name after it.
        QCOMPARE(form.currentPasswordDialog()->windowTitle(), QString("Tessaryn Password"));
        form.showImageOptions();
        QCOMPARE(form.currentOptionsDialog()->windowTitle(), QString("Tessaryn Image Options"));
        form.showProperties();
        QCOMPARE(form.currentPropertyDialog()->windowTitle(), QString("Tessaryn Image Properties"));
        QCOMPARE(form.openQuickStart()->windowTitle(), QString("Tessaryn Quick Start"));
        form.showNewSearchWindow();
        QCOMPARE(form.currentSearchWindow()->windowTitle(), QString("Search Files"));
    }

    void enterDecisions_data() {
        // Each row: the view shown, the last list, entries in each list, the selected index (-1
        // for none), the focused control, the name set as active dialog, the view after Enter, and
        // whether a search window is asked for.
        QTest::addColumn<QString>("view");     // image, jpg, xxx
        QTest::addColumn<QString>("lastList"); // none, jpg, xxx (for the image view)
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("focus"); // list, or a button's name
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("faceAfter");
        QTest::addColumn<bool>("search");
        enterRow("image, no last list", "image", "none", 0, -1, "", "Form1", "image", false);
        enterRow("image, back to jpg", "image", "jpg", 0, -1, "", "Form1", "jpg", false);
        enterRow("image, back to xxx", "image", "xxx", 0, -1, "", "Form1", "xxx", false);
        enterRow("jpg entry", "jpg", "", 2, 1, "list", "Form1", "image", false);
        enterRow("jpg no selection", "jpg", "", 2, -1, "list", "Form1", "image", false);
        enterRow("jpg empty", "jpg", "", 0, -1, "ButtonScanThread", "Form1", "jpg", true);
        enterRow("jpg focus on remove", "jpg", "", 2, 0, "ButtonRemove", "Form1", "jpg", true);
        enterRow("jpg focus on clear", "jpg", "", 2, 0, "ButtonClear", "Form1", "jpg", true);
        enterRow("jpg focus on close", "jpg", "", 2, 0, "ButtonClose", "Form1", "jpg", true);
        enterRow("xxx entry", "xxx", "", 1, 0, "list", "Form1", "image", false);
        enterRow("xxx empty", "xxx", "", 0, -1, "ButtonScanThread", "Form1", "xxx", true);
        enterRow("search window active", "jpg", "", 2, 0, "list", "FileScanForm", "jpg", false);
        enterRow("password dialog active", "image", "jpg", 0, -1, "", "FormPassword", "image",
                 false);
    }
    void enterDecisions() {
        QFETCH(QString, view);
        QFETCH(QString, lastList);
        QFETCH(int, entries);
        QFETCH(int, selected);
        QFETCH(QString, focus);
        QFETCH(QString, dialog);
        QFETCH(QString, faceAfter);
        QFETCH(bool, search);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        // Both lists get the same number of entries, and the last list is set straight on the
        // state.
        fillLists(fx, entries);
        showView(form, view);
        form.state().lastList = listKind(lastList);
        FileListBox* list = view == "xxx" ? form.xxxList() : form.jpegList();
        // Setting the selection does not run the enable rule, so it is run by hand before Enter.
        list->setSelectedIndex(selected);
        form.updateFileCommands();
        if (focus == "list")
            list->setFocus();
        else if (!focus.isEmpty())
            widget(form, qPrintable(focus))->setFocus();
        // The active dialog name is set straight on the state, as if that window were active.
        form.state().activeDialogName = dialog;
        QSignalSpy searchSpy(&form, &MainWindow::searchWindowRequested);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(face(form), faceAfter);
        QCOMPARE(searchSpy.size(), search ? 1 : 0);
        // Enter on a focused Close button must not close the window.
        QVERIFY(form.isVisible()); // no focused button was pressed
        // No Enter decision removes entries from either list.
        QCOMPARE(form.jpegList()->count(), entries);
        QCOMPARE(form.xxxList()->count(), entries);
        QVERIFY2(recorder.texts().isEmpty(), qPrintable(recorder.texts().join("; ")));
    }

    // Enter on an entry whose file cannot be shown reports it and stays.
    void enterOnMissingFileStaysInList() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.jpegList()->setEntries({fx.root() + "/gone.jpg"});
        form.showJpegList();
        // Selecting the missing file already reports it once; the recorder is cleared so the
        // Enter's own message is counted.
        QTest::keyClick(form.jpegList(), Qt::Key_Down);
        QCOMPARE(recorder.texts(), QStringList{kMissingFile});
        recorder.clear();
        QTest::keyClick(form.jpegList(), Qt::Key_Return);
        QCOMPARE(face(form), QString("jpg"));
        QCOMPARE(recorder.texts(), QStringList{kMissingFile});
        // The failed load is kept in the state, and Enter stays in the list.
        QVERIFY(form.state().loadFailed);
        // Ctrl+I switches to the image view all the same.
        recorder.clear();
        QTest::keyClick(form.jpegList(), Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(face(form), QString("image"));
    }

    void doubleClicks() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        QSignalSpy searchSpy(&form, &MainWindow::searchWindowRequested);
        form.showJpegList();
        FileListBox* list = form.jpegList();
        // A double-click on the empty list asks for the search window.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QCOMPARE(searchSpy.size(), 1);
        QCOMPARE(face(form), QString("jpg"));

        list->setEntries({fx.root() + "/gone.jpg", makePictures(fx)[0]});
        const QRect first = list->visualRect(list->model()->index(0, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(face(form), QString("jpg"));
        // A double-click on a missing file reports it and stays in the list; on a file that exists
        // it shows the picture and asks for no search.
        QVERIFY(recorder.texts().contains(kMissingFile));
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(face(form), QString("image"));
        QCOMPARE(form.state().currentFile, list->entry(1));
        QCOMPARE(searchSpy.size(), 1);
    }

    // Enter typed to the window itself, with the shortcut handler leaving
    // the key alone.
    void formKeyPress_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("lastList");
        QTest::addColumn<QString>("faceAfter");
        // Each row: the view, entries in each list, the last list, and the view after Enter.
        QTest::newRow("jpg with entries") << "jpg" << 2 << "jpg"
                                          << "image";
        QTest::newRow("xxx with entries") << "xxx" << 1 << "xxx"
                                          << "image";
        QTest::newRow("jpg empty") << "jpg" << 0 << "jpg"
                                   << "jpg";
        QTest::newRow("image view, last xxx") << "image" << 1 << "xxx"
                                              << "xxx";
        QTest::newRow("image view, no last list") << "image" << 1 << "none"
                                                  << "image";
    }
    void formKeyPress() {
        QFETCH(QString, view);
        QFETCH(int, entries);
        QFETCH(QString, lastList);
        QFETCH(QString, faceAfter);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        fillLists(fx, entries);
        showView(form, view);
        form.state().lastList = listKind(lastList);
        // The active dialog name is another window's, yet Enter typed to the window still decides.
        form.state().activeDialogName = "FileScanForm";
        // Without a focused control the key goes to the window itself.
        if (QWidget* focused = form.focusWidget())
            focused->clearFocus();
        QVERIFY(!form.focusWidget());
        QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(face(form), faceAfter);
        QVERIFY(recorder.texts().isEmpty());
    }

    void f1Decisions_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("anchor");
        // Each row: the view, the focused control, and the help anchor F1 gives; the Close button
        // gives the window's anchor alone.
        QTest::newRow("image view") << "image"
                                    << ""
                                    << "#Form1Image";
        QTest::newRow("jpg list") << "jpg"
                                  << "ListBoxJPG"
                                  << "#Form1ListBoxJPG";
        QTest::newRow("xxx list") << "xxx"
                                  << "ListBoxXXX"
                                  << "#Form1ListBoxXXX";
        QTest::newRow("search button") << "jpg"
                                       << "ButtonScanThread"
                                       << "#Form1ButtonScanThread";
        QTest::newRow("clear button") << "jpg"
                                      << "ButtonClear"
                                      << "#Form1ButtonClear";
        QTest::newRow("remove button") << "xxx"
                                       << "ButtonRemove"
                                       << "#Form1ButtonRemove";
        QTest::newRow("close button") << "jpg"
                                      << "ButtonClose"
                                      << "#Form1";
    }
    void f1Decisions() {
        QFETCH(QString, view);
        QFETCH(QString, focus);
        QFETCH(QString, anchor);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.jpegList()->setEntries({"/p/a.jpg"});
        form.xxxList()->setEntries({"/p/a.xxx"});
        showView(form, view);
        if (view != "image") {
            (view == "jpg" ? form.jpegList() : form.xxxList())->setSelectedIndex(0);
            form.updateFileCommands();
        }
        if (!focus.isEmpty())
            widget(form, qPrintable(focus))->setFocus();
        QSignalSpy helpSpy(&form, &MainWindow::fieldHelpRequested);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(helpSpy.size(), 1);
        QCOMPARE(helpSpy.first().first().toString(), anchor);
        QCOMPARE(fx.openedUrls().size(), 1);
        // The opened address is the contents page in the help folder with the anchor added.
        QCOMPARE(fx.openedUrls().first().toString(),
                 QUrl::fromLocalFile(fx.programFolder() + "/help/contents.html").toString() +
                     anchor);
    }

    // With another window of the program named as the active dialog, F1 in
    // the main window gives that window's help for its focused control.
    void f1UsesActiveDialogWindow() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        // A window of its own, made a child of the main window and named like the search window.
        auto* scan = new QWidget(&form, Qt::Window);
        scan->setObjectName("FileScanForm");
        auto* memo = new QLineEdit(scan);
        memo->setObjectName("Memo");
        auto* other = new QLineEdit(scan);
        other->setObjectName("EditSomething");
        scan->show();
        // Memo is focused while that window is shown, then the main window is made active.
        memo->setFocus();
        QVERIFY(MainWindowFixture::activate(&form));
        form.state().activeDialogName = "FileScanForm";
        QSignalSpy helpSpy(&form, &MainWindow::fieldHelpRequested);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(helpSpy.size(), 1);
        // The anchor joins the active window's name and its focused control's name.
        QCOMPARE(helpSpy.at(0).at(0).toString(), QString("#FileScanFormMemo"));
        // F1 from inside that window, on a control without a topic: contents page.
        QVERIFY(MainWindowFixture::activate(scan));
        other->setFocus();
        QTest::keyClick(other, Qt::Key_F1);
        QCOMPARE(helpSpy.size(), 2);
        // A control without a help topic gives an empty anchor, which opens the contents page.
        QCOMPARE(helpSpy.at(1).at(0).toString(), QString());
        delete scan;
    }

    // Ctrl+X in a text field of another window switches the main window to
    // the XXX list; the text is not cut.
    void ctrlXFromTextFieldOfAnotherWindow() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        auto* other = new QWidget(&form, Qt::Window);
        other->setObjectName("FileScanForm");
        auto* edit = new QLineEdit("some text", other);
        QVERIFY(MainWindowFixture::activate(other));
        // The field is focused with all its text selected, so a cut would empty it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(face(form), QString("xxx"));
        QCOMPARE(edit->text(), QString("some text"));
        // A key the main window has no enabled command for stays with the field.
        QVERIFY(!enabled(form, "ActionOptionEncryptAll"));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A stays with the field, so its whole text is still selected.
        QCOMPARE(edit->selectedText(), QString("some text"));
        delete other;
    }

    // Shortcuts do nothing while a modal window is open.
    void modalWindowBlocksShortcuts() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        // The dialog on the stack owns the field and removes it when the test ends.
        QDialog modal(&form);
        modal.setModal(true);
        auto* edit = new QLineEdit("abc", &modal);
        modal.show();
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        edit->setFocus();
        QSignalSpy helpSpy(&form, &MainWindow::fieldHelpRequested);
        QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_F1);
        // Neither Ctrl+J nor F1 reached the main window: it is still in the image view and no help
        // was asked for.
        QCOMPARE(face(form), QString("image"));
        QCOMPARE(helpSpy.size(), 0);
    }

    void commandLineFiles() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        fx.skipQuickStart();
        const QString picture = fx.root() + "/shown.JPEG";
        writeFile(picture, makeJpeg(16, 12));
        // Three files are given on the command line: a PNG, which has the wrong type, a missing
        // JPG, and a picture with an upper-case .JPEG extension.
        fx.create({fx.root() + "/notes.png", fx.root() + "/missing.jpg", picture});
        MainWindow& form = fx.form();
        QVERIFY(fx.showAndActivate());
        // Nothing is reported while the password dialog is open; the start animation is still
        // pending.
        QVERIFY(recorder.texts().isEmpty());
        QVERIFY(form.state().startAnimation);
        QVERIFY(fx.dismissPassword());
        // The messages come after the dialog closes, in the order of the files, and the first is
        // an information message.
        QCOMPARE(recorder.texts(), (QStringList{kInvalidType, kMissingFile}));
        QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Information);
        // The last file that can be shown is shown.
        QCOMPARE(form.state().currentFile, picture);
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(16, 12));
        QCOMPARE(face(form), QString("image"));
        // A shown file means no start animation: the picture is not stretched.
        QVERIFY(!form.state().startAnimation);
        QVERIFY(!form.pictureControl()->stretch());

        // The password command shows the files again when its dialog closes.
        recorder.clear();
        form.action("ActionOptionsPassword")->trigger();
        QVERIFY(form.currentPasswordDialog());
        QVERIFY(fx.dismissPassword());
        // The password command reports the same files again once its dialog closes.
        QCOMPARE(recorder.texts(), (QStringList{kInvalidType, kMissingFile}));
    }

    // Without the quick start window the first activation hands the focus
    // to the password dialog; when it closes, the start animation runs once.
    void passwordDialogThenStartAnimation() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        fx.skipQuickStart();
        MainWindow& form = fx.create();
        QVERIFY(fx.showAndActivate());
        // The first activation hands the focus to the password dialog, which becomes the active
        // dialog.
        QVERIFY(MainWindowFixture::waitActive(form.currentPasswordDialog()));
        QCOMPARE(form.state().activeDialogName, QString("FormPassword"));
        QVERIFY(form.state().startAnimation);
        QVERIFY(!form.pictureControl()->stretch());
        QVERIFY(fx.dismissPassword());
        QCOMPARE(form.state().activeDialogName, QString("Form1"));
        // Closing the dialog runs the animation once: the flag goes off and the start picture is
        // stretched.
        QVERIFY(!form.state().startAnimation);
        QVERIFY(form.pictureControl()->stretch());
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(320, 240));
    }

    // With the quick start window at the first start, the password dialog
    // takes the focus once the quick start window closes.
    void passwordDialogAfterQuickStart() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        MainWindow& form = fx.create();
        form.show();
        // The quick start window appears after the window is shown, so the test waits for it.
        QTRY_VERIFY(form.findChild<QuickStartWindow*>());
        auto* quickStart = form.findChild<QuickStartWindow*>();
        QVERIFY(MainWindowFixture::waitActive(quickStart));
        QTest::mouseClick(quickStart->findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
        PasswordDialog* dialog = form.currentPasswordDialog();
        QVERIFY(MainWindowFixture::waitActive(dialog));
        // After the quick start window closes, the password field has the focus and typed keys
        // land in it.
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit*>("EditPassword"));
        QTest::keyClicks(QApplication::focusWidget(), "Secret42");
        QCOMPARE(dialog->findChild<QLineEdit*>("EditPassword")->text(), QString("Secret42"));
    }

    void popupRunsEnableRule() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.jpegList()->setEntries(makePictures(fx).mid(0, 2));
        form.showJpegList();
        // Setting the selection in code does not run the enable rule, so Remove is still off.
        form.jpegList()->setSelectedIndex(1);
        QVERIFY(!enabled(form, "ActionOptionRemove"));
        // A context menu event sent to the list's viewport opens the popup, which runs the rule
        // before it shows.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                form.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(form.jpegList()->viewport(), &event);
        QVERIFY(form.contextMenu()->isVisible());
        QVERIFY(enabled(form, "ActionOptionRemove"));
        QCOMPARE(form.state().currentFile, form.jpegList()->entry(1));
        // The popup is closed so it does not outlive the test.
        form.contextMenu()->close();
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
