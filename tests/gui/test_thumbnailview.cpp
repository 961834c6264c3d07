// The thumbnail view of the two lists: the View menu's "Thumbnails" item,
// what the grid draws (pictures and placeholders), that the list's
// behaviour is the same in both modes, that new keys drop the thumbnails,
// and that nothing of them reaches the disk.

#include "crypto/cipher.h"
#include "crypto/passwordrules.h"
#include "desktop/skins.h"
#include "filefixtures.h"
#include "files/filecommands.h"
#include "jpegfixtures.h"
#include "mainwindowfixture.h"
#include "messagerecorder.h"
#include "pictures/thumbnailloader.h"
#include "settings/settingshive.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"
#include "widgets/thumbnaildelegate.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Checks the thumbnail mode of the file lists through a started main window. Each test builds a
// fresh MainWindowFixture, writes picture files under its root with putFile and fills the JPEG and
// XXX lists. It then switches the View menu's Thumbnails item and inspects the lists, the
// ThumbnailLoader's cache, the viewport's grabbed pixels and the settings hive. The
// anonymous-namespace helpers make solid-colour JPEGs, measure contrast between grabbed images,
// list a folder tree and snapshot a list's layout. Tests fed by modes() run once with the grid off
// and once with it on, and most end by checking that the MessageRecorder caught no text.
const QString kViewKey = "Software\\Brindlecove Software\\Tessaryn\\Options\\View";
// The working keys most tests use. kOtherKeys differs only in its first value, so a file encrypted
// with kOtherKeys cannot be read while kKeys are the working keys, and its thumbnail comes out
// Locked.
const CipherKeys kKeys{301, 412, 523};
const CipherKeys kOtherKeys{302, 412, 523};

// A picture of one colour, compressed.
QByteArray solidJpeg(int width, int height, QColor colour) {
    // Only width and height of the fixture are set. The row callback fills three bytes per pixel,
    // red, green and blue, with the same colour for every pixel of every row.
    JpegFixture f;
    f.width = width;
    f.height = height;
    return compressRows(f, [&](int, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uchar(colour.red());
            row[3 * x + 1] = uchar(colour.green());
            row[3 * x + 2] = uchar(colour.blue());
        }
    });
}

// Turns an 8-bit sRGB channel into linear light. For example 10 gives 10/255 = 0.0392, which is
// under 0.04045, so the result is 0.0392/12.92 ≈ 0.0030; 255 gives 1.0 through the power branch.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance, from 0 for black to 1 for white. Green weighs most: pure green (0,255,0)
// gives 0.7152, while pure blue gives only 0.0722.
double luminance(QRgb c) {
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Contrast ratio from 1 (equal luminance) up to 21; white on black is (1 + 0.05) / (0 + 0.05) =
// 21. The order of the arguments does not matter.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast between a pixel that differs in the two pictures and
// the pixel under it; 1 when none differs.
double inkContrast(const QImage& with, const QImage& without) {
    // Starts at 1, the ratio of equal colours, so two identical pictures give 1. without is read
    // at the same coordinates, so it must be at least as large as with.
    double best = 1.0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, contrast(with.pixel(x, y), without.pixel(x, y)));
    return best;
}

// The highest contrast of any pixel of a picture with its corner pixel.
double contrastWithin(const QImage& image) {
    // Each pixel is compared with the pixel at (3, 3), taken as the tile's ground colour, so a
    // tile of one colour gives 1.
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(image.pixel(x, y), image.pixel(3, 3)));
    return best;
}

// Each channel may be off by up to 23 either way, absorbing small colour drift in the drawn
// picture. For example (220, 20, 30) matches a drawn (205, 35, 40).
bool near(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 24 && qAbs(qGreen(a) - b.green()) < 24 &&
           qAbs(qBlue(a) - b.blue()) < 24;
}

// Everything below a folder, with sizes, to see that nothing was added or changed.
QStringList treeListing(const QString& folder) {
    QStringList listing;
    // Hidden and system entries are included and . and .. are left out, so a dot-folder such as
    // .cache shows up. Subdirectories walks the whole tree.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The size is part of each line, so a file rewritten with content of another length also
        // counts as a change.
        listing.append(it.filePath() + " " + QString::number(it.fileInfo().size()));
    }
    // Sorted so two listings compare equal regardless of the iterator's order.
    listing.sort();
    return listing;
}

// The list's properties that make it look and behave as a list of paths.
QStringList listLook(FileListBox* list) {
    QStringList look;
    // View-wide properties come first, down to row 0's height hint and the icon width. An equal
    // snapshot before and after the grid was on means every one of them was put back.
    look << QString::number(list->viewMode()) << QString::number(int(list->flow()))
         << QString::number(list->isWrapping()) << QString::number(list->resizeMode())
         << QString::number(list->movement()) << QString::number(list->gridSize().width())
         << QString::number(list->gridSize().height()) << QString::number(list->spacing())
         << QString::number(list->isSelectionRectVisible()) << QString::number(list->dragEnabled())
         << QString::number(list->uniformItemSizes()) << QString::number(list->sizeHintForRow(0))
         << QString::number(list->iconSize().width());
    // Then each row's cell rectangle and displayed text, so a change of layout or text shows up
    // even when the view-wide properties agree.
    for (int row = 0; row < list->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        const QRect r = list->visualRect(index);
        look << QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
             << index.data().toString();
    }
    return look;
}

} // namespace

