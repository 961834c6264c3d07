#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Plain files for tests.

// Random bytes of the given size, the same for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);

// randomBytes that start like a JPEG file (FF D8 FF E0).
QByteArray jpegLikeBytes(int size, quint32 seed);

// Writes bytes to a file; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
// A file's bytes, or nothing when it cannot be read.
QByteArray readFile(const QString& path);

// Writes data to path, failing the running test if it cannot. The path
// meets the system as the program's own paths do (encodePath), so names
// that are not UTF-8 work too.
void putFile(const QString& path, const QByteArray& data);

// A file's bytes, or "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one. The path as for putFile.
QByteArray fileBytes(const QString& path);

// Everything in a folder by name, hidden and special entries included.
QStringList folderEntries(const QString& folder);
