/*
 * Drives the search window through its buttons, folder edit, drive box and filter radios, and
 * checks what it reports against a fixed tree that initTestCase builds once. Window bundles a
 * shown SearchWindow over a RecordingSearchHost with its controls found by object name. The host
 * records the paths appended to the JPEG and XXX lists and the state the window sets. Expected
 * lists come from findOrder over the same tree, filtered by withSuffixes, so the walk must report
 * entries in findOrder's order. ProgramSearching brings up the whole program for the tests about
 * closing mid-search. waitForScanning and lastNamed tie the status bar to the last entry it named.
 */
#include "filefixtures.h"
#include "files/listfile.h"
#include "mainwindowfixture.h"
#include "messagerecorder.h"
#include "recordingscanhost.h"
#include "scantree.h"
#include "search/memoview.h"
#include "search/searchwindow.h"
#include "widgets/filelistbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keeps the input order and matches suffixes case-insensitively. The break adds a path at most
// once, even if it ends with more than one suffix. For example, "c.xXx" passes for ".xxx", and
// "photo.jpg.xxx" passes only for ".xxx", because it ends with that and not with ".jpg".
QStringList withSuffixes(const QStringList& paths, const QStringList& suffixes) {
    QStringList out;
    for (const QString& p : paths)
        for (const QString& s : suffixes)
            if (p.endsWith(s, Qt::CaseInsensitive)) {
                out << p;
                break;
            }
    return out;
}

// The window and its named controls.
struct Window {
    // Members initialise in declaration order. The host must exist before form, which takes it,
    // and the form is shown before the control lookups below run.
    RecordingSearchHost host;
    SearchWindow form{host, nullptr};
    // The comma operator shows the form first, then stores whether it became exposed within
    // qWaitForWindowExposed's timeout.
    bool shown = (form.show(), QTest::qWaitForWindowExposed(&form));
    QPushButton* go = form.findChild<QPushButton*>("GoButton");
    QPushButton* pause = form.findChild<QPushButton*>("PauseButton");
    QPushButton* stop = form.findChild<QPushButton*>("StopButton");
    QPushButton* close = form.findChild<QPushButton*>("ButtonClose");
    MemoView* memo = form.findChild<MemoView*>("Memo");
    StatusPanel* status = form.findChild<StatusPanel*>("StatusPanel");
    QCheckBox* subfolders = form.findChild<QCheckBox*>("CheckBoxIncludeSubdirectory");
    QLineEdit* folderEdit = form.findChild<QLineEdit*>("FolderEdit");
    QLabel* counts = form.findChild<QLabel*>("StatusCounts");

    // Finds a radio button by its visible text and returns null when none matches. The tests use
    // "Both", "Jpeg" and "XXX".
    QRadioButton* radio(const QString& text) {
        for (QRadioButton* r : form.findChildren<QRadioButton*>())
            if (r->text() == text)
                return r;
        return nullptr;
    }
    QStringList memoLines() const { return memo->lines(); }
    // Idle means Start is enabled and both Pause and Stop are disabled.
    bool idle() const { return go->isEnabled() && !pause->isEnabled() && !stop->isEnabled(); }
    void runToEnd() {
        QTest::mouseClick(go, Qt::LeftButton);
        // Waits up to 60 seconds for both the "Done" status and walkRunning() to be false.
        QTRY_VERIFY_WITH_TIMEOUT(status->text() == "Done" && !form.walkRunning(), 60000);
    }
};

// Empty files "photo <n>.jpg" in a folder.
void makePhotos(const QString& folder, int count) {
    for (int i = 0; i < count; ++i)
        touch(folder + QStringLiteral("/photo %1.jpg").arg(i));
}

// The prefix the status bar puts before the path of the entry being scanned. lastNamed strips it
// by length.
const QString kScanning = QStringLiteral("Scanning file :- ");

