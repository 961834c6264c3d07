#pragma once

#include "files/folderwalk.h"
#include "search/searchhost.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class MemoView;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QTabWidget;
class QTreeView;

// A one-panel status bar text that is cheap to change many times a second:
// setting the text only stores it and asks for a repaint, which the event
// loop merges.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The search window: pick a volume and a start folder, choose which
// extensions to look for, and walk the folder tree on a worker thread,
// appending the found files to the main window's lists.
class SearchWindow : public QWidget {
    Q_OBJECT
public:
    SearchWindow(SearchHost& host, QWidget* parent);
    ~SearchWindow() override;

    // Stops every walk this window started, waits for each to end and
    // pushes what they found to the lists. Called before the lists go away.
    void stopAndWait();
    // Pushes what the walks have found so far to the lists now, without
    // stopping them.
    void handOverFound();

    // The folder chosen in the folder list (the start folder before its
    // trailing "/" is dropped).
    QString selectedFolder() const;
    // Points the folder list at a folder (and its volume).
    void setSelectedFolder(const QString& folder);

    // What one walk met: every entry reported, and the files it found.
    struct WalkCounts {
        qint64 entries = 0;
        qint64 found = 0;
    };
    // The line that sums up a finished walk beside "Done".
    static QString walkSummary(const WalkCounts& counts);

    QString extensionFilter() const { return m_filter; }
    bool walkRunning() const { return !m_walk.isNull(); }

    // Started walks whose end has not yet been handled: once none is left,
    // everything they found is in the memo and the lists.
    int liveWalks() const;

public slots:
    void startSearch();
    void pauseOrResume();
    void stopSearch();
    void closeClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void driveChosen(int index);
    void fileKindChosen();
    void subfoldersToggled(bool checked);
    void report(const ScanEntry& entry, WalkCounts& counts);
    // The folder field: a typed or pasted folder that exists moves the
    // folder list to it; the field shows the folder chosen in the list.
    void followTypedFolder(const QString& text);
    void showChosenFolder();
    // The typed folder, "~" expanded and cleaned; empty when it names no
    // folder.
    QString typedFolder() const;
    // After each run of reports: found entries go out once the push timer
    // fires.
    void schedulePush();
    void pushFound();
    void walkEnded(FolderWalk* walk, const WalkCounts& counts);
    void stopCurrentWalk();
    // Stops every walk this window started and waits for each to end.
    void endWalks();
    void pointFolderListAt(const QString& root, const QString& folder);
    void revealCurrentFolder();
    int volumeIndexFor(const QString& path) const;

    SearchHost& m_host;
    QTabWidget* m_pages;
    QComboBox* m_drives;
    QLineEdit* m_folderEdit;
    bool m_followingTypedFolder = false;
    QTreeView* m_folders;
    QFileSystemModel* m_folderModel;
    QRadioButton* m_radioJpeg;
    QRadioButton* m_radioXxx;
    QRadioButton* m_radioBoth;
    QCheckBox* m_subfolders;
    QPushButton* m_go;
    QPushButton* m_pause;
    QPushButton* m_stop;
    MemoView* m_memo;
    QStatusBar* m_statusBar;
    StatusPanel* m_status;
    QLabel* m_counts;
    QPushButton* m_close;

    QPointer<FolderWalk> m_walk;
    int m_liveWalks = 0;
    QString m_filter = QStringLiteral("ALL");
    std::shared_ptr<std::atomic<bool>> m_includeSubfolders;
    QString m_savedDrive;
    int m_savedDriveIndex = -1;

    // Found entries waiting to be pushed to the memo and the lists. They go
    // out a few times a second rather than after every run of reports:
    // each push relayouts and repaints the main window's list, whose cost
    // grows with its length.
    static constexpr int kPushIntervalMs = 100;
    QTimer* m_pushTimer;
    QStringList m_memoLines;
    QStringList m_jpgFound;
    QStringList m_xxxFound;
};
