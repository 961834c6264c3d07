#pragma once

#include "crypto/cipher.h"
#include "crypto/filecipher.h"
#include "settings/mainstate.h"
#include "settings/settingshive.h"

#include <QString>

// The program's settings below the settings key (MainState::settingsKey),
// read once at start-up into the main window state and written back when a
// dialog is confirmed and when the main window closes.
//
// How the main window uses it. Each start-up step is one call; a call either
// fills its part of the state completely or, when a stored value does not
// convert (AppError), leaves that part at the step's defaults, so the window
// reports the error and goes on with the next step:
//
//     SettingsHive& reg = m_settingsHive;
//     runCommand([&] { readStartKeys(reg, state); });   // working keys
//     runCommand([&] { readQuickStart(reg, state); });
//     runCommand([&] { readImageOptions(reg, state); });
//     runCommand([&] { checkVersion(reg, state); });
//     runCommand([&] { readFolders(reg, state, QDir::currentPath()); });
//     PlacementAction placement = PlacementAction::Centre;
//     runCommand([&] { placement = readWindowPlacement(reg, state); });
//     ... apply state.placement as `placement` says ...
//     runCommand([&] { readFont(reg, state); });
//     ... later in the sequence ...
//     runCommand([&] { readSkin(reg, state); });
//
// and when it closes:
//
//     runCommand([&] { saveSettings(reg, state, currentPlacement); });
//
// where currentPlacement holds the state text ("Normal", "Minimized",
// "Maximized") and the window's current top, left and outer size.

// Subkeys, appended to the settings key.
inline const QString kKeyOptions = QStringLiteral("Options\\");
inline const QString kKeyImage = QStringLiteral("Options\\Image");
inline const QString kKeyFonts = QStringLiteral("Options\\Fonts");
inline const QString kKeySkins = QStringLiteral("Options\\Skins");
inline const QString kKeyCipher = QStringLiteral("Options\\Cipher");
inline const QString kKeyView = QStringLiteral("Options\\View");
inline const QString kKeyVersion = QStringLiteral("Version");
inline const QString kKeyPath = QStringLiteral("Path\\");
inline const QString kKeyWindows = QStringLiteral("Windows");

// The first-run marker of the folder values and the drive placeholder.
inline const QString kFirstTime = QStringLiteral("First Time");
inline const QString kDrivePlaceholder = QStringLiteral("%systemroot%");

// Built-in start values of the working keys, used until a password is
// given. They are only defaults: "StartKey1", "StartKey2" and "StartKey3"
// under "Options\Cipher" take their place when present. The program reads
// these values and never writes them.
inline constexpr CipherKeys kBuiltInStartKeys{24733, 7919, 50261};

// The folder encoding. POSIX paths have no drive letter, so the drive the
// placeholder stands for is empty: a folder is stored as the placeholder
// followed by its full path.
QString
encodeFolder(const QString& folder); // unchanged when it already begins with the placeholder
QString decodeFolder(const QString& stored); // every placeholder replaced by the (empty) drive

// Sets the working keys to their start values ("Options\Cipher", each
// value taken by its low 16 bits).
void readStartKeys(SettingsHive& reg, MainState& state);

// "Sealed Encryption" under "Options\Cipher" into state.sealNewFiles
// (default false: the classic format).
void readSealedEncryption(SettingsHive& reg, MainState& state);

// "Thumbnails" and "Thumbnail Cache MB" under "Options\View" into
// state.thumbnailView (default false: the list of paths) and
// state.thumbnailCacheMB (default kDefaultThumbnailCacheMB; a value below 1
// keeps the default, one above kMaxThumbnailCacheMB is cut to it).
void readThumbnailView(SettingsHive& reg, MainState& state);

// "Quick Start" into state.showQuickStart (default true).
void readQuickStart(SettingsHive& reg, MainState& state);
// The nine image values into state.imageOptions (defaults 0 and false).
void readImageOptions(SettingsHive& reg, MainState& state);
// Writes the program version when the stored one differs from it.
void checkVersion(SettingsHive& reg, const MainState& state);
// The five folder values: a value still holding the first-run marker becomes
// the encoded working directory and is written at once; then each is decoded.
// Defaults: the working directory.
void readFolders(SettingsHive& reg, MainState& state, const QString& workingDirectory);

// What the window does with state.placement after readWindowPlacement.
enum class PlacementAction {
    Geometry,  // state "Normal": move and size the window to the read values
    Centre,    // state "Normal" with the four default values: centre it
    Minimized, // set the state; position and size are not read
    Maximized, // likewise
    Nothing,   // an unknown state text: leave the window as it is
};
PlacementAction readWindowPlacement(SettingsHive& reg, MainState& state);

// The six font values into state.font.
void readFont(SettingsHive& reg, MainState& state);
// "SkinFile" and "SkinIndex" into state.skinFile and state.skinChoice; the
// default 999 (nothing stored yet) becomes 0.
void readSkin(SettingsHive& reg, MainState& state);

// At close: writes the open, save, current and initial folders (encoded;
// the encoded form also replaces the value in the state; values that already
// begin with the placeholder are not written), the window state text and,
// unless maximized, the position and outer size of `current`.
void saveSettings(SettingsHive& reg, MainState& state, const WindowPlacement& current);

// Writes made when a dialog is confirmed.
void saveQuickStart(SettingsHive& reg, const QString& settingsKey, bool showQuickStart);
void saveSealedEncryption(SettingsHive& reg, const QString& settingsKey, bool sealNewFiles);
void saveThumbnailView(SettingsHive& reg, const QString& settingsKey, bool thumbnailView);
void saveImageOptions(SettingsHive& reg, const QString& settingsKey, const ImageOptions& options);
void saveFont(SettingsHive& reg, const QString& settingsKey, const FontSettings& font);
void saveSkin(SettingsHive& reg, const QString& settingsKey, const QString& skinFile,
              int skinChoice);
