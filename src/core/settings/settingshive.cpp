#include "settings/settingshive.h"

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

const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";
const QByteArray kOldHeader = "REGEDIT4";

const QString kSaveOpenFailed =
    QStringLiteral("The specified key does not exist. You must register this program!");
const QString kLoadOpenFailed = QStringLiteral("Error opening key");

// Registry value types as the export layout numbers them.
enum ValueType : int {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
};

struct Value {
    QString name;
    int type = RegSz;
    QString text;    // RegSz, RegExpandSz
    QByteArray data; // every other type
};

struct Node {
    QString name;
    bool stored = true; // false for a key created in memory and not yet written
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;

    Node* child(const QString& n) const {
        for (const auto& c : children) {
            if (c->name.compare(n, Qt::CaseInsensitive) == 0)
                return c.get();
        }
        return nullptr;
    }
    Node* addChild(const QString& n) {
        if (Node* existing = child(n))
            return existing;
        children.push_back(std::make_unique<Node>());
        children.back()->name = n;
        return children.back().get();
    }
    bool removeChild(const QString& n) {
        for (auto it = children.begin(); it != children.end(); ++it) {
            if ((*it)->name.compare(n, Qt::CaseInsensitive) == 0) {
                children.erase(it);
                return true;
            }
        }
        return false;
    }
    Value* value(const QString& n) {
        for (Value& v : values) {
            if (v.name.compare(n, Qt::CaseInsensitive) == 0)
                return &v;
        }
        return nullptr;
    }
    bool removeValue(const QString& n) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->name.compare(n, Qt::CaseInsensitive) == 0) {
                values.erase(it);
                return true;
            }
        }
        return false;
    }
    Value& setValue(const QString& n) {
        if (Value* v = value(n))
            return *v;
        values.push_back(Value{n, RegSz, {}, {}});
        return values.back();
    }
};

