/*
 * Test helpers for folder trees: touch creates empty files, and findOrder lists a tree by running
 * the external find command.
 */
#include "scantree.h"

#include "files/posixfile.h"

#include <QFile>
#include <QProcess>
#include <QTest>

void touch(const QString& path) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

QStringList findOrder(const QString& root, bool recursive) {
    QProcess find;
    QStringList args{root, "-mindepth", "1"};
    if (!recursive)
        args << "-maxdepth"
             << "1";
    // NUL separators keep names that contain newlines whole, and -mindepth 1 leaves root itself
    // out.
    args << "-print0";
    find.start("find", args);
    find.waitForFinished(-1);
    QStringList out;
    for (const QByteArray& p : find.readAllStandardOutput().split('\0'))
        if (!p.isEmpty())
            out << decodePath(p);
    return out;
}
