#include "scanthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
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

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits a short, bounded while for the other thread without sleeping, so a
// hand-off that takes a microsecond or two does not pay for a thread wake-up.
// Returns whether the condition came true; the caller then checks again
// under the lock, and falls back to sleeping on the condition variable.
template <class Ready> bool spinBriefly(Ready ready, std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end)
            return ready();
    }
}

// How long either side spins for the other before going to sleep.
constexpr std::chrono::microseconds kSpinLimit(30);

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
struct TScanThread::Shared {
    enum class Slot { Empty, Posted, Taken, Done, Failed };

    std::mutex mutex;
    std::condition_variable changed;
    // Written under the mutex; also read without it while spinning.
    std::atomic<Slot> slot{Slot::Empty};
    ScanEntry entry;
    QString failure;
    bool runActive = false; // a report run is going on the UI thread
    bool runQueued = false; // a report run has been posted and not started
    bool detached = false;  // the thread object is gone; reports are dropped
    std::atomic<bool> walkEnded{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    Report report;
    Flush flush;

    // One run of reports on the UI thread: reports entries as the
    // walk hands them over until the walk pauses, ends, or the run has
    // taken its share of time.
    static void runReports(const std::shared_ptr<Shared>& s) {
        std::unique_lock lock(s->mutex);
        s->runQueued = false;
        if (s->detached)
            return;
        s->runActive = true;
        QElapsedTimer timer;
        timer.start();
        bool reported = false;
        for (;;) {
            if (s->slot != Slot::Posted) {
                lock.unlock();
                spinBriefly([&] { return s->slot == Slot::Posted || s->stop || s->walkEnded; },
                            kSpinLimit);
                lock.lock();
                s->changed.wait_for(lock, std::chrono::microseconds(300), [&] {
                    return s->slot == Slot::Posted || s->stop || s->walkEnded;
                });
                if (s->slot != Slot::Posted)
                    break;
            }
            s->slot = Slot::Taken;
            const ScanEntry entry = std::move(s->entry);
            lock.unlock();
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
            lock.lock();
            if (s->detached)
                break;
            if (s->slot == Slot::Taken) {
                s->slot = ok ? Slot::Done : Slot::Failed;
                s->failure = error;
            }
            s->changed.notify_all();
            if (!ok || timer.elapsed() >= kReportRunMs)
                break;
        }
        s->runActive = false;
        const bool flushNow = reported && !s->detached && s->flush;
        lock.unlock();
        if (flushNow)
            s->flush();
    }
};

TScanThread::TScanThread(const QString& startFolder,
                         std::shared_ptr<std::atomic<bool>> includeSubfolders, Report report,
                         Flush flush, QObject* parent)
    : QThread(parent), m_startFolder(startFolder),
      m_includeSubfolders(std::move(includeSubfolders)), m_shared(std::make_shared<Shared>()) {
    m_shared->report = std::move(report);
    m_shared->flush = std::move(flush);
}

TScanThread::~TScanThread() {
    requestStop();
    wait();
    std::lock_guard lock(m_shared->mutex);
    m_shared->detached = true;
}

void TScanThread::pause() {
    m_shared->paused = true;
}

void TScanThread::resume() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = false;
    m_shared->changed.notify_all();
}

bool TScanThread::isPaused() const {
    return m_shared->paused;
}

void TScanThread::requestStop() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = false;
    m_shared->stop = true;
    m_shared->changed.notify_all();
}

bool TScanThread::stopRequested() const {
    return m_shared->stop;
}

void TScanThread::waitWhilePaused() {
    if (!m_shared->paused)
        return;
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [&] { return !m_shared->paused || m_shared->stop; });
}

void TScanThread::handOver(const ScanEntry& entry) {
    const std::shared_ptr<Shared>& s = m_shared;
    std::unique_lock lock(s->mutex);
    s->entry = entry;
    s->slot = Shared::Slot::Posted;
    if (s->runActive) {
        s->changed.notify_all();
    } else if (!s->runQueued) {
        s->runQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [s] { Shared::runReports(s); }, Qt::QueuedConnection);
    }
    lock.unlock();
    spinBriefly(
        [&] {
            const Shared::Slot now = s->slot;
            return now == Shared::Slot::Done || now == Shared::Slot::Failed || s->stop;
        },
        kSpinLimit);
    lock.lock();
    s->changed.wait(lock, [&] {
        return s->slot == Shared::Slot::Done || s->slot == Shared::Slot::Failed || s->stop;
    });
    const Shared::Slot outcome = s->slot;
    s->slot = Shared::Slot::Empty;
    if (outcome == Shared::Slot::Failed)
        throw ScanError(s->failure);
}

void TScanThread::walk(const QByteArray& rawFolder, const QString& folder) {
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
        if (!first) {
            waitWhilePaused();
            if (m_shared->stop)
                break;
        }
        first = false;
        if (raw.name == "." || raw.name == "..")
            continue;
        ScanEntry entry;
        entry.reportPath = reportPath;
        entry.name = QFile::decodeName(raw.name);
        entry.isFolder = raw.isFolder;
        handOver(entry);
        if (raw.isFolder && m_includeSubfolders && m_includeSubfolders->load())
            walk(rawFolder + '/' + raw.name, reportPath + entry.name);
    }
}

void TScanThread::run() {
    try {
        if (!m_shared->stop)
            walk(QFile::encodeName(m_startFolder), m_startFolder);
    } catch (const std::exception& e) {
        m_failed = true;
        m_errorText = QString::fromLocal8Bit(e.what());
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->walkEnded = true;
    m_shared->changed.notify_all();
}