// Each private slot is one test, run by QTest in declaration order. A slot ending in _data
// supplies the rows for the slot of the same name without it, and cleanup runs after every test.
class TestThumbnailView : public QObject {
    Q_OBJECT

    // A started window in the image view with the password dialog closed.
    static void startReady(MainWindowFixture& fx) {
        // passwordChangeDropsThumbnails uses the same order, skipQuickStart before create, but
        // stops before dismissing the dialog because it types into it.
        fx.skipQuickStart();
        fx.create();
        QVERIFY(fx.showAndActivate());
        QVERIFY(fx.dismissPassword());
    }

    static void setThumbnails(MainWindow& form, bool on) {
        // The item is checkable, so trigger toggles it. Triggering only when the state differs
        // lets callers ask for either state at any time, and the QCOMPARE catches a toggle that
        // did not take.
        QAction* item = form.action("ActionViewThumbnails");
        if (item->isChecked() != on)
            item->trigger();
        QCOMPARE(item->isChecked(), on);
    }

    static void showList(MainWindow& form, bool xxx) {
        // Shows one of the two lists through its View menu action; face must then report xxx or
        // jpg accordingly.
        form.action(xxx ? "ActionViewXXX" : "ActionViewJPG")->trigger();
        QCOMPARE(face(form), QString(xxx ? "xxx" : "jpg"));
    }

    // Waits until the loader holds the path's thumbnail.
    static bool waitForThumbnail(MainWindow& form, const QString& path) {
        // Polls the loader's cache for up to 30 seconds. A cached entry counts whatever its state,
        // so this also waits for Locked and Broken results, as the password test relies on.
        return QTest::qWaitFor([&] { return form.thumbnailLoader()->cached(path).has_value(); },
                               30000);
    }

    // The picture square of an entry as the list draws it now.
    static QImage drawnThumbnail(FileListBox* list, int index) {
        // The whole viewport is grabbed as the list paints it now, converted to one fixed format
        // and cut to the entry's thumbnail rectangle in viewport coordinates.
        const QImage drawn =
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return drawn.copy(list->thumbnailRect(index));
    }

    // The rows of the tables of behaviour: the same cases in both modes.
    static void modes() {
        // Row names give the mode, so the same test body runs once with thumbnails false and once
        // with true.
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("list") << false;
        QTest::newRow("thumbnails") << true;
    }

    // Two pictures in the JPEG list, one encrypted in the XXX list (with kKeys).
    QStringList putPictures(MainWindowFixture& fx) {
        // The two JPEG sizes differ so the picture shown can be identified by its header size:
        // a.jpg is 40x30, b.jpg is 20x10.
        const QString a = fx.root() + "/a.jpg";
        const QString b = fx.root() + "/b.jpg";
        const QString x = fx.root() + "/c.xxx";
        putFile(a, makeJpeg(40, 30));
        putFile(b, makeJpeg(20, 10));
        putFile(x, cipherBuffer(makeJpeg(30, 20), kKeys, true));
        // The working keys are set to those c.xxx was encrypted with, so the loader and Decrypt
        // can read it.
        fx.form().state().workingKeys = kKeys;
        fx.form().jpegList()->setEntries({a, b});
        fx.form().xxxList()->setEntries({x});
        // Returned in the order a, b, x; tests index them as pictures[0] to pictures[2].
        return {a, b, x};
    }

private slots:

    // ---- The View menu item -------------------------------------------------------

