/*
 * Builds the Search Files window and drives a background file search from it. On the folders page,
 * the drive box, the typed folder and the folder tree are kept pointing at the same folder. Start
 * launches a FolderWalk thread owned by the window. The walk's callbacks send each entry to
 * report, which buffers the admitted paths, and to schedulePush, which hands them on in batches at
 * most one timer interval apart: to the results memo and to the host's JPEG and XXX lists.
 * walkEnded runs when a walk's thread finishes: it pushes what is left, shows the counts and
 * deletes the walk. The host's state holds the last search folder and the window-open and
 * active-dialog values.
 */
#include "search/searchwindow.h"

#include "messages.h"
#include "search/memoview.h"
#include "widgets/glyphbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The folder a new search window opens at: where the last search started,
// or the home folder before the first one.
QString openingFolder(const MainState& state) {
    const QString& last = state.lastSearchFolder;
    // A remembered folder is used only while it still exists as a folder.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

// A group box never narrower than its title: a skin may set the title in
// from the edge, which the box's own size does not allow for.
class TitledGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    QSize minimumSizeHint() const override {
        // Both hints are widened, so neither the layout's minimum nor its preferred size clips the
        // title.
        return QGroupBox::minimumSizeHint().expandedTo(QSize(titleWidth(), 0));
    }
    QSize sizeHint() const override {
        return QGroupBox::sizeHint().expandedTo(QSize(titleWidth(), 0));
    }

private:
    // The title with the same room on its right as the style leaves on its left.
    int titleWidth() const {
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect title =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        // A title set in by 8 pixels and 90 pixels wide asks for 8 + 90 + 8 = 106.
        return 2 * std::max(0, title.left()) + title.width();
    }
};

} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
    // A fixed height lets the status bar row take the height from sizeHint, while the width
    // stretches.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusPanel::setText(const QString& text) {
    m_text = text;
    update();
}

QSize StatusPanel::sizeHint() const {
    return QSize(100, fontMetrics().height() + 4);
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(2, 0, -2, 0);
    // Middle elision keeps both the start of a long path and its file name visible.
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width()));
}

