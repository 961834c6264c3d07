/*
 * Provides thin POSIX helpers: an owning descriptor, open and read loops that retry on EINTR,
 * folder fsync, opening a path only if it is a regular file, stat comparisons, and the
 * byte-to-QString path codec. decodePath turns valid UTF-8 into characters and each other byte b
 * into U+DC00+b; encodePath writes those escapes back as the raw byte and everything else as
 * UTF-8.
 */
#include "files/posixfile.h"

#include <QChar>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Closes any descriptor held before taking the new one; reset() with no argument just closes.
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

// A short count means end of file or an error, which this does not distinguish; readUpTo instead
// returns -1 on error.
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

qint64 readUpTo(int fd, char* buffer, qint64 want) {
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buffer + got, std::size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool syncFolder(const QByteArray& folder) {
    Fd fd(retryOpen(folder, O_RDONLY | O_DIRECTORY));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

RegularFile openRegularFile(const QByteArray& path, bool followLinks) {
    RegularFile file;
    // O_NONBLOCK keeps the open from blocking on a FIFO; O_NOCTTY stops a terminal from becoming
    // the controlling terminal; O_NOFOLLOW makes the open fail when the final component is a
    // symbolic link.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    file.fd.reset(retryOpen(path, flags));
    if (!file.fd.valid()) {
        file.error = errno;
        return file;
    }
    // fstat on the open descriptor checks the object actually opened, not the path again. Whenever
    // a file is not returned open, its descriptor is closed.
    if (::fstat(file.fd.get(), &file.status) != 0) {
        file.error = errno;
        file.fd.reset();
    } else if (!S_ISREG(file.status.st_mode)) {
        file.notRegular = true;
        file.fd.reset();
    }
    return file;
}

bool pathExists(const QString& path) {
    struct stat status {};
    // lstat counts a dangling symbolic link as existing; isRegularFile uses stat and follows
    // links.
    return !path.isEmpty() && ::lstat(encodePath(path).constData(), &status) == 0;
}

bool isRegularFile(const QString& path) {
    struct stat status {};
    return !path.isEmpty() && ::stat(encodePath(path).constData(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

// The file counts as unchanged only when device, inode, size and nanosecond modification time all
// match.
bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at p, or 0 when the bytes there
// are not one (overlong forms, surrogates and values above U+10FFFF count as
// invalid). Stores the code point in cp.
int validSequence(const unsigned char* p, qsizetype left, char32_t& cp) {
    // C0, C1 and F5–FF can never start a valid sequence. Example: E2 82 AC gives cp 0x2, then
    // 0x82, then 0x20AC, which is at least 0x800, so the length is 3. E0 80 80 gives 0, below
    // 0x800, so it counts as invalid.
    const unsigned char b0 = p[0];
    int len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is invalid; its bytes are then escaped one by one.
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QString decodePath(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        char32_t cp = 0;
        const int len = validSequence(p + i, n - i, cp);
        // Only the first byte is escaped (0xFF becomes U+DCFF), and decoding resumes at the next
        // byte.
        if (len == 0) {
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        // Code points above U+FFFF need a surrogate pair in UTF-16.
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray encodePath(const QString& text) {
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLatin1();
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t cp = u;
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        // A valid surrogate pair becomes one code point, and both units are consumed.
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            // A byte kept from text that was not valid UTF-8.
            out.append(char(u - kEscapeBase));
            continue;
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate that is not a byte escape becomes U+FFFD, encoded in three bytes.
            cp = 0xFFFD;
        }
        // Standard UTF-8 encoding by range; example: U+00E9 becomes C3 A9.
        if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
