/*
 * Thin wrappers over open, read, close and fsync that retry on EINTR and tie a descriptor's
 * lifetime to Fd.
 */
#include "posixfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void Fd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int retryOpen(const QByteArray& path, int flags, mode_t mode) {
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A read of 0 (end of file) or an error other than EINTR ends the loop, so the caller sees a short
// count.
std::size_t readFull(int fd, unsigned char* buffer, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buffer + got, want - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return got;
}

bool syncFolder(const QByteArray& folder) {
    Fd fd(retryOpen(folder, O_RDONLY | O_DIRECTORY));
    return fd.valid() && ::fsync(fd.get()) == 0;
}