bool hasControlCharacter(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Splits a key path into its levels. A leading backslash (a path from the
// root) and one trailing backslash are dropped. Empty levels, control
// characters and over-long names make the path unusable.
struct KeyPath {
    bool valid = false;
    bool fromRoot = false;
    QStringList parts;
};

KeyPath splitKeyPath(QString path) {
    KeyPath result;
    if (path.startsWith(QLatin1Char('\\'))) {
        result.fromRoot = true;
        path.remove(0, 1);
    }
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (!path.isEmpty()) {
        result.parts = path.split(QLatin1Char('\\'));
        for (const QString& part : result.parts) {
            if (part.isEmpty() || part.size() > 255 || hasControlCharacter(part))
                return result;
        }
    }
    result.valid = true;
    return result;
}

Node* findKey(Node& root, const QStringList& parts) {
    Node* node = &root;
    for (const QString& part : parts) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

Node* createKey(Node& root, const QStringList& parts, bool* created) {
    Node* node = &root;
    for (const QString& part : parts) {
        Node* next = node->child(part);
        if (!next) {
            next = node->addChild(part);
            *created = true;
        }
        node = next;
    }
    return node;
}

// ---- Reading the export layout ---------------------------------------------

// Reads a quoted text starting at `pos` (on the opening quote); leaves `pos`
// after the closing quote. Backslash escapes the next character.
bool readQuoted(const QString& line, qsizetype& pos, QString& out) {
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line.at(pos++);
        if (c == QLatin1Char('"'))
            return true;
        if (c == QLatin1Char('\\')) {
            if (pos >= line.size())
                return false;
            out.append(line.at(pos++));
        } else {
            out.append(c);
        }
    }
    return false;
}

bool parseHexBytes(const QString& text, QByteArray& out) {
    out.clear();
    const QString compact = text.trimmed();
    if (compact.isEmpty())
        return true;
    for (const QString& piece : compact.split(QLatin1Char(','))) {
        bool ok = false;
        const QString t = piece.trimmed();
        if (t.isEmpty() || t.size() > 2)
            return false;
        const uint byte = t.toUInt(&ok, 16);
        if (!ok)
            return false;
        out.append(static_cast<char>(byte));
    }
    return true;
}

QString utf16LeToText(const QByteArray& data) {
    QString text;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>(data.at(i)) |
                                  (static_cast<unsigned char>(data.at(i + 1)) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QByteArray textToUtf16Le(const QString& text) {
    QByteArray data;
    for (const QChar c : text) {
        data.append(static_cast<char>(c.unicode() & 0xff));
        data.append(static_cast<char>(c.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

bool parseValueData(const QString& dataText, Value& value) {
    if (dataText.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        if (!readQuoted(dataText, pos, value.text))
            return false;
        if (!dataText.mid(pos).trimmed().isEmpty())
            return false;
        value.type = RegSz;
        return true;
    }
    if (dataText.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = dataText.mid(6).trimmed();
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        if (!ok || digits.size() != 8)
            return false;
        value.type = RegDword;
        value.data.clear();
        for (int i = 0; i < 4; ++i)
            value.data.append(static_cast<char>((number >> (8 * i)) & 0xff));
        return true;
    }
    static const QRegularExpression hexForm(
        QStringLiteral("^hex(?:\\(([0-9A-Fa-f]{1,8})\\))?:(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = hexForm.match(dataText);
    if (!m.hasMatch())
        return false;
    int type = RegBinary;
    if (m.capturedLength(1) > 0) {
        bool ok = false;
        type = static_cast<int>(m.captured(1).toUInt(&ok, 16));
        if (!ok)
            return false;
    }
    QByteArray bytes;
    if (!parseHexBytes(m.captured(2), bytes))
        return false;
    value.type = type;
    if (type == RegSz || type == RegExpandSz) {
        value.text = utf16LeToText(bytes);
        value.data.clear();
    } else {
        value.data = bytes;
    }
    return true;
}

void indexValues(const Node& node, std::unordered_map<QString, std::size_t>& index) {
    index.clear();
    for (std::size_t i = 0; i < node.values.size(); ++i)
        index.emplace(node.values[i].name.toCaseFolded(), i);
}

// Parses the whole hive. On failure `error` names the line.
bool parseHive(const QByteArray& bytes, Node& root, QString& error) {
    QString content = QString::fromUtf8(bytes);
    if (content.startsWith(QChar(0xfeff)))
        content.remove(0, 1);
    const QStringList rawLines = content.split(QLatin1Char('\n'));

    bool headerSeen = false;
    Node* current = nullptr;
    // The values of the current key by name, so a key with many values is
    // read in one pass rather than by searching its values for each line.
    std::unordered_map<QString, std::size_t> valueIndex;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        QString line = rawLines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A value's data may go on over several lines, each ending in a backslash.
        // (Only hexadecimal data does that: a quoted text ends in its quote.)
        while ((line.endsWith(QLatin1String(",\\")) || line.endsWith(QLatin1String(":\\"))) &&
               !line.startsWith(QLatin1Char('[')) && i + 1 < rawLines.size()) {
            line.chop(1);
            QString next = rawLines.at(++i);
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line.append(next.trimmed());
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            const QByteArray head = trimmed.toUtf8();
            if (head != kHeader && head != kOldHeader) {
                error = QStringLiteral("line %1: not a registry export").arg(lineNumber);
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                error = QStringLiteral("line %1: unclosed key name").arg(lineNumber);
                return false;
            }
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            QString rest;
            if (path.compare(kRootName, Qt::CaseInsensitive) == 0) {
                rest.clear();
            } else if (path.startsWith(kRootName + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                rest = path.mid(kRootName.size() + 1);
            } else {
                error = QStringLiteral("line %1: key outside HKEY_CURRENT_USER").arg(lineNumber);
                return false;
            }
            const KeyPath key = splitKeyPath(rest);
            if (!key.valid || (rest.endsWith(QLatin1Char('\\')))) {
                error = QStringLiteral("line %1: bad key name").arg(lineNumber);
                return false;
            }
            bool created = false;
            current = createKey(root, key.parts, &created);
            indexValues(*current, valueIndex);
            continue;
        }
        if (!current) {
            error = QStringLiteral("line %1: value outside a key").arg(lineNumber);
            return false;
        }
        Value value;
        qsizetype pos = 0;
        if (trimmed.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!readQuoted(trimmed, pos, value.name)) {
            error = QStringLiteral("line %1: bad value name").arg(lineNumber);
            return false;
        }
        if (pos >= trimmed.size() || trimmed.at(pos) != QLatin1Char('=')) {
            error = QStringLiteral("line %1: '=' expected").arg(lineNumber);
            return false;
        }
        if (!parseValueData(trimmed.mid(pos + 1).trimmed(), value)) {
            error = QStringLiteral("line %1: bad value data").arg(lineNumber);
            return false;
        }
        // A name given twice keeps its last value, in the place of its first.
        const auto [at, added] =
            valueIndex.try_emplace(value.name.toCaseFolded(), current->values.size());
        if (added)
            current->values.push_back(std::move(value));
        else
            current->values[at->second] = std::move(value);
    }
    return true;
}

// ---- Writing the export layout ---------------------------------------------

QString quote(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
    return out;
}

QString hexList(const QByteArray& data) {
    QStringList pieces;
    pieces.reserve(data.size());
    for (const char b : data)
        pieces.append(
            QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')));
    return pieces.join(QLatin1Char(','));
}

QString valueLine(const Value& v) {
    const QString name = v.name.isEmpty() ? QStringLiteral("@") : quote(v.name);
    switch (v.type) {
    case RegSz:
        // Line breaks cannot stand in a quoted text; such a string keeps its
        // type in the hexadecimal form.
        if (hasControlCharacter(v.text) || v.text.contains(QChar(0)))
            return name + QStringLiteral("=hex(1):") + hexList(textToUtf16Le(v.text));
        return name + QLatin1Char('=') + quote(v.text);
    case RegExpandSz:
        return name + QStringLiteral("=hex(2):") + hexList(textToUtf16Le(v.text));
    case RegBinary:
        return name + QStringLiteral("=hex:") + hexList(v.data);
    case RegDword:
        if (v.data.size() == 4) {
            quint32 n = 0;
            for (int i = 3; i >= 0; --i)
                n = (n << 8) | static_cast<unsigned char>(v.data.at(i));
            return name + QStringLiteral("=dword:%1").arg(n, 8, 16, QLatin1Char('0'));
        }
        break;
    default:
        break;
    }
    return name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16) + hexList(v.data);
}

void writeNode(const Node& node, const QString& path, QString& out) {
    if (!path.isEmpty()) {
        out += QLatin1Char('[') + kRootName + QLatin1Char('\\') + path + QStringLiteral("]\n");
        for (const Value& v : node.values)
            out += valueLine(v) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    for (const auto& c : node.children)
        writeNode(*c, path.isEmpty() ? c->name : path + QLatin1Char('\\') + c->name, out);
}

QByteArray serializeHive(const Node& root) {
    QString out = QString::fromLatin1(kHeader) + QStringLiteral("\n\n");
    if (!root.values.empty()) {
        out += QLatin1Char('[') + kRootName + QStringLiteral("]\n");
        for (const Value& v : root.values)
            out += valueLine(v) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    writeNode(root, QString(), out);
    return out.toUtf8();
}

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
