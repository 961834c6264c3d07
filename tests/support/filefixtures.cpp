/*
 * Creates test data and reads and writes test files. The random data comes from a seeded
 * generator, so the same seed gives the same bytes. writeFile and readFile use QFile on plain
 * paths and fail softly. putFile and fileBytes open through retryOpen on encodePath and hand the
 * descriptor to QFile with DontCloseHandle, so Fd closes it.
 */
#include "filefixtures.h"

#include "files/posixfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    // bounded(256) gives each byte a value from 0 to 255.
    for (char& c : data)
        c = static_cast<char>(gen.bounded(256));
    return data;
}

QByteArray jpegLikeBytes(int size, quint32 seed) {
    QByteArray data = randomBytes(size, seed);
    const char marker[] = {char(0xFF), char(0xD8), char(0xFF), char(0xE0)};
    // The i < size check keeps short data in bounds: size 2 gets only FF D8.
    for (int i = 0; i < 4 && i < size; ++i)
        data[i] = marker[i];
    return data;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void putFile(const QString& path, const QByteArray& data) {
    const Fd fd(retryOpen(encodePath(path), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    QFile f;
    // QVERIFY2 and QCOMPARE return from this helper only; the running test is still marked as
    // failed.
    QVERIFY2(fd.valid() && f.open(fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle),
             qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray fileBytes(const QString& path) {
    const Fd fd(retryOpen(encodePath(path), O_RDONLY));
    QFile f;
    if (!fd.valid() || !f.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return "<missing>";
    return f.readAll();
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
