#include "files/folderwalk.h"

#include "files/posixfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class ScanError : public std::runtime_error {
public:
    explicit ScanError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A directory listing closed when the scope ends.
class DirHandle {
public:
    explicit DirHandle(const QByteArray& path) : m_dir(::opendir(path.constData())) {}
    ~DirHandle() {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

struct RawEntry {
    QByteArray name;
    bool isFolder;
};

// Reads a whole folder listing in the order the file system gives it. The
// listing is closed before any subfolder is walked, so a deep tree never
// holds one open listing per level.
std::vector<RawEntry> readListing(const QByteArray& folder) {
    std::vector<RawEntry> entries;
    DirHandle dir(folder.isEmpty() ? QByteArray("/") : folder);
    if (!dir.get())
        return entries;
    const int fd = ::dirfd(dir.get());
    while (const dirent* d = ::readdir(dir.get())) {
        bool isFolder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder =
                ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({QByteArray(d->d_name), isFolder});
    }
    return entries;
}

struct DepthGuard {
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& m_depth;
};

bool endsWithAscii(const QString& name, QLatin1StringView suffix) {
    return name.endsWith(suffix, Qt::CaseInsensitive) &&
           // Only ASCII letters fold: a non-ASCII letter that folds onto an
           // ASCII one does not count.
           [&] {
               for (qsizetype i = name.size() - suffix.size(); i < name.size(); ++i)
                   if (name.at(i).unicode() > 127)
                       return false;
               return true;
           }();
}

// How long either side waits for the other before going to sleep, and how
// much of that it waits without giving up the processor.
constexpr std::chrono::microseconds kSpinLimit(30);
constexpr std::chrono::microseconds kBusySpin(3);

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits a short, bounded while for the other thread without sleeping, so a
// hand-off that takes a microsecond or two does not pay for a thread wake-up
// (tens of microseconds on an idle machine). After a few microseconds of
// busy waiting it yields the processor between looks, so on a loaded
// machine the other thread can run in its place. Returns whether the
// condition came true; if not, the caller sleeps.
template <class Ready> bool spinBriefly(Ready ready, std::chrono::microseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const auto busyUntil = start + kBusySpin;
    const auto end = start + limit;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
            cpuRelax();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return ready();
        if (now >= busyUntil)
            std::this_thread::yield();
    }
}

} // namespace

ScanNameKind classifyScanName(const QString& name) {
    if (endsWithAscii(name, QLatin1StringView(".JPG")) ||
        endsWithAscii(name, QLatin1StringView(".JPEG")))
        return ScanNameKind::Jpeg;
    if (endsWithAscii(name, QLatin1StringView(".XXX")))
        return ScanNameKind::Xxx;
    return ScanNameKind::Other;
}

bool scanFilterAdmits(const QString& filter, ScanNameKind kind) {
    if (kind == ScanNameKind::Other)
        return false;
    if (filter == QLatin1String("ALL"))
        return true;
    if (filter == QLatin1String("JPG"))
        return kind == ScanNameKind::Jpeg;
    if (filter == QLatin1String("XXX"))
        return kind == ScanNameKind::Xxx;
    return false;
}

QString scanStartFolder(const QString& selectedFolder) {
    if (selectedFolder.endsWith(QLatin1Char('/')))
        return selectedFolder.left(selectedFolder.size() - 1);
    return selectedFolder;
}

