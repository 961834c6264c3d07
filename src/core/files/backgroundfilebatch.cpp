#include "files/backgroundfilebatch.h"

#include "crypto/sealedformat.h"
#include "messages.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <string.h>

BackgroundFileBatch::BackgroundFileBatch(const QStringList& sources, bool encrypt,
                                         const CipherKeys& keys, CipherFileRun run, QObject* parent)
    : QObject(parent), m_sources(sources), m_encrypt(encrypt), m_keys(keys), m_run(std::move(run)),
      m_sealKeys(sealKeyring().snapshot()) {}

BackgroundFileBatch::~BackgroundFileBatch() {
    cancel();
    waitUntilFinished();
    if (m_thread.joinable())
        m_thread.join();
    ::explicit_bzero(&m_keys, sizeof m_keys);
}

void BackgroundFileBatch::start() {
    Q_ASSERT(QCoreApplication::instance() && thread() == QCoreApplication::instance()->thread());
    if (m_running || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void BackgroundFileBatch::waitUntilFinished() {
    while (m_running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BackgroundFileBatch::run() {
    FileBatchWatch watch;
    watch.progress = &m_progress;
    watch.stop = &m_cancel;
    runFileCommands(
        m_sources, m_encrypt, m_keys,
        [this](const FileCommandResult& result, bool moreToStart) {
            return report(result, moreToStart);
        },
        m_run, m_format, watch, m_sealKeys);
    // Queued after every result handed over, so it comes last. Delivered to
    // the application rather than to this object, so a receiver of finished
    // may delete this object at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            m_thread.join();
            m_running = false;
            emit finished();
        },
        Qt::QueuedConnection);
}

bool BackgroundFileBatch::report(const FileCommandResult& result, bool moreToStart) {
    const int index = m_reported++;
    if (result.success()) {
        QMetaObject::invokeMethod(
            this,
            [this, index, target = result.target] {
                m_moved.append(index);
                emit fileMoved(target);
            },
            Qt::QueuedConnection);
        return true;
    }
    // With files still to start the user may stop here instead of meeting
    // the same failure file after file; once stopped, or with nothing left
    // to start, a failure is only reported.
    const BatchProgress::Wait waitForUser(m_progress);
    if (!moreToStart) {
        messages().error(fileCommandFailureMessage(result, m_encrypt));
        return true;
    }
    return !messages().question(fileBatchFailureQuestion(result, m_encrypt));
}
