#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Plain files for tests of the file commands.

// Random bytes of the given size that start like a JPEG file (FF D8 FF E0),
// the same for the same seed.
QByteArray jpegLikeBytes(int size, quint32 seed);

// Writes data to path, failing the running test if it cannot.
void putFile(const QString& path, const QByteArray& data);

// A file's bytes, or "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
QByteArray fileBytes(const QString& path);

// Everything in a folder by name, hidden and special entries included.
QStringList folderEntries(const QString& folder);