// Runs the event loop until the status bar names a first entry.
void waitForScanning(const StatusPanel* status) {
    // Waits with no time limit of its own. It returns as soon as the status text starts with the
    // scanning prefix.
    while (!status->text().startsWith(kScanning))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The entry the status bar names last.
QString lastNamed(const StatusPanel* status) {
    // Only meaningful while the status text starts with kScanning; otherwise the cut lands inside
    // other text.
    return status->text().mid(kScanning.size());
}

// The program as a user has it during a search: the main window shown, the
// password dialog dismissed, and a search of a folder of photos running in
// the search window, past its first reports.
struct ProgramSearching {
    MainWindowFixture fx;
    MessageRecorder recorder;
    QTemporaryDir dir;
    MainWindow* main = nullptr;
    SearchWindow* search = nullptr;
    StatusPanel* status = nullptr;

    // The steps run in this order: skip the quick start, create the main window, show and activate
    // it, dismiss the password dialog, and only then create the photos and open the search. A
    // QVERIFY failure here returns only from start, so callers check QTest::currentTestFailed
    // themselves.
    void start(int photos) {
        fx.skipQuickStart();
        main = &fx.create();
        QVERIFY(fx.showAndActivate());
        QVERIFY(fx.dismissPassword());
        makePhotos(dir.path(), photos);
        main->showNewSearchWindow();
        search = main->currentSearchWindow();
        QVERIFY(search);
        search->setSelectedFolder(dir.path());
        search->startSearch();
        status = search->findChild<StatusPanel*>("StatusPanel");
        // Returning here means at least one entry has been named, so the walk is past its first
        // reports.
        waitForScanning(status);
    }
};

} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString tree() const { return m_dir.path() + "/pics"; }

