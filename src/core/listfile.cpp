#include "listfile.h"

#include "apperror.h"
#include "posixfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString fileErrorText(const QString& action, const QString& path, const QString& reason) {
    return QStringLiteral("%1 \"%2\". %3").arg(action, QDir::toNativeSeparators(path), reason);
}

} // namespace

QString entryFromBytes(QByteArrayView bytes) {
    return decodePath(bytes);
}

QByteArray entryToBytes(const QString& entry) {
    return encodePath(entry);
}

QStringList parseListFile(const QByteArray& content) {
    QByteArrayView text(content);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);

    QStringList entries;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        entries.append(entryFromBytes(text.sliced(start, i - start)));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end; a line end at the very end adds nothing.
    if (start < n)
        entries.append(entryFromBytes(text.sliced(start)));
    return entries;
}

QByteArray formatListFile(const QStringList& entries) {
    QByteArray out;
    qsizetype total = 0;
    for (const QString& e : entries)
        total += e.size() + 2;
    out.reserve(total);
    for (const QString& e : entries) {
        out.append(entryToBytes(e));
        out.append("\r\n", 2);
    }
    return out;
}

QString dataFolderPath(const QString& programFolder) {
    return programFolder + QStringLiteral("/data");
}

QString listFilePath(const QString& programFolder, ListKind kind) {
    return dataFolderPath(programFolder) +
           (kind == ListKind::Xxx ? QStringLiteral("/xxx.dat") : QStringLiteral("/jpg.dat"));
}

std::optional<QStringList> readListFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("Is a directory") : file.errorString();
        throw AppError(fileErrorText(QStringLiteral("Cannot open file"), path, reason));
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(fileErrorText(QStringLiteral("Cannot read file"), path, file.errorString()));
    return parseListFile(content);
}

void ensureDataFolder(const QString& programFolder) {
    const QString folder = dataFolderPath(programFolder);
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkdir(folder))
        throw AppError(QStringLiteral("Unable to create directory \"%1\".")
                           .arg(QDir::toNativeSeparators(folder)));
}

void writeListFile(const QString& path, const QStringList& entries) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            fileErrorText(QStringLiteral("Cannot create file"), path, file.errorString()));
    const QByteArray content = formatListFile(entries);
    if (file.write(content) != content.size() || !file.commit())
        throw AppError(
            fileErrorText(QStringLiteral("Cannot write file"), path, file.errorString()));
}
