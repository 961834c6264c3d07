#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// One directory entry met by the folder walk.
struct ScanEntry {
    QString reportPath; // the entry's folder followed by "/"
    QString name;
    bool isFolder = false;
};

// What a found name is, by its extension (ASCII letters in any case).
enum class ScanNameKind { Other, Jpeg, Xxx };
ScanNameKind classifyScanName(const QString& name);

// Which names a search reports: "JPG", "XXX" or "ALL".
bool scanFilterAdmits(const QString& filter, ScanNameKind kind);

// The start folder as the walk takes it: a trailing "/" dropped, so the
// root "/" becomes "" and its entries are reported as "/name".
QString scanStartFolder(const QString& selectedFolder);

// Walks a folder tree on its own thread, depth-first and pre-order, in the
// order the file system lists each folder, hidden entries included. Every
// entry is handed to the application's main thread (the UI thread) one at a time,
// and the walk waits until the report has run. Symbolic links are reported
// but never followed. Deeper than kDepthLimit levels the walk ends with an
// error. Pause, resume and stop are cooperative: the walk looks at them
// before each entry.
//
// Reports are grouped into short runs on the UI thread (a few
// milliseconds each); after each run the flush callback is called, so the
// window can push batched work to its widgets once per run instead of
// once per entry. Between runs its event loop runs.
class FolderWalk : public QThread {
    Q_OBJECT
public:
    static constexpr int kDepthLimit = 1000;

    // Runs on the UI thread for each entry; an exception thrown by
    // it ends the walk as an error.
    using Report = std::function<void(const ScanEntry&)>;
    using Flush = std::function<void()>;

    FolderWalk(const QString& startFolder, std::shared_ptr<std::atomic<bool>> includeSubfolders,
               Report report, Flush flush = {}, QObject* parent = nullptr);
    // Stops the walk and waits for it.
    ~FolderWalk() override;

    void pause();
    void resume();
    bool isPaused() const;
    // Releases a paused walk and asks it to end; does not wait.
    void requestStop();
    bool stopRequested() const;

    // After the walk ended: whether it ended by an error, and that error's
    // text (not shown to the user).
    bool failed() const { return m_failed; }
    QString errorText() const { return m_errorText; }

    // Longest run of reports on the UI thread before the event loop
    // gets a turn, in milliseconds.
    static constexpr int kReportRunMs = 15;

protected:
    void run() override;

private:
    struct Shared;
    void walk(const QByteArray& rawFolder, const QString& folder);
    // Hands an entry to the UI thread; the previous one must have been
    // reported (awaitReport).
    void post(ScanEntry&& entry);
    // Waits until the posted entry, if any, has been reported; throws when
    // its report failed. On a stop it returns at once.
    void awaitReport();
    void waitWhilePaused();

    QString m_startFolder;
    std::shared_ptr<std::atomic<bool>> m_includeSubfolders;
    std::shared_ptr<Shared> m_shared;
    int m_depth = 0;
    bool m_failed = false;
    QString m_errorText;
};
