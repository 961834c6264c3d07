#pragma once

#include <QByteArray>

#include <cstddef>
#include <sys/types.h>

// Small helpers over POSIX file descriptors for the file work that needs
// more than QFile offers (no-replace renames, flushing folders, sharing a
// descriptor between threads).

// A file descriptor closed when the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);
    // Gives up ownership: the descriptor is no longer closed here.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// open(2) with O_CLOEXEC added, tried again when a signal interrupts it.
int retryOpen(const QByteArray& path, int flags, mode_t mode = 0);

// Reads up to `want` bytes, fewer only at the end of the file or on an error.
std::size_t readFull(int fd, unsigned char* buffer, std::size_t want);

// Flushes a folder's entries (new and renamed names) to disk.
bool syncFolder(const QByteArray& folder);
