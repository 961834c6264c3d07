#pragma once

#include "crypto/cipher.h"
#include "crypto/sealedformat.h"
#include "pictures/jpegpicture.h"

#include <QString>

// Loading a file for the image view and saving the shown picture, shared by
// the main window and the command-line tool. Encrypted files are decrypted in
// memory only; no plain copy is ever written for viewing.

inline constexpr const char* kFileMissingMessage =
    "ERROR: This file does not exist. It may have been renamed or moved. Please refresh your "
    "file list using the Search Files form.";
inline constexpr const char* kInvalidPictureMessage =
    "ERROR: Either this file is not a valid JPEG image OR you have not entered the same password "
    "that you used to encrypt this file.";

// The extension of the name part of a path, from its last "." (dot
// included), upper-cased; empty when the name part has no dot.
QString upperExtension(const QString& path);
// True for names whose extension is ".xxx" in any letter case.
bool isEncryptedName(const QString& path);
// True for the extensions the loader reads as JPEG pictures.
bool isJpegName(const QString& path);

enum class LoadOutcome {
    Missing,   // no file of that name
    Invalid,   // not a JPEG picture (or decrypted with other keys)
    Plain,     // a plain JPEG file loaded
    Encrypted, // an encrypted file decrypted and loaded
};

struct LoadedPicture {
    LoadOutcome outcome = LoadOutcome::Missing;
    JpegPicture picture;
    // libjpeg's reason when the outcome is Invalid (for diagnostics only).
    QString reason;
    // Why a sealed file was refused (Ok for every other file).
    SealStatus sealStatus = SealStatus::Ok;
    bool shown() const {
        return outcome == LoadOutcome::Plain || outcome == LoadOutcome::Encrypted;
    }
};

// Loads `path` as the viewer does: a missing file or data that is not a JPEG
// picture gives the outcome and shows its message (for a refused sealed file
// followed by a line that says why); an ".xxx" file is read
// whole, decrypted with `keys` in memory and loaded from there (a sealed one
// is opened with the session's keyring and is Invalid unless every chunk
// authenticated); other files
// load as they are, by their extension. A file that exists but cannot be
// opened or read throws AppError with the failure's text (no message here).
LoadedPicture loadPictureFile(const QString& path, const CipherKeys& keys);

// Reads `path` as loadPictureFile does, without a message: a missing file or
// data that is not a JPEG picture only gives its outcome. It throws as
// loadPictureFile does.
LoadedPicture readPictureFile(const QString& path, const CipherKeys& keys);

// Writes the shown picture's JPEG bytes to `target`: enciphered with `keys`
// when its extension is ".xxx" (sealed with the session's keyring instead
// when `seal` is set), as they are otherwise. The file appears only
// when complete; a failure leaves any existing file of that name untouched.
// An unwritable encrypted target shows "ERROR: Cannot write to drive." and
// returns false; an unwritable plain target throws AppError with the
// failure's text. Empty bytes write nothing and return false.
bool savePictureBytes(const QString& target, const QByteArray& jpegBytes, const CipherKeys& keys,
                      bool seal = false);
