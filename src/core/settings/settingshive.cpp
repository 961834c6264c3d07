#include "settings/settingshive.h"

#include "settings/hivefile.h"

#include "apperror.h"
#include "files/posixfile.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const QString kSaveOpenFailed =
    QStringLiteral("The specified key does not exist. You must register this program!");
const QString kLoadOpenFailed = QStringLiteral("Error opening key");

// The tree of keys and values and its text layout.
using namespace hive;

// ---- The hive as this process knows it -------------------------------------
//
// Each hive file is parsed once and kept in memory, shared by every instance
// in the process; it is read again only when the file on disk is another
// one (a write by another program) or has changed. Reads take no file lock:
// the file is only ever replaced whole, so a reader sees one version or the
// next. Writes lock the file against other programs, bring the copy in
// memory up to date, change it and replace the file; a file is replaced only
// when a value (or a key) actually changes.
//
// Keys opened by reads are created in memory only and reach the file with
// the next write, so a start-up that only reads writes nothing.
//
// No lock is held while a message is shown: messages of a call are collected
// and shown once the call has let go of the hive.

// Identifies one version of the hive file. The descriptor of the version
// read last stays open, so its inode cannot be taken by a later version; an
// equal identity means the same file, unchanged unless it was modified
// about when it was last looked at (see timestampSlackNs).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Hive {
    bool current = false; // root matches `identity` (or a missing file)
    bool exists = false;
    FileIdentity identity;
    Fd held;   // the version read last
    Node root; // its keys, with the keys opened since (not yet in the file)
    // Why the file cannot be used (reported once); empty when it reads well.
    QString fault;
    // Keys created in memory and not yet written, made again after a re-read.
    std::vector<QStringList> openedKeys;
    // A hash of the content `root` was read from (or last written), and when
    // (real time) that content was last read or written.
    size_t contentHash = 0;
    qint64 checkedAtNs = 0;
};

// How coarse a file's modification time may be. A change made this soon
// after the content was last looked at may leave size and time as they
// were, so such a file is compared by its content instead. File times come
// from a clock that moves a tick (at most 10 ms) at a time; file systems
// that keep whole seconds only (FAT keeps two) show no fraction at all.
qint64 timestampSlackNs(const FileIdentity& identity) {
    const bool wholeSeconds = identity.modifiedNs % 1000000000 == 0;
    return wholeSeconds ? 2000000000 : 20000000;
}

qint64 realTimeNs() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::mutex& hivesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<QString, Hive>& hives() {
    static std::map<QString, Hive> all;
    return all;
}

SettingsHive::Statistics g_statistics;

// The messages of one call, shown after it has let go of the hive.
class Reports {
public:
    void error(const QString& text) { m_items.append({true, text}); }
    void information(const QString& text) { m_items.append({false, text}); }
    void show() const {
        for (const Item& item : m_items) {
            if (item.error)
                messages().error(item.text);
            else
                messages().information(item.text);
        }
    }

private:
    struct Item {
        bool error;
        QString text;
    };
    QList<Item> m_items;
};

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The file a write replaces: the hive itself or, when that is a symbolic
// link, the file the link (through any further links) points to.
QString fileToReplace(const QString& path) {
    QByteArray file = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(file.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(file);
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(file.constData(), target.data(), target.size());
        if (n <= 0 || n >= target.size())
            break;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = file.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : file.left(slash + 1));
        }
        file = target;
    }
    return path; // a loop of links: nothing sensible to replace
}

QString faultMessage(const QString& path, const QString& why) {
    return QStringLiteral("ERROR: The settings file \"%1\" cannot be read (%2). It is left as "
                          "it is; this run uses the default settings and keeps no changes "
                          "to them.")
        .arg(QDir::toNativeSeparators(path), why);
}

enum class Access { Read, Write };

// Creates a key with its missing parents, marked as not yet in the file.
Node* createInMemory(Node& root, const QStringList& parts, bool* created) {
    Node* node = &root;
    for (const QString& part : parts) {
        Node* next = node->child(part);
        if (!next) {
            next = node->addChild(part);
            next->stored = false;
            *created = true;
        }
        node = next;
    }
    return node;
}

