/*
 * Keeps a run's file and byte counts and the file in hand under one mutex, so the run's thread can
 * write them while a display thread reads them through snapshot(). start() or startFor() resets
 * the counts and starts the clock, and fileStarted() and fileFinished() follow each file. A Wait
 * held around a user prompt pauses the clock, so snapshot() reports only working time. The helpers
 * at the end turn a snapshot into one readable line.
 */
#include "files/batchprogress.h"

#include "files/posixfile.h"

#include <sys/stat.h>

namespace {

// Below this the rate says more about the start than about the run.
constexpr qint64 kShortestMeasuredMs = 200;

} // namespace

double BatchProgress::Snapshot::bytesPerSecond() const {
    // Example: 50,000,000 bytes in 500 ms gives 100,000,000 bytes a second; anything under 200 ms
    // gives 0.
    if (elapsedMs < kShortestMeasuredMs || bytesDone <= 0)
        return 0;
    return double(bytesDone) * 1000.0 / double(elapsedMs);
}

qint64 BatchProgress::Snapshot::secondsLeft() const {
    const double rate = bytesPerSecond();
    if (rate <= 0)
        return -1;
    const qint64 left = qMax<qint64>(0, bytesTotal - bytesDone);
    // Rounded to the nearest second: 576,000,000 bytes left at 80,000,000 a second is 7.2, so 7.
    return qint64(double(left) / rate + 0.5);
}

void BatchProgress::start(int files, qint64 bytes) {
    std::lock_guard lock(m_mutex);
    m_now = Snapshot();
    m_now.filesTotal = files;
    m_now.bytesTotal = bytes;
    m_waitedMs = 0;
    m_waitStartMs = -1;
    m_clock.start();
}

void BatchProgress::startFor(const QStringList& files) {
    qint64 bytes = 0;
    for (const QString& file : files) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link counts no bytes.
        if (::lstat(encodePath(file).constData(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += st.st_size;
    }
    start(int(files.size()), bytes);
}

void BatchProgress::fileStarted(const QString& source) {
    std::lock_guard lock(m_mutex);
    m_now.current = source;
}

void BatchProgress::fileFinished(qint64 bytes) {
    std::lock_guard lock(m_mutex);
    ++m_now.filesDone;
    // A source that could not be opened reports -1: it counts as done but adds no bytes.
    m_now.bytesDone += qMax<qint64>(0, bytes);
    m_now.current.clear();
}

BatchProgress::Snapshot BatchProgress::snapshot() const {
    std::lock_guard lock(m_mutex);
    Snapshot now = m_now;
    now.elapsedMs = workedMs();
    return now;
}

qint64 BatchProgress::workedMs() const {
    if (!m_clock.isValid())
        return 0;
    const qint64 now = m_clock.elapsed();
    const qint64 waiting = m_waitStartMs < 0 ? 0 : now - m_waitStartMs;
    // Example: clock at 10,000 ms, 3,000 ms of ended waits, and a wait open since 9,000 ms gives
    // 6,000 ms.
    return qMax<qint64>(0, now - m_waitedMs - waiting);
}

BatchProgress::Wait::Wait(BatchProgress& progress) : m_progress(progress) {
    std::lock_guard lock(m_progress.m_mutex);
    // A wait that is already open keeps its start.
    if (m_progress.m_clock.isValid() && m_progress.m_waitStartMs < 0)
        m_progress.m_waitStartMs = m_progress.m_clock.elapsed();
}

BatchProgress::Wait::~Wait() {
    std::lock_guard lock(m_progress.m_mutex);
    if (m_progress.m_waitStartMs >= 0) {
        m_progress.m_waitedMs += m_progress.m_clock.elapsed() - m_progress.m_waitStartMs;
        m_progress.m_waitStartMs = -1;
    }
}

QString formatByteCount(qint64 bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    double value = double(qMax<qint64>(0, bytes));
    int unit = 0;
    // Stops at TB, so 5,000,000,000,000,000 bytes shows as "5000 TB".
    while (value >= 1000.0 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 B").arg(qint64(value));
    // One decimal below 10 only: 1,500,000 gives "1.5 MB" and 730,000 gives "730 kB".
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(units[unit]);
}

QString formatDuration(qint64 seconds) {
    if (seconds < 0)
        return QStringLiteral("--:--");
    // Example: 3909 seconds gives 1 hour, 5 minutes and 9 seconds, so "1:05:09".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString progressSummary(const BatchProgress::Snapshot& now) {
    const double rate = now.bytesPerSecond();
    return QStringLiteral("%1 of %2 files, %3 of %4, %5, %6 left")
        .arg(now.filesDone)
        .arg(now.filesTotal)
        .arg(formatByteCount(now.bytesDone), formatByteCount(now.bytesTotal),
             rate > 0 ? formatByteCount(qint64(rate)) + QStringLiteral("/s")
                      : QStringLiteral("-- B/s"),
             formatDuration(now.secondsLeft()));
}
