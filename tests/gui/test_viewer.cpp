/*
 * Drives the viewer's main window and its widgets and dialogs end to end under Qt Test, checking
 * what each command shows, enables, writes and reports. init() builds a fresh picture folder,
 * message recorder and MainWindow for every test function, and cleanup() destroys them in reverse
 * order, then requires the redirected TMPDIR to be empty. Small helpers write fixture files into
 * the picture folder and read or set the five image commands' enabled states as a string of '1'
 * and '0'. Modal dialogs are driven through whenModal(), which must be armed before the call that
 * blocks in exec(). Data-driven tests pair each function with a _data table of rows.
 */
#include "apperror.h"
#include "crypto/cipher.h"
#include "dialogs/imageoptionsdialog.h"
#include "dialogs/imagepropertiesdialog.h"
#include "jpegfixtures.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "pictures/pictureloader.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Working keys installed in every window by init(), so fixtures ciphered with them load, and saves
// to ciphered output must equal cipherBuffer(jpeg, kKeys, true).
const CipherKeys kKeys{301, 412, 523};
// Differs from kKeys in its first value only, so files ciphered with it are expected to fail to
// load with the invalid-picture message.
const CipherKeys kWrongKeys{302, 412, 523};
// The order fixes each character's position in a states string: properties, save as, print,
// encrypt, decrypt; "11110" means all but decrypt enabled.
const QStringList kImageActions = {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint",
                                   "ActionOptionEncrypt", "ActionOptionDecrypt"};

// A JPEG of one flat colour.
QByteArray flatJpeg(int width, int height, QColor colour) {
    // An RGB32 image filled with one colour, so any pixel inside the drawn area should carry that
    // colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is lossy even at quality 95, so drawn pixels are compared with near() rather than
    // exactly.
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// True when every channel differs by less than 24; against red 220, a red of 200 passes (20) and
// 196 fails (24).
bool near(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 &&
           std::abs(qBlue(a) - b.blue()) < 24;
}

} // namespace

// Every test function gets a new window from init(), so state set in one test never reaches the
// next.
class TestViewer : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // TMPDIR points here for the whole run; cleanup() fails any test that leaves an entry in it.
    QTemporaryDir m_tmp;
    // Recreated in init() so each test's fixture files start in an empty folder and are deleted in
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_pics;
    std::unique_ptr<MessageRecorder> m_recorder;
    // Destroyed first in cleanup(), before the recorder and folder it may use.
    std::unique_ptr<MainWindow> m_form;

    // Only builds the path; the file need not exist, which the missing-file tests rely on.
    QString pic(const QString& name) const { return m_pics->filePath(name); }
    // Writes the bytes to the picture folder and returns the full path for showPicture() or
    // openChosenFile().
    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = pic(name);
        writeFile(path, bytes);
        return path;
    }
    // A plain JPEG of 120×90 unless sizes are given.
    QString putJpeg(const QString& name, int w = 120, int h = 90) {
        return put(name, makeJpeg(w, h));
    }
    // Ciphers with the working keys by default, so the result loads; pass kWrongKeys for a file
    // that must fail.
    QString putEncrypted(const QString& name, const QByteArray& plain, CipherKeys keys = kKeys) {
        return put(name, cipherBuffer(plain, keys, true));
    }
    QAction* act(const QString& name) const { return m_form->action(name); }
    // Reads the actions in kImageActions order, one character each, for comparison with a states
    // column.
    QString enabledStates() const {
        QString s;
        for (const QString& name : kImageActions)
            s += act(name)->isEnabled() ? '1' : '0';
        return s;
    }
    // Expects one character per action, in kImageActions order, and sets each action from its
    // character.
    void setEnabledStates(const QString& states) {
        for (int i = 0; i < kImageActions.size(); ++i)
            act(kImageActions[i])->setEnabled(states[i] == '1');
    }
    ImageControl* image() const { return m_form->pictureControl(); }
    // Runs a modal dialog's exec() to completion by acting on it from a timer.
    template <typename Act> void whenModal(Act act) {
        QTimer::singleShot(0, this, [act] {
            QWidget* modal = QApplication::activeModalWidget();
            // A failing QVERIFY here returns from the lambda only; the failure is recorded but the
            // dialog is left open.
            QVERIFY(modal);
            act(modal);
        });
    }