// One call's hold on a hive: the process's copy for the whole call and, for a
// write, the lock file against other programs. The copy is brought up to
// date with the file first.
class HiveAccess {
public:
    HiveAccess(const QString& path, Access access, Reports& reports)
        : m_path(path), m_guard(hivesMutex()), m_hive(hives()[path]),
          m_openedBefore(m_hive.openedKeys.size()) {
        if (access == Access::Write) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            m_lock.reset(retryOpen(QFile::encodeName(path + QStringLiteral(".lock")),
                                   O_RDWR | O_CREAT, 0600));
            if (m_lock.valid()) {
                while (::flock(m_lock.get(), LOCK_EX) != 0 && errno == EINTR) {
                }
            }
        }
        refresh(reports);
    }
    HiveAccess(const HiveAccess&) = delete;
    HiveAccess& operator=(const HiveAccess&) = delete;

    // False when the file cannot be read or parsed; a call then changes nothing.
    bool usable() const { return m_hive.fault.isEmpty(); }
    Node& root() { return m_hive.root; }

    // The key, created in memory with its missing parents when needed.
    // `inFile` tells whether the key was in the file already.
    Node* openKey(const QStringList& parts, bool* inFile = nullptr) {
        bool created = false;
        Node* node = createInMemory(m_hive.root, parts, &created);
        if (created)
            m_hive.openedKeys.push_back(parts);
        if (inFile)
            *inFile = node->stored;
        return node;
    }

    // Whether keys can be created: a new file can be made beside the hive
    // (the folder is created when missing).
    bool canReplace() const {
        const QString target = fileToReplace(m_path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QByteArray pattern = QFile::encodeName(target + QStringLiteral(".tmp-XXXXXX"));
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(pattern.constData());
        return true;
    }

    // Replaces the file with the copy in memory: a temporary file in the same
    // folder, flushed to disk, then renamed over the old one. False when that
    // failed; the copy is then read again from the file at the next call.
    bool save() {
        const QString target = fileToReplace(m_path);
        const QByteArray targetName = QFile::encodeName(target);
        QByteArray pattern = targetName + ".tmp-XXXXXX";
        Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd.valid())
            return saveFailed();
        struct stat st;
        const qint64 writtenAt = realTimeNs();
        const QByteArray content = serializeHive(m_hive.root);
        if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0 ||
            ::rename(pattern.constData(), targetName.constData()) != 0) {
            ::unlink(pattern.constData());
            return saveFailed();
        }
        syncFolder(QFile::encodeName(QFileInfo(target).absolutePath()));
        ++g_statistics.writes;
        m_hive.exists = true;
        m_hive.identity = identityOf(st);
        m_hive.contentHash = qHash(content);
        m_hive.checkedAtNs = writtenAt;
        m_hive.held.reset(fd.release());
        markStored(m_hive.root);
        m_hive.openedKeys.clear();
        return true;
    }

private:
    // The file is read again at the next call, without the keys this call
    // opened: they could not be created.
    bool saveFailed() {
        m_hive.current = false;
        m_hive.openedKeys.resize(m_openedBefore);
        return false;
    }

    static void markStored(Node& node) {
        node.stored = true;
        for (const auto& c : node.children)
            markStored(*c);
    }

    void setFault(const QString& why, Reports& reports) {
        if (!why.isEmpty() && why != m_hive.fault)
            reports.error(faultMessage(m_path, why));
        m_hive.fault = why;
    }

    // Starts again from the given keys (none for a missing or unusable file)
    // and makes the keys opened since the last write again.
    void replaceRoot(Node root) {
        m_hive.root = std::move(root);
        for (const QStringList& parts : m_hive.openedKeys) {
            bool created = false;
            createInMemory(m_hive.root, parts, &created);
        }
    }

    void refresh(Reports& reports) {
        Fd fd(retryOpen(QFile::encodeName(m_path), O_RDONLY | O_NONBLOCK));
        if (!fd.valid()) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) { // no hive yet: no keys
                if (!m_hive.current || m_hive.exists) {
                    m_hive.held.reset();
                    m_hive.exists = false;
                    replaceRoot(Node{});
                    m_hive.current = true;
                }
                setFault(QString(), reports);
                return;
            }
            return unusable(QString::fromLocal8Bit(std::strerror(error)), reports);
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return unusable(QString::fromLocal8Bit(std::strerror(errno)), reports);
        if (!S_ISREG(st.st_mode))
            return unusable(QStringLiteral("not a regular file"), reports);
        const FileIdentity identity = identityOf(st);
        const bool sameFile = m_hive.current && m_hive.exists && m_hive.identity == identity;
        if (sameFile && identity.modifiedNs + timestampSlackNs(identity) < m_hive.checkedAtNs)
            return; // unchanged since well before it was last looked at

        const qint64 readAt = realTimeNs();
        QFile file;
        if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return unusable(file.errorString(), reports);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return unusable(file.errorString(), reports);
        file.close();
        const size_t hash = qHash(bytes);
        if (sameFile && hash == m_hive.contentHash) {
            m_hive.checkedAtNs = readAt;
            return;
        }
        m_hive.contentHash = hash;
        m_hive.checkedAtNs = readAt;
        ++g_statistics.parses;
        Node root;
        QString error;
        const bool parsed = parseHive(bytes, root, error);
        m_hive.held.reset(fd.release());
        m_hive.exists = true;
        m_hive.identity = identity;
        m_hive.current = true;
        replaceRoot(parsed ? std::move(root) : Node{});
        setFault(parsed ? QString() : error, reports);
    }

    // The file is there but cannot be read: tried again at the next call.
    void unusable(const QString& why, Reports& reports) {
        m_hive.held.reset();
        m_hive.current = false;
        replaceRoot(Node{});
        setFault(why, reports);
    }

    QString m_path;
    std::unique_lock<std::mutex> m_guard;
    Hive& m_hive;
    std::size_t m_openedBefore;
    Fd m_lock; // released before the process's copy
};

