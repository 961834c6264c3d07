#pragma once

#include "settings/mainstate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// The two list files below the program folder: data/jpg.dat and data/xxx.dat.
// One entry per line; every line written ends with CR LF; reading accepts
// CR LF, CR and LF, a last line without an end, and stops at a NUL byte.
//
// Entries are 8-bit text. Valid UTF-8 becomes the matching characters; every
// byte that is not part of valid UTF-8 is kept as the character U+DC00 + byte,
// so a list file read and written back keeps its bytes exactly.

QString entryFromBytes(QByteArrayView bytes);
QByteArray entryToBytes(const QString& entry);

// Splits the content of a list file into its entries.
QStringList parseListFile(const QByteArray& content);
// The content of a list file for the given entries.
QByteArray formatListFile(const QStringList& entries);

// <program folder>/data
QString dataFolderPath(const QString& programFolder);
// <program folder>/data/jpg.dat or <program folder>/data/xxx.dat
QString listFilePath(const QString& programFolder, ListKind kind);

// Reads a list file. No value when no file or folder of that name exists;
// throws AppError when it exists but cannot be read.
std::optional<QStringList> readListFile(const QString& path);
// The same, giving the file's bytes.
std::optional<QByteArray> readListFileBytes(const QString& path);

// Creates the data folder when it is missing (one level: the program folder
// must exist); throws AppError when it cannot.
void ensureDataFolder(const QString& programFolder);

// Replaces a list file atomically: either the whole new content is in place
// or the old file is left untouched. Throws AppError on failure.
void writeListFile(const QString& path, const QStringList& entries);

// One list file kept between runs. What the start found in the file decides
// how the list is written at close, so nothing the file held and nothing
// the user did during the run is lost:
// - a file that could not be read is never written over; the list goes to a
//   new file beside it instead (when it has entries), and the user is told
//   where;
// - a file whose reading stopped at a NUL byte lost what followed the NUL;
//   before it is first written over, a copy of it is kept beside it and the
//   user is told once.
// Messages go through messages().
class ListFileKeeper {
public:
    // Reads the list file as readListFile does and remembers what it found.
    std::optional<QStringList> load(const QString& path);
    // Writes the entries to the list file (or beside it, as said above).
    // Throws AppError when that fails.
    void save(const QString& path, const QStringList& entries);

private:
    enum class Found { Readable, Unreadable, CutAtNul };
    QString m_path;
    Found m_found = Found::Readable;
    QString m_savedBeside; // where the list of a file that could not be read goes
};
