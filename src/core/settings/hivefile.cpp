/*
 * Reads and writes the Windows registry export text layout as a tree of Node keys under
 * HKEY_CURRENT_USER. parseHive checks the header, then joins continued lines, opens or creates a
 * key for each bracketed line and adds the value lines under it. parseValueData turns quoted,
 * dword and hex data into a Value. serializeHive walks the tree depth first and writes each value
 * back in a form the parser reads. Values keep their order, and a name given twice, ignoring case,
 * replaces the earlier value.
 */
#include "settings/hivefile.h"

#include <QRegularExpression>

#include <unordered_map>

namespace hive {

namespace {

// Every key line must be this root or start with it followed by a backslash; the comparison
// ignores case.
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";
// Accepted as a header on reading; serializeHive writes only kHeader.
const QByteArray kOldHeader = "REGEDIT4";

// Code points below 0x20 and DEL; they reject key parts and send strings to the hexadecimal form.
bool hasControlCharacter(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// ---- Reading the export layout ---------------------------------------------

// Reads a quoted text starting at `pos` (on the opening quote); leaves `pos`
// after the closing quote. Backslash escapes the next character.
bool readQuoted(const QString& line, qsizetype& pos, QString& out) {
    // E.g. "a\"b" yields a"b with pos just past the last quote; a missing closing quote or a
    // trailing lone backslash gives false.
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

// Blank text gives no bytes and succeeds; each comma-separated piece must be one or two hex
// digits, so "de, ad,0" gives de ad 00 but "123" fails.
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
    // Bytes are paired low byte first and decoding stops at the first zero unit; e.g. 41 00 42 00
    // 00 00 gives "AB". An odd trailing byte is ignored.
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
    // The two zero bytes terminate the text, so utf16LeToText stops there on reading back.
    data.append(2, '\0');
    return data;
}

bool parseValueData(const QString& dataText, Value& value) {
    // A quoted text is a string value and nothing may follow its closing quote.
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
        // Exactly eight hex digits are required; the number is stored low byte first, so
        // dword:0000012c becomes 2c 01 00 00.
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
    // hex without a type is binary; hex(n) takes n as the type, read in hexadecimal.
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
    // String types given in hex are decoded to text so they sit in value.text like quoted strings;
    // other types keep the raw bytes.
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
    // emplace does not overwrite, so for names already repeated in the key the first position
    // stays indexed.
    for (std::size_t i = 0; i < node.values.size(); ++i)
        index.emplace(node.values[i].name.toCaseFolded(), i);
}

} // namespace

KeyPath splitKeyPath(QString path) {
    KeyPath result;
    // E.g. "\a\b\" sets fromRoot and gives parts a and b; an empty path is valid with no parts.
    if (path.startsWith(QLatin1Char('\\'))) {
        result.fromRoot = true;
        path.remove(0, 1);
    }
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (!path.isEmpty()) {
        result.parts = path.split(QLatin1Char('\\'));
        for (const QString& part : result.parts) {
            // An empty part, one over 255 characters or one with a control character returns with
            // valid still false.
            if (part.isEmpty() || part.size() > 255 || hasControlCharacter(part))
                return result;
        }
    }
    result.valid = true;
    return result;
}

// Returns the root itself for empty parts and null as soon as any part is missing.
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
        // created is only ever set to true, so the caller must start it at false, as parseHive
        // does.
        if (!next) {
            next = node->addChild(part);
            *created = true;
        }
        node = next;
    }
    return node;
}

// Parses the whole hive. On failure `error` names the line.
bool parseHive(const QByteArray& bytes, Node& root, QString& error) {
    QString content = QString::fromUtf8(bytes);
    // A UTF-8 byte order mark is dropped before the header check.
    if (content.startsWith(QChar(0xfeff)))
        content.remove(0, 1);
    const QStringList rawLines = content.split(QLatin1Char('\n'));

    bool headerSeen = false;
    Node* current = nullptr;
    // The values of the current key by name, so a key with many values is
    // read in one pass rather than by searching its values for each line.
    std::unordered_map<QString, std::size_t> valueIndex;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        // Taken before joining continued lines, so an error names the first physical line of the
        // value.
        const int lineNumber = static_cast<int>(i + 1);
        QString line = rawLines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A value's data may go on over several lines, each ending in a backslash.
        // (Only hexadecimal data does that: a quoted text ends in its quote.)
        while ((line.endsWith(QLatin1String(",\\")) || line.endsWith(QLatin1String(":\\"))) &&
               !line.startsWith(QLatin1Char('[')) && i + 1 < rawLines.size()) {
            // Only the backslash is chopped, leaving the comma or colon; "hex:01,\" followed by
            // "02" becomes "hex:01,02".
            line.chop(1);
            QString next = rawLines.at(++i);
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line.append(next.trimmed());
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        // The first line that is neither blank nor a comment must be one of the two headers.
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
            // A trailing backslash is rejected here, although splitKeyPath alone would drop it.
            if (!key.valid || (rest.endsWith(QLatin1Char('\\')))) {
                error = QStringLiteral("line %1: bad key name").arg(lineNumber);
                return false;
            }
            bool created = false;
            // A key named again is reopened and later values add to it, so the index is rebuilt
            // from its current values.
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
        // @ is the default value: its name stays empty.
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

namespace {

// ---- Writing the export layout ---------------------------------------------

QString quote(const QString& text) {
    // Escapes exactly what readQuoted unescapes, so the text reads back unchanged.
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
    // Two lowercase hex digits per byte, joined by commas on one line; empty data gives an empty
    // list.
    QStringList pieces;
    pieces.reserve(data.size());
    for (const char b : data)
        pieces.append(
            QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')));
    return pieces.join(QLatin1Char(','));
}

QString valueLine(const Value& v) {
    // An empty name is written as @, which the parser reads back as the default value.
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
        // E.g. bytes 2c 01 00 00 give dword:0000012c; any other length goes to the generic
        // hex(type) form below.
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
    // The type is written in hex with no padding, matching how parseValueData reads hex(n).
    return name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16) + hexList(v.data);
}

void writeNode(const Node& node, const QString& path, QString& out) {
    // The root has an empty path and is written by serializeHive; a key with no values still gets
    // its header line, so empty keys are kept.
    if (!path.isEmpty()) {
        out += QLatin1Char('[') + kRootName + QLatin1Char('\\') + path + QStringLiteral("]\n");
        for (const Value& v : node.values)
            out += valueLine(v) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    for (const auto& c : node.children)
        writeNode(*c, path.isEmpty() ? c->name : path + QLatin1Char('\\') + c->name, out);
}

} // namespace

QByteArray serializeHive(const Node& root) {
    QString out = QString::fromLatin1(kHeader) + QStringLiteral("\n\n");
    // The bare root key line is written only when the root has values.
    if (!root.values.empty()) {
        out += QLatin1Char('[') + kRootName + QStringLiteral("]\n");
        for (const Value& v : root.values)
            out += valueLine(v) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    writeNode(root, QString(), out);
    // Written as UTF-8 without a byte order mark.
    return out.toUtf8();
}

} // namespace hive