// Runs one call on the hive and shows its messages once the hive is let go;
// an error the call raised is raised after that.
template <typename F> auto withHive(const QString& path, Access access, F&& call) {
    using Result = decltype(call(std::declval<HiveAccess&>(), std::declval<Reports&>()));
    Reports reports;
    std::optional<Result> result;
    std::exception_ptr raised;
    {
        HiveAccess hive(path, access, reports);
        try {
            result.emplace(call(hive, reports));
        } catch (...) {
            raised = std::current_exception();
        }
    }
    reports.show();
    if (raised)
        std::rethrow_exception(raised);
    return std::move(*result);
}

// The key a load reads from, created (in memory) when missing. Null when the
// hive is unusable (reported once already) or the key cannot be opened
// (reported).
Node* keyForReading(HiveAccess& hive, const QString& key, Reports& reports) {
    if (!hive.usable())
        return nullptr;
    const KeyPath path = splitKeyPath(key);
    Node* node = path.valid ? findKey(hive.root(), path.parts) : nullptr;
    if (!node && path.valid && hive.canReplace())
        node = hive.openKey(path.parts);
    if (!node)
        reports.error(kLoadOpenFailed);
    return node;
}

AppError invalidType(const QString& name) {
    return AppError(QStringLiteral("Invalid data type for '%1'").arg(name));
}

// Reads a value as text: absent, or holding no data, gives an empty text.
QString readText(Node& node, const QString& name) {
    const Value* v = node.value(name);
    if (!v)
        return QString();
    if (v->type == RegSz || v->type == RegExpandSz) {
        const qsizetype nul = v->text.indexOf(QChar(0));
        return nul < 0 ? v->text : v->text.left(nul);
    }
    if (v->data.isEmpty())
        return QString();
    throw invalidType(name);
}

void storeValue(const QString& hivePath, const QString& key, const QString& name,
                const Value& value) {
    withHive(hivePath, Access::Write, [&](HiveAccess& hive, Reports& reports) {
        if (!hive.usable())
            return false;
        const KeyPath path = splitKeyPath(key);
        if (!path.valid) {
            reports.information(kSaveOpenFailed);
            return false;
        }
        bool keyInFile = false;
        Node* node = hive.openKey(path.parts, &keyInFile);
        if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
            throw AppError(QStringLiteral("Failed to set data for '%1'").arg(name));
        Value* existing = node->value(name);
        if (existing && existing->type == value.type && existing->text == value.text &&
            existing->data == value.data)
            return false; // unchanged: nothing to write
        Value& slot = node->setValue(name);
        const QString keptName = slot.name;
        slot = value;
        slot.name = keptName;
        if (hive.save())
            return true;
        if (!keyInFile) {
            reports.information(kSaveOpenFailed);
            return false;
        }
        throw AppError(QStringLiteral("Failed to set data for '%1'").arg(name));
    });
}

// Reads one value as text from a key opened (and created) for reading; a key
// that cannot be opened gives nothing.
std::optional<QString> loadText(const QString& hivePath, const QString& key, const QString& name) {
    return withHive(hivePath, Access::Read,
                    [&](HiveAccess& hive, Reports& reports) -> std::optional<QString> {
                        Node* node = keyForReading(hive, key, reports);
                        if (!node)
                            return std::nullopt;
                        return readText(*node, name);
                    });
}

} // namespace

qint32 registryTextToInteger(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (form.match(text).hasMatch()) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok)
            return value;
    }
    throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