private slots:
    // The tree mixes cases on purpose: suffixes in upper and mixed case, a folder named album.jpg,
    // a dot-file, a name with a space, a double suffix, a non-matching .txt, and files two levels
    // down.
    void initTestCase() {
        const QString t = tree();
        QVERIFY(QDir().mkpath(t + "/sub/deeper"));
        QVERIFY(QDir().mkpath(t + "/album.jpg"));
        touch(t + "/a.jpg");
        touch(t + "/B.JPEG");
        touch(t + "/c.xXx");
        touch(t + "/notes.txt");
        touch(t + "/.hidden.jpg");
        touch(t + "/sub/d e.jpg");
        touch(t + "/sub/deeper/f.xxx");
        touch(t + "/sub/photo.jpg.xxx");
    }

    // Creating the window alone sets the host state: the active dialog name, searchWindowOpen and
    // noFilesPrompt. The controls start with status "Ready", filter "ALL", "Both" checked,
    // subfolders included and the first tab shown.
    void createSetsStateAndControls() {
        Window w;
        QVERIFY(w.shown);
        QCOMPARE(w.form.windowTitle(), QString("Search Files"));
        QCOMPARE(w.host.state.activeDialogName, QString("FileScanForm"));
        QVERIFY(w.host.state.searchWindowOpen);
        QVERIFY(w.host.state.noFilesPrompt);
        QVERIFY(w.idle());
        QCOMPARE(w.status->text(), QString("Ready"));
        QCOMPARE(w.form.extensionFilter(), QString("ALL"));
        QVERIFY(w.radio("Both")->isChecked());
        QVERIFY(w.subfolders->isChecked());
        QCOMPARE(w.form.findChild<QTabWidget*>("PageControl")->currentIndex(), 0);
        for (const char* name : {"TargetPage", "FilterPage", "Label1", "Label2", "DriveComboBox",
                                 "DirectoryListBox", "RadioGroupFileExt", "StatusBar"})
            QVERIFY2(w.form.findChild<QWidget*>(name), name);
    }

    // A first window opens at the home folder. After a completed search, a new window over the
    // same host opens at the folder that search started from.
    void opensAtHomeThenWhereTheLastSearchStarted() {
        Window w;
        QVERIFY(w.folderEdit);
        QCOMPARE(w.form.selectedFolder(), QDir::homePath());
        QCOMPARE(w.folderEdit->text(), QDir::homePath());
        w.form.setSelectedFolder(tree() + "/sub");
        QCOMPARE(w.folderEdit->text(), tree() + "/sub");
        w.runToEnd();
        // Choosing another folder without searching it does not count.
        w.form.setSelectedFolder(tree());
        SearchWindow next(w.host, nullptr);
        QCOMPARE(next.selectedFolder(), tree() + "/sub");
        QCOMPARE(next.findChild<QLineEdit*>("FolderEdit")->text(), tree() + "/sub");
    }

    // Each row starts from album.jpg selected and replaces the whole edit text. "chosen" is the
    // selection right after the edit; "shownAfter" is the edit text after editingFinished. For
    // example, typing "<tree>/nowhere" leaves the selection at the tree folder, the last existing
    // folder typed on the way, while the text stays as typed. Pasting a file's path leaves the
    // start folder selected.
    void typedOrPastedFolderMovesTheList_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chosen"); // relative to the tree; "~" the home folder
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("typed") << "type"
                               << "<tree>/sub/deeper"
                               << "/sub/deeper"
                               << "<tree>/sub/deeper";
        QTest::newRow("pasted with a trailing slash") << "paste"
                                                      << "<tree>/sub/"
                                                      << "/sub"
                                                      << "<tree>/sub";
        QTest::newRow("blanks around") << "paste"
                                       << "  <tree>  "
                                       << ""
                                       << "<tree>";
        QTest::newRow("home") << "type"
                              << "~"
                              << "~"
                              << "~";
        QTest::newRow("no such folder: the list stays at the last folder typed on the way")
            << "type"
            << "<tree>/nowhere"
            << ""
            << "<tree>/nowhere";
        QTest::newRow("a file is not a folder") << "paste"
                                                << "<tree>/a.jpg"
                                                << "/album.jpg"
                                                << "<tree>/a.jpg";
    }
    void typedOrPastedFolderMovesTheList() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, chosen);
        QFETCH(QString, shownAfter);
        // "~" becomes the home folder; otherwise the placeholder is replaced in the lambda's own
        // copy of the string.
        const auto expand = [this](QString t) {
            return t == "~" ? QDir::homePath() : t.replace("<tree>", tree());
        };
        Window w;
        // album.jpg is a folder, so the starting selection differs from every other expected
        // result, and a row that changes nothing shows up as "/album.jpg".
        w.form.setSelectedFolder(tree() + "/album.jpg");
        QComboBox* drives = w.form.findChild<QComboBox*>("DriveComboBox");
        w.folderEdit->setFocus();
        w.folderEdit->selectAll();
        if (how == "type") {
            QTest::keyClicks(w.folderEdit, expand(text));
        } else {
            QApplication::clipboard()->setText(expand(text));
            w.folderEdit->paste();
        }
        QCOMPARE(w.form.selectedFolder(), chosen == "~" ? QDir::homePath() : tree() + chosen);
        // The drive box follows the selection: its current item's data is the storage root of the
        // selected folder.
        QCOMPARE(drives->currentData().toString(),
                 QStorageInfo(w.form.selectedFolder()).rootPath());
        // Emitted directly, as when focus leaves the edit. The edit then shows the trimmed or
        // unchanged text the row expects.
        emit w.folderEdit->editingFinished();
        QCOMPARE(w.folderEdit->text(), expand(shownAfter));
    }

    // Typing a path that does not exist: Start shows one error naming it, stays idle with status
    // "Ready", and appends nothing.
    void startRefusesATypedFolderThatDoesNotExist() {
        MessageRecorder recorder;
        Window w;
        w.form.setSelectedFolder(tree());
        w.folderEdit->selectAll();
        QTest::keyClicks(w.folderEdit, tree() + "/gone");
        QTest::mouseClick(w.go, Qt::LeftButton);
        QCOMPARE(recorder.texts(), QStringList{"ERROR: There is no folder " + tree() + "/gone"});
        QVERIFY(w.idle());
        QVERIFY(!w.form.walkRunning());
        QCOMPARE(w.status->text(), QString("Ready"));
        QVERIFY(w.host.jpg.isEmpty());
    }

    void walkEndsWithWhatItCounted() {
        Window w;
        w.form.setSelectedFolder(tree());
        QTest::mouseClick(w.radio("Jpeg"), Qt::LeftButton);
        w.runToEnd();
        const QStringList entries = findOrder(tree(), true);
        const QStringList found = withSuffixes(entries, {".jpg", ".jpeg"});
        QCOMPARE(w.status->text(), QString("Done"));
        // "entries" counts every path findOrder lists with subfolders; "files" counts only the
        // .jpg and .jpeg ones among them, since the Jpeg filter is on.
        QCOMPARE(
            w.counts->text(),
            QString("%1 entries searched, %2 files found").arg(entries.size()).arg(found.size()));
        QVERIFY(w.counts->isVisible());
        // A count of 1 takes the singular word; a count of 0 takes the plural.
        QCOMPARE(SearchWindow::walkSummary({1, 1}), QString("1 entry searched, 1 file found"));
        QCOMPARE(SearchWindow::walkSummary({0, 0}), QString("0 entries searched, 0 files found"));
    }

    void unusableDriveGoesBackToSavedDrive() {
        MessageRecorder recorder;
        Window w;
        QComboBox* drives = w.form.findChild<QComboBox*>("DriveComboBox");
        const int saved = drives->currentIndex();
        const QString savedRoot = drives->itemData(saved).toString();
        QVERIFY(!savedRoot.isEmpty());
        const QString folder = w.form.selectedFolder();
        // An item whose data is a path that does not exist. Selecting it must fail and restore the
        // saved drive index, with the selected folder unchanged.
        drives->addItem("gone", m_dir.path() + "/no such volume");
        drives->setCurrentIndex(drives->count() - 1);
        // Emitted by hand, because setCurrentIndex does not emit QComboBox::activated.
        emit drives->activated(drives->count() - 1);
        QCOMPARE(recorder.texts(),
                 QStringList{"Invalid drive selected. Setting back to drive " + savedRoot});
        QCOMPARE(drives->currentIndex(), saved);
        QCOMPARE(w.form.selectedFolder(), folder);
    }

    // The radio picks the suffixes the memo shows. The host's two lists are checked by suffix from
    // those same shown entries.
    void searchAppendsMatches_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("memoSuffixes");
        QTest::newRow("both, with subfolders")
            << "Both" << true << QStringList{".jpg", ".jpeg", ".xxx"};
        QTest::newRow("jpeg only") << "Jpeg" << true << QStringList{".jpg", ".jpeg"};
        QTest::newRow("xxx only") << "XXX" << true << QStringList{".xxx"};
        QTest::newRow("both, no subfolders")
            << "Both" << false << QStringList{".jpg", ".jpeg", ".xxx"};
    }
    void searchAppendsMatches() {
        QFETCH(QString, radio);
        QFETCH(bool, subfolders);
        QFETCH(QStringList, memoSuffixes);
        Window w;
        w.form.setSelectedFolder(tree());
        QCOMPARE(w.form.selectedFolder(), tree());
        QTest::mouseClick(w.radio(radio), Qt::LeftButton);
        if (!subfolders)
            QTest::mouseClick(w.subfolders, Qt::LeftButton);
        w.runToEnd();
        QVERIFY(w.idle());
        const QStringList all = findOrder(tree(), subfolders);
        const QStringList shown = withSuffixes(all, memoSuffixes);
        // The memo holds the shown paths in walk order. The host's JPEG list gets only the
        // .jpg/.jpeg ones and the XXX list only the .xxx ones, each in that same order.
        QCOMPARE(w.memoLines(), shown);
        QCOMPARE(w.host.jpg, withSuffixes(shown, {".jpg", ".jpeg"}));
        QCOMPARE(w.host.xxx, withSuffixes(shown, {".xxx"}));
    }

    void secondSearchAppendsAgainAndClearsMemo() {
        Window w;
        w.form.setSelectedFolder(tree() + "/sub");
        w.runToEnd();
        const QStringList jpg = w.host.jpg, xxx = w.host.xxx;
        QVERIFY(!jpg.isEmpty() && !xxx.isEmpty());
        w.runToEnd();
        // The host lists are appended to, so a second run of /sub adds the same entries again. The
        // memo is cleared first, so its size equals one run's matches.
        QCOMPARE(w.host.jpg, QStringList() << jpg << jpg);
        QCOMPARE(w.host.xxx, QStringList() << xxx << xxx);
        QCOMPARE(w.memoLines().size(), jpg.size() + xxx.size());
    }

    void filterChangeAppliesToLaterEntries() {
        // The filter is read at each report: switching to "XXX" before any
        // report keeps every JPEG out of the lists.
        Window w;
        w.form.setSelectedFolder(tree());
        // No event is processed between the two clicks, so no entry can
        // have been reported yet.
        w.go->click();
        w.radio("XXX")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.status->text() == "Done", 60000);
        QVERIFY(w.host.jpg.isEmpty());
        // With the filter switched before any report, the XXX list still gets every .xxx file of
        // the whole tree, subfolders included.
        QCOMPARE(w.host.xxx, withSuffixes(findOrder(tree(), true), {".xxx"}));
    }

    // Pause toggles its text to "Resume" and back. Stop while paused puts the text back to "Pause"
    // and returns to idle, and the walk still ends with "Done" and no live walks.
    void pauseResumeStopButtons() {
        Window w;
        w.form.setSelectedFolder(tree());
        QTest::mouseClick(w.go, Qt::LeftButton);
        QVERIFY(!w.go->isEnabled() && w.pause->isEnabled() && w.stop->isEnabled());
        QTest::mouseClick(w.pause, Qt::LeftButton);
        QCOMPARE(w.pause->text(), QString("Resume"));
        QTest::mouseClick(w.pause, Qt::LeftButton);
        QCOMPARE(w.pause->text(), QString("Pause"));
        QTest::mouseClick(w.pause, Qt::LeftButton);
        QTest::mouseClick(w.stop, Qt::LeftButton);
        QCOMPARE(w.pause->text(), QString("Pause"));
        QVERIFY(w.idle());
        QTRY_VERIFY_WITH_TIMEOUT(w.status->text() == "Done", 60000);
        QTRY_COMPARE(w.form.liveWalks(), 0);
    }

    // Closing while paused hides the window and sets the active dialog name back to "Form1".
    // searchWindowOpen is cleared, noFilesPrompt stays set, and the walk still ends.
    void closeStopsWalkAndClearsFlags() {
        Window w;
        w.form.setSelectedFolder(tree());
        QTest::mouseClick(w.go, Qt::LeftButton);
        QTest::mouseClick(w.pause, Qt::LeftButton);
        QTest::mouseClick(w.close, Qt::LeftButton);
        QVERIFY(w.form.isHidden());
        QVERIFY(!w.host.state.searchWindowOpen);
        QCOMPARE(w.host.state.activeDialogName, QString("Form1"));
        QVERIFY(w.host.state.noFilesPrompt);
        QVERIFY(w.idle());
        QTRY_COMPARE_WITH_TIMEOUT(w.form.liveWalks(), 0, 60000);
    }

    void destroyingWindowMidWalkStopsAndWaits() {
        // A paused walk blocks nothing: deleting the window ends it.
        RecordingSearchHost host;
        auto* form = new SearchWindow(host, nullptr);
        form->setSelectedFolder(tree());
        form->startSearch();
        form->pauseOrResume();
        // The walk is a child of the window. If the QPointer is null right after delete, the
        // destructor ended the walk before returning.
        QPointer<FolderWalk> walk = form->findChild<FolderWalk*>();
        QVERIFY(walk);
        delete form;
        QVERIFY(!walk);
        QApplication::processEvents(); // reports still queued find nothing to touch
    }

    void depthLimitShowsThreadErrorThenDone() {
        QTemporaryDir dir;
        QString path = dir.path();
        // A chain of 1001 nested "d" folders makes the walk fail with "Thread Error"; the window
        // still ends idle.
        for (int i = 0; i < 1001; ++i)
            path += "/d";
        QVERIFY(QDir().mkpath(path));
        touch(dir.path() + "/d/top.jpg");
        MessageRecorder recorder;
        Window w;
        w.form.setSelectedFolder(dir.path());
        w.runToEnd();
        QCOMPARE(recorder.texts(), QStringList{"Thread Error"});
        QVERIFY(w.idle());
        // What was found before the error stays.
        QCOMPARE(w.host.jpg, QStringList{dir.path() + "/d/top.jpg"});
    }

    void foundEntriesAreNotHeldBack() {
        // Found files reach the memo and the lists a few times a second,
        // not after every entry; what a paused walk has found still shows.
        QTemporaryDir dir;
        // 30,000 files keep the walk busy long enough for it still to be running when paused.
        makePhotos(dir.path(), 30000);
        Window w;
        w.form.setSelectedFolder(dir.path());
        w.go->click();
        waitForScanning(w.status);
        // True when everything the status bar has named has been handed over. The host's last JPEG
        // is the last named path, and the memo has as many lines as the host list.
        const auto delivered = [&] {
            return !w.host.jpg.isEmpty() && w.host.jpg.last() == lastNamed(w.status) &&
                   w.memoLines().size() == w.host.jpg.size();
        };
        w.pause->click();
        QTRY_VERIFY(delivered());
        QVERIFY(w.form.walkRunning());
        QVERIFY(w.host.jpg.size() < 30000);
        w.stop->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.form.liveWalks(), 0, 60000);
    }

    void closingProgramSavesEverythingFound() {
        // Closing the main window mid-search stops the walk and hands over
        // everything found before the list files are written.
        ProgramSearching p;
        p.start(30000);
        // start reports failures only by returning from itself, so the slot must stop here itself.
        if (QTest::currentTestFailed())
            return;
        MainWindowFixture& fx = p.fx;
        MainWindow& main = *p.main;
        SearchWindow* search = p.search;
        const MessageRecorder& recorder = p.recorder;
        const QString last = lastNamed(p.status); // no event is processed from here on
        QVERIFY(main.close());
        QVERIFY(recorder.texts().isEmpty());
        // The saved list ends with the last entry named before the close and equals the window's
        // JPEG list, so nothing found was lost or added.
        const std::optional<QStringList> saved = readListFile(fx.dataFile("jpg.dat"));
        QVERIFY(saved);
        QVERIFY(!saved->isEmpty());
        QCOMPARE(saved->last(), last);
        QCOMPARE(*saved, main.jpegList()->entries());
        // The walk was stopped and waited for.
        for (const FolderWalk* walk : search->findChildren<FolderWalk*>())
            QVERIFY(walk->isFinished());
    }

    void failedCloseLeavesSearchRunning() {
        // A close whose saving fails keeps the window open and the search
        // going; what it had found is in the lists at once.
        ProgramSearching p;
        p.start(2000);
        if (QTest::currentTestFailed())
            return;
        MainWindowFixture& fx = p.fx;
        MainWindow& main = *p.main;
        SearchWindow* search = p.search;
        const MessageRecorder& recorder = p.recorder;
        const QString last = lastNamed(p.status); // no event is processed from here on
        // A plain file where the data folder should be makes saving fail, so the close is refused.
        writeFile(fx.programFolder() + "/data", "a file where the folder belongs");
        QVERIFY(!main.close());
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(main.isVisible());
        QVERIFY(!main.jpegList()->entries().isEmpty());
        QCOMPARE(main.jpegList()->entries().last(), last);
        // Exactly one walk exists, and the failed close did not ask it to stop.
        const QList<FolderWalk*> walks = search->findChildren<FolderWalk*>();
        QCOMPARE(walks.size(), 1);
        QVERIFY(!walks.first()->stopRequested());
        QVERIFY(search->walkRunning());
        // The search goes on to its end, and the next close saves it all.
        QTRY_VERIFY_WITH_TIMEOUT(!search->walkRunning() && search->liveWalks() == 0, 120000);
        // The search ran to its end after the failed close, listing all 2000 photos.
        QCOMPARE(main.jpegList()->count(), 2000);
        // Removing the blocking file lets the second close save the full list.
        QVERIFY(QFile::remove(fx.programFolder() + "/data"));
        QVERIFY(main.close());
        const std::optional<QStringList> saved = readListFile(fx.dataFile("jpg.dat"));
        QVERIFY(saved);
        QCOMPARE(saved->size(), 2000);
    }

    void statusNamesEntryBeforeItIsListed() {
        // The lists receive a found file after the status bar has named it.
        QTemporaryDir dir;
        touch(dir.path() + "/x y.jpg");
        Window w;
        QStringList statusAtAppend;
        // Records the status text at each append call before passing the paths on. onAppend is set
        // only once the status panel has been found.
        struct Spy : RecordingSearchHost {
            std::function<void()> onAppend;
            void appendToJpgList(const QStringList& paths) override {
                onAppend();
                RecordingSearchHost::appendToJpgList(paths);
            }
        } host;
        SearchWindow form(host, nullptr);
        StatusPanel* status = form.findChild<StatusPanel*>("StatusPanel");
        host.onAppend = [&] { statusAtAppend << status->text(); };
        form.setSelectedFolder(dir.path());
        form.startSearch();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Done"), 60000);
        // One file gives exactly one append, and at that moment the status already names it.
        QCOMPARE(statusAtAppend, QStringList{"Scanning file :- " + dir.path() + "/x y.jpg"});
        QCOMPARE(host.jpg, QStringList{dir.path() + "/x y.jpg"});
    }
};

QTEST_MAIN(TestSearchWindow)
#include "test_searchwindow.moc"
