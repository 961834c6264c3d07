/*
 * Loads a picture file into a LoadedPicture and writes JPEG bytes back out, sorting files by their
 * upper-cased extension. readPictureFile checks the path with stat and reads only .xxx or
 * JPEG-named files of at most 1 GiB, through a descriptor that must be a regular file. It then
 * opens sealed data with the keyring or deciphers classic .xxx data in memory, and gives the bytes
 * to the picture's loadFromData. loadPictureFile wraps it and adds the user's message.
 * savePictureBytes picks sealed, enciphered or plain bytes and writes them through QSaveFile, so
 * the target changes only on commit.
 */
#include "pictures/pictureloader.h"

#include "apperror.h"
#include "crypto/sealedformat.h"
#include "files/posixfile.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <sys/stat.h>

// Only the name part is searched, so a dot in a folder does not count: "a.b/photo.jpeg" gives
// ".JPEG" and "a.b/photo" gives an empty string.
QString upperExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

bool isEncryptedName(const QString& path) {
    return upperExtension(path) == QLatin1String(".XXX");
}

bool isJpegName(const QString& path) {
    const QString ext = upperExtension(path);
    return ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG");
}

namespace {
// 2^30 bytes; a larger file is never read, so its bytes stay empty and it ends as Invalid with "No
// picture data".
constexpr qint64 kMaxPictureFileBytes = qint64(1) << 30;
}

LoadedPicture loadPictureFile(const QString& path, const CipherKeys& keys) {
    LoadedPicture result = readPictureFile(path, keys);
    if (result.outcome == LoadOutcome::Missing)
        messages().error(QString::fromLatin1(kFileMissingMessage));
    else if (result.outcome == LoadOutcome::Invalid)
        messages().error(QString::fromLatin1(kInvalidPictureMessage) +
                         sealedRefusalNote(result.sealStatus));
    return result;
}

LoadedPicture readPictureFile(const QString& path, const CipherKeys& keys) {
    LoadedPicture result;
    // The name's own bytes (QFileInfo would lose those that are not UTF-8).
    const QByteArray rawPath = encodePath(path);
    struct stat info {};
    // An empty path, a failed stat or a folder all count as Missing, before any extension check.
    if (path.isEmpty() || ::stat(rawPath.constData(), &info) != 0 || S_ISDIR(info.st_mode)) {
        result.outcome = LoadOutcome::Missing;
        return result;
    }
    const bool encrypted = isEncryptedName(path);
    QByteArray bytes;
    // A file far larger than any picture the decoder accepts is not read in.
    if ((encrypted || isJpegName(path)) && info.st_size <= kMaxPictureFileBytes) {
        // Only a regular file, and nothing waits for a FIFO's writer.
        const RegularFile opened = openRegularFile(rawPath);
        QFile file;
        // DontCloseHandle leaves the descriptor with `opened`; `file` is destroyed first and only
        // borrows it.
        if (!opened.valid() ||
            !file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            throw AppError(QStringLiteral("Cannot open file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(path),
                                    opened.notRegular
                                        ? QStringLiteral("Not a regular file")
                                        : QString::fromLocal8Bit(std::strerror(opened.error))));
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("Cannot read file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
        // An .xxx file without the sealed header is taken as the classic cipher.
        if (encrypted && hasSealedMagic(bytes)) {
            // Shown only when every chunk authenticated; never written out.
            SealStatus status = SealStatus::Ok;
            bytes = openSealedBuffer(bytes, sealKeyring(), &status);
            result.sealStatus = status;
            // The status text is set as the reason here, so the fallback reason further down does
            // not replace it.
            if (status != SealStatus::Ok)
                result.reason = sealStatusText(status);
        } else if (encrypted) {
            bytes = cipherBuffer(bytes, keys, false);
        }
    }
    // Empty bytes never reach the decoder: a skipped extension, an oversized file or an empty
    // decryption result all fall through to Invalid.
    if (!bytes.isEmpty() && result.picture.loadFromData(bytes, &result.reason)) {
        result.outcome = encrypted ? LoadOutcome::Encrypted : LoadOutcome::Plain;
        return result;
    }
    // A reason from the decoder or the seal is kept. Otherwise a name such as "photo.png" gets
    // "Unknown picture file extension".
    if (result.reason.isEmpty())
        result.reason = encrypted || isJpegName(path)
                            ? QStringLiteral("No picture data")
                            : QStringLiteral("Unknown picture file extension");
    result.outcome = LoadOutcome::Invalid;
    return result;
}

bool savePictureBytes(const QString& target, const QByteArray& jpegBytes, const CipherKeys& keys,
                      bool seal) {
    if (jpegBytes.isEmpty())
        return false;
    const bool encrypt = isEncryptedName(target);
    QByteArray out;
    // Sealing applies only to .xxx targets; `seal` is ignored for any other name.
    if (encrypt && seal)
        out = sealBuffer(jpegBytes, sealKeyring(), nullptr, newFileSealParameters());
    else
        out = encrypt ? cipherBuffer(jpegBytes, keys, true) : jpegBytes;
    // jpegBytes were not empty, so empty output here comes from sealBuffer or cipherBuffer.
    if (out.isEmpty()) {
        // No password for sealing (or no memory for its key): nothing written.
        messages().error(QStringLiteral("ERROR: Cannot write to drive."));
        return false;
    }
    QSaveFile file(target);
    // Without the direct-write fallback, a folder where no temporary file can be made fails the
    // open instead of overwriting the target in place.
    file.setDirectWriteFallback(false);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok)
        ok = file.write(out) == out.size();
    if (ok)
        ok = file.commit();
    if (ok)
        return true;
    // The reason is read before cancelWriting discards the temporary file.
    const QString reason = file.errorString();
    file.cancelWriting();
    if (encrypt) {
        messages().error(QStringLiteral("ERROR: Cannot write to drive."));
        return false;
    }
    throw AppError(QStringLiteral("Cannot create file \"%1\". %2")
                       .arg(QDir::toNativeSeparators(target), reason));
}
