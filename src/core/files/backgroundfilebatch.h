#pragma once

#include "files/batchprogress.h"
#include "files/filecommands.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

// Encrypt All or Decrypt All on a thread of its own (runFileCommands), so
// the window that started it stays responsive and can show its progress.
//
// The keys are taken when the object is made (the classic keys given and a
// snapshot of the session's sealed keyring): a password given while it runs
// changes none of its files.
//
// What the run does reaches the thread that created this object, in the
// order of the sources: fileMoved for each file that moved, and for each
// failure its message through messages() (which shows it on the
// application's thread; the run waits until it is answered). finished
// comes last, once the run's thread has ended; its receiver may delete the
// object. Made and used on the application's thread.
//
// cancel() lets the file in hand finish and starts no further one: the
// files read so far are put in place and reported, the rest stay untouched.
// The thread that created the object must keep running its event loop
// until finished: waitUntilFinished() does that for a caller that has to
// wait, and the destructor waits too.
class BackgroundFileBatch : public QObject {
    Q_OBJECT
public:
    BackgroundFileBatch(const QStringList& sources, bool encrypt, const CipherKeys& keys,
                        CipherFileRun run = runFileCipher, QObject* parent = nullptr);
    ~BackgroundFileBatch() override;

    // The format new encrypted files are written in (before start()).
    void setNewFileFormat(NewFileFormat format) { m_format = format; }
    void start();
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }
    // Started and finished not yet emitted.
    bool running() const { return m_running; }
    // Runs this thread's events until finished was emitted.
    void waitUntilFinished();

    bool encrypt() const { return m_encrypt; }
    const QStringList& sources() const { return m_sources; }
    // Indexes into sources of the files moved so far, ascending.
    const QList<int>& moved() const { return m_moved; }
    const BatchProgress& progress() const { return m_progress; }

signals:
    void fileMoved(const QString& target);
    void finished();

private:
    // The run itself, on its own thread.
    void run();
    // What a result means for the user, on the run's thread.
    bool report(const FileCommandResult& result, bool moreToStart);

    QStringList m_sources;
    bool m_encrypt;
    CipherKeys m_keys;
    CipherFileRun m_run;
    NewFileFormat m_format = NewFileFormat::Classic;
    // The sealed files' keys as they were when the run was made.
    std::shared_ptr<SealKeyring> m_sealKeys;
    BatchProgress m_progress;
    std::atomic<bool> m_cancel = false;
    bool m_running = false;
    int m_reported = 0; // on the run's thread
    QList<int> m_moved;
    std::thread m_thread;
};
