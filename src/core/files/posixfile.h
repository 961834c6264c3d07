#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Small helpers over POSIX file descriptors for the file work that needs
// more than QFile offers (no-replace renames, flushing folders, sharing a
// descriptor between threads, opening without blocking), and the one
// mapping between file name bytes and text.

// A file descriptor closed when the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);
    // Gives up ownership without closing.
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
// Reads up to `want` bytes, fewer only at the end of the file; -1 (with
// errno) on a read error.
qint64 readUpTo(int fd, char* buffer, qint64 want);

// Flushes a folder's entries (new and renamed names) to disk.
bool syncFolder(const QByteArray& folder);

// A file opened for reading that is known to be a regular file.
struct RegularFile {
    Fd fd;
    struct stat status {};
    int error = 0;           // errno of the failed open, 0 when open or not regular
    bool notRegular = false; // a folder, FIFO, device or socket: refused
    bool valid() const { return fd.valid(); }
};

// Opens a file for reading only when it is a regular file. Nothing blocks:
// a FIFO or a device is refused without waiting for a writer or a medium.
// With followLinks false a symbolic link is refused too (error ELOOP).
RegularFile openRegularFile(const QByteArray& path, bool followLinks = true);

// Whether a name is there at all (a dangling symbolic link counts), and
// whether it leads to a regular file (links followed), by the name's own
// bytes (see decodePath below).
bool pathExists(const QString& path);
bool isRegularFile(const QString& path);

// Whether two stats describe the same file with the same content as far as
// the system tells: device, inode, size and modification time.
bool sameFileUnchanged(const struct stat& a, const struct stat& b);

// File names are bytes; the program's texts are Unicode. A name's valid
// UTF-8 becomes the matching characters and every byte that is not part of
// valid UTF-8 becomes the character U+DC00 + byte, so every name survives
// the trip to text and back byte for byte (QFile::encodeName would turn such
// bytes into U+FFFD and lose them). Used wherever a path meets the system.
QString decodePath(QByteArrayView bytes);
QByteArray encodePath(const QString& text);
