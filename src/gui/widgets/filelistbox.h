#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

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
class FileListBox : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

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

signals:
    // The user clicked an entry or moved the selection with the keyboard.
    void userSelected();
    // The user double-clicked the list, on an entry or not.
    void userDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Without a selected entry there is no current one either, so the first
    // arrow key selects the first entry (End the last).
    void dropUnselectedCurrent();

    FileListModel* m_model;
    bool m_inMousePress = false;
    bool m_settingSelection = false;
};
