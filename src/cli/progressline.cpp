#include "progressline.h"

#include "files/posixfile.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A few times a second: alive to the eye, nothing against the files.
constexpr std::chrono::milliseconds kRedraw(250);

void writeToTerminal(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

// The terminal's width, so the line never wraps (a wrapped line could not
// be redrawn in place).
int terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

} // namespace

ProgressLine::ProgressLine(const BatchProgress& progress)
    : m_progress(progress), m_shown(::isatty(STDERR_FILENO) == 1) {
    if (m_shown)
        m_drawer = std::thread([this] { drawLoop(); });
}

ProgressLine::~ProgressLine() {
    if (!m_shown)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        erase();
    }
    m_wake.notify_all();
    m_drawer.join();
}

void ProgressLine::sayAside(const std::function<void()>& say) {
    if (!m_shown) {
        say();
        return;
    }
    std::lock_guard lock(m_mutex);
    erase();
    say();
    draw();
}

void ProgressLine::drawLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        draw();
        m_wake.wait_for(lock, kRedraw, [this] { return m_stop; });
    }
}

void ProgressLine::draw() {
    if (m_stop)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    QByteArray line = encodePath(progressSummary(m_progress.snapshot()));
    const int width = terminalColumns() - 1;
    if (line.size() > width)
        line.truncate(width);
    // Back to the start of the line, the new text, the rest of the old cleared.
    writeToTerminal("\r" + line + "\033[K");
}

void ProgressLine::erase() {
    std::fflush(stdout);
    std::fflush(stderr);
    writeToTerminal("\r\033[K");
}
