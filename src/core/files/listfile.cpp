/*
 * Reads, parses, formats and writes the program's two list files, and decides at save time where a
 * list may go without losing anything. Parsing cuts the content at its first NUL and splits lines
 * on CR LF, CR or LF. Formatting ends every entry with CR LF. Entry text passes through decodePath
 * and encodePath, so bytes that are not valid UTF-8 survive a read and write. ListFileKeeper::load
 * must run before save for the same path: load records how the file read, and save then overwrites
 * it, first keeps a ".orig" copy, or writes a ".new" file beside it.
 */
#include "files/listfile.h"

#include "apperror.h"
#include "files/posixfile.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

QString fileErrorText(const QString& action, const QString& path, const QString& reason) {
    return QStringLiteral("%1 \"%2\". %3").arg(action, QDir::toNativeSeparators(path), reason);
}

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Creates a new, empty file beside `path` named path + suffix, or with a
// number added when that name is taken, and returns its name. Never takes
// the place of an existing file. Throws AppError when none can be made.
QString createFileBeside(const QString& path, const QString& suffix, Fd& fd) {
    // Tries path+suffix first, then path+suffix-2 up to -100; O_EXCL makes open fail with EEXIST
    // instead of reusing a name, so only EEXIST moves on to the next number. Example: with
    // "jpg.dat.orig" taken, "jpg.dat.orig-2" is created.
    for (int n = 1; n <= 100; ++n) {
        const QString name = path + suffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        fd.reset(retryOpen(QFile::encodeName(name), O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (fd.valid())
            return name;
        if (errno != EEXIST)
            throw AppError(fileErrorText(QStringLiteral("Cannot create file"), name,
                                         QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Reached only when all 100 names already exist.
    throw AppError(fileErrorText(QStringLiteral("Cannot create file"), path + suffix,
                                 QStringLiteral("Too many files of that name.")));
}

// Keeps the bytes of `path` in a new file beside it; returns its name.
QString keepCopyBeside(const QString& path) {
    // No value means the file vanished since load; an empty copy is then written.
    const std::optional<QByteArray> content = readListFileBytes(path);
    Fd fd;
    const QString copy = createFileBeside(path, QStringLiteral(".orig"), fd);
    const QByteArray bytes = content.value_or(QByteArray());
    qsizetype done = 0;
    // write may accept fewer bytes than asked, so it loops until all are written; zero or a
    // non-EINTR error stops the loop, and the short count is caught below.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // fsync puts the copy on disk before the original is replaced. errno is read before
    // QFile::remove can change it, and the partial copy is removed.
    if (done != bytes.size() || ::fsync(fd.get()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(copy);
        throw AppError(fileErrorText(QStringLiteral("Cannot write file"), copy, reason));
    }
    return copy;
}

} // namespace

QString entryFromBytes(QByteArrayView bytes) {
    return decodePath(bytes);
}

QByteArray entryToBytes(const QString& entry) {
    return encodePath(entry);
}

QStringList parseListFile(const QByteArray& content) {
    QByteArrayView text(content);
    // Everything from the first NUL on is dropped; ListFileKeeper::load detects this case
    // separately.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);

    QStringList entries;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        // Example: "a\r\nb\rc\n" yields "a", "b", "c"; "\n\n" yields two empty entries, since
        // every line end closes one entry.
        entries.append(entryFromBytes(text.sliced(start, i - start)));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end; a line end at the very end adds nothing.
    if (start < n)
        entries.append(entryFromBytes(text.sliced(start)));
    return entries;
}

QByteArray formatListFile(const QStringList& entries) {
    QByteArray out;
    qsizetype total = 0;
    // Counts UTF-16 units plus 2 for CR LF; only a reserve hint, as UTF-8 output can be longer.
    for (const QString& e : entries)
        total += e.size() + 2;
    out.reserve(total);
    for (const QString& e : entries) {
        out.append(entryToBytes(e));
        out.append("\r\n", 2);
    }
    return out;
}

QString dataFolderPath(const QString& programFolder) {
    return programFolder + QStringLiteral("/data");
}

QString listFilePath(const QString& programFolder, ListKind kind) {
    return dataFolderPath(programFolder) +
           (kind == ListKind::Xxx ? QStringLiteral("/xxx.dat") : QStringLiteral("/jpg.dat"));
}

std::optional<QStringList> readListFile(const QString& path) {
    std::optional<QByteArray> content = readListFileBytes(path);
    if (!content)
        return std::nullopt;
    return parseListFile(*content);
}

std::optional<QByteArray> readListFileBytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    // A directory is an error, not "no file"; only a path that does not exist gives no value.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("Is a directory") : file.errorString();
        throw AppError(fileErrorText(QStringLiteral("Cannot open file"), path, reason));
    }
    QByteArray content = file.readAll();
    // readAll may return partial data on failure, so the error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        throw AppError(fileErrorText(QStringLiteral("Cannot read file"), path, file.errorString()));
    return content;
}

void ensureDataFolder(const QString& programFolder) {
    const QString folder = dataFolderPath(programFolder);
    if (QFileInfo(folder).isDir())
        return;
    // mkdir creates one level only, so a missing program folder makes this throw.
    if (!QDir().mkdir(folder))
        throw AppError(QStringLiteral("Unable to create directory \"%1\".")
                           .arg(QDir::toNativeSeparators(folder)));
}

void writeListFile(const QString& path, const QStringList& entries) {
    // QSaveFile writes to a temporary file and commit renames it into place; when it throws before
    // commit, the original file stays untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            fileErrorText(QStringLiteral("Cannot create file"), path, file.errorString()));
    const QByteArray content = formatListFile(entries);
    if (file.write(content) != content.size() || !file.commit())
        throw AppError(
            fileErrorText(QStringLiteral("Cannot write file"), path, file.errorString()));
}

std::optional<QStringList> ListFileKeeper::load(const QString& path) {
    m_path = path;
    m_savedBeside.clear();
    // If readListFileBytes throws, m_found stays Unreadable, so later saves never overwrite this
    // file.
    m_found = Found::Unreadable; // until it has been read
    const std::optional<QByteArray> content = readListFileBytes(path);
    if (!content) {
        // A missing file counts as Readable, so save simply creates it.
        m_found = Found::Readable;
        return std::nullopt;
    }
    m_found = content->contains('\0') ? Found::CutAtNul : Found::Readable;
    return parseListFile(*content);
}

void ListFileKeeper::save(const QString& path, const QStringList& entries) {
    // A different path, or a file that was read whole, is replaced outright.
    if (path != m_path || m_found == Found::Readable) {
        writeListFile(path, entries);
        return;
    }
    if (m_found == Found::CutAtNul) {
        // The copy comes first; if it fails, AppError propagates with m_found still CutAtNul and
        // the original intact. Setting Readable afterwards makes the message and the copy happen
        // once.
        const QString copy = keepCopyBeside(path);
        m_found = Found::Readable;
        messages().information(
            QStringLiteral("The list file \"%1\" holds a NUL byte; the entries after it were "
                           "not read and are not in the list. A copy of the file as it was is "
                           "kept as \"%2\".")
                .arg(nativePath(path), nativePath(copy)));
        writeListFile(path, entries);
        return;
    }
    // Unreadable at start: the old file stays as it is.
    if (m_savedBeside.isEmpty()) {
        // No file is created for an empty list.
        if (entries.isEmpty())
            return; // nothing of this run to keep
        Fd reserved;
        // The empty file only reserves a unique name; its descriptor is closed and writeListFile
        // replaces it. On failure it is removed, so no empty leftover remains.
        const QString beside = createFileBeside(path, QStringLiteral(".new"), reserved);
        reserved.reset();
        try {
            writeListFile(beside, entries);
        } catch (...) {
            QFile::remove(beside);
            throw;
        }
        // Later saves in this run overwrite this same file without a new message.
        m_savedBeside = beside;
        messages().information(
            QStringLiteral("The list file \"%1\" could not be read at start, so it is left as "
                           "it is. The list of this run is saved as \"%2\".")
                .arg(nativePath(path), nativePath(beside)));
        return;
    }
    writeListFile(m_savedBeside, entries);
}
