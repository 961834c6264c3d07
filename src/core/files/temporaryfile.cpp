#include "files/temporaryfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

constexpr char kPrefix[] = ".tessaryn-";
constexpr char kSuffix[] = ".part";
constexpr int kRandomLength = 12;
constexpr char kOldMarker[] = ".part-"; // followed by six letters and digits
constexpr int kOldRandomLength = 6;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool allLettersOrDigits(QByteArrayView text) {
    for (char c : text)
        if (!isLetterOrDigit(c))
            return false;
    return true;
}

QByteArray randomName() {
    QByteArray name(kPrefix);
    for (int i = 0; i < kRandomLength; ++i)
        name.append(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]);
    return name + kSuffix;
}

// The folder as an absolute path, for the signal handler: the working
// directory may change while the file exists.
QByteArray absoluteFolder(const QByteArray& folder) {
    if (folder.startsWith('/'))
        return folder;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return QByteArray();
    return QByteArray(cwd) + '/' + folder;
}

// Locks a file exclusively, waiting for a tidying run that holds it.
bool lockFile(int fd) {
    int rc;
    do
        rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::createIn(const QByteArray& folder) {
    const QByteArray absolute = absoluteFolder(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::unique_ptr<TemporaryFile> file(new TemporaryFile);
        const QByteArray name = randomName();
        file->m_path = folder + '/' + name;
        // Listed before it exists, so no signal finds it unlisted.
        if (!absolute.isEmpty())
            file->m_removeOnSignal = RemoveOnSignal(absolute + '/' + name);
        file->m_fd.reset(retryOpen(file->m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                                   S_IRUSR | S_IWUSR));
        if (!file->m_fd.valid()) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            file->m_path.clear(); // nothing of ours to remove
            errno = err;
            return nullptr;
        }
        // Without locks (some network file systems) the file goes on
        // unlocked.
        (void)lockFile(file->fd());
        struct stat st {};
        if (::fstat(file->fd(), &st) != 0)
            return nullptr;
        // A run tidying the folder may have taken the new file for a
        // leftover between its creation and the lock: then it is gone.
        if (st.st_nlink == 0) {
            file->m_path.clear();
            continue;
        }
        file->m_device = st.st_dev;
        file->m_inode = st.st_ino;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (!m_published && !m_path.isEmpty() && isNamedBy(m_path))
        ::unlink(m_path.constData());
    m_removeOnSignal.reset();
}

bool TemporaryFile::isNamedBy(const QByteArray& path) const {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

int TemporaryFile::publishAs(const QByteArray& target) {
    if (!isNamedBy(m_path))
        return ESTALE;
    if (::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) !=
        0) {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
        // File systems without the no-replace rename: a hard link fails
        // when the name exists, and the temporary name goes afterwards.
        if (::link(m_path.constData(), target.constData()) != 0)
            return errno;
        ::unlink(m_path.constData());
    }
    m_published = true;
    m_removeOnSignal.reset();
    // The name was checked just before; should another file have been put
    // in its place meanwhile, that file now has the target's name.
    return isNamedBy(target) ? 0 : ESTALE;
}

void TemporaryFile::unpublish(const QByteArray& target) {
    if (m_published && isNamedBy(target))
        ::unlink(target.constData());
}

bool isTemporaryFileName(QByteArrayView name) {
    const qsizetype prefix = qsizetype(sizeof kPrefix) - 1, suffix = qsizetype(sizeof kSuffix) - 1;
    if (name.size() == prefix + kRandomLength + suffix && name.startsWith(kPrefix) &&
        name.endsWith(kSuffix) && allLettersOrDigits(name.sliced(prefix, kRandomLength)))
        return true;
    const qsizetype marker = qsizetype(sizeof kOldMarker) - 1;
    const qsizetype minimum = 2 + marker + kOldRandomLength;
    return name.size() >= minimum && name.startsWith('.') &&
           name.sliced(name.size() - kOldRandomLength - marker, marker) == kOldMarker &&
           allLettersOrDigits(name.last(kOldRandomLength));
}

void removeLeftoverTemporaryFiles(const QByteArray& folder) {
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return;
    const int dirFd = ::dirfd(dir);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryFileName(entry->d_name))
            continue;
        const Fd fd(::openat(dirFd, entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user)
            continue;
        // A copy of the program that is still writing it holds the lock.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}