    void itemTogglesBothListsAndIsRemembered() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        putPictures(fx);
        QAction* item = form.action("ActionViewThumbnails");
        QVERIFY(item);
        QCOMPARE(item->text(), QString("&Thumbnails"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        // The item starts unchecked, and the JPEG list starts in ListMode.
        showList(form, false);
        QCOMPARE(form.jpegList()->viewMode(), QListView::ListMode);

        setThumbnails(form, true);
        QCOMPARE(form.jpegList()->viewMode(), QListView::IconMode);
        QVERIFY(form.jpegList()->showsThumbnails());
        QVERIFY(form.xxxList()->showsThumbnails());
        // Stored as the other flags are: "-1" yes, "0" no.
        QCOMPARE(SettingsHive().readString(kViewKey, "Thumbnails", "none"), QString("-1"));
        // The other list, when shown, is a grid too.
        showList(form, true);
        QCOMPARE(form.xxxList()->viewMode(), QListView::IconMode);

        // The next start reads the item back.
        fx.create();
        // Creating the window again reads the stored flag as a fresh start would; the new window
        // is reached through fx.form again.
        MainWindow& again = fx.form();
        QVERIFY(again.action("ActionViewThumbnails")->isChecked());
        QVERIFY(again.jpegList()->showsThumbnails());
        QVERIFY(again.xxxList()->showsThumbnails());

        // Switching off in the new window must return both lists to ListMode and store "0", which
        // a third start then reads back.
        setThumbnails(again, false);
        QCOMPARE(again.jpegList()->viewMode(), QListView::ListMode);
        QCOMPARE(again.xxxList()->viewMode(), QListView::ListMode);
        QCOMPARE(SettingsHive().readString(kViewKey, "Thumbnails", "none"), QString("0"));
        fx.create();
        QVERIFY(!fx.form().action("ActionViewThumbnails")->isChecked());
        QVERIFY(!fx.form().jpegList()->showsThumbnails());
        QVERIFY(recorder.texts().isEmpty());
    }

    void cacheBoundIsASetting_data() {
        QTest::addColumn<int>("stored"); // -1: none
        QTest::addColumn<qint64>("bound");
        // Bounds are in bytes, the MB value shifted left by 20: 32 MB is 32 × 1048576 = 33554432
        // bytes. A stored value of -1 writes nothing and expects the default, 0 also gives the
        // default, and 100000 is clamped to kMaxThumbnailCacheMB.
        QTest::newRow("default") << -1 << (qint64(kDefaultThumbnailCacheMB) << 20);
        QTest::newRow("32 MB") << 32 << (qint64(32) << 20);
        QTest::newRow("zero keeps the default") << 0 << (qint64(kDefaultThumbnailCacheMB) << 20);
        QTest::newRow("too much") << 100000 << (qint64(kMaxThumbnailCacheMB) << 20);
    }
    void cacheBoundIsASetting() {
        QFETCH(int, stored);
        QFETCH(qint64, bound);
        MainWindowFixture fx;
        MessageRecorder recorder;
        // The setting is written before create, because the loader's bound is read right after the
        // window is built.
        if (stored >= 0)
            SettingsHive().writeInteger(kViewKey, "Thumbnail Cache MB", stored);
        MainWindow& form = fx.create();
        QCOMPARE(form.thumbnailLoader()->cacheBound(), bound);
        QVERIFY(recorder.texts().isEmpty());
    }

    // With the item off the list is exactly the list of paths, also after
    // the grid was on: same properties, same cells, same pixels.
    void offIsTheListView() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        putPictures(fx);
        showList(form, false);
        FileListBox* list = form.jpegList();
        // The delegate pointer is kept to prove two things. The grid swaps in another delegate,
        // and switching off restores this same object rather than an equal one.
        QAbstractItemDelegate* listDelegate = list->itemDelegate();
        const QStringList before = listLook(list);
        // These are the list's pixels before the grid was ever on; after switching back they must
        // match exactly.
        const QImage drawnBefore = list->viewport()->grab().toImage();
        QCOMPARE(list->viewMode(), QListView::ListMode);

        setThumbnails(form, true);
        QVERIFY(listLook(list) != before);
        QVERIFY(list->itemDelegate() != listDelegate);
        setThumbnails(form, false);
        QCOMPARE(list->itemDelegate(), listDelegate);
        QCOMPARE(listLook(list), before);
        QCOMPARE(list->viewport()->grab().toImage(), drawnBefore);
        QVERIFY(recorder.texts().isEmpty());
    }