SearchWindow::SearchWindow(SearchHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), m_host(host),
      m_includeSubfolders(std::make_shared<std::atomic<bool>>(true)) {
    setObjectName("FileScanForm");
    setWindowTitle("Search Files");
    resize(494, 464);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName("PageControl");

    // "Search Folders" page.
    auto* target = new QWidget;
    target->setObjectName("TargetPage");
    auto* label2 = new QLabel("Select a Folder to start searching from:", target);
    label2->setObjectName("Label2");
    m_drives = new QComboBox(target);
    m_drives->setObjectName("DriveComboBox");
    m_drives->setToolTip("Drive combo box contains all of your drives");
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        const QString root = volume.rootPath();
        const QString name = volume.displayName();
        // The item data is the volume's root, which findData and driveChosen rely on; the display
        // name is added only when it differs from the root.
        m_drives->addItem(name == root ? root : root + "  [" + name + "]", root);
    }
    m_folderEdit = new QLineEdit(target);
    m_folderEdit->setObjectName("FolderEdit");
    m_folderEdit->setToolTip("Type or paste the folder to start the search from");
    m_folders = new QTreeView(target);
    m_folders->setObjectName("DirectoryListBox");
    m_folders->setToolTip("Select the folder to start the search from");
    m_folderModel = new QFileSystemModel(m_folders);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // The model watches from the filesystem root, so any folder a volume index or a typed path
    // names can be found in it.
    m_folderModel->setRootPath(QStringLiteral("/"));
    m_folders->setModel(m_folderModel);
    m_folders->setHeaderHidden(true);
    for (int column = 1; column < m_folderModel->columnCount(); ++column)
        m_folders->hideColumn(column);
    // Suggestions come from the same folder model as the tree, so they list folders only.
    m_folderEdit->setCompleter(new QCompleter(m_folderModel, m_folderEdit));
    // Folders are listed in the background; keep the chosen one in sight.
    connect(m_folderModel, &QFileSystemModel::directoryLoaded, m_folders,
            [this] { revealCurrentFolder(); });

    auto* radioGroup = new TitledGroupBox("File Extension", target);
    radioGroup->setObjectName("RadioGroupFileExt");
    radioGroup->setToolTip(
        "Jpeg is decrypted, XXX is encrypted JPEG files, Both displays both filetypes");
    m_radioJpeg = new QRadioButton("Jpeg", radioGroup);
    m_radioXxx = new QRadioButton("XXX", radioGroup);
    m_radioBoth = new QRadioButton("Both", radioGroup);
    // Checked at start; m_filter is set only when a radio button is clicked, in fileKindChosen.
    m_radioBoth->setChecked(true);
    auto* radioLayout = new QVBoxLayout(radioGroup);
    radioLayout->setContentsMargins(8, 4, 8, 4);
    radioLayout->setSpacing(0);
    radioLayout->addWidget(m_radioJpeg);
    radioLayout->addWidget(m_radioXxx);
    radioLayout->addWidget(m_radioBoth);

    m_subfolders = new QCheckBox("Include Subfolders", target);
    m_subfolders->setObjectName("CheckBoxIncludeSubdirectory");
    m_subfolders->setToolTip("Includes all subfolders when scanning for files");
    m_subfolders->setChecked(true);

    auto* buttonPanel = new QWidget(target);
    m_go = new QPushButton("Start", buttonPanel);
    m_go->setObjectName("GoButton");
    m_go->setToolTip("Start searching for files");
    m_pause = new QPushButton("Pause", buttonPanel);
    m_pause->setObjectName("PauseButton");
    m_pause->setToolTip("Pause / Resume the file search");
    m_stop = new QPushButton("Stop", buttonPanel);
    m_stop->setObjectName("StopButton");
    m_stop->setToolTip("Stop the file search");
    // 75 x 25 with 13 between them as designed, larger when a caption
    // ("Resume" too) needs more room in the window's font.
    auto* buttonRow = new QHBoxLayout(buttonPanel);
    buttonRow->setContentsMargins(1, 1, 0, 1);
    buttonRow->setSpacing(13);
    for (QPushButton* button : {m_go, m_pause, m_stop}) {
        button->setMinimumSize(75, 25);
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch(1);

    auto* options = new QHBoxLayout;
    options->addWidget(radioGroup);
    options->addSpacing(8);
    options->addWidget(m_subfolders, 0, Qt::AlignBottom);
    options->addStretch(1);
    auto* targetLayout = new QVBoxLayout(target);
    targetLayout->setContentsMargins(8, 8, 8, 0);
    targetLayout->addWidget(label2);
    targetLayout->addWidget(m_drives);
    targetLayout->addWidget(m_folderEdit);
    targetLayout->addWidget(m_folders, 1);
    targetLayout->addLayout(options);
    targetLayout->addWidget(buttonPanel);
    m_pages->addTab(target, "Search Folders");

    // "Search Results" page.
    auto* filter = new QWidget;
    filter->setObjectName("FilterPage");
    auto* label1 = new QLabel("Directory and Filename", filter);
    label1->setObjectName("Label1");
    m_memo = new MemoView(filter);
    m_memo->setObjectName("Memo");
    m_memo->setToolTip("This is a list of results for all the files found during the search");
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* filterLayout = new QVBoxLayout(filter);
    filterLayout->setContentsMargins(8, 8, 8, 8);
    filterLayout->addWidget(label1);
    filterLayout->addSpacing(16);
    filterLayout->addWidget(m_memo, 1);
    m_pages->addTab(filter, "Search Results");

    // Bottom panel: status bar and the Close button.
    // At least the designed heights; more when the window's font needs it.
    auto* bottom = new QWidget(this);
    bottom->setMinimumHeight(45);
    m_close = new GlyphButton(QStyle::SP_DialogCloseButton, "&Close", bottom);
    m_close->setObjectName("ButtonClose");
    m_close->setToolTip("Close the Search Files form");
    m_statusBar = new QStatusBar(bottom);
    m_statusBar->setObjectName("StatusBar");
    m_statusBar->setSizeGripEnabled(false);
    m_status = new StatusPanel(m_statusBar);
    m_status->setObjectName("StatusPanel");
    m_status->setText("Ready");
    m_statusBar->addWidget(m_status, 1);
    m_counts = new QLabel(m_statusBar);
    m_counts->setObjectName("StatusCounts");
    m_statusBar->addPermanentWidget(m_counts);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 1, 0, 0);
    bottomLayout->setSpacing(0);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(m_close);
    closeRow->addSpacing(8);
    bottomLayout->addLayout(closeRow);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_statusBar);
    m_statusBar->setMinimumHeight(19);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pages, 1);
    layout->addWidget(bottom);

    // activated fires only for a user's choice, so driveChosen's own setCurrentIndex when it
    // restores the saved drive does not call it again.
    connect(m_drives, &QComboBox::activated, this, &SearchWindow::driveChosen);
    connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showChosenFolder(); });
    // textEdited fires only for typing or pasting, not for setText, so showChosenFolder writing
    // the field does not come back here.
    connect(m_folderEdit, &QLineEdit::textEdited, this, &SearchWindow::followTypedFolder);
    // Once typing ends, the field names the folder the list holds, in full.
    connect(m_folderEdit, &QLineEdit::editingFinished, this, [this] {
        // Only a text that names an existing folder is replaced with the cleaned full path; any
        // other text stays, so startSearch can report it.
        if (!typedFolder().isEmpty())
            showChosenFolder();
    });
    for (QRadioButton* radio : {m_radioJpeg, m_radioXxx, m_radioBoth})
        connect(radio, &QRadioButton::clicked, this, &SearchWindow::fileKindChosen);
    connect(m_subfolders, &QCheckBox::clicked, this, &SearchWindow::subfoldersToggled);
    connect(m_go, &QPushButton::clicked, this, &SearchWindow::startSearch);
    connect(m_pause, &QPushButton::clicked, this, &SearchWindow::pauseOrResume);
    connect(m_stop, &QPushButton::clicked, this, &SearchWindow::stopSearch);
    connect(m_close, &QPushButton::clicked, this, &SearchWindow::closeClicked);

    m_pushTimer = new QTimer(this);
    m_pushTimer->setSingleShot(true);
    // Single-shot and restarted only while idle, so pushes happen at most once per interval
    // however fast entries arrive.
    m_pushTimer->setInterval(kPushIntervalMs);
    connect(m_pushTimer, &QTimer::timeout, this, &SearchWindow::pushFound);

    // Create.
    MainState& state = m_host.searchState();
    state.activeDialogName = QStringLiteral("FileScanForm");
    m_go->setEnabled(true);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    const QString startAt = openingFolder(state);
    // The drive index and root shown at opening are kept, so driveChosen can go back to them when
    // an unusable drive is picked.
    m_savedDriveIndex = volumeIndexFor(startAt);
    m_drives->setCurrentIndex(m_savedDriveIndex);
    m_savedDrive = m_drives->itemData(m_savedDriveIndex).toString();
    pointFolderListAt(m_savedDrive, startAt);
    m_pages->setCurrentIndex(0);
    // Focusing the window makes it ready for a folder to be typed or pasted.
    setFocusProxy(m_folderEdit);
    state.searchWindowOpen = true;
    state.noFilesPrompt = true;

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

