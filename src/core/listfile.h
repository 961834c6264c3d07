#pragma once

#include "mainstate.h"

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

// Creates the data folder when it is missing (one level: the program folder
// must exist); throws AppError when it cannot.
void ensureDataFolder(const QString& programFolder);

// Replaces a list file atomically: either the whole new content is in place
// or the old file is left untouched. Throws AppError on failure.
void writeListFile(const QString& path, const QStringList& entries);
