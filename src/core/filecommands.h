#pragma once

#include "cipher.h"

#include <QString>
#include <QtGlobal>
#include <functional>

// Encrypting and decrypting single files, shared by the main window's
// commands and the command-line tool.

// The target name for encryption (".xxx") or decryption (".jpg"): the
// extension of the last path component is replaced, or the new one appended
// when there is none. The new extension is always lower case.
QString RenameFileExtension(const QString& fileName, bool encrypt);

// The size of a file in bytes, only its low 32 bits as a signed number (a
// file of 2 GiB or more gives a wrong size), or -1 when the file cannot be
// opened for reading (missing, no access, a folder).
qint32 GetFileInfo(const QString& path);

// The message shown when an operation on source did not succeed.
QString fileCommandFailureMessage(const QString& source, bool encrypt);

// Runs the cipher over a whole file: source into target (which it creates
// or replaces), returns the number of bytes written as the cipher component
// counts them. Replaceable so tests can simulate faults.
using CipherFileRun = std::function<qint32(const QString& source, const QString& target,
                                           bool encrypt, const CipherKeys& keys)>;

// The program's cipher component.
qint32 runFileCipher(const QString& source, const QString& target, bool encrypt,
                     const CipherKeys& keys);

enum class FileCommandOutcome {
    Success,       // target complete and on disk, source deleted (or left if undeletable)
    Failed,        // the success test failed; no target was left, source untouched
    TargetExists,  // a file of the target name was already there; nothing touched
    CannotPublish, // the finished target could not be put under its name; source untouched
};

struct FileCommandResult {
    FileCommandOutcome outcome = FileCommandOutcome::Failed;
    QString target;
    qint32 sourceSize = -1;
    qint32 written = 0;
    qint32 targetSize = -1;
    bool sourceDeleted = false;
    bool success() const { return outcome == FileCommandOutcome::Success; }
};

// Encrypts (or decrypts) source into RenameFileExtension(source, encrypt).
// The target is written under a temporary name in its folder, flushed to
// disk and checked: the count written equals the source's size measured
// before, the written file has that size, and it is not empty; a decrypted
// file must begin with the JPEG start marker FF D8 FF, so a wrong password
// never costs the encrypted file. Only then is it moved under its real name
// (never replacing an existing file) and the source deleted. On any failure
// the temporary file is removed and the source stays. Shows no message of
// its own apart from the cipher's.
FileCommandResult encryptFileCommand(const QString& source, bool encrypt, const CipherKeys& keys,
                                     const CipherFileRun& run = runFileCipher);