SearchWindow::~SearchWindow() {
    // The host may be going away too: found entries not yet pushed stay here.
    endWalks();
    // The folder field loses the focus and the folder list its current entry
    // while the controls are taken down; this half-destroyed window must not
    // answer either.
    m_folderEdit->disconnect(this);
    m_folders->selectionModel()->disconnect(this);
}

void SearchWindow::stopAndWait() {
    // Pushing after the walks have ended hands every remaining buffered entry to the host.
    endWalks();
    pushFound();
}

void SearchWindow::handOverFound() {
    pushFound();
}

void SearchWindow::endWalks() {
    // Every walk is created with this window as parent, so this also finds earlier walks that
    // startSearch left to finish.
    const QList<FolderWalk*> walks =
        findChildren<FolderWalk*>(QString(), Qt::FindDirectChildrenOnly);
    // All walks are asked to stop before any is waited on, so they wind down together rather than
    // one after another.
    for (FolderWalk* walk : walks)
        walk->requestStop();
    for (FolderWalk* walk : walks)
        walk->wait();
}

int SearchWindow::liveWalks() const {
    return m_liveWalks;
}

int SearchWindow::volumeIndexFor(const QString& path) const {
    // The volume holding the path, else the "/" entry, else the first entry.
    const QString root = QStorageInfo(path).rootPath();
    const int index = m_drives->findData(root);
    if (index >= 0)
        return index;
    const int slash = m_drives->findData(QStringLiteral("/"));
    return slash >= 0 ? slash : 0;
}

void SearchWindow::pointFolderListAt(const QString& root, const QString& folder) {
    // An empty root falls back to the filesystem root.
    const QModelIndex rootIndex = m_folderModel->index(root.isEmpty() ? QStringLiteral("/") : root);
    m_folders->setRootIndex(rootIndex);
    const QModelIndex current = m_folderModel->index(folder);
    // A folder the model does not know leaves the volume root selected.
    m_folders->setCurrentIndex(current.isValid() ? current : rootIndex);
    revealCurrentFolder();
    // Called last, so the field shows the folder the tree really selected.
    showChosenFolder();
}

