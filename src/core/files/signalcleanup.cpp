#include "files/signalcleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// A slot moves Free -> Busy (its owner fills it) -> Live -> Busy (its owner
// empties it) -> Free. The handler takes only Live slots, by moving them to
// Taken, so it never reads a slot that its owner is changing, and an owner
// never frees what the handler reads.
enum SlotState : int { Free, Busy, Live, Taken };
static_assert(std::atomic<int>::is_always_lock_free);

// Enough for the largest batch of files the commands keep pending at once.
constexpr int kSlots = 1024;

struct FileSlot {
    std::atomic<int> state{Free};
    char* path = nullptr; // owned by the slot while Busy or Live
};
FileSlot g_files[kSlots];

struct TerminalSlot {
    std::atomic<int> state{Free};
    int fd = -1;
    termios saved{};
};
TerminalSlot g_terminal;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onEndingSignal(int signal) {
    const int savedErrno = errno;
    for (FileSlot& slot : g_files) {
        int live = Live;
        if (slot.state.compare_exchange_strong(live, Taken))
            ::unlink(slot.path);
    }
    int live = Live;
    if (g_terminal.state.compare_exchange_strong(live, Taken))
        ::tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.saved);

    // End by the same signal: it is delivered as soon as the handler
    // returns, with the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

} // namespace

void installSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal); // one cleanup at a time per thread
    for (int signal : kSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

RemoveOnSignal::RemoveOnSignal(const QByteArray& absolutePath) {
    for (int i = 0; i < kSlots; ++i) {
        int free = Free;
        if (!g_files[i].state.compare_exchange_strong(free, Busy))
            continue;
        auto copy = std::make_unique<char[]>(std::size_t(absolutePath.size()) + 1);
        std::memcpy(copy.get(), absolutePath.constData(), std::size_t(absolutePath.size()) + 1);
        g_files[i].path = copy.release();
        g_files[i].state.store(Live);
        m_slot = i;
        return;
    }
}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
    if (this != &other) {
        reset();
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

void RemoveOnSignal::reset() {
    if (m_slot < 0)
        return;
    FileSlot& slot = g_files[m_slot];
    m_slot = -1;
    int live = Live;
    // Taken: a signal is ending the program and its handler reads the path.
    if (!slot.state.compare_exchange_strong(live, Busy))
        return;
    const std::unique_ptr<char[]> path(slot.path);
    slot.path = nullptr;
    slot.state.store(Free);
}

TerminalEchoOff::TerminalEchoOff(int fd) : m_fd(fd) {
    if (::tcgetattr(fd, &m_saved) != 0)
        return;
    // Registered before echo goes off, so no moment is left in which a
    // signal would end the program with the terminal silent.
    int free = Free;
    m_guarded = g_terminal.state.compare_exchange_strong(free, Busy);
    if (m_guarded) {
        g_terminal.fd = fd;
        g_terminal.saved = m_saved;
        g_terminal.state.store(Live);
    }
    termios quiet = m_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    m_changed = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

TerminalEchoOff::~TerminalEchoOff() {
    if (m_changed)
        ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    int live = Live;
    if (m_guarded && g_terminal.state.compare_exchange_strong(live, Busy))
        g_terminal.state.store(Free);
}
