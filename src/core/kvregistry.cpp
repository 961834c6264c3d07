/*
 * Keeps the program's settings in one text file laid out like a Windows registry export, under a
 * single HKEY_CURRENT_USER root, and offers the TKvRegistry load and save calls over it. Each call
 * opens a HiveSession, which takes an exclusive flock on a ".lock" file beside the hive, parses
 * the whole file into a tree of Node and Value, and releases the lock when the session goes away.
 * Changes are made on that tree and written back through save(), which writes a temporary file and
 * renames it over the hive. Because the lock is held from the read through the write, concurrent
 * processes never interleave their read-modify-write cycles.
 */
#include "kvregistry.h"

#include "apperror.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Every key line in the file must name this root or a path under it; parseHive refuses any other
// root and serializeHive writes every path below it.
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";
const QByteArray kOldHeader = "REGEDIT4";

// Messages kept word for word for the callers: the first is shown when a store cannot open its
// key, the second when a load or delete cannot.
const QString kSaveOpenFailed =
    QStringLiteral("The specified key does not exist. You must register this program!");
const QString kLoadOpenFailed = QStringLiteral("Error opening key");

// Registry value types as the export layout numbers them.
enum ValueType : int {
    // Only these five numbers get their own handling in parsing and writing; any other type number
    // read from a "hex(n):" form is kept as raw bytes and written back under the same number.
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
};

// Strings keep their characters in `text` and leave `data` empty; a string read from a hex form is
// decoded into `text`, so both spellings end up stored the same way.
struct Value {
    QString name;
    int type = RegSz;
    QString text;    // RegSz, RegExpandSz
    QByteArray data; // every other type
};

// One key. Children are held through unique_ptr, so a Node* handed out stays valid while siblings
// are added. Names are matched without regard to case, but are stored as first spelled.
struct Node {
    QString name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;

    // Linear scan in insertion order, which is also the order writeNode uses, so keys keep their
    // places in the file across a load and a save.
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
    // Returns the existing value when the name matches regardless of case, else appends a new
    // RegSz value. Appending may move other values, so a pointer from value() is not to be used
    // after this call.
    Value& setValue(const QString& n) {
        if (Value* v = value(n))
            return *v;
        values.push_back(Value{n, RegSz, {}, {}});
        return values.back();
    }
};

// Control characters (below 0x20, or DEL) cannot appear in key names, and a string holding one is
// written in hex form so the file stays one line per value.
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

// Example: "\\Software\\App\\" gives fromRoot true and parts {"Software", "App"}; "a\\\\b" has an
// empty level and stays invalid; an empty path is valid with no parts, which findKey and createKey
// take to mean the root itself.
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

// Walks down level by level, adding each missing level; `created` is set when at least one level
// had to be added and is never cleared here, so callers start it at false.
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
        // A backslash right before the end of the line leaves the quote unclosed and fails;
        // otherwise the escaped character is taken as it stands, matching what quote() writes.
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

// Each comma-separated piece must be one or two hex digits. Example: "01, ff,0a" gives the bytes
// 01 FF 0A. Empty text gives no bytes, so "hex:" is an empty binary value.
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

// Pairs of bytes become UTF-16 units, low byte first, up to the first zero unit; a trailing odd
// byte is dropped. Example: 41,00,42,00,00,00 gives "AB".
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