    // The list of paths asks for no thumbnail, whatever happens to it; the
    // grid asks after the same steps.
    void onlyTheGridAsksForThumbnails_data() { modes(); }
    void onlyTheGridAsksForThumbnails() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        // The grid is turned on first, then set to the row's mode, so the list-mode row also
        // passes through the grid. The spies start only afterwards, so only later requests count.
        setThumbnails(form, true);
        setThumbnails(form, thumbnails);
        FileListBox* list = form.jpegList();
        // thumbnailsWanted is the list's request; thumbnailReady is the loader's result.
        QSignalSpy wanted(list, &FileListBox::thumbnailsWanted);
        QSignalSpy made(form.thumbnailLoader(), &ThumbnailLoader::thumbnailReady);
        // Showing the list, appending an entry and resizing the window are the steps that would
        // make a grid ask again. processEvents lets the resulting layout and requests run.
        showList(form, false);
        list->append(pictures[2]);
        form.resize(form.size() + QSize(40, 40));
        QCoreApplication::processEvents();
        // In list mode no request may be emitted, no thumbnail made and the cache must stay empty.
        // In grid mode a request is expected and the first picture must end up cached.
        QCOMPARE(!wanted.isEmpty(), thumbnails);
        if (thumbnails)
            QVERIFY(waitForThumbnail(form, pictures[0]));
        else
            QVERIFY(made.isEmpty());
        QCOMPARE(form.thumbnailLoader()->cacheBytes() > 0, thumbnails);
    }

    // ---- The same behaviour in both modes -------------------------------------------

    void keyboardSelectionAndEnter_data() { modes(); }
    void keyboardSelectionAndEnter() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        setThumbnails(form, thumbnails);
        showList(form, false);
        FileListBox* list = form.jpegList();
        // The shown list already has focus, so key clicks reach it without a click first.
        QCOMPARE(QApplication::focusWidget(), list);
        // With two entries, End selects index 1 and makes b.jpg the current file; Home returns to
        // index 0 and a.jpg.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->selectedIndex(), 1);
        QCOMPARE(form.state().currentFile, pictures[1]);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->selectedIndex(), 0);
        QCOMPARE(form.state().currentFile, pictures[0]);
        QVERIFY(form.action("ActionOptionRemove")->isEnabled());
        // Return opens the selected entry in the image view; a 40x30 header proves a.jpg was
        // loaded.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(face(form), QString("image"));
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(40, 30));
        QVERIFY(recorder.texts().isEmpty());
    }

    void doubleClickShowsPicture_data() { modes(); }
    void doubleClickShowsPicture() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        setThumbnails(form, thumbnails);
        showList(form, false);
        FileListBox* list = form.jpegList();
        // The second entry's cell comes from visualRect, which works in either mode. The click
        // therefore lands on b.jpg whether it is drawn as a row or a grid cell.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(list->selectedIndex(), 1);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(face(form), QString("image"));
        QCOMPARE(form.state().currentFile, pictures[1]);
        // The 20x10 header identifies b.jpg.
        QCOMPARE(form.pictureControl()->picture().headerSize(), QSize(20, 10));
        QVERIFY(recorder.texts().isEmpty());
    }

    void removeClearAndEscape_data() { modes(); }
    void removeClearAndEscape() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        setThumbnails(form, thumbnails);
        showList(form, false);
        FileListBox* list = form.jpegList();
        auto* remove = form.findChild<QPushButton*>("ButtonRemove");
        QTest::keyClick(list, Qt::Key_Home);
        // Remove takes the selected a.jpg off the list only. The file stays on disk, nothing is
        // selected afterwards and the Remove command is disabled.
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list->entries(), QStringList{pictures[1]});
        QCOMPARE(list->selectedIndex(), -1);
        QVERIFY(!form.action("ActionOptionRemove")->isEnabled());
        QVERIFY(QFileInfo::exists(pictures[0]));
        // Esc presses Clear.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(list->count(), 0);
        // Clear is also checked on the XXX list, this time through its button.
        showList(form, true);
        QCOMPARE(form.xxxList()->count(), 1);
        QTest::mouseClick(form.findChild<QPushButton*>("ButtonClear"), Qt::LeftButton);
        QCOMPARE(form.xxxList()->count(), 0);
        QVERIFY(recorder.texts().isEmpty());
    }

    void encryptAndDecryptSelected_data() { modes(); }
    void encryptAndDecryptSelected() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        // The plain bytes of b.jpg are kept to check both the encrypted file and the decrypted
        // result.
        const QByteArray plain = fileBytes(pictures[1]);
        setThumbnails(form, thumbnails);
        showList(form, false);
        QTest::keyClick(form.jpegList(), Qt::Key_End);
        QVERIFY(form.action("ActionOptionEncrypt")->isEnabled());
        // Encrypt writes b.xxx, deletes b.jpg and moves the entry to the end of the XXX list. The
        // new file must equal cipherBuffer of the plain bytes with kKeys.
        form.action("ActionOptionEncrypt")->trigger();
        const QString encrypted = fx.root() + "/b.xxx";
        QCOMPARE(form.jpegList()->entries(), QStringList{pictures[0]});
        QCOMPARE(form.xxxList()->entries(), (QStringList{pictures[2], encrypted}));
        QCOMPARE(fileBytes(encrypted), cipherBuffer(plain, kKeys, true));
        QVERIFY(!QFileInfo::exists(pictures[1]));

        showList(form, true);
        QTest::keyClick(form.xxxList(), Qt::Key_End);
        QVERIFY(form.action("ActionOptionDecrypt")->isEnabled());
        // Decrypt reverses it: b.xxx leaves the XXX list, and b.jpg returns at the end of the JPEG
        // list with its original bytes.
        form.action("ActionOptionDecrypt")->trigger();
        QCOMPARE(form.xxxList()->entries(), QStringList{pictures[2]});
        QCOMPARE(form.jpegList()->entries(), (QStringList{pictures[0], pictures[1]}));
        QCOMPARE(fileBytes(pictures[1]), plain);
        QVERIFY(recorder.texts().isEmpty());
    }

    // The popup menu's commands follow the selection as in the list.
    void popupMenuEnableRule_data() {
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<bool>("xxx");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("expected");
        for (bool thumbnails : {false, true}) {
            const char* mode = thumbnails ? "thumbnails" : "list";
            // Each character of expected is one action, in the order of the names read in the
            // test: 1 for enabled, 0 for disabled. With nothing selected in the JPEG list, only
            // the fourth, ActionOptionEncryptAll, is on.
            QTest::addRow("%s jpg none", mode) << thumbnails << false << false << "000100000";
            // A selected JPEG entry enables everything except Decrypt and Decrypt All; a selected
            // XXX entry enables everything except Encrypt and Encrypt All.
            QTest::addRow("%s jpg selected", mode) << thumbnails << false << true << "110101111";
            QTest::addRow("%s xxx selected", mode) << thumbnails << true << true << "101011111";
        }
    }
    void popupMenuEnableRule() {
        QFETCH(bool, thumbnails);
        QFETCH(bool, xxx);
        QFETCH(bool, select);
        QFETCH(QString, expected);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        putPictures(fx);
        setThumbnails(form, thumbnails);
        showList(form, xxx);
        FileListBox* list = xxx ? form.xxxList() : form.jpegList();
        if (select)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(0, 0)).center());
        // The menu is requested with a context menu event sent straight to the viewport, 4 pixels
        // in from its bottom-right corner, instead of a real right click.
        const QPoint at = list->viewport()->rect().bottomRight() - QPoint(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QTRY_VERIFY(form.contextMenu()->isVisible());
        QString states;
        for (const char* name :
             {"ActionOptionRemove", "ActionOptionEncrypt", "ActionOptionDecrypt",
              "ActionOptionEncryptAll", "ActionOptionDecryptAll", "ActionViewImage",
              "ActionFileProperties", "ActionFilePrint", "FileSaveAs1"})
            states += form.action(name)->isEnabled() ? '1' : '0';
        // The menu is hidden before the comparison, because a failing QCOMPARE returns from the
        // test at once and would leave it open.
        form.contextMenu()->hide();
        QCOMPARE(states, expected);
        QVERIFY(recorder.texts().isEmpty());
    }

    void f1Help_data() { modes(); }
    void f1Help() {
        QFETCH(bool, thumbnails);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        putPictures(fx);
        setThumbnails(form, thumbnails);
        for (bool xxx : {false, true}) {
            showList(form, xxx);
            FileListBox* list = xxx ? form.xxxList() : form.jpegList();
            QTest::keyClick(list, Qt::Key_Home);
            // A new spy on each pass, so its count covers only this F1 press.
            QSignalSpy help(&form, &MainWindow::fieldHelpRequested);
            // F1 goes to whichever widget has focus after Home, which must be the list for its
            // help id to be reported.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            QCOMPARE(help.size(), 1);
            QCOMPARE(help.first().first().toString(),
                     QString(xxx ? "#Form1ListBoxXXX" : "#Form1ListBoxJPG"));
            QCOMPARE(form.state().activeDialogName, QString("Form1"));
        }
    }

    // ---- What the grid draws ------------------------------------------------------------

    void thumbnailsAppear_data() {
        QTest::addColumn<QString>("kind"); // picture, locked, broken
        // Two rows share the kind broken: the vanished file is never written, while the other gets
        // 3000 random bytes.
        QTest::newRow("picture") << "picture";
        QTest::newRow("another password") << "locked";
        QTest::newRow("vanished file") << "broken";
        QTest::newRow("not a picture") << "broken";
    }
    void thumbnailsAppear() {
        QFETCH(QString, kind);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        // The working keys are kKeys, so the file encrypted with kOtherKeys cannot be opened and
        // must come out Locked.
        form.state().workingKeys = kKeys;
        const QColor red(220, 20, 30);
        const QByteArray picture = solidJpeg(64, 48, red);
        // Only the locked row uses the XXX list; the picture and broken rows use the JPEG list.
        const bool xxx = kind == "locked";
        const QString path = fx.root() + (xxx ? "/p.xxx" : "/p.jpg");
        if (kind == "picture")
            putFile(path, picture);
        else if (kind == "locked")
            putFile(path, cipherBuffer(picture, kOtherKeys, true));
        else if (QString(QTest::currentDataTag()) == "not a picture")
            putFile(path, randomBytes(3000, 7));
        FileListBox* list = xxx ? form.xxxList() : form.jpegList();
        list->setEntries({path});
        // The spy starts before the grid is turned on, so it catches this path's thumbnailReady
        // however soon it is emitted. The signal's arguments are a list holding just the path.
        QSignalSpy ready(form.thumbnailLoader(), &ThumbnailLoader::thumbnailReady);
        setThumbnails(form, true);
        showList(form, xxx);
        QTRY_VERIFY_WITH_TIMEOUT(ready.contains(QVariantList{path}), 30000);
        const std::optional<Thumbnail> made = form.thumbnailLoader()->cached(path);
        QVERIFY(made);
        const ThumbnailState expected = kind == "picture"  ? ThumbnailState::Picture
                                        : kind == "locked" ? ThumbnailState::Locked
                                                           : ThumbnailState::Broken;
        QCOMPARE(made->state, expected);
        // The square must lie wholly inside the viewport, or the grab would cut it.
        const QRect square = list->thumbnailRect(0);
        QVERIFY(list->viewport()->rect().contains(square));
        // A real picture is checked only at its centre pixel, within near's tolerance.
        // Placeholders must equal placeholderImage pixel for pixel, drawn at the square's width
        // with the list's palette.
        if (kind == "picture") {
            QTRY_VERIFY(
                near(drawnThumbnail(list, 0).pixel(square.width() / 2, square.height() / 2), red));
        } else {
            const QImage placeholder = placeholderImage(
                kind == "locked" ? ThumbnailPlaceholder::Locked : ThumbnailPlaceholder::Broken,
                square.width(), list->palette());
            QTRY_COMPARE(drawnThumbnail(list, 0), placeholder);
        }
        // Never a message for a file that has no picture.
        QVERIFY(recorder.texts().isEmpty());
    }

    // A name that shows one picture and is then put in place again by
    // Decrypt and Encrypt with another picture shows the new one.
    void fileMadeAgainShowsItsNewPicture() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        form.state().workingKeys = kKeys;
        const QColor red(220, 20, 30);
        const QColor blue(20, 30, 220);
        const QString encrypted = fx.root() + "/p.xxx";
        const QString plain = fx.root() + "/p.jpg";
        // p.xxx starts as a red picture encrypted with the working keys, so its first thumbnail is
        // red.
        putFile(encrypted, cipherBuffer(solidJpeg(64, 48, red), kKeys, true));
        form.xxxList()->setEntries({encrypted});
        setThumbnails(form, true);
        showList(form, true);
        FileListBox* xxxList = form.xxxList();
        QVERIFY(waitForThumbnail(form, encrypted));
        const QRect square = xxxList->thumbnailRect(0);
        const QPoint middle(square.width() / 2, square.height() / 2);
        QTRY_VERIFY(near(drawnThumbnail(xxxList, 0).pixel(middle), red));

        QTest::keyClick(xxxList, Qt::Key_Home);
        // Decrypt turns p.xxx into p.jpg, which is then overwritten with a blue picture of the
        // same size so only the content differs. Encrypt then brings the name p.xxx back.
        form.action("ActionOptionDecrypt")->trigger();
        QCOMPARE(form.jpegList()->entries(), QStringList{plain});
        putFile(plain, solidJpeg(64, 48, blue)); // the user edits the photo
        showList(form, false);
        QTest::keyClick(form.jpegList(), Qt::Key_Home);
        form.action("ActionOptionEncrypt")->trigger();
        QCOMPARE(xxxList->entries(), QStringList{encrypted});
        showList(form, true);
        // The thumbnail must be made again from the new file; a red one kept for the same path
        // would fail the blue check.
        QVERIFY(waitForThumbnail(form, encrypted));
        QTRY_VERIFY(near(drawnThumbnail(xxxList, 0).pixel(middle), blue));
        QVERIFY(recorder.texts().isEmpty());
    }

    // The three placeholders differ from each other and from the ground.
    void placeholdersDiffer() {
        // Placeholders are built directly at 96 pixels with the application palette, without using
        // the list.
        const QPalette palette = QApplication::palette();
        const QImage pending = placeholderImage(ThumbnailPlaceholder::Pending, 96, palette);
        const QImage locked = placeholderImage(ThumbnailPlaceholder::Locked, 96, palette);
        const QImage broken = placeholderImage(ThumbnailPlaceholder::Broken, 96, palette);
        QVERIFY(pending != locked);
        QVERIFY(locked != broken);
        QVERIFY(pending != broken);
        QCOMPARE(locked.size(), QSize(96, 96));
        // The padlock's body is drawn in ink on the tile.
        QVERIFY(locked.pixel(40, 65) != locked.pixel(5, 5));
    }

    // Under every skin the names stand out from their cell, selected or not
    // (4.5:1), and the placeholders' drawing from its tile (3:1).
    void legibleUnderEverySkin_data() {
        QTest::addColumn<QString>("skin");
        // The empty name means no skin. Names ending in .skn are files loaded from the source
        // tree; the others are built-in skins.
        for (const char* skin : {"", "Blue", "Silver", "Green", "Midnight.skn", "Rosewood.skn"})
            QTest::newRow(*skin ? skin : "none") << QString(skin);
    }
    void legibleUnderEverySkin() {
        QFETCH(QString, skin);
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        // Built-in skins are chosen by their index in this list: Blue 0, Silver 1, Green 2.
        static const QStringList builtIn{"Blue", "Silver", "Green"};
        if (skin.isEmpty()) {
            // For no skin, one is chosen and then removed, leaving the window without a skin.
            form.chooseSkin(SkinChoice::Green);
            form.removeSkin();
        } else if (builtIn.contains(skin)) {
            form.chooseSkin(int(builtIn.indexOf(skin)));
        } else {
            // A skin file is loaded through the open dialog, which is filled in and accepted
            // directly. A loaded skin must set the application style sheet.
            form.action("SkinLoad")->trigger();
            form.openDialog()->selectFile(qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/Skins/" +
                                          skin);
            static_cast<QDialog*>(form.openDialog())->accept();
            QVERIFY(!qApp->styleSheet().isEmpty());
        }
        showList(form, false);
        FileListBox* list = form.jpegList();
        // How much a name stands out from its cell: the cell drawn with its
        // name and without (an entry with no name), both of files that are
        // not there (the broken placeholder in the grid).
        QImage placeholder;
        const auto nameContrast = [&](bool selected) {
            QImage cells[2];
            for (int named = 0; named < 2; ++named) {
                // The unnamed entry is the root path with a trailing slash, so only the name's
                // pixels differ between the two cells. Neither path is a file, so in grid mode
                // both cells show the broken placeholder.
                const QString entry = fx.root() + (named ? "/WWWW-name.jpg" : "/");
                list->setEntries({entry});
                if (list->showsThumbnails())
                    [&] { QVERIFY(waitForThumbnail(form, entry)); }();
                list->setSelectedIndex(selected ? 0 : -1);
                // Focus is cleared so no focus frame is drawn into the captured cells.
                list->clearFocus();
                const QImage drawn =
                    list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
                cells[named] = drawn.copy(list->visualRect(list->model()->index(0, 0)));
                if (list->showsThumbnails())
                    placeholder = drawn.copy(list->thumbnailRect(0));
            }
            return inkContrast(cells[1], cells[0]);
        };
        // List-mode contrasts for not selected (index 0) and selected (index 1), read below as
        // inList[selected].
        const double inList[2] = {nameContrast(false), nameContrast(true)};
        setThumbnails(form, true);
        for (bool selected : {false, true}) {
            // Selected names keep the skin's selection colours: they stand
            // out as much as in the list of paths.
            const double needed = selected ? std::min(4.5, inList[1] * 0.95) : 4.5;
            const double text = nameContrast(selected);
            QVERIFY2(
                text >= needed,
                qPrintable(QString("name contrast %1 (list: %2)").arg(text).arg(inList[selected])));
            // The placeholder from the last call must reach 3:1 between its drawing and the pixel
            // at (3, 3).
            const double drawing = contrastWithin(placeholder);
            QVERIFY2(drawing >= 3.0, qPrintable(QString("placeholder contrast %1").arg(drawing)));
        }
        QVERIFY(recorder.texts().isEmpty());
    }

    // Runs after every test, so a skin loaded by one row does not leave its style sheet on the
    // next test.
    void cleanup() { qApp->setStyleSheet(QString()); }

    // Scrolling asks for the thumbnails again, the visible ones first.
    void scrollingReprioritises() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        QStringList entries;
        // 2000 paths that do not exist: each comes out broken, and the list is far longer than one
        // screen.
        for (int i = 0; i < 2000; ++i)
            entries.append(fx.root() + QString("/missing-%1.jpg").arg(i));
        FileListBox* list = form.jpegList();
        list->setEntries(entries);
        setThumbnails(form, true);
        showList(form, false);
        // A scroll range above zero shows the grid has been laid out. The spy starts only
        // afterwards, so it records only the requests caused by scrolling.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0); // laid out
        QSignalSpy wanted(list, &FileListBox::thumbnailsWanted);
        list->scrollToBottom();
        QTRY_VERIFY(!wanted.isEmpty());
        const auto [first, last] = list->visibleRange();
        QVERIFY(first > 1000);
        QVERIFY(last >= first);
        // The last request covers every entry exactly once, beginning with the visible range in
        // order. For example, if rows 1990 to 1999 are visible, the first ten paths asked for are
        // entries 1990 to 1999.
        const QStringList asked = wanted.last().first().toStringList();
        QCOMPARE(asked.size(), entries.size());
        QCOMPARE(asked.mid(0, last - first + 1), entries.mid(first, last - first + 1));
        QCOMPARE(QSet<QString>(asked.begin(), asked.end()).size(), entries.size());
        // What the grid shows gets made first.
        QTRY_VERIFY_WITH_TIMEOUT(form.thumbnailLoader()->cached(entries[first]).has_value(), 30000);
        wanted.clear();
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!wanted.isEmpty());
        // Back at the top, the newest request starts with entry 0.
        QCOMPARE(wanted.last().first().toStringList().first(), entries.first());
        QVERIFY(recorder.texts().isEmpty());
    }

    // ---- Keys, exit, the disk -------------------------------------------------------------

    // A new password drops what was made with the old one: a file locked
    // before shows its picture once its password is given.
    void passwordChangeDropsThumbnails() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        fx.skipQuickStart();
        // No startReady here: the password dialog must stay open so the test can type the password
        // into it.
        MainWindow& form = fx.create();
        QVERIFY(fx.showAndActivate());
        const QByteArray password = "Thumb9pass";
        // The keys are the password's three sums cut to 16 bits. The file is thus encrypted with
        // the keys that typing this password sets, as the check on the working keys confirms.
        const CryptSums sums = passwordSums(password);
        const CipherKeys keys{std::uint16_t(sums.first), std::uint16_t(sums.second),
                              std::uint16_t(sums.third)};
        const QString path = fx.root() + "/q.xxx";
        putFile(path, cipherBuffer(solidJpeg(32, 32, Qt::blue), keys, true));
        form.xxxList()->setEntries({path});
        setThumbnails(form, true);
        form.showXxxList();
        QVERIFY(waitForThumbnail(form, path));
        // Before the password is given, the working keys cannot open the file, so its thumbnail is
        // Locked.
        QCOMPARE(form.thumbnailLoader()->cached(path)->state, ThumbnailState::Locked);

        PasswordDialog* dialog = form.currentPasswordDialog();
        QVERIFY(dialog);
        QVERIFY(MainWindowFixture::waitActive(dialog));
        auto* field = dialog->findChild<QLineEdit*>("EditPassword");
        auto* confirm = dialog->findChild<QLineEdit*>("EditPasswordConfirm");
        field->setFocus();
        // The password and its confirmation are typed and each field is left with Tab. The working
        // keys change before OK is pressed.
        QTest::keyClicks(field, QString::fromLatin1(password));
        QTest::keyClick(field, Qt::Key_Tab);
        confirm->setFocus();
        QTest::keyClicks(confirm, QString::fromLatin1(password));
        QTest::keyClick(confirm, Qt::Key_Tab);
        QVERIFY(form.state().workingKeys == keys);
        // Dropped at once, then made again with the new keys.
        QVERIFY(!form.thumbnailLoader()->cached(path));
        QVERIFY(waitForThumbnail(form, path));
        QCOMPARE(form.thumbnailLoader()->cached(path)->state, ThumbnailState::Picture);
        // OK closes the dialog only after the checks.
        dialog->findChild<QPushButton*>("ButtonOK")->click();
        QVERIFY(recorder.texts().isEmpty());
    }

    void closeDropsThumbnails() {
        MainWindowFixture fx;
        MessageRecorder recorder;
        startReady(fx);
        MainWindow& form = fx.form();
        const QStringList pictures = putPictures(fx);
        setThumbnails(form, true);
        showList(form, false);
        QVERIFY(waitForThumbnail(form, pictures[0]));
        QVERIFY(form.thumbnailLoader()->cacheBytes() > 0);
        // close must return true; afterwards the cache holds neither the path nor any bytes.
        QVERIFY(form.close());
        QVERIFY(!form.thumbnailLoader()->cached(pictures[0]));
        QCOMPARE(form.thumbnailLoader()->cacheBytes(), qint64(0));
    }

    // Thumbnails of encrypted files live in memory only: nothing new in the
    // photo folder, in the home folder (~/.cache/thumbnails) or the cache
    // folder.
    void nothingNewOnDisk() {
        // HOME and XDG_CACHE_HOME are pointed at a temporary folder, so any file written under the
        // usual home locations lands where the test can list it. The old values are saved to be
        // put back.
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(".cache")));
        {
            // The inner block destroys the fixture and its window before the environment is
            // restored.
            MainWindowFixture fx;
            MessageRecorder recorder;
            startReady(fx);
            MainWindow& form = fx.form();
            form.state().workingKeys = kKeys;
            QDir(fx.root()).mkpath("photos");
            const QString photos = fx.root() + "/photos";
            QStringList paths;
            // Three encrypted files, the last with kOtherKeys, so both made pictures and Locked
            // results are checked for traces on disk.
            for (int i = 0; i < 3; ++i) {
                paths << photos + QString("/p%1.xxx").arg(i);
                putFile(paths.last(), cipherBuffer(solidJpeg(50, 40, Qt::green),
                                                   i == 2 ? kOtherKeys : kKeys, true));
            }
            // Listings are taken after the files exist but before any thumbnail is made, so any
            // later change comes from thumbnailing.
            const QStringList photosBefore = treeListing(photos);
            const QStringList homeBefore = treeListing(home.path());
            form.xxxList()->setEntries(paths);
            setThumbnails(form, true);
            showList(form, true);
            for (const QString& path : paths)
                QVERIFY(waitForThumbnail(form, path));
            QCOMPARE(form.thumbnailLoader()->cached(paths[0])->state, ThumbnailState::Picture);
            QCOMPARE(treeListing(photos), photosBefore);
            QCOMPARE(treeListing(home.path()), homeBefore);
            // The cache folder did not exist before and must still not exist.
            QVERIFY(!QFileInfo::exists(home.filePath(".cache")));
            QVERIFY(recorder.texts().isEmpty());
        }
        qputenv("HOME", savedHome);
        // An XDG_CACHE_HOME that was unset before is unset again rather than set to an empty
        // value.
        if (savedCache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache);
    }
};

// QTEST_MAIN supplies main, creating the application object and running every private slot. The
// moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestThumbnailView)
#include "test_thumbnailview.moc"
