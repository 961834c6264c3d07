#pragma once

#include "crypto/cipher.h"

#include <QString>

// How pictures are decoded and shown; names follow their stored values.
struct ImageOptions {
    int scale = 0;       // 0 full size, 1 half, 2 quarter, 3 eighth
    int pixelFormat = 0; // 0 24-bit, 1 8-bit
    int colorspace = 0;  // 0 colour, 1 grayscale
    int performance = 0; // 0 best quality, 1 best speed
    bool incrementalDisplay = false;
    bool progressiveDisplay = false;
    bool progressiveEncoding = false;
    bool proportional = false;
    bool stretchToFit = false;
    friend bool operator==(const ImageOptions&, const ImageOptions&) = default;
};

// The window font as stored.
struct FontSettings {
    int size = 8;
    QString name; // empty keeps the design font
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    friend bool operator==(const FontSettings&, const FontSettings&) = default;
};

// The main window's placement as stored.
struct WindowPlacement {
    QString state = "Normal"; // "Normal", "Minimized" or "Maximized"
    int top = 184;
    int left = 262;
    int width = 500;
    int height = 400;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

enum class ListKind { None, Jpg, Xxx };

// The bound of the thumbnails' memory cache, in MB: by default, and at most.
inline constexpr int kDefaultThumbnailCacheMB = 128;
inline constexpr int kMaxThumbnailCacheMB = 4096;

// The program-wide state held by the main window. Dialogs change it directly;
// the worker thread of the search never touches it.
struct MainState {
    QString currentFile;
    // The file name last chosen in the Open dialog (empty until one is).
    QString openDialogFileName;
    // The file whose picture the image view holds: set by each successful
    // show, emptied with the picture (empty for the start picture).
    QString shownFile;
    ImageOptions imageOptions;
    CipherKeys workingKeys;
    // Whether new ".xxx" files are written in the sealed format ("Sealed
    // Encryption" in the Options menu) instead of the classic one.
    bool sealNewFiles = false;
    // Whether the lists show thumbnails ("Thumbnails" in the View menu), and
    // the bound of the thumbnails' memory cache.
    bool thumbnailView = false;
    int thumbnailCacheMB = kDefaultThumbnailCacheMB;

    QString vendorContactName;
    QString vendorEmail;
    QString vendorWeb;
    QString productName = "Tessaryn";
    QString settingsKey = "Software\\Brindlecove Software\\Tessaryn\\";
    QString programVersion = "1.0";

    QString programFolder;
    QString openFolder;
    QString saveFolder;
    QString initialFolder;
    QString currentFolder;

    bool firstActivation = true;
    bool startAnimation = true;
    QString activeDialogName = "Form1";
    ListKind lastList = ListKind::None;
    bool pendingEncryptAll = false;
    bool pendingDecryptAll = false;
    bool noFilesPrompt = false;
    bool searchWindowOpen = false;
    // The folder the last search started from; a new search window opens
    // there (at the home folder before the first search).
    QString lastSearchFolder;
    bool loadFailed = false;
    bool showQuickStart = false;

    QString skinFile;
    int skinChoice = 0;

    // Read at start-up, applied to the window by the window itself.
    WindowPlacement placement;
    FontSettings font;
};
