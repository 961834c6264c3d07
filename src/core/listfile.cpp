/*
 * Reads and writes list files of one text entry per line, turning their bytes into QStrings and
 * back so that every byte survives a round trip. Reading runs readListFileBytes, then
 * parseListFile, then entryFromBytes for each line. Writing runs formatListFile, which calls
 * entryToBytes for each entry, then writeListFile, which replaces the file through QSaveFile.
 * ListFileKeeper::load records how the file was found, and ListFileKeeper::save acts on that state
 * for the same path. A file cut at a NUL byte gets a copy kept beside it before it is replaced. A
 * file that failed to read is left alone, and the list goes to a new file beside it.
 */
#include "listfile.h"

#include "apperror.h"
#include "messages.h"
#include "posixfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

// Undecodable bytes are always 0x80 or above, since every byte below 0x80 is valid on its own, so
// they map to the lone low surrogates U+DC80..U+DCFF, which valid UTF-8 can never produce.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at p, or 0 when the bytes there
// are not one (overlong forms, surrogates and values above U+10FFFF count as
// invalid). Stores the code point in cp.
int validSequence(const unsigned char* p, qsizetype left, char32_t& cp) {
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
    if (left < len)
        return 0;
    // Example: E2 82 AC gives cp 0x02, then 0x82, then 0x20AC, which is at least 0x800, so the
    // length is 3.
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below the 0x800 minimum, so it is rejected; F4 90 80 80
    // decodes to 0x110000, above U+10FFFF, and is rejected too.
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

// Builds texts such as: Cannot open file "dir/name". <reason>, with the path in native separators.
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
    // Tries path+suffix first, then path+suffix-2 through path+suffix-100; O_EXCL makes a taken
    // name fail with EEXIST instead of being overwritten.
    for (int n = 1; n <= 100; ++n) {
        const QString name = path + suffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        fd.reset(retryOpen(QFile::encodeName(name), O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (fd.valid())
            return name;
        // Any failure other than a taken name ends the search at once, because later numbers would
        // fail the same way.
        if (errno != EEXIST)
            throw AppError(fileErrorText(QStringLiteral("Cannot create file"), name,
                                         QString::fromLocal8Bit(std::strerror(errno))));
    }
    throw AppError(fileErrorText(QStringLiteral("Cannot create file"), path + suffix,
                                 QStringLiteral("Too many files of that name.")));
}

// Keeps the bytes of `path` in a new file beside it; returns its name.
QString keepCopyBeside(const QString& path) {
    // Reads the file again in full, so the copy also holds the bytes after the NUL that
    // parseListFile dropped; if the file is gone, the copy is empty.
    const std::optional<QByteArray> content = readListFileBytes(path);
    Fd fd;
    const QString copy = createFileBeside(path, QStringLiteral(".orig"), fd);
    const QByteArray bytes = content.value_or(QByteArray());
    qsizetype done = 0;
    // write may store fewer bytes than asked or be interrupted, so the loop resumes from `done`
    // and retries on EINTR.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // fsync makes the copy durable before the original is replaced; a short or failed write
    // removes the partial copy, so no misleading copy is left behind.
    if (done != bytes.size() || ::fsync(fd.get()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(copy);
        throw AppError(fileErrorText(QStringLiteral("Cannot write file"), copy, reason));
    }
    return copy;
}

} // namespace

QString entryFromBytes(QByteArrayView bytes) {
    // Pure ASCII takes a fast path, because those bytes map one to one onto Latin-1 characters.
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
        // A byte that starts no valid sequence is escaped alone, and decoding resumes at the next
        // byte. Example: "a" E9 "b" gives 'a', U+DCE9, 'b', because E9 needs two continuation
        // bytes and 'b' is not one.
        if (len == 0) {
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        // Code points above the BMP need a surrogate pair in UTF-16.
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

QByteArray entryToBytes(const QString& entry) {
    bool ascii = true;
    for (QChar c : entry)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return entry.toLatin1();
    QByteArray out;
    out.reserve(entry.size());
    const qsizetype n = entry.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = entry.at(i).unicode();
        char32_t cp = u;
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        // The pair check runs before the escape check, so a high surrogate followed by a low one
        // always encodes as one 4-byte code point.
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(entry.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, entry.at(i + 1).unicode());
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            // A byte kept from text that was not valid UTF-8.
            out.append(char(u - kEscapeBase));
            continue;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD;
        }
        // Example: U+00E9 is below 0x800, so it is written as C3 A9.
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

QStringList parseListFile(const QByteArray& content) {
    QByteArrayView text(content);
    // Everything from the first NUL byte on is ignored; ListFileKeeper::load detects this case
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
        entries.append(entryFromBytes(text.sliced(start, i - start)));
        // CR LF counts as one line end, while a lone CR or LF each end a line. Example:
        // "a\r\nb\rc\n" gives a, b, c, and "a\n\n" gives "a" and "".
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
    // Every kind other than ListKind::Xxx maps to jpg.dat.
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
    // A missing path means no list yet, not an error; anything that exists but cannot be read, a
    // directory included, throws.
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("Is a directory") : file.errorString();
        throw AppError(fileErrorText(QStringLiteral("Cannot open file"), path, reason));
    }
    QByteArray content = file.readAll();
    // readAll returns what it got on failure, so the error state must be checked to tell a short
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw AppError(fileErrorText(QStringLiteral("Cannot read file"), path, file.errorString()));
    return content;
}

void ensureDataFolder(const QString& programFolder) {
    const QString folder = dataFolderPath(programFolder);
    if (QFileInfo(folder).isDir())
        return;
    // QDir::mkdir creates one level only, so the program folder must already exist.
    if (!QDir().mkdir(folder))
        throw AppError(QStringLiteral("Unable to create directory \"%1\".")
                           .arg(QDir::toNativeSeparators(folder)));
}

void writeListFile(const QString& path, const QStringList& entries) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            fileErrorText(QStringLiteral("Cannot create file"), path, file.errorString()));
    const QByteArray content = formatListFile(entries);
    // commit is only reached after a full write, and QSaveFile replaces the target only on a
    // successful commit, so a failure leaves the old file in place.
    if (file.write(content) != content.size() || !file.commit())
        throw AppError(
            fileErrorText(QStringLiteral("Cannot write file"), path, file.errorString()));
}

std::optional<QStringList> ListFileKeeper::load(const QString& path) {
    m_path = path;
    m_savedBeside.clear();
    // Set before reading, so if readListFileBytes throws, the state stays Unreadable and save will
    // not overwrite the file.
    m_found = Found::Unreadable; // until it has been read
    const std::optional<QByteArray> content = readListFileBytes(path);
    if (!content) {
        // A missing file counts as readable, so the first save creates it normally.
        m_found = Found::Readable;
        return std::nullopt;
    }
    m_found = content->contains('\0') ? Found::CutAtNul : Found::Readable;
    return parseListFile(*content);
}

void ListFileKeeper::save(const QString& path, const QStringList& entries) {
    // Only the path that was loaded carries a remembered state; any other path is written
    // directly.
    if (path != m_path || m_found == Found::Readable) {
        writeListFile(path, entries);
        return;
    }
    if (m_found == Found::CutAtNul) {
        const QString copy = keepCopyBeside(path);
        // Switches to Readable before writing, so later saves in this run replace the file without
        // making more copies.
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
        // With no entries and nothing saved yet, no .new file is created.
        if (entries.isEmpty())
            return; // nothing of this run to keep
        Fd reserved;
        // Creating the file with O_EXCL claims a free name; the descriptor is then closed, and
        // QSaveFile replaces the reserved file with the full content.
        const QString beside = createFileBeside(path, QStringLiteral(".new"), reserved);
        reserved.reset();
        try {
            writeListFile(beside, entries);
        } catch (...) {
            QFile::remove(beside);
            throw;
        }
        m_savedBeside = beside;
        messages().information(
            QStringLiteral("The list file \"%1\" could not be read at start, so it is left as "
                           "it is. The list of this run is saved as \"%2\".")
                .arg(nativePath(path), nativePath(beside)));
        return;
    }
    // After the first save, the same .new file takes each later save, even an empty list.
    writeListFile(m_savedBeside, entries);
}
