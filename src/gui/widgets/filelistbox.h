#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <memory>
#include <utility>

class ThumbnailDelegate;
class ThumbnailLoader;

// The entries of one file list, as a model for a list view.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QStringList& entries() const { return m_entries; }
    void setEntries(const QStringList& entries);
    void append(const QString& entry);
    void appendEntries(const QStringList& entries);
    void removeAt(int index);
    // Removes count entries from first on, in one change.
    void removeRange(int first, int count);
    void clear();

private:
    QStringList m_entries;
};

// A single-selection list of file paths (the JPEG list and the XXX list of
// the main window). Unsorted, duplicates allowed, an empty text is a valid
// entry. Appending or deleting changes neither the shown list nor the
// enabled commands.
//
// It shows its entries as a list of paths, or as a grid of thumbnails with
// the file names under them (thumbnail mode). Both are the same view over
// the same model: selection, keys, signals and the popup menu do not change
// with the mode.
class FileListBox : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    ~FileListBox() override;

    int count() const { return m_model->rowCount(); }
    QString entry(int index) const { return m_model->entries().at(index); }
    const QStringList& entries() const { return m_model->entries(); }
    void append(const QString& entry) { m_model->append(entry); }
    // Appends many entries at once (one model change).
    void appendEntries(const QStringList& entries) { m_model->appendEntries(entries); }
    void deleteAt(int index);
    // Deletes count neighbouring entries from first on, in one change.
    void deleteRange(int first, int count);
    void clear();
    void setEntries(const QStringList& entries);

    // The selected index, or -1 when no entry is selected.
    int selectedIndex() const;
    // Selects an entry (-1: none) without reporting it as a user's choice.
    void setSelectedIndex(int index);

    // Thumbnail mode with the thumbnails `loader` holds (it must outlive this
    // list, or the mode be left first); null returns to the list of paths,
    // exactly as it was before.
    void setThumbnailLoader(const ThumbnailLoader* loader);
    bool showsThumbnails() const { return m_thumbnailDelegate != nullptr; }
    // Thumbnail mode: where the entry's thumbnail is drawn, in viewport
    // coordinates (empty in list mode or for an entry out of range).
    QRect thumbnailRect(int index) const;
    // The first and last entries the viewport shows, at least in part
    // ({-1, -1} when it shows none).
    std::pair<int, int> visibleRange() const;
    // Thumbnail mode: the cached thumbnails changed as a whole (new keys):
    // redraws, and asks for the thumbnails again.
    void refreshThumbnails();

signals:
    // Thumbnail mode: the entries whose thumbnails the list wants, the
    // visible ones first, then the rest. Sent again, once per turn of the
    // event loop at most, after scrolling, resizing, showing and list changes.
    void thumbnailsWanted(const QStringList& paths);
    // Entries were appended (files that Encrypt, Decrypt or a search put in
    // the list, perhaps under a name that showed another picture before).
    void entriesAppended(const QStringList& paths);
    // The user clicked an entry or moved the selection with the keyboard.
    void userSelected();
    // The user double-clicked the list, on an entry or not.
    void userDoubleClicked();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Without a selected entry there is no current one either, so the first
    // arrow key selects the first entry (End the last).
    void dropUnselectedCurrent();

    // Thumbnail mode: the grid's cell size for the current font.
    void fitGridToFont();
    // Asks for thumbnails once the events in hand are handled.
    void scheduleThumbnailRequest();
    void sendThumbnailRequest();
    void thumbnailReady(const QString& path);

    FileListModel* m_model;
    // The delegate of the list of paths, kept while the grid's is in use.
    QAbstractItemDelegate* m_listDelegate = nullptr;
    std::unique_ptr<ThumbnailDelegate> m_thumbnailDelegate;
    const ThumbnailLoader* m_loader = nullptr;
    QMetaObject::Connection m_readyConnection;
    bool m_requestScheduled = false;
    bool m_inMousePress = false;
    bool m_settingSelection = false;
};