bool registryTextToBoolean(const QString& text) {
    bool ok = false;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(number))
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw AppError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

QString SettingsHive::defaultHivePath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tessaryn/registry.reg");
}

QString SettingsHive::hivePath() const {
    return m_hivePath.isEmpty() ? defaultHivePath() : m_hivePath;
}

void SettingsHive::writeString(const QString& key, const QString& name, const QString& value) {
    storeValue(hivePath(), key, name, Value{name, RegSz, value, {}});
}

void SettingsHive::readString(const QString& key, const QString& name, const QString& defaultValue,
                              QString& value) {
    value = defaultValue;
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (text && !text->isEmpty())
        value = *text;
}

QString SettingsHive::readString(const QString& key, const QString& name,
                                 const QString& defaultValue) {
    QString value;
    readString(key, name, defaultValue, value);
    return value;
}

void SettingsHive::writeBinary(const QString& key, const QString& name, const QByteArray& value) {
    storeValue(hivePath(), key, name, Value{name, RegBinary, {}, value.left(255)});
}

QByteArray SettingsHive::readBinary(const QString& key, const QString& name,
                                    const QByteArray& defaultValue) {
    return withHive(hivePath(), Access::Read, [&](HiveAccess& hive, Reports& reports) {
        Node* node = keyForReading(hive, key, reports);
        const Value* v = node ? node->value(name) : nullptr;
        if (!v)
            return defaultValue;
        // Binary data and types the registry has no reader for are taken as
        // bytes; strings and numbers are not.
        if (v->type == RegSz || v->type == RegExpandSz || v->type == RegDword ||
            v->data.size() > 255)
            throw invalidType(name);
        return v->data.isEmpty() ? defaultValue : v->data;
    });
}

void SettingsHive::writeInteger(const QString& key, const QString& name, qint32 value) {
    storeValue(hivePath(), key, name, Value{name, RegSz, QString::number(value), {}});
}

qint32 SettingsHive::readInteger(const QString& key, const QString& name, qint32 defaultValue) {
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (!text || text->isEmpty())
        return defaultValue;
    return registryTextToInteger(*text);
}

void SettingsHive::writeBoolean(const QString& key, const QString& name, bool value) {
    storeValue(hivePath(), key, name,
               Value{name, RegSz, value ? QStringLiteral("-1") : QStringLiteral("0"), {}});
}

bool SettingsHive::readBoolean(const QString& key, const QString& name, bool defaultValue) {
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (!text || text->isEmpty())
        return defaultValue;
    return registryTextToBoolean(*text);
}

bool SettingsHive::addKey(const QString& key) {
    const bool added = withHive(hivePath(), Access::Write, [&](HiveAccess& hive, Reports&) {
        const KeyPath path = splitKeyPath(key);
        if (!hive.usable() || !path.valid)
            return false;
        bool inFile = false;
        hive.openKey(path.parts, &inFile);
        return inFile || hive.save();
    });
    if (!added)
        throw AppError(QStringLiteral("Failed to create key %1").arg(key));
    return true;
}

bool SettingsHive::deleteKey(const QString& key) {
    return withHive(hivePath(), Access::Write, [&](HiveAccess& hive, Reports& reports) {
        if (!hive.usable())
            return false;
        const KeyPath path = splitKeyPath(key);
        if (!path.valid) {
            reports.error(kLoadOpenFailed);
            return false;
        }
        bool inFile = false;
        Node* node = hive.openKey(path.parts, &inFile);
        bool changed = !inFile;
        if (!path.parts.isEmpty()) { // the root itself is never deleted
            // From the root for a leading backslash, else below the opened key.
            Node* base = path.fromRoot ? &hive.root() : node;
            Node* parent = findKey(*base, path.parts.mid(0, path.parts.size() - 1));
            if (parent && parent->removeChild(path.parts.constLast()))
                changed = true;
        }
        if (changed && !hive.save() && !inFile) {
            reports.error(kLoadOpenFailed);
            return false;
        }
        return true;
    });
}

bool SettingsHive::deleteValue(const QString& key, const QString& name) {
    return withHive(hivePath(), Access::Write, [&](HiveAccess& hive, Reports&) {
        const KeyPath path = splitKeyPath(key);
        if (!hive.usable() || !path.valid)
            return false;
        Node* node = findKey(hive.root(), path.parts);
        return node && node->removeValue(name) && hive.save();
    });
}

SettingsHive::Statistics SettingsHive::statistics() {
    const std::lock_guard lock(hivesMutex());
    return g_statistics;
}