private slots:
    // Runs once before all tests: settings go to a config folder inside m_home, temporary files to
    // m_tmp, and relative paths resolve inside m_home.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QDir::setCurrent(m_home.path());
    }

    // Deleting the settings file first lets every window start from default options rather than
    // from a previous test's stored ones.
    void init() {
        QFile::remove(SettingsHive::defaultHivePath());
        m_pics = std::make_unique<QTemporaryDir>();
        m_recorder = std::make_unique<MessageRecorder>();
        m_form = std::make_unique<MainWindow>();
        m_form->setStartAnimationStepDelay(0);
        // Overrides whatever keys the window started with, so fixtures from putEncrypted()
        // decrypt.
        m_form->state().workingKeys = kKeys;
        m_form->resize(500, 400);
        // Drops messages produced while the window was built, so tests see only those of their own
        // actions.
        m_recorder->clear();
    }

    // Reverse of init()'s order: the window goes before the recorder and the folder it may still
    // refer to.
    void cleanup() {
        m_form.reset();
        m_recorder.reset();
        m_pics.reset();
        // Nothing plain is ever left in the temporary folder.
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // Right after init(), with no file shown, the control already holds a 320×240 picture.
    void startPicture() {
        QVERIFY(image()->hasImage());
        QCOMPARE(QSize(image()->picture().width(), image()->picture().height()), QSize(320, 240));
    }

    // Each row names a file, what it holds, whether it is the selected list entry, and the load
    // result, command states and message expected after showing it.
    void showOutcomes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // plain, encrypted, wrongkeys, text
        // The file is the selected entry of the list that Encrypt (plain
        // names) or Decrypt (".xxx" names) acts on.
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("states"); // properties, save as, print, encrypt, decrypt
        QTest::addColumn<QString>("message");
        // Every failing row expects this one message and all five commands disabled.
        const QString invalid = QString::fromLatin1(kInvalidPictureMessage);
        QTest::newRow("plain jpg") << "a.jpg"
                                   << "plain" << true << false << "11110"
                                   << "";
        // The same plain file without a list selection loses only encrypt, since there is no list
        // entry for it to act on.
        QTest::newRow("plain jpg, not in the list") << "a.jpg"
                                                    << "plain" << false << false << "11100"
                                                    << "";
        QTest::newRow("plain JPEG") << "a.JPEG"
                                    << "plain" << true << false << "11110"
                                    << "";
        // A ciphered file offers decrypt instead of encrypt; its picture data is expected to be
        // the plain JPEG.
        QTest::newRow("encrypted xxx") << "a.xxx"
                                       << "encrypted" << true << false << "11101"
                                       << "";
        QTest::newRow("encrypted xxx, not in the list") << "a.xxx"
                                                        << "encrypted" << false << false << "11100"
                                                        << "";
        // The suffix is matched without regard to case: "a.Xxx" behaves as "a.xxx".
        QTest::newRow("encrypted Xxx") << "a.Xxx"
                                       << "encrypted" << true << false << "11101"
                                       << "";
        // Only the last suffix counts, so this name is plain and offers encrypt.
        QTest::newRow("xxx.jpg is plain") << "a.xxx.jpg"
                                          << "plain" << true << false << "11110"
                                          << "";
        QTest::newRow("wrong password") << "a.xxx"
                                        << "wrongkeys" << true << true << "00000" << invalid;
        QTest::newRow("text named txt") << "notes.txt"
                                        << "text" << true << true << "00000" << invalid;
        QTest::newRow("text named jpg") << "notes.jpg"
                                        << "text" << true << true << "00000" << invalid;
        // The content "empty" leaves a zero-byte file, which fails like text does.
        QTest::newRow("zero bytes") << "zero.jpg"
                                    << "empty" << true << true << "00000" << invalid;
    }

    // Writes the row's bytes, optionally puts the file into the matching list as its selected
    // entry, shows it, and checks every visible result.
    void showOutcomes() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(bool, selected);
        QFETCH(bool, failed);
        QFETCH(QString, states);
        QFETCH(QString, message);
        // Kept apart from bytes so that a ciphered file's shown data can be compared with the
        // plain JPEG it was made from.
        const QByteArray jpeg = makeJpeg(120, 90);
        QByteArray bytes = jpeg;
        // "plain" matches no branch and leaves bytes equal to jpeg.
        if (content == "encrypted")
            bytes = cipherBuffer(jpeg, kKeys, true);
        else if (content == "wrongkeys")
            bytes = cipherBuffer(jpeg, kWrongKeys, true);
        else if (content == "text")
            bytes = "just some text";
        else if (content == "empty")
            bytes.clear();
        const QString path = put(name, bytes);
        if (selected) {
            // The list is picked from the name, so "a.Xxx" goes to the xxx list and "a.xxx.jpg" to
            // the JPEG list.
            FileListBox* list = isEncryptedName(path) ? m_form->xxxList() : m_form->jpegList();
            // A first entry that never exists puts the file at index 1, so a match on the path,
            // not on the first entry, decides the states.
            list->setEntries({pic("other"), path});
            list->setSelectedIndex(1);
        }
        // Start from the opposite states, so every change shows.
        QString opposite;
        // For "11110" this gives "00001", so every expected state must be set by the show itself.
        for (QChar c : states)
            opposite += c == '1' ? '0' : '1';
        setEnabledStates(opposite);
        // A sentinel: a failed show must leave currentFile as it was.
        m_form->state().currentFile = "before";
        m_form->showPicture(path);
        QCOMPARE(m_form->state().loadFailed, failed);
        QCOMPARE(enabledStates(), states);
        QCOMPARE(m_recorder->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(image()->hasImage(), !failed);
        QCOMPARE(m_form->state().currentFile, failed ? QString("before") : path);
        if (!failed) {
            // The picture holds plain JPEG bytes even when the file on disk is ciphered.
            QCOMPARE(image()->picture().data(), jpeg);
            QCOMPARE(image()->ensureDecoded().size(), QSize(120, 90));
        }
        // The file itself is never changed.
        QCOMPARE(readFile(path), bytes);
    }

    // A missing file records the missing-file message and sets loadFailed, but keeps the previous
    // picture, current file and command states.
    void missingFileChangesNothing() {
        m_form->showPicture(putJpeg("a.jpg", 64, 32));
        // States that no show would produce prove the failing show does not recompute them.
        setEnabledStates("10101");
        m_form->showPicture(pic("gone.jpg"));
        QCOMPARE(m_recorder->texts(), QStringList{QString::fromLatin1(kFileMissingMessage)});
        QVERIFY(m_form->state().loadFailed);
        QCOMPARE(enabledStates(), QString("10101"));
        QCOMPARE(image()->picture().width(), 64);
        QCOMPARE(m_form->state().currentFile, pic("a.jpg"));
        // The next good show clears the flag.
        m_form->showPicture(pic("a.jpg"));
        QVERIFY(!m_form->state().loadFailed);
    }

    // A file that exists but cannot be read ends the show with its error:
    // the picture shown before stays, and so do the commands describing it.
    void unreadableFileKeepsPictureAndCommands() {
        const QString a = putJpeg("a.jpg", 64, 32);
        const QString unreadable = pic("unreadable.xxx");
        // Linux only: the link exists as a file, but reading from its start fails, so loading
        // throws instead of recording a message.
        QVERIFY(QFile::link("/proc/self/mem", unreadable));
        m_form->jpegList()->setEntries({a});
        m_form->jpegList()->setSelectedIndex(0);
        m_form->xxxList()->setEntries({unreadable});
        m_form->xxxList()->setSelectedIndex(0);
        m_form->showPicture(a);
        QCOMPARE(enabledStates(), QString("11110"));
        // Unlike a missing file, the error leaves the show as an AppError and no message is
        // recorded.
        QVERIFY_THROWS_EXCEPTION(AppError, m_form->showPicture(unreadable));
        QCOMPARE(enabledStates(), QString("11110"));
        QCOMPARE(image()->picture().data(), readFile(a));
        QCOMPARE(m_form->state().currentFile, a);
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // Options set in state before a show are carried into the picture and the control.
    void imageOptionsApplyToShownPicture() {
        ImageOptions& o = m_form->state().imageOptions;
        o.scale = 3;
        o.pixelFormat = 1;
        o.colorspace = 1;
        o.performance = 1;
        o.progressiveDisplay = true;
        o.proportional = true;
        o.stretchToFit = true;
        o.incrementalDisplay = true;
        m_form->showPicture(putJpeg("a.jpg", 641, 480));
        const JpegPicture& p = image()->picture();
        QCOMPARE(p.scale(), 3);
        QCOMPARE(p.pixelFormat(), 1);
        QVERIFY(p.grayscale());
        QCOMPARE(p.performance(), 1);
        QVERIFY(p.progressiveDisplay());
        QVERIFY(image()->proportional());
        QVERIFY(image()->stretch());
        QVERIFY(image()->incrementalDisplay());
        // Scale n divides each side by 2^n, rounding up: 641 / 8 = 80.125 gives 81, and 480 / 8 =
        // 60.
        QCOMPARE(p.width(), 81);
        const QImage bitmap = image()->ensureDecoded();
        QCOMPARE(bitmap.size(), QSize(81, 60));
        // Colorspace 1 is grayscale, decoded to an 8-bit indexed image.
        QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
    }

    // The control is 400×300 in every row; each expected rectangle is where the picture lands.
    void drawingInTheControl_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<QRect>("expected");
        // No stretch: a 200×100 picture is centred, (400−200)/2 = 100 and (300−100)/2 = 100.
        QTest::newRow("own size centred")
            << QSize(200, 100) << false << false << QRect(100, 100, 200, 100);
        // Proportional stretch uses the smaller factor, min(400/200, 300/100) = 2, giving 400×200
        // at y = (300−200)/2 = 50.
        QTest::newRow("stretch proportional")
            << QSize(200, 100) << true << true << QRect(0, 50, 400, 200);
        // Stretch without proportion fills the whole control, 400×300.
        QTest::newRow("stretch") << QSize(200, 100) << true << false << QRect(0, 0, 400, 300);
        // Without stretch, an 800×600 picture larger than the control is shrunk by 0.5 to fit, to
        // 400×300.
        QTest::newRow("large proportional")
            << QSize(800, 600) << false << true << QRect(0, 0, 400, 300);
    }

    void drawingInTheControl() {
        QFETCH(QSize, picture);
        QFETCH(bool, stretch);
        QFETCH(bool, proportional);
        QFETCH(QRect, expected);
        const QColor red(220, 30, 30);
        JpegPicture p;
        QVERIFY(p.loadFromData(flatJpeg(picture.width(), picture.height(), red)));
        ImageControl control;
        control.resize(400, 300);
        control.setPicture(p);
        control.setStretch(stretch);
        control.setProportional(proportional);
        // Decoding before grab() makes the picture's pixels present when the control paints.
        control.ensureDecoded();
        const QImage shot = control.grab().toImage();
        QCOMPARE(shot.size(), QSize(400, 300));
        // Inside the rectangle the picture, outside it black.
        const QRect inner = expected.adjusted(2, 2, -3, -3);
        for (const QPoint pt : {inner.topLeft(), inner.bottomRight(), inner.center()})
            QVERIFY2(near(shot.pixel(pt), red),
                     qPrintable(QString("%1,%2").arg(pt.x()).arg(pt.y())));
        // Two pixels outside the rectangle; corners that fall off the control, as in full-size
        // rows, are skipped.
        const QRect outer = expected.adjusted(-2, -2, 2, 2);
        for (const QPoint pt : {outer.topLeft(), outer.bottomRight()})
            if (shot.rect().contains(pt))
                QCOMPARE(shot.pixel(pt), qRgb(0, 0, 0));
    }

    // With no picture set, the control paints black.
    void emptyControlIsBlack() {
        ImageControl control;
        control.resize(50, 40);
        const QImage shot = control.grab().toImage();
        QCOMPARE(shot.pixel(25, 20), qRgb(0, 0, 0));
    }

    // Only the emission with 1, 42 and true changes the caption, to "42%"; the first and third
    // leave it as it was.
    void captionShowsRunningProgress() {
        const QString before = m_form->windowTitle();
        emit image()->progress(0, 0, false, QRect(), QString());
        QCOMPARE(m_form->windowTitle(), before);
        emit image()->progress(1, 42, true, QRect(), QString());
        QCOMPARE(m_form->windowTitle(), QString("42%"));
        emit image()->progress(2, 100, false, QRect(), QString());
        QCOMPARE(m_form->windowTitle(), QString("42%"));
    }

    // ---- Open ----------------------------------------------------------------

    void openFilters_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("jpeg list")
            << "jpg" << QStringList{"JPG files (*.jpg)", "JPEG files (*.jpeg)"};
        QTest::newRow("xxx list") << "xxx" << QStringList{"JPEG XXX files (*.xxx)"};
        QTest::newRow("image view")
            << "image"
            << QStringList{"JPEG XXX files (*.xxx)", "JPEG files (*.jpeg)", "JPG files (*.jpg)"};
    }

    // The dialog is cancelled at once; the test checks what it offered and that nothing changed.
    void openFilters() {
        QFETCH(QString, view);
        QFETCH(QStringList, filters);
        if (view == "jpg")
            m_form->showJpegList();
        else if (view == "xxx")
            m_form->showXxxList();
        // The trailing slash matches the form openFolder keeps, which the check after cancelling
        // compares exactly.
        m_form->state().openFolder = m_pics->path() + "/";
        m_form->showPicture(putJpeg("shown.jpg"));
        QFileDialog* dialog = m_form->openDialog();
        QStringList seenFilters;
        QString seenFilter;
        QString seenFolder;
        // Capturing locals by reference is sound because openFile() does not return until the
        // dialog closes.
        whenModal([&](QWidget*) {
            seenFilters = dialog->nameFilters();
            seenFilter = dialog->selectedNameFilter();
            seenFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        m_form->openFile();
        QCOMPARE(seenFilters, filters);
        QCOMPARE(seenFilter, filters.first());
        QCOMPARE(seenFolder, QDir(m_pics->path()).absolutePath());
        // Cancelled: neither the open folder nor the picture changed.
        QCOMPARE(m_form->state().openFolder, m_pics->path() + "/");
        QCOMPARE(m_form->state().currentFile, pic("shown.jpg"));
        // Cancelling adds nothing to either list.
        QCOMPARE(m_form->jpegList()->count() + m_form->xxxList()->count(), 0);
    }

    // Opening the same file twice appends it twice; the open folder becomes the file's folder with
    // a trailing slash.
    void openShowsAndAppends() {
        QTemporaryDir other;
        const QString path = other.filePath("new.xxx");
        // The file lies outside the picture folder, so the open folder must change to reach it.
        writeFile(path, cipherBuffer(makeJpeg(50, 40), kKeys, true));
        m_form->showJpegList();
        QFileDialog* dialog = m_form->openDialog();
        for (int round = 0; round < 2; ++round) {
            whenModal([&](QWidget*) {
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->accept();
            });
            m_form->openFile();
        }
        // Encrypted file appended to the JPEG list, twice; the view stays.
        QCOMPARE(m_form->jpegList()->entries(), (QStringList{path, path}));
        QVERIFY(m_form->jpgListShown());
        QCOMPARE(m_form->state().openFolder, QDir(other.path()).absolutePath() + "/");
        QCOMPARE(m_form->state().currentFile, path);
        QCOMPARE(m_form->state().openDialogFileName, path);
        QCOMPARE(image()->picture().width(), 50);
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // A file that Open cannot show is neither listed nor current.
    void openFailureChangesNothing_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // missing, text, wrongkeys
        QTest::newRow("missing, xxx list") << "xxx"
                                           << "missing.xxx"
                                           << "missing";
        QTest::newRow("missing, jpeg list") << "jpg"
                                            << "missing.jpg"
                                            << "missing";
        QTest::newRow("not a picture") << "jpg"
                                       << "notes.jpg"
                                       << "text";
        QTest::newRow("wrong password") << "xxx"
                                        << "other.xxx"
                                        << "wrongkeys";
    }
    // A good file is opened first, so the failing open must leave that entry, the current file and
    // the dialog's last name untouched.
    void openFailureChangesNothing() {
        QFETCH(QString, view);
        QFETCH(QString, name);
        QFETCH(QString, content);
        // For "missing" the path is built but never written.
        QString path = pic(name);
        if (content == "text")
            path = put(name, "just some text");
        else if (content == "wrongkeys")
            path = putEncrypted(name, makeJpeg(30, 20), kWrongKeys);
        const QString shown = putJpeg("shown.jpg");
        FileListBox* list = view == "jpg" ? m_form->jpegList() : m_form->xxxList();
        // The conditional only chooses which view to show; its value is unused.
        view == "jpg" ? m_form->showJpegList() : m_form->showXxxList();
        m_form->openChosenFile(shown);
        QCOMPARE(list->entries(), QStringList{shown});
        // Cleared so that exactly one message, from the failing open, is counted.
        m_recorder->clear();

        m_form->openChosenFile(path);
        QCOMPARE(m_recorder->texts().size(), 1);
        QVERIFY(m_form->state().loadFailed);
        QCOMPARE(list->entries(), QStringList{shown});
        // After the failure no entry stays selected.
        QCOMPARE(list->selectedIndex(), -1);
        QCOMPARE(m_form->state().currentFile, shown);
        QCOMPARE(m_form->state().openDialogFileName, shown);
    }

    // Encrypt and Decrypt act on their list's selected entry: after Open
    // they are offered only when that entry is the file shown.
    void encryptOfferedOnlyWhenItActs() {
        const QString a = putJpeg("a.jpg"), b = putJpeg("b.jpg");
        m_form->jpegList()->setEntries({a});
        m_form->showJpegList();
        m_form->jpegList()->setSelectedIndex(0);
        m_form->updateFileCommands();
        QVERIFY(act("ActionOptionEncrypt")->isEnabled());
        m_form->showImageView();
        m_form->openChosenFile(b);
        QCOMPARE(image()->picture().data(), readFile(b));
        QVERIFY(!act("ActionOptionEncrypt")->isEnabled());
        QVERIFY(!act("ActionOptionDecrypt")->isEnabled());
        // Shown again from the list, it acts on the picture shown.
        m_form->showPicture(a);
        QVERIFY(act("ActionOptionEncrypt")->isEnabled());
        act("ActionOptionEncrypt")->trigger();
        QVERIFY(QFile::exists(pic("a.xxx")));
        QVERIFY(!QFile::exists(a));
        QVERIFY(QFile::exists(b));
    }

    // ---- Save As --------------------------------------------------------------

    void saveAsProposal() {
        m_form->state().saveFolder = m_pics->path() + "/";
        m_form->openChosenFile(putJpeg("b.jpeg"));
        m_form->prepareSaveAsDialog();
        QFileDialog* dialog = m_form->saveDialog();
        QCOMPARE(dialog->selectedFiles().value(0), pic("b.xxx"));
        QCOMPARE(dialog->nameFilters(), (QStringList{"JPEG XXX files (*.xxx)",
                                                     "JPEG files (*.jpeg)", "JPG files (*.jpg)"}));
        QCOMPARE(dialog->selectedNameFilter(), QString("JPEG XXX files (*.xxx)"));
        QCOMPARE(dialog->defaultSuffix(), QString("xxx"));
    }

    // Save As proposes the shown file's name, whatever Properties made the
    // current file, and never replaces a file without asking (No by
    // default): here the shown file itself.
    void saveAsProposesShownFileAndAsks() {
        // e1 is selected and clicked in the list, then e2 is opened and shown; Properties then
        // describes e1, yet the proposal must still be e2.
        m_form->state().saveFolder = m_pics->path() + "/";
        const QString e1 = putEncrypted("e1.xxx", makeJpeg(40, 30));
        const QString e2 = putEncrypted("e2.xxx", makeJpeg(80, 60));
        const QByteArray e1Bytes = readFile(e1), e2Bytes = readFile(e2);
        m_form->showXxxList();
        m_form->openChosenFile(e1);
        m_form->xxxList()->setSelectedIndex(0);
        m_form->xxxListClicked();
        m_form->openChosenFile(e2);
        m_form->showProperties();
        QTest::mouseClick(m_form->currentPropertyDialog()->findChild<QPushButton*>("ButtonOK"),
                          Qt::LeftButton);
        // Only the replace question from Save As should remain.
        m_recorder->clear();
        QFileDialog* dialog = m_form->saveDialog();
        QString proposed;
        whenModal([&](QWidget*) {
            proposed = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->accept();
        });
        m_form->saveAs();
        QCOMPARE(proposed, e2);
        // The file name, a newline, then the question; with no answer set, the recorder's reply
        // leaves both files unchanged.
        QCOMPARE(m_recorder->texts(),
                 QStringList{"e2.xxx already exists.\nDo you want to replace it?"});
        QCOMPARE(readFile(e1), e1Bytes);
        QCOMPARE(readFile(e2), e2Bytes);
    }

    void saveAsAsksBeforeReplacing_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    // The answer decides whether the plain JPEG overwrites the placeholder bytes.
    void saveAsAsksBeforeReplacing() {
        QFETCH(bool, replace);
        const QByteArray jpeg = makeJpeg(30, 30);
        m_form->showPicture(put("p.jpg", jpeg));
        const QString target = put("taken.jpg", "keep me");
        // Sets the reply to the next question the window asks.
        m_recorder->answerNext(replace);
        m_form->saveAsTo(target);
        QCOMPARE(m_recorder->texts(),
                 QStringList{"taken.jpg already exists.\nDo you want to replace it?"});
        QCOMPARE(readFile(target), replace ? jpeg : QByteArray("keep me"));
    }

    // Output is ciphered exactly when the target ends in .xxx, in any case; other suffixes, even
    // .bmp, get the plain JPEG bytes.
    void saveAsBothKinds_data() {
        QTest::addColumn<bool>("shownEncrypted");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("encryptedOutput");
        QTest::newRow("plain as xxx") << false << "out.xxx" << true;
        QTest::newRow("plain as XXX") << false << "out.XXX" << true;
        QTest::newRow("plain as jpg") << false << "out.jpg" << false;
        QTest::newRow("plain as bmp") << false << "out.bmp" << false;
        QTest::newRow("encrypted as jpg") << true << "copy.jpg" << false;
        QTest::newRow("encrypted as jpeg") << true << "copy.jpeg" << false;
        // A ciphered source saved as .xxx is ciphered once from the plain JPEG, not ciphered
        // again.
        QTest::newRow("encrypted as xxx, once") << true << "again.xxx" << true;
    }

    void saveAsBothKinds() {
        QFETCH(bool, shownEncrypted);
        QFETCH(QString, target);
        QFETCH(bool, encryptedOutput);
        const QByteArray jpeg = makeJpeg(200, 150);
        const QString source =
            shownEncrypted ? putEncrypted("src.xxx", jpeg) : put("src.jpg", jpeg);
        const QByteArray sourceBytes = readFile(source);
        // Shown from a list, with another file last chosen in the open dialog.
        m_form->state().openDialogFileName = putJpeg("other.jpg", 10, 10);
        m_form->showPicture(source);
        // Options in force do not change what is written.
        m_form->state().imageOptions.scale = 3;
        m_form->state().imageOptions.colorspace = 1;
        m_form->applyImageOptions();
        m_form->saveAsTo(pic(target));
        QVERIFY(m_recorder->texts().isEmpty());
        const QByteArray written = readFile(pic(target));
        QCOMPARE(written, encryptedOutput ? cipherBuffer(jpeg, kKeys, true) : jpeg);
        // The source stays as it was, and the saved file shows.
        QCOMPARE(readFile(source), sourceBytes);
        // Every target but the .bmp is shown back and must load to the same JPEG.
        if (!target.endsWith("bmp")) {
            m_form->showPicture(pic(target));
            QVERIFY(!m_form->state().loadFailed);
            QCOMPARE(image()->picture().data(), jpeg);
        }
    }

    // A name typed without a suffix gets the dialog's default suffix, so "holiday" is saved as
    // holiday.xxx, ciphered.
    void saveAsThroughTheDialog() {
        m_form->state().saveFolder = m_pics->path() + "/";
        const QByteArray jpeg = makeJpeg(60, 60);
        m_form->showPicture(put("p.jpg", jpeg));
        QFileDialog* dialog = m_form->saveDialog();
        whenModal([&](QWidget*) {
            dialog->selectFile(pic("holiday"));
            static_cast<QDialog*>(dialog)->accept();
        });
        m_form->saveAs();
        QCOMPARE(readFile(pic("holiday.xxx")), cipherBuffer(jpeg, kKeys, true));
        QVERIFY(!QFile::exists(pic("holiday")));
    }

    // A target in a folder that does not exist: the .xxx case records the drive message, the .jpg
    // case makes runCommand report false with one message, and no folder is created.
    void saveAsUnwritableTargets() {
        m_form->showPicture(putJpeg("p.jpg"));
        m_form->saveAsTo(pic("nofolder/x.xxx"));
        QCOMPARE(m_recorder->texts(), QStringList{"ERROR: Cannot write to drive."});
        m_recorder->clear();
        QVERIFY(!runCommand([&] { m_form->saveAsTo(pic("nofolder/x.jpg")); }));
        QCOMPARE(m_recorder->texts().size(), 1);
        QVERIFY(!QFile::exists(pic("nofolder")));
    }

    // ---- Printing -------------------------------------------------------------

    void printToPdf() {
        m_form->showPicture(putJpeg("p.jpg", 640, 480));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pic("out.pdf"));
        m_form->printPicture(printer);
        QCOMPARE(printer.docName(), QString("JPEG Image"));
        const QByteArray pdf = readFile(pic("out.pdf"));
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdf.contains("/Subtype /Image"));
        QVERIFY(pdf.contains("/Width 640"));
    }

    // print() opens a modal print dialog; rejecting it must leave no output file.
    void printCancelledStartsNoJob() {
        m_form->showPicture(putJpeg("p.jpg"));
        QPrinter& printer = m_form->printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pic("cancelled.pdf"));
        whenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        m_form->print();
        QVERIFY(!QFile::exists(pic("cancelled.pdf")));
    }

    // The header loads, so the show succeeds, but decoding fails during printing; the job must end
    // with one message and the printer no longer active.
    void printDecodeFailureEndsJob() {
        // A picture whose header reads but whose data fails to decode.
        const QByteArray bytes = progressiveWithBadLaterScan();
        m_form->showPicture(put("bad.jpg", bytes));
        QVERIFY(!m_form->state().loadFailed);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pic("bad.pdf"));
        QVERIFY(!runCommand([&] { m_form->printPicture(printer); }));
        QCOMPARE(m_recorder->texts().size(), 1);
        QVERIFY(printer.printerState() != QPrinter::Active);
    }

    // ---- Properties -------------------------------------------------------------

    void propertiesDescribeShownPicture() {
        const QString path = put("big.jpg", makeJpeg(1600, 1200));
        m_form->state().imageOptions.scale = 2;
        m_form->showPicture(path);
        m_form->state().openDialogFileName = putJpeg("elsewhere.jpg");
        m_form->showProperties();
        ImagePropertiesDialog* dialog = m_form->currentPropertyDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("FormFileProperty"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageFileName")->text(), path);
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageWidth")->text(), QString("400"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageHeight")->text(), QString("300"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageSize")->text(),
                 QString::number(QFileInfo(path).size()));
        QVERIFY(dialog->findChild<QLineEdit*>("EditImageSize")->isReadOnly());
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
        QVERIFY(dialog->isHidden());
        // The dialog goes away only after events run, so the check polls.
        QTRY_VERIFY(!m_form->currentPropertyDialog());
    }

    // In a list view after Open, every field describes the selected entry,
    // measured with the image options in force.
    void propertiesDescribeOneFile() {
        const QString e1 = putEncrypted("e1.xxx", makeJpeg(40, 30));
        const QString e2 = putEncrypted("e2.xxx", makeJpeg(80, 60));
        m_form->state().imageOptions.scale = 1;
        m_form->showXxxList();
        m_form->openChosenFile(e1);
        m_form->xxxList()->setSelectedIndex(0);
        m_form->xxxListClicked();
        m_form->openChosenFile(e2);
        m_form->showProperties();
        ImagePropertiesDialog* dialog = m_form->currentPropertyDialog();
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageFileName")->text(), e1);
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageWidth")->text(), QString("20"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageHeight")->text(), QString("15"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageSize")->text(),
                 QString::number(QFileInfo(e1).size()));
        // Nothing was shown or said for it.
        QCOMPARE(image()->picture().headerSize(), QSize(80, 60));
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // No file described: no picture either, though the start picture shows.
    void propertiesInListViewWithoutSelection() {
        m_form->showJpegList();
        m_form->showProperties();
        ImagePropertiesDialog* dialog = m_form->currentPropertyDialog();
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageFileName")->text(), QString());
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageWidth")->text(), QString("0"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageHeight")->text(), QString("0"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditImageSize")->text(), QString("-1"));
        QVERIFY(image()->hasImage());
        QCOMPARE(ImagePropertiesDialog::fileSize(pic("none")), qint64(-1));
        const QString sized = put("sized.jpg", QByteArray(123456, 'x'));
        QCOMPARE(ImagePropertiesDialog::fileSize(sized), qint64(123456));
    }

    // ---- Image options dialog ------------------------------------------------

    void optionsDialogFilledFromState() {
        ImageOptions& o = m_form->state().imageOptions;
        o.scale = 2;
        o.pixelFormat = 1;
        o.proportional = true;
        o.incrementalDisplay = true;
        m_form->showImageOptions();
        ImageOptionsDialog* dialog = m_form->currentOptionsDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Tessaryn Image Options"));
        QCOMPARE(dialog->findChild<QComboBox*>("Scale")->currentText(), QString("1:4"));
        QCOMPARE(dialog->findChild<QComboBox*>("PixelFormat")->currentText(), QString("8 bit"));
        QCOMPARE(dialog->findChild<QComboBox*>("ColorSpace")->currentText(), QString("RGB"));
        QVERIFY(dialog->findChild<QCheckBox*>("cbProportional")->isChecked());
        QVERIFY(dialog->findChild<QCheckBox*>("cbIncrementalDisplay")->isChecked());
        QVERIFY(!dialog->findChild<QCheckBox*>("cbStretchToFit")->isChecked());
        // Filling the controls changed nothing.
        QCOMPARE(m_form->state().imageOptions, o);
        QVERIFY(!dialog->isModal());
    }

    void optionsLiveChangeThenCancel_data() {
        QTest::addColumn<QString>("close"); // cancel, escape, closebox
        QTest::newRow("Cancel button") << "cancel";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close box") << "closebox";
    }

    // Changes apply to the shown picture at once; every way of closing without OK must restore the
    // options, the picture and the settings file.
    void optionsLiveChangeThenCancel() {
        QFETCH(QString, close);
        m_form->showPicture(putJpeg("a.jpg", 1600, 1200));
        const ImageOptions before = m_form->state().imageOptions;
        const QByteArray hiveBefore = readFile(SettingsHive::defaultHivePath());
        m_form->showImageOptions();
        ImageOptionsDialog* dialog = m_form->currentOptionsDialog();
        auto* scale = dialog->findChild<QComboBox*>("Scale");
        scale->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which only user choices raise, so the test
        // emits it.
        emit scale->activated(2);
        // At once, before OK: the picture measures a quarter.
        QCOMPARE(m_form->state().imageOptions.scale, 2);
        // Scale index 2 divides by 4: 1600 / 4 = 400.
        QCOMPARE(image()->picture().width(), 400);
        dialog->findChild<QCheckBox*>("cbStretchToFit")->click();
        QVERIFY(image()->stretch());
        QVERIFY(m_form->state().imageOptions.stretchToFit);
        auto* gray = dialog->findChild<QComboBox*>("ColorSpace");
        gray->setCurrentIndex(1);
        emit gray->activated(1);
        QVERIFY(image()->picture().grayscale());

        QPointer<ImageOptionsDialog> guard(dialog);
        if (close == "cancel")
            QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
        else if (close == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        QVERIFY(dialog->isHidden());
        // Back as at opening, on the picture too; nothing stored.
        QCOMPARE(m_form->state().imageOptions, before);
        QCOMPARE(image()->picture().width(), 1600);
        QVERIFY(!image()->picture().grayscale());
        QVERIFY(!image()->stretch());
        QCOMPARE(readFile(SettingsHive::defaultHivePath()), hiveBefore);
        // The close box only hides the dialog, so it still exists after events run; Cancel and Esc
        // delete it.
        if (close == "closebox") {
            QTest::qWait(0);
            QVERIFY(guard); // only hidden
        } else {
            QTRY_VERIFY(!guard);
        }
    }

    void optionsOkStoresAllNine_data() {
        QTest::addColumn<bool>("enterKey");
        QTest::newRow("OK button") << false;
        QTest::newRow("Enter") << true;
    }

    // OK or Enter writes all nine options under the settings key, and a new window reads them
    // back.
    void optionsOkStoresAllNine() {
        QFETCH(bool, enterKey);
        m_form->showPicture(putJpeg("a.jpg", 640, 480));
        m_form->showImageOptions();
        ImageOptionsDialog* dialog = m_form->currentOptionsDialog();
        QPointer<ImageOptionsDialog> guard(dialog);
        auto* scale = dialog->findChild<QComboBox*>("Scale");
        scale->setCurrentIndex(3);
        emit scale->activated(3);
        auto* performance = dialog->findChild<QComboBox*>("Performance");
        performance->setCurrentIndex(1);
        emit performance->activated(1);
        dialog->findChild<QCheckBox*>("cbProgressiveEncoding")->click();
        dialog->findChild<QCheckBox*>("cbProportional")->click();
        // The window tracks the active dialog's name, so the dialog must be active before the
        // check and before the key press.
        QApplication::setActiveWindow(dialog);
        QCOMPARE(m_form->state().activeDialogName, QString("FormFileOptions"));
        if (enterKey)
            QTest::keyClick(dialog, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QCOMPARE(m_form->state().activeDialogName, QString("Form1"));
        SettingsHive reg;
        // Each read's default is the opposite of the expected value, so a missing entry fails the
        // check: StretchToFit defaults to true and is expected false.
        const QString key = m_form->state().settingsKey + "Options\\Image";
        QCOMPARE(reg.readInteger(key, "Scale", -1), 3);
        QCOMPARE(reg.readInteger(key, "PixelFormat", -1), 0);
        QCOMPARE(reg.readInteger(key, "Colorspace", -1), 0);
        QCOMPARE(reg.readInteger(key, "Performance", -1), 1);
        QCOMPARE(reg.readBoolean(key, "ProgressiveEncoding", false), true);
        QCOMPARE(reg.readBoolean(key, "Proportional", false), true);
        QCOMPARE(reg.readBoolean(key, "StretchToFit", true), false);
        QCOMPARE(reg.readBoolean(key, "IncrementalDisplay", true), false);
        QCOMPARE(reg.readBoolean(key, "ProgressiveDisplay", true), false);
        // Scale 3 divides by 8: 640 / 8 = 80.
        QCOMPARE(image()->picture().width(), 80);
        // The next start reads them back.
        m_form.reset();
        m_form = std::make_unique<MainWindow>();
        QCOMPARE(m_form->state().imageOptions.scale, 3);
        QVERIFY(m_form->state().imageOptions.proportional);
    }

    // After a failed load the options still change in state and proportional still reaches the
    // control, but the empty picture keeps scale 0 and progressive display off.
    void optionsWithEmptyPicture() {
        m_form->showPicture(put("bad.jpg", "not a picture"));
        QVERIFY(!image()->hasImage());
        m_form->showImageOptions();
        ImageOptionsDialog* dialog = m_form->currentOptionsDialog();
        auto* scale = dialog->findChild<QComboBox*>("Scale");
        scale->setCurrentIndex(1);
        emit scale->activated(1);
        dialog->findChild<QCheckBox*>("cbProgressiveDisplay")->click();
        dialog->findChild<QCheckBox*>("cbProportional")->click();
        QCOMPARE(m_form->state().imageOptions.scale, 1);
        QVERIFY(m_form->state().imageOptions.progressiveDisplay);
        QCOMPARE(image()->picture().scale(), 0);
        QVERIFY(!image()->picture().progressiveDisplay());
        QVERIFY(image()->proportional());
    }

    // Turning progressive display on only stores the flag: the decoded bitmap is kept, so the
    // image's cache key stays the same.
    void progressiveDisplayIsAPlainStore() {
        m_form->showPicture(putJpeg("a.jpg", 64, 64));
        const QImage first = image()->ensureDecoded();
        QVERIFY(image()->picture().hasBitmap());
        m_form->showImageOptions();
        m_form->currentOptionsDialog()->findChild<QCheckBox*>("cbProgressiveDisplay")->click();
        QVERIFY(image()->picture().progressiveDisplay());
        QVERIFY(image()->picture().hasBitmap());
        QCOMPARE(image()->image().cacheKey(), first.cacheKey());
    }
};

// Creates the application object and runs every private slot; the moc include builds the
// meta-object of the Q_OBJECT class declared in this file.
QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