void SearchWindow::revealCurrentFolder() {
    const QModelIndex current = m_folders->currentIndex();
    if (!current.isValid())
        return;
    // Expands every ancestor below the tree's root, so the current folder is visible and not
    // hidden in a collapsed branch.
    for (QModelIndex up = current.parent(); up.isValid() && up != m_folders->rootIndex();
         up = up.parent())
        m_folders->expand(up);
    m_folders->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

QString SearchWindow::selectedFolder() const {
    QModelIndex index = m_folders->currentIndex();
    if (!index.isValid())
        index = m_folders->rootIndex();
    // With nothing valid selected, the search would start at "/".
    return index.isValid() ? m_folderModel->filePath(index) : QStringLiteral("/");
}

void SearchWindow::setSelectedFolder(const QString& folder) {
    const int index = volumeIndexFor(folder);
    m_drives->setCurrentIndex(index);
    // Cleaned first, so "/home/a/../b/" is looked up as "/home/b".
    pointFolderListAt(m_drives->itemData(index).toString(), QDir::cleanPath(folder));
}

void SearchWindow::driveChosen(int index) {
    const QString root = m_drives->itemData(index).toString();
    const QFileInfo info(root);
    // A volume that is gone or unreadable is refused, and the box returns to the saved drive.
    if (root.isEmpty() || !info.isDir() || !info.isReadable() || !QDir(root).isReadable()) {
        messages().error(QStringLiteral("Invalid drive selected. Setting back to drive ") +
                         m_savedDrive);
        m_drives->setCurrentIndex(m_savedDriveIndex);
        return;
    }
    // The folder last searched on that volume, or its root.
    const QString last = openingFolder(m_host.searchState());
    // With a last folder of /mnt/data/photos, choosing /mnt/data opens at photos; any other volume
    // opens at its root.
    const bool onVolume = QStorageInfo(last).rootPath() == root;
    pointFolderListAt(root, onVolume ? last : root);
}

QString SearchWindow::typedFolder() const {
    QString text = m_folderEdit->text().trimmed();
    // A leading tilde stands for the home folder: "~/pics" becomes the home path followed by
    // "/pics".
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    // Empty unless the text is an absolute path to an existing folder.
    if (text.isEmpty() || !QDir::isAbsolutePath(text) || !QFileInfo(text).isDir())
        return {};
    return QDir::cleanPath(text);
}

void SearchWindow::followTypedFolder(const QString&) {
    const QString folder = typedFolder();
    if (folder.isEmpty())
        return; // not (yet) a folder: the list stays where it is
    // While set, showChosenFolder leaves the field alone, so typing "/usr/" is not rewritten to
    // "/usr" under the cursor.
    m_followingTypedFolder = true;
    setSelectedFolder(folder);
    m_followingTypedFolder = false;
}

void SearchWindow::showChosenFolder() {
    // While the user types, the field keeps what was typed.
    if (m_followingTypedFolder)
        return;
    m_folderEdit->setText(selectedFolder());
}

void SearchWindow::fileKindChosen() {
    // These strings are what scanFilterAdmits tests each entry's kind against.
    if (m_radioJpeg->isChecked())
        m_filter = QStringLiteral("JPG");
    else if (m_radioXxx->isChecked())
        m_filter = QStringLiteral("XXX");
    else
        m_filter = QStringLiteral("ALL");
}

void SearchWindow::subfoldersToggled(bool checked) {
    // Stored into the shared atomic, where a running walk reads it.
    m_includeSubfolders->store(checked);
}

void SearchWindow::startSearch() {
    // A typed folder that does not exist is not quietly replaced by the
    // one the list still shows.
    if (typedFolder().isEmpty() && m_folderEdit->text() != selectedFolder()) {
        messages().error(QStringLiteral("ERROR: There is no folder ") + m_folderEdit->text());
        return;
    }
    const QString chosen = selectedFolder();
    m_host.searchState().lastSearchFolder = chosen;
    const QString start = scanStartFolder(chosen);
    m_memo->clear();
    m_memoLines.clear();
    m_counts->clear();
    // The previous walk, if any, is left to finish on its own.
    m_walk = nullptr;
    // Each walk has its own counts, shared by its report callback and its finished handler.
    auto counts = std::make_shared<WalkCounts>();
    auto* walk = new FolderWalk(
        start, m_includeSubfolders, [this, counts](const ScanEntry& e) { report(e, *counts); },
        [this] { schedulePush(); }, this);
    // QThread::finished is emitted from the walk's thread; with this window as context, walkEnded
    // runs in the window's thread.
    connect(walk, &QThread::finished, this, [this, walk, counts] { walkEnded(walk, *counts); });
    m_walk = walk;
    // Counts walks started and not yet ended; walkEnded lowers it.
    ++m_liveWalks;
    walk->start();
    m_go->setEnabled(false);
    m_pause->setEnabled(true);
    m_stop->setEnabled(true);
}

void SearchWindow::pauseOrResume() {
    if (!m_walk)
        return;
    if (m_walk->isPaused()) {
        m_walk->resume();
        m_pause->setText("Pause");
    } else {
        m_walk->pause();
        m_pause->setText("Resume");
    }
}

void SearchWindow::stopCurrentWalk() {
    // This only asks the walk to stop; it ends later, and walkEnded then shows the counts and
    // deletes it.
    if (m_walk)
        m_walk->requestStop();
    m_pause->setText("Pause");
    m_go->setEnabled(true);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
}

void SearchWindow::stopSearch() {
    stopCurrentWalk();
}

void SearchWindow::closeClicked() {
    close();
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    // The search is asked to stop and the host's state marks the window closed, with Form1 as the
    // active dialog again.
    stopCurrentWalk();
    MainState& state = m_host.searchState();
    state.searchWindowOpen = false;
    state.activeDialogName = QStringLiteral("Form1");
    event->accept();
}

void SearchWindow::report(const ScanEntry& entry, WalkCounts& counts) {
    const QString path = entry.reportPath + entry.name;
    m_status->setText(QStringLiteral("Scanning file :- ") + path);
    // Every entry counts as searched; only those the filter admits count as found and are
    // buffered.
    ++counts.entries;
    const ScanNameKind kind = classifyScanName(entry.name);
    if (!scanFilterAdmits(m_filter, kind))
        return;
    ++counts.found;
    m_memoLines.append(path);
    // An admitted entry of any other kind is listed in the memo but goes to neither host list.
    if (kind == ScanNameKind::Jpeg)
        m_jpgFound.append(path);
    else if (kind == ScanNameKind::Xxx)
        m_xxxFound.append(path);
}

void SearchWindow::schedulePush() {
    // The timer is started only when it is idle and something is buffered, so bursts of calls
    // start it only once.
    if (!m_pushTimer->isActive() &&
        (!m_memoLines.isEmpty() || !m_jpgFound.isEmpty() || !m_xxxFound.isEmpty()))
        m_pushTimer->start();
}

void SearchWindow::pushFound() {
    // Stopping the timer keeps a direct push from being followed by an empty timed one;
    // std::exchange empties each buffer as it is handed over.
    m_pushTimer->stop();
    m_memo->appendLines(std::exchange(m_memoLines, {}));
    if (!m_jpgFound.isEmpty()) {
        const QStringList found = std::exchange(m_jpgFound, {});
        // The host is called only for non-empty batches.
        m_host.appendToJpgList(found);
    }
    if (!m_xxxFound.isEmpty()) {
        const QStringList found = std::exchange(m_xxxFound, {});
        m_host.appendToXxxList(found);
    }
}

QString SearchWindow::walkSummary(const WalkCounts& counts) {
    const QLocale locale;
    // Numbers use the default locale's grouping; in an English locale, 1234 entries and 1 file
    // read "1,234 entries searched, 1 file found".
    return QStringLiteral("%1 %2 searched, %3 %4 found")
        .arg(locale.toString(counts.entries),
             counts.entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
             locale.toString(counts.found),
             counts.found == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

void SearchWindow::walkEnded(FolderWalk* walk, const WalkCounts& counts) {
    --m_liveWalks;
    // Runs for every walk, including one a newer search superseded, and first pushes whatever it
    // buffered.
    pushFound();
    if (walk->failed())
        messages().error(QStringLiteral("Thread Error"));
    m_status->setText(QStringLiteral("Done"));
    m_counts->setText(walkSummary(counts));
    m_go->setEnabled(true);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    // Only the current walk clears m_walk, so a superseded walk ending leaves the newer one
    // controllable.
    if (m_walk == walk)
        m_walk = nullptr;
    // Deleted later, because this handler runs on the walk's own finished signal.
    walk->deleteLater();
}
