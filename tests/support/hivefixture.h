#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A private settings hive for one test: points XDG_CONFIG_HOME at a fresh
// temporary folder so nothing touches the user's real settings.
class HiveFixture {
public:
    HiveFixture() { qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit()); }

    QString configHome() const { return m_dir.path(); }
    QString hivePath() const { return m_dir.path() + "/tessaryn/registry.reg"; }

    QByteArray read() const {
        QFile f(hivePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray& bytes) const {
        QDir().mkpath(m_dir.path() + "/tessaryn");
        QFile f(hivePath());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    // Puts new content in place the way a program saving the hive does: a
    // new file renamed over the old one (a new file, never the one read).
    bool replace(const QByteArray& bytes) const {
        QDir().mkpath(m_dir.path() + "/tessaryn");
        QFile f(hivePath() + ".new");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        QFile::remove(hivePath());
        return f.rename(hivePath());
    }
    // The hive text of one key: the lines after its section header up to the
    // next blank line, or a null array when the section is missing.
    QByteArray section(const QByteArray& keyBelowRoot) const {
        const QByteArray text = read();
        const QByteArray header = "[HKEY_CURRENT_USER\\" + keyBelowRoot + "]\n";
        const qsizetype at = text.indexOf(header);
        if (at < 0)
            return QByteArray();
        const qsizetype start = at + header.size();
        const qsizetype end = text.indexOf("\n\n", start - 1);
        return text.mid(start, end < 0 ? -1 : end - start + 1);
    }

private:
    QTemporaryDir m_dir;
};