// State shared by the walk and the report runs on the UI thread.
//
// The hand-off itself goes through one atomic slot, so neither side takes
// a lock per entry: the walk fills `entry` while the slot is Empty and
// posts it; the UI thread claims it (Posted -> Taken), reports it and
// answers Done or Failed. A side that finds nothing to do spins briefly,
// then sleeps on `changed`; the other side takes the mutex to wake it only
// when `sleepers` says somebody sleeps. Every change of stop, pause,
// walkEnded, detached and the run state is made under the mutex, so a
// sleeper that tests them under the mutex cannot miss one.
struct FolderWalk::Shared {
    enum Slot : int { Empty, Posted, Taken, Done, Failed };

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> sleepers{0};
    std::atomic<int> slot{Empty};
    ScanEntry entry;                    // the walk's while Empty, the UI thread's once Taken
    QString failure;                    // set by the UI thread before it answers Failed
    std::atomic<bool> runActive{false}; // a report run is going on the UI thread
    bool runQueued = false;             // a report run has been posted and not started
    std::atomic<bool> detached{false};  // the thread object is gone; reports are dropped
    std::atomic<bool> walkEnded{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    Report report;
    Flush flush;

    // Wakes a side sleeping in sleepUntil/sleepFor, if there is one.
    void wake() {
        if (sleepers.load() == 0)
            return;
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    template <class Ready> void sleepUntil(Ready ready) {
        std::unique_lock lock(mutex);
        sleepers.fetch_add(1);
        changed.wait(lock, ready);
        sleepers.fetch_sub(1);
    }

    template <class Ready> void sleepFor(Ready ready, std::chrono::microseconds limit) {
        std::unique_lock lock(mutex);
        sleepers.fetch_add(1);
        changed.wait_for(lock, limit, ready);
        sleepers.fetch_sub(1);
    }

    template <class Ready> void waitFor(Ready ready) {
        if (!spinBriefly(ready, kSpinLimit))
            sleepUntil(ready);
    }

    // Posts a report run to the UI thread unless one is going or queued.
    // Called with the mutex held.
    static void queueRunLocked(const std::shared_ptr<Shared>& s) {
        if (s->runActive || s->runQueued || s->detached)
            return;
        s->runQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [s] { runReports(s); }, Qt::QueuedConnection);
    }

    // Ends a report run. An entry posted while the run was ending (the walk
    // saw the run still active and queued nothing) gets a new run.
    static void endRun(const std::shared_ptr<Shared>& s) {
        std::lock_guard lock(s->mutex);
        s->runActive.store(false);
        if (s->slot.load() == Posted)
            queueRunLocked(s);
    }

    // Claims the posted entry for reporting, if there is one.
    bool claim() {
        int expected = Posted;
        return slot.compare_exchange_strong(expected, Taken);
    }

    // One run of reports on the UI thread: reports entries as the
    // walk hands them over until the walk pauses, ends, or the run has
    // taken its share of time.
    static void runReports(const std::shared_ptr<Shared>& s) {
        {
            std::lock_guard lock(s->mutex);
            s->runQueued = false;
            if (s->detached)
                return;
            s->runActive.store(true);
        }
        QElapsedTimer timer;
        timer.start();
        bool reported = false;
        const auto posted = [&] { return s->slot.load() == Posted || s->stop || s->walkEnded; };
        for (;;) {
            if (!s->claim()) {
                if (!spinBriefly(posted, kSpinLimit))
                    s->sleepFor(posted, std::chrono::microseconds(300));
                if (!s->claim())
                    break;
            }
            const ScanEntry entry = std::move(s->entry);
            QString error;
            bool ok = true;
            try {
                s->report(entry);
            } catch (const std::exception& e) {
                ok = false;
                error = QString::fromLocal8Bit(e.what());
            } catch (...) {
                ok = false;
            }
            reported = true;
            if (s->detached)
                return;
            if (!ok)
                s->failure = error;
            s->slot.store(ok ? Done : Failed);
            s->wake();
            if (!ok || timer.elapsed() >= kReportRunMs)
                break;
        }
        endRun(s);
        if (reported && !s->detached && s->flush)
            s->flush();
    }
};

FolderWalk::FolderWalk(const QString& startFolder,
                       std::shared_ptr<std::atomic<bool>> includeSubfolders, Report report,
                       Flush flush, QObject* parent)
    : QThread(parent), m_startFolder(startFolder),
      m_includeSubfolders(std::move(includeSubfolders)), m_shared(std::make_shared<Shared>()) {
    m_shared->report = std::move(report);
    m_shared->flush = std::move(flush);
}

FolderWalk::~FolderWalk() {
    requestStop();
    wait();
    std::lock_guard lock(m_shared->mutex);
    m_shared->detached = true;
}

void FolderWalk::pause() {
    m_shared->paused = true;
}

void FolderWalk::resume() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = false;
    m_shared->changed.notify_all();
}

bool FolderWalk::isPaused() const {
    return m_shared->paused;
}

void FolderWalk::requestStop() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = false;
    m_shared->stop = true;
    m_shared->changed.notify_all();
}

bool FolderWalk::stopRequested() const {
    return m_shared->stop;
}

void FolderWalk::waitWhilePaused() {
    if (!m_shared->paused)
        return;
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [&] { return !m_shared->paused || m_shared->stop; });
}

void FolderWalk::post(ScanEntry&& entry) {
    const std::shared_ptr<Shared>& s = m_shared;
    s->entry = std::move(entry);
    s->slot.store(Shared::Posted);
    if (s->runActive.load()) {
        s->wake();
        return;
    }
    std::lock_guard lock(s->mutex);
    Shared::queueRunLocked(s);
}

void FolderWalk::awaitReport() {
    const std::shared_ptr<Shared>& s = m_shared;
    if (s->slot.load() == Shared::Empty)
        return;
    s->waitFor([&] {
        const int now = s->slot.load();
        return now == Shared::Done || now == Shared::Failed || s->stop;
    });
    // On a stop, an entry not yet claimed is taken back; one being reported
    // is left to its report, which no longer waits for anybody.
    int outcome = s->slot.load();
    if (outcome == Shared::Posted && !s->slot.compare_exchange_strong(outcome, Shared::Empty))
        outcome = s->slot.load();
    if (outcome == Shared::Taken)
        return; // stopping: the walk posts nothing more
    s->slot.store(Shared::Empty);
    if (outcome == Shared::Failed)
        throw ScanError(s->failure);
}

void FolderWalk::walk(const QByteArray& rawFolder, const QString& folder) {
    waitWhilePaused();
    if (m_shared->stop)
        return;
    DepthGuard depth(m_depth);
    if (m_depth > kDepthLimit)
        throw ScanError(QStringLiteral("Number of recursions exceeded %1").arg(kDepthLimit));

    const std::vector<RawEntry> listing = readListing(rawFolder);
    const QString reportPath = folder + QLatin1Char('/');
    bool first = true;
    for (const RawEntry& raw : listing) {
        if (raw.name == "." || raw.name == "..")
            continue;
        // The next entry is made ready while the previous one is still
        // being reported; it is posted only once that report has run.
        ScanEntry entry{reportPath, decodePath(raw.name), raw.isFolder};
        awaitReport();
        if (!first) {
            waitWhilePaused();
            if (m_shared->stop)
                break;
        }
        first = false;
        const QString subfolder = raw.isFolder ? reportPath + entry.name : QString();
        post(std::move(entry));
        if (!raw.isFolder)
            continue;
        awaitReport();
        if (m_shared->stop)
            break;
        if (m_includeSubfolders && m_includeSubfolders->load())
            walk(rawFolder + '/' + raw.name, subfolder);
    }
}

void FolderWalk::run() {
    try {
        if (!m_shared->stop)
            walk(encodePath(m_startFolder), m_startFolder);
        awaitReport();
    } catch (const std::exception& e) {
        m_failed = true;
        m_errorText = QString::fromLocal8Bit(e.what());
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->walkEnded = true;
    m_shared->changed.notify_all();
}
