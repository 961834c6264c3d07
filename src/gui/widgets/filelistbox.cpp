/*
 * Shows a list of path strings in a single-selection view that can switch between a plain list and
 * a thumbnail grid drawn by a delegate fed from a thumbnail loader. FileListModel only stores the
 * strings and signals inserts, removals and resets; the view listens to those signals to emit
 * entriesAppended and to schedule a thumbnail request. Requests from inserts, scrolling, resizing
 * and showing are merged through a zero-delay timer and order the paths visible first, then those
 * after, then those before. Changes made by code are marked with m_settingSelection or
 * m_inMousePress, so userSelected only reports the user's own choices.
 */
#include "widgets/filelistbox.h"

#include "pictures/thumbnailloader.h"
#include "widgets/thumbnaildelegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

// Room between the cells of the thumbnail grid.
constexpr int kGridGap = 6;

} // namespace

// Flat list: only the invisible root has rows, and any valid parent has none.
int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

// Rows past the end give an empty value; the tooltip carries the full path, which matters because
// the view elides long paths in the middle.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_entries.at(index.row());
    return {};
}

void FileListModel::setEntries(const QStringList& entries) {
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void FileListModel::append(const QString& entry) {
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    endInsertRows();
}

// An empty batch returns early, since an insert with last below first is not valid; otherwise one
// signal covers the batch, e.g. 3 entries added to 10 announce rows 10 to 12.
void FileListModel::appendEntries(const QStringList& entries) {
    if (entries.isEmpty())
        return;
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row + int(entries.size()) - 1);
    m_entries.append(entries);
    endInsertRows();
}

void FileListModel::removeAt(int index) {
    removeRange(index, 1);
}

void FileListModel::removeRange(int first, int count) {
    // Ranges that reach past the end are ignored whole, e.g. first 8 and count 3 on 10 entries
    // removes nothing.
    if (first < 0 || count <= 0 || first + count > m_entries.size())
        return;
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_entries.remove(first, count);
    endRemoveRows();
}

void FileListModel::clear() {
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

FileListBox::FileListBox(QWidget* parent) : QListView(parent), m_model(new FileListModel(this)) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setTextElideMode(Qt::ElideMiddle);
    // The default delegate is kept so that turning thumbnails off can put it back.
    m_listDelegate = itemDelegate();
    // Thumbnail mode asks again for what the changed list shows.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            &FileListBox::scheduleThumbnailRequest);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            &FileListBox::scheduleThumbnailRequest);
    connect(m_model, &QAbstractItemModel::modelReset, this, &FileListBox::scheduleThumbnailRequest);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // The model inserts a batch as one range, so listeners get each batch once,
                // holding exactly the new paths.
                emit entriesAppended(m_model->entries().mid(first, last - first + 1));
            });
}

FileListBox::~FileListBox() {
    // Clearing the loader cuts its connection and puts the list delegate back before the thumbnail
    // delegate member is destroyed.
    setThumbnailLoader(nullptr);
}

// ---- Thumbnail mode -------------------------------------------------------------

void FileListBox::setThumbnailLoader(const ThumbnailLoader* loader) {
    // The same loader again changes nothing; otherwise the old loader's connection is cut before a
    // new one is made.
    if (loader == m_loader)
        return;
    disconnect(m_readyConnection);
    m_loader = loader;
    if (!loader) {
        // Back to the list of paths: every property the grid changed gets the
        // value the list has by default, so nothing of the grid stays behind.
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setResizeMode(QListView::Fixed);
        setMovement(QListView::Static);
        setGridSize(QSize());
        setSelectionRectVisible(false);
        setItemDelegate(m_listDelegate);
        m_thumbnailDelegate.reset();
        scheduleDelayedItemsLayout();
        return;
    }
    // The new delegate is installed before the move releases the old one, so the view never points
    // at a freed delegate.
    auto delegate = std::make_unique<ThumbnailDelegate>(loader, loader->size());
    setItemDelegate(delegate.get());
    m_thumbnailDelegate = std::move(delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Entries keep their order: no dragging them about, no rubber band.
    setMovement(QListView::Static);
    setSelectionRectVisible(false);
    // The cell size comes from the delegate's size hint, so this must follow setItemDelegate.
    fitGridToFont();
    m_readyConnection =
        connect(loader, &ThumbnailLoader::thumbnailReady, this, &FileListBox::thumbnailReady);
    scheduleThumbnailRequest();
}

// A cell is the delegate's hint plus kGridGap each way, e.g. a 100x120 hint gives a 106x126 cell;
// in list mode nothing changes.
void FileListBox::fitGridToFont() {
    if (!m_thumbnailDelegate)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    setGridSize(m_thumbnailDelegate->sizeHint(option, QModelIndex()) + QSize(kGridGap, kGridGap));
}

// Where the picture sits inside an entry's cell, in viewport coordinates; empty in list mode or
// for an index out of range.
QRect FileListBox::thumbnailRect(int index) const {
    if (!m_thumbnailDelegate || index < 0 || index >= count())
        return {};
    const QModelIndex i = m_model->index(index);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(i);
    return m_thumbnailDelegate->pictureRect(option, i);
}

// Returns the first and last entries touching the viewport. With 10 rows of 20 pixels and a
// viewport from 0 to 49, first is row 0 (bottom 19 reaches 0) and the first row starting past 49
// is row 3, so last is 2.
std::pair<int, int> FileListBox::visibleRange() const {
    const int n = count();
    const QRect area = viewport()->rect();
    // Entries are laid out in their order (down the list, or line by line in
    // the grid), so both ends are found by halving.
    const auto firstWhere = [&](auto&& test) {
        int low = 0, high = n;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (test(visualRect(m_model->index(mid))))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    const int first = firstWhere([&](const QRect& r) { return r.bottom() >= area.top(); });
    const int last = firstWhere([&](const QRect& r) { return r.top() > area.bottom(); }) - 1;
    // With no entries both searches give 0, so last is -1; every case with nothing in view yields
    // {-1, -1}.
    if (n == 0 || first >= n || last < first)
        return {-1, -1};
    return {first, last};
}

void FileListBox::refreshThumbnails() {
    if (!showsThumbnails())
        return;
    viewport()->update();
    scheduleThumbnailRequest();
}

void FileListBox::scheduleThumbnailRequest() {
    // Any number of triggers before control returns to the event loop lead to one request.
    if (!showsThumbnails() || m_requestScheduled)
        return;
    m_requestScheduled = true;
    QTimer::singleShot(0, this, &FileListBox::sendThumbnailRequest);
}

void FileListBox::sendThumbnailRequest() {
    // Cleared first, so a trigger after this point schedules the next request.
    m_requestScheduled = false;
    // A hidden list waits until it is shown.
    if (!showsThumbnails() || !isVisible())
        return;
    const QStringList& all = entries();
    const int n = int(all.size());
    auto [first, last] = visibleRange();
    if (first < 0)
        first = last = n; // nothing visible: the whole list in its order
    QStringList paths;
    paths.reserve(n);
    for (int i = first; i < n && i <= last; ++i)
        paths.append(all.at(i));
    // Then what follows the visible part (where scrolling usually goes),
    // then what precedes it.
    for (int i = last + 1; i < n; ++i)
        paths.append(all.at(i));
    for (int i = 0; i < first && i < n; ++i)
        paths.append(all.at(i));
    // Every request names each entry once, only the order changes.
    emit thumbnailsWanted(paths);
}

// Only rows in view are repainted; a path listed twice repaints each of its visible rows.
void FileListBox::thumbnailReady(const QString& path) {
    if (!isVisible())
        return;
    const auto [first, last] = visibleRange();
    for (int row = first; row >= 0 && row <= last; ++row) {
        if (entry(row) == path)
            update(m_model->index(row));
    }
}

void FileListBox::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Scrolling, resizing and showing change which entries are in view, so the request order is
    // rebuilt.
    scheduleThumbnailRequest();
}

void FileListBox::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    scheduleThumbnailRequest();
}

void FileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    scheduleThumbnailRequest();
}

void FileListBox::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // Font and style change the delegate's size hint, so the grid cell is measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitGridToFont();
}

// ---- Entries and selection ---------------------------------------------------------

void FileListBox::deleteAt(int index) {
    deleteRange(index, 1);
}

void FileListBox::deleteRange(int first, int count) {
    // The selection is read before the removal shifts the rows, e.g. selected 4 with first 3 and
    // count 2 falls inside the range. The guard keeps the view's own current changes from
    // reporting userSelected.
    const int selected = selectedIndex();
    const bool wasSelected = selected >= 0 && selected >= first && selected < first + count;
    m_settingSelection = true;
    m_model->removeRange(first, count);
    // Deleting the selected entry leaves none selected (the view would
    // otherwise select the neighbour that became current).
    if (wasSelected)
        selectionModel()->clear();
    dropUnselectedCurrent();
    m_settingSelection = false;
}

void FileListBox::clear() {
    // A reset is a change by code, so the guard keeps currentChanged from reporting it.
    m_settingSelection = true;
    m_model->clear();
    dropUnselectedCurrent();
    m_settingSelection = false;
}

void FileListBox::setEntries(const QStringList& entries) {
    m_settingSelection = true;
    m_model->setEntries(entries);
    dropUnselectedCurrent();
    m_settingSelection = false;
}

// A current entry without a selection is dropped, so an invalid currentIndex means nothing is
// chosen, which keyPressEvent relies on.
void FileListBox::dropUnselectedCurrent() {
    if (selectionModel()->selectedIndexes().isEmpty() && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
    // With nothing selected, End and Page Down go to the last entry.
    if (!currentIndex().isValid() && count() > 0 && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_End || event->key() == Qt::Key_PageDown)) {
        const QModelIndex last = m_model->index(count() - 1);
        // This makes the last entry current and selected; with no guard set, currentChanged
        // reports it as userSelected.
        selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
        scrollTo(last);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListBox::focusInEvent(QFocusEvent* event) {
    // Taking the focus can make the view set a current entry; it is dropped again if nothing is
    // selected, without reporting a choice.
    m_settingSelection = true;
    QListView::focusInEvent(event);
    dropUnselectedCurrent();
    m_settingSelection = false;
}

int FileListBox::selectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Single selection keeps at most one row selected; -1 when none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListBox::setSelectedIndex(int index) {
    m_settingSelection = true;
    // Any index out of range, -1 included, clears the selection and the current entry.
    if (index < 0 || index >= count()) {
        selectionModel()->clear();
        dropUnselectedCurrent();
    } else {
        const QModelIndex i = m_model->index(index);
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
        scrollTo(i);
    }
    m_settingSelection = false;
}

void FileListBox::mousePressEvent(QMouseEvent* event) {
    // The flag keeps currentChanged quiet during the press; the click is reported here once, only
    // on an entry, even when it lands on the entry already current.
    m_inMousePress = true;
    QListView::mousePressEvent(event);
    m_inMousePress = false;
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit userSelected();
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    // Emitted for every left double click, on an entry or not.
    if (event->button() == Qt::LeftButton)
        emit userDoubleClicked();
}

void FileListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A change by the mouse is reported once, as a click.
    if (!m_inMousePress && !m_settingSelection && current.isValid())
        emit userSelected();
}
