#include "filefixtures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

QByteArray jpegLikeBytes(int size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    const char marker[] = {char(0xFF), char(0xD8), char(0xFF), char(0xE0)};
    for (int i = 0; i < 4 && i < size; ++i)
        data[i] = marker[i];
    return data;
}

void putFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
