#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The settings file's contents: a tree of keys holding named values, read
// from and written in the registry export layout ("Windows Registry Editor
// Version 5.00", a "[key]" line for each key, then its "name"=value lines).
// The settings hive (settingshive.h) keeps one such tree per file and process.
namespace hive {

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

// Splits a key path into its levels. A leading backslash (a path from the
// root) and one trailing backslash are dropped. Empty levels, control
// characters and over-long names make the path unusable.
struct KeyPath {
    bool valid = false;
    bool fromRoot = false;
    QStringList parts;
};
KeyPath splitKeyPath(QString path);

// The key at this path below root, or null.
Node* findKey(Node& root, const QStringList& parts);
// The key at this path below root, created with its missing levels (created
// is set when a level was added).
Node* createKey(Node& root, const QStringList& parts, bool* created);

// Parses a whole settings file into root. On failure error names the line.
bool parseHive(const QByteArray& bytes, Node& root, QString& error);
// The settings file's text for the tree below root.
QByteArray serializeHive(const Node& root);

} // namespace hive
