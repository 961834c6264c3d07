#include "widgets/filelistbox.h"

#include <QKeyEvent>
#include <QMouseEvent>

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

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
}

void FileListBox::deleteAt(int index) {
    deleteRange(index, 1);
}

void FileListBox::deleteRange(int first, int count) {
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

void FileListBox::dropUnselectedCurrent() {
    if (selectionModel()->selectedIndexes().isEmpty() && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
    // With nothing selected, End and Page Down go to the last entry.
    if (!currentIndex().isValid() && count() > 0 && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_End || event->key() == Qt::Key_PageDown)) {
        const QModelIndex last = m_model->index(count() - 1);
        selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
        scrollTo(last);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListBox::focusInEvent(QFocusEvent* event) {
    m_settingSelection = true;
    QListView::focusInEvent(event);
    dropUnselectedCurrent();
    m_settingSelection = false;
}

int FileListBox::selectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListBox::setSelectedIndex(int index) {
    m_settingSelection = true;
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
    m_inMousePress = true;
    QListView::mousePressEvent(event);
    m_inMousePress = false;
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit userSelected();
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit userDoubleClicked();
}

void FileListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A change by the mouse is reported once, as a click.
    if (!m_inMousePress && !m_settingSelection && current.isValid())
        emit userSelected();
}
