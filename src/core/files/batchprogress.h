#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// How far a run of many files has come, for a progress display. The run
// tells it of each file it starts and ends (a few calls per file, never per
// byte); a display reads a snapshot whenever it repaints, from any thread.
class BatchProgress {
public:
    struct Snapshot {
        int filesDone = 0;
        int filesTotal = 0;
        qint64 bytesDone = 0;
        qint64 bytesTotal = 0;
        QString current; // the file in hand; empty between files
        qint64 elapsedMs = 0;

        // Bytes a second so far; 0 until there is something to measure.
        double bytesPerSecond() const;
        // Seconds still to go at the rate so far; -1 while not known.
        qint64 secondsLeft() const;
    };

    // A new run of `files` files of `bytes` bytes in all; the clock starts.
    void start(int files, qint64 bytes);
    // The same for these files, measured now (what is no regular file
    // counts no bytes).
    void startFor(const QStringList& files);
    void fileStarted(const QString& source);
    // The file in hand is through (whatever its outcome), `bytes` long.
    void fileFinished(qint64 bytes);
    Snapshot snapshot() const;

    // While the run waits for the user (a failure message or question), the
    // clock stands still, so the rate and the time left are those of the
    // work. Held by a scope: BatchProgress::Wait.
    class Wait {
    public:
        explicit Wait(BatchProgress& progress);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

    private:
        BatchProgress& m_progress;
    };

private:
    // The time the run has worked, waits for the user left out.
    qint64 workedMs() const;

    mutable std::mutex m_mutex;
    Snapshot m_now;
    QElapsedTimer m_clock;
    qint64 m_waitedMs = 0;     // waits that ended
    qint64 m_waitStartMs = -1; // the wait going on, or -1
};

// "1.5 MB", "730 kB", "12 B": a size for people, in powers of 1000.
QString formatByteCount(qint64 bytes);
// "1:05:09", "4:07", "0:09"; "--:--" for an unknown time (negative).
QString formatDuration(qint64 seconds);
// One line: "12 of 300 files, 24 MB of 600 MB, 80 MB/s, 0:07 left".
QString progressSummary(const BatchProgress::Snapshot& now);