// Always ends with two zero bytes, so "A" becomes 41,00,00,00 and utf16LeToText reads it back as
// "A".
QByteArray textToUtf16Le(const QString& text) {
    QByteArray data;
    for (const QChar c : text) {
        data.append(static_cast<char>(c.unicode() & 0xff));
        data.append(static_cast<char>(c.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

// Accepts three forms: a quoted string, "dword:" with exactly eight hex digits, or "hex:" /
// "hex(n):" followed by a byte list. Anything after a closing quote makes the quoted form fail.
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
    // Example: "dword:0000002a" is the number 42, stored as the four bytes 2A 00 00 00, lowest
    // byte first, which is the order valueLine reads back.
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
    // Group 1 is the optional type number in hex (1 to 8 digits); without it the bytes are plain
    // binary. Group 2 is the byte list, whose continuation lines have already been joined by
    // parseHive.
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
    // String types given in hex are decoded into text so they compare equal to the quoted form;
    // e.g. "hex(2):41,00,00,00" gives an expandable string "A".
    if (type == RegSz || type == RegExpandSz) {
        value.text = utf16LeToText(bytes);
        value.data.clear();
    } else {
        value.data = bytes;
    }
    return true;
}

// Parses the whole hive. On failure `error` names the line.
bool parseHive(const QByteArray& bytes, Node& root, QString& error) {
    // Invalid UTF-8 is replaced during decoding rather than refused. A leading byte-order mark is
    // dropped so it does not spoil the header comparison.
    QString content = QString::fromUtf8(bytes);
    if (content.startsWith(QChar(0xfeff)))
        content.remove(0, 1);
    const QStringList rawLines = content.split(QLatin1Char('\n'));

    bool headerSeen = false;
    Node* current = nullptr;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        QString line = rawLines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A value's data may go on over several lines, each ending in a backslash.
        // (Only hexadecimal data does that: a quoted text ends in its quote.)
        while ((line.endsWith(QLatin1String(",\\")) || line.endsWith(QLatin1String(":\\"))) &&
               !line.startsWith(QLatin1Char('[')) && i + 1 < rawLines.size()) {
            // Joins continuation lines: "\"v\"=hex:01,02,\\" followed by "  03" becomes
            // "\"v\"=hex:01,02,03". Key lines starting with '[' are never joined.
            line.chop(1);
            QString next = rawLines.at(++i);
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line.append(next.trimmed());
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        // The first line that is neither blank nor a ';' comment must be one of the two headers;
        // anything before it is an error.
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
            // "[HKEY_CURRENT_USER]" alone selects the root (createKey with no parts returns it);
            // the root name is matched without regard to case.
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
            continue;
        }
        if (!current) {
            error = QStringLiteral("line %1: value outside a key").arg(lineNumber);
            return false;
        }
        Value value;
        qsizetype pos = 0;
        // "@" stands for the key's default value, which is kept under the empty name.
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
        // A repeated name (matched without regard to case) replaces the earlier value in place,
        // and this line's spelling of the name replaces the stored one.
        Value& slot = current->setValue(value.name);
        slot = value;
    }
    return true;
}

// ---- Writing the export layout ---------------------------------------------

QString quote(const QString& text) {
    // Escapes only the quote and the backslash, the two characters readQuoted treats specially;
    // other characters are written as they are.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
    return out;
}

// Two lowercase hex digits per byte, comma-separated with no spaces, e.g. bytes 01 FF give
// "01,ff".
QString hexList(const QByteArray& data) {
    QStringList pieces;
    pieces.reserve(data.size());
    for (const char b : data)
        pieces.append(
            QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')));
    return pieces.join(QLatin1Char(','));
}

// An empty name is written as "@" so parseHive reads it back as the default value.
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
        // The bytes are read back lowest first: 78 56 34 12 gives 0x12345678, written as
        // "dword:12345678". A dword that does not hold exactly four bytes falls through to the
        // generic hex form.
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
    // Any other type keeps its number in hex without padding, e.g. type 7 gives "hex(7):" followed
    // by its bytes.
    return name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16) + hexList(v.data);
}

// Depth-first, parents before children. Each key gets a header line even without values, so empty
// keys survive a load and a save. The root's own header is left to serializeHive.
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

// The root section is written only when the root has values. Every other key is written by
// writeNode, with its full path built from the names as stored.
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

// ---- One locked session on the hive file -----------------------------------

// Keeps the text of the last hive fault reported, so a broken hive is
// reported once and not at every one of the few dozen calls at start-up.
// Sets it (empty once the hive reads well again); true when it changed.
bool noteFault(const QString& fault) {
    // Shared by every session in the process; the mutex lets sessions on different threads compare
    // and update the last fault safely. A good read stores the empty text, so the same fault is
    // reported again after the hive has read well once.
    static std::mutex mutex;
    static QString last;
    const std::lock_guard lock(mutex);
    if (last == fault)
        return false;
    last = fault;
    return true;
}

// Writes until every byte is out, repeating partial writes and writes interrupted by a signal; any
// other error ends it with false.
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

class HiveSession {
public:
    explicit HiveSession(QString path) : m_path(std::move(path)) {}
    ~HiveSession() {
        if (m_lockFd >= 0)
            ::close(m_lockFd); // also releases the lock
    }
    HiveSession(const HiveSession&) = delete;
    HiveSession& operator=(const HiveSession&) = delete;

    // Locks and reads the hive. False (after reporting) when it cannot be
    // read or parsed; the session must then change nothing.
    bool open() {
        const QFileInfo info(m_path);
        QDir().mkpath(info.absolutePath());
        const QByteArray lockName = QFile::encodeName(m_path + QStringLiteral(".lock"));
        // If the lock file cannot be opened, the session carries on without a lock. The lock lives
        // on a separate file because save() replaces the hive file itself.
        m_lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd >= 0) {
            while (::flock(m_lockFd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        QFile file(m_path);
        // A missing hive is an empty tree; it is created on the first save.
        if (!file.exists()) {
            noteFault(QString());
            return true;
        }
        if (!file.open(QIODevice::ReadOnly))
            return fault(file.errorString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fault(file.errorString());
        QString error;
        if (!parseHive(bytes, m_root, error))
            return fault(error);
        noteFault(QString());
        return true;
    }

    Node& root() { return m_root; }

    // Replaces the hive with the current tree: a temporary file in the same
    // folder, flushed to disk, then renamed over the old one.
    bool save() {
        const QFileInfo info(m_path);
        // The temporary file is made in the hive's own folder so the rename replaces the hive in a
        // single step on the same file system.
        QByteArray pattern = QFile::encodeName(m_path + QStringLiteral(".tmp-XXXXXX"));
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return false;
        const bool written = writeAll(fd, serializeHive(m_root)) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed ||
            ::rename(pattern.constData(), QFile::encodeName(m_path).constData()) != 0) {
            ::unlink(pattern.constData());
            return false;
        }
        // Flushing the folder makes the rename itself durable; a failure here is not reported,
        // because the new hive is already in place.
        const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return true;
    }

private:
    // Builds the user-facing message and reports it only when it differs from the last one noted;
    // it always returns false so open() can return its result directly.
    bool fault(const QString& why) {
        const QString text =
            QStringLiteral("ERROR: The settings file \"%1\" cannot be read (%2). It is left "
                           "unchanged and the settings it holds are not used.")
                .arg(QDir::toNativeSeparators(m_path), why);
        if (noteFault(text))
            messages().error(text);
        return false;
    }

    QString m_path;
    int m_lockFd = -1;
    Node m_root;
};

// Opens a session and the key, creating it with its parents when missing and
// saving the hive at once when a key was created. Null when either fails.
struct OpenedKey {
    std::unique_ptr<HiveSession> session;
    Node* node = nullptr;
    bool created = false;
};

// The hive is read and locked before the path is checked, so a broken hive is reported even for a
// bad key name. On any failure the session is dropped here, which releases the lock.
OpenedKey openKey(const QString& hivePath, const QString& key, bool create) {
    OpenedKey result;
    const KeyPath path = splitKeyPath(key);
    auto session = std::make_unique<HiveSession>(hivePath);
    if (!session->open() || !path.valid)
        return result;
    Node* node = nullptr;
    if (create) {
        node = createKey(session->root(), path.parts, &result.created);
        if (result.created && !session->save())
            return result;
    } else {
        node = findKey(session->root(), path.parts);
    }
    result.node = node;
    // Only a found or created key keeps the session, so a non-null node always comes with a
    // session that still holds the lock.
    if (node)
        result.session = std::move(session);
    return result;
}

AppError invalidType(const QString& name) {
    return AppError(QStringLiteral("Invalid data type for '%1'").arg(name));
}

// Reads a value as text: absent, or holding no data, gives an empty text.
QString readText(Node& node, const QString& name) {
    // A missing value, or one of another type holding no bytes, reads as empty text; string text
    // is cut at its first NUL.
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
    // Opening with create set adds the key and its parents (and saves them) before the value is
    // looked at.
    OpenedKey opened = openKey(hivePath, key, true);
    if (!opened.node) {
        messages().information(kSaveOpenFailed);
        return;
    }
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        throw AppError(QStringLiteral("Failed to set data for '%1'").arg(name));
    Value* existing = opened.node->value(name);
    // Storing the value already present writes nothing, which keeps the hive file untouched.
    if (existing && existing->type == value.type && existing->text == value.text &&
        existing->data == value.data)
        return;
    Value& slot = opened.node->setValue(name);
    // Keeps the spelling the value already had when an existing name matched without regard to
    // case.
    const QString keptName = slot.name;
    slot = value;
    slot.name = keptName;
    if (!opened.session->save())
        throw AppError(QStringLiteral("Failed to set data for '%1'").arg(name));
}

// Reads one value as text from a key opened (and created) for reading; a key
// that cannot be opened is reported and gives nothing.
std::optional<QString> loadText(const QString& hivePath, const QString& key, const QString& name) {
    // Opened with create set, so reading from a missing key creates that key and saves the hive.
    OpenedKey opened = openKey(hivePath, key, true);
    if (!opened.node) {
        messages().error(kLoadOpenFailed);
        return std::nullopt;
    }
    return readText(*opened.node, name);
}

} // namespace

qint32 registryTextToInteger(const QString& text) {
    // Only an optional sign and decimal digits pass; spaces and other text are refused. Text out
    // of the 32-bit range, such as "2147483648", fails toInt and throws.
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
    // Any finite C-locale number counts, nonzero meaning true: "-1" and "1" are true, "0" and
    // "0.0" false. "True" and "False" are matched without regard to case but are not trimmed.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(number))
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw AppError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

QString TKvRegistry::defaultHivePath() {
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tessaryn/registry.reg");
}

QString TKvRegistry::hivePath() const {
    return m_hivePath.isEmpty() ? defaultHivePath() : m_hivePath;
}

void TKvRegistry::SaveStringToRegistry(const QString& key, const QString& name,
                                       const QString& value) {
    storeValue(hivePath(), key, name, Value{name, RegSz, value, {}});
}

void TKvRegistry::LoadStringFromRegistry(const QString& key, const QString& name,
                                         const QString& defaultValue, QString& value) {
    // The default stays in place when the key cannot be opened, the value is absent, or the stored
    // text is empty.
    value = defaultValue;
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (text && !text->isEmpty())
        value = *text;
}

QString TKvRegistry::LoadStringFromRegistry(const QString& key, const QString& name,
                                            const QString& defaultValue) {
    QString value;
    LoadStringFromRegistry(key, name, defaultValue, value);
    return value;
}

void TKvRegistry::SaveShortToRegistry(const QString& key, const QString& name,
                                      const QByteArray& value) {
    // Only the first 255 bytes are kept; the loader throws on longer data.
    storeValue(hivePath(), key, name, Value{name, RegBinary, {}, value.left(255)});
}

QByteArray TKvRegistry::LoadShortFromRegistry(const QString& key, const QString& name,
                                              const QByteArray& defaultValue) {
    OpenedKey opened = openKey(hivePath(), key, true);
    if (!opened.node) {
        messages().error(kLoadOpenFailed);
        return defaultValue;
    }
    const Value* v = opened.node->value(name);
    if (!v)
        return defaultValue;
    // Binary data and types the registry has no reader for are taken as
    // bytes; strings and numbers are not.
    if (v->type == RegSz || v->type == RegExpandSz || v->type == RegDword || v->data.size() > 255)
        throw invalidType(name);
    // A present but empty binary value reads as the default, like an absent one.
    return v->data.isEmpty() ? defaultValue : v->data;
}

void TKvRegistry::SaveIntegerToRegistry(const QString& key, const QString& name, qint32 value) {
    // Integers are kept as decimal text in a string value, so they are read back through the text
    // path and registryTextToInteger.
    storeValue(hivePath(), key, name, Value{name, RegSz, QString::number(value), {}});
}

qint32 TKvRegistry::LoadIntegerFromRegistry(const QString& key, const QString& name,
                                            qint32 defaultValue) {
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (!text || text->isEmpty())
        return defaultValue;
    return registryTextToInteger(*text);
}

void TKvRegistry::SaveBooleanToRegistry(const QString& key, const QString& name, bool value) {
    // True is stored as "-1" and false as "0"; registryTextToBoolean reads both back through its
    // number path.
    storeValue(hivePath(), key, name,
               Value{name, RegSz, value ? QStringLiteral("-1") : QStringLiteral("0"), {}});
}

bool TKvRegistry::LoadBooleanFromRegistry(const QString& key, const QString& name,
                                          bool defaultValue) {
    const std::optional<QString> text = loadText(hivePath(), key, name);
    if (!text || text->isEmpty())
        return defaultValue;
    return registryTextToBoolean(*text);
}

bool TKvRegistry::AddKeyToRegistry(const QString& key) {
    const OpenedKey opened = openKey(hivePath(), key, true);
    if (!opened.node)
        throw AppError(QStringLiteral("Failed to create key %1").arg(key));
    return true;
}

bool TKvRegistry::DeleteKeyFromRegistry(const QString& key) {
    // Opening with create set means a missing key is created (and saved) before the deletion is
    // tried.
    OpenedKey opened = openKey(hivePath(), key, true);
    if (!opened.node) {
        messages().error(kLoadOpenFailed);
        return false;
    }
    const KeyPath path = splitKeyPath(key);
    if (path.parts.isEmpty())
        return true; // the root itself is never deleted
    // From the root for a leading backslash, else below the opened key.
    Node* base = path.fromRoot ? &opened.session->root() : opened.node;
    Node* parent = findKey(*base, path.parts.mid(0, path.parts.size() - 1));
    // The hive is saved only when a child was actually removed; the result of the save is not
    // passed on, and true is returned either way.
    if (parent && parent->removeChild(path.parts.constLast()))
        opened.session->save();
    return true;
}

bool TKvRegistry::DeleteValueFromRegistry(const QString& key, const QString& name) {
    // Opened without create, so a missing key or value leaves the hive untouched and gives false
    // without a message.
    OpenedKey opened = openKey(hivePath(), key, false);
    if (!opened.node)
        return false;
    if (!opened.node->removeValue(name))
        return false;
    return opened.session->save();
}
