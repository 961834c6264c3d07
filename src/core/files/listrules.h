#pragma once

#include "settings/mainstate.h"

#include <QString>

// Rules of the main window that need no window.

// Texts of the main window's own messages.
inline const QString kInvalidFiletypeMessage =
    QStringLiteral("ERROR: Invalid filetype for Tessaryn. Filetype must be XXX or JPG or JPEG.");
inline const QString kJpegListTitle = QStringLiteral("JPEG Files - Not Encrypted");
inline const QString kXxxListTitle = QStringLiteral("XXX Files - Encrypted JPEG");

// Whether a file named on the command line is shown: its last three
// characters are "XXX" or "JPG", or its last four "JPEG" (letter case
// ignored, no dot needed).
bool isShowableArgument(const QString& argument);

// The enabled state of the file commands for the list that is shown.
struct FileCommandStates {
    bool remove = false;
    bool encrypt = false;
    bool decrypt = false;
    bool encryptAll = false;
    bool decryptAll = false;
    bool viewImage = false;
    bool properties = false;
    bool print = false;
    bool saveAs = false;
    friend bool operator==(const FileCommandStates&, const FileCommandStates&) = default;
};

// The enable rule for the JPEG or XXX list (not for ListKind::None, where
// nothing changes): selected is whether an entry is selected, count the
// number of entries.
FileCommandStates fileCommandStates(ListKind shown, bool selected, int count);
