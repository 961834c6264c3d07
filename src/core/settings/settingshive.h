#pragma once

#include <QByteArray>
#include <QString>

// The settings component: every setting of the program is read and written
// through it, one value per call.
//
// The hive is $XDG_CONFIG_HOME/tessaryn/registry.reg (~/.config/... when the
// variable is unset), a text file in the layout of a registry export below
// HKEY_CURRENT_USER. Key paths are relative to HKEY_CURRENT_USER with
// backslashes between the levels; a trailing backslash names the same key.
// Keys and value names compare without regard to letter case.
//
// The hive is parsed once per process and kept in memory by every instance
// together; it is read again only when the file on disk has changed (another
// program wrote it). A write locks the file against other programs, brings
// that copy up to date, changes the value and, only when it really changed,
// replaces the file atomically, so two instances (or two running programs)
// never lose each other's writes. A key that a load opens is created in
// memory and reaches the file with the next write. A hive that is a symbolic
// link stays one: the file it points to is replaced.
//
// A hive that cannot be read or parsed is reported once (naming the file and
// the line at fault) and is never rewritten; every call then goes on with
// its default, without a further message, until the file is mended. No lock
// is held while a message is shown.
//
// Stored encodings: strings as they are, integers as decimal text, flags as
// "-1"/"0", short strings as binary values of at most 255 bytes.
//
// Raised errors (AppError): "'%s' is not a valid integer value",
// "'%s' is not a valid boolean value", "Invalid data type for '%s'",
// "Failed to set data for '%s'", "Failed to create key %s".
class SettingsHive {
public:
    // Uses the per-user hive file (looked up at every call).
    SettingsHive() = default;
    // Uses the given hive file instead.
    explicit SettingsHive(QString hivePath) : m_hivePath(std::move(hivePath)) {}

    // $XDG_CONFIG_HOME/tessaryn/registry.reg, or ~/.config/tessaryn/registry.reg.
    static QString defaultHivePath();
    QString hivePath() const;

    void writeString(const QString& key, const QString& name, const QString& value);
    void readString(const QString& key, const QString& name, const QString& defaultValue,
                    QString& value);
    QString readString(const QString& key, const QString& name, const QString& defaultValue);

    // The bytes of a short text; only the first 255 bytes are kept.
    void writeBinary(const QString& key, const QString& name, const QByteArray& value);
    QByteArray readBinary(const QString& key, const QString& name, const QByteArray& defaultValue);

    void writeInteger(const QString& key, const QString& name, qint32 value);
    qint32 readInteger(const QString& key, const QString& name, qint32 defaultValue);

    void writeBoolean(const QString& key, const QString& name, bool value);
    bool readBoolean(const QString& key, const QString& name, bool defaultValue);

    // Creates the key with its missing parents; always true (raises when the
    // key cannot be created).
    bool addKey(const QString& key);
    // Opens (creates) the key, then deletes the key named `key` relative to
    // it, with all its subkeys, ignoring whether that exists. A relative path
    // thus addresses key\key and the key itself stays; a path beginning with a
    // backslash addresses the key below the root, which is then deleted.
    // False only when the key could not be opened.
    bool deleteKey(const QString& key);
    // Deletes one value of an existing key without creating anything; true
    // when the value was there and is gone.
    bool deleteValue(const QString& key, const QString& name);

    // How often this process parsed a hive file and replaced one, over all
    // hives and instances (for tests and benchmarks).
    struct Statistics {
        int parses = 0;
        int writes = 0;
    };
    static Statistics statistics();

private:
    QString m_hivePath;
};

// The conversions used on reading, exposed for the callers that convert
// stored text themselves. Both raise AppError with the texts above.
qint32 registryTextToInteger(const QString& text);
bool registryTextToBoolean(const QString& text);
