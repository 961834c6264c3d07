/*
 * Maps the program's settings between the hive and the main window state. Each read function fills
 * one part of MainState from values below state.settingsKey, and each save function writes the
 * same values back under the same names. Most reads first reset their part to defaults and store
 * what they read only after every read for that part has succeeded. An AppError from the hive then
 * leaves that part at its defaults instead of half filled. Folder values go through encodeFolder
 * on the way into the hive and decodeFolder on the way out.
 */
#include "settings/settingsstore.h"

namespace {

// Sentinel default for SkinIndex; readSkin turns it into choice 0, so a stored 999 also reads back
// as 0.
constexpr int kSkinNeverStored = 999;

// Three keys stored as integers under one key, each cut to its low 16 bits.
CipherKeys readKeys(SettingsHive& reg, const QString& key, const char* multiplier,
                    const char* addend, const char* start, const CipherKeys& d) {
    // The keys are built in a local and returned only after all three reads, so a read that raises
    // leaves the caller's value untouched.
    CipherKeys keys;
    keys.multiplier = low16(reg.readInteger(key, multiplier, d.multiplier));
    keys.addend = low16(reg.readInteger(key, addend, d.addend));
    keys.start = low16(reg.readInteger(key, start, d.start));
    return keys;
}

} // namespace

// Example: "/home/u/pics" becomes "%systemroot%/home/u/pics", while a value already starting with
// that exact, case-sensitive prefix is returned as it is.
QString encodeFolder(const QString& folder) {
    if (folder.left(kDrivePlaceholder.size()) == kDrivePlaceholder)
        return folder;
    // The drive prefix of a POSIX path is empty: nothing is cut off.
    return kDrivePlaceholder + folder;
}

// Removes every occurrence, not only a leading one, comparing case-sensitively:
// "%systemroot%/home/u/pics" gives "/home/u/pics".
QString decodeFolder(const QString& stored) {
    QString folder = stored;
    folder.replace(kDrivePlaceholder, QString(), Qt::CaseSensitive);
    return folder;
}

void readStartKeys(SettingsHive& reg, MainState& state) {
    // Set before the read so that, when readKeys raises, the working keys still hold the built-in
    // values; the same values serve as read defaults for absent entries.
    state.workingKeys = kBuiltInStartKeys;
    state.workingKeys = readKeys(reg, state.settingsKey + kKeyCipher, "StartKey1", "StartKey2",
                                 "StartKey3", kBuiltInStartKeys);
}

void readSealedEncryption(SettingsHive& reg, MainState& state) {
    state.sealNewFiles =
        reg.readBoolean(state.settingsKey + kKeyCipher, "Sealed Encryption", false);
}

void readThumbnailView(SettingsHive& reg, MainState& state) {
    // Defaults go in first and the read values only after both reads, so a non-boolean
    // "Thumbnails" or non-integer cache size leaves both fields at their defaults.
    state.thumbnailView = false;
    state.thumbnailCacheMB = kDefaultThumbnailCacheMB;
    const QString key = state.settingsKey + kKeyView;
    const bool view = reg.readBoolean(key, "Thumbnails", false);
    const qint32 cacheMB = reg.readInteger(key, "Thumbnail Cache MB", kDefaultThumbnailCacheMB);
    state.thumbnailView = view;
    // Example: a stored 0 or -5 keeps kDefaultThumbnailCacheMB; a value above kMaxThumbnailCacheMB
    // becomes that maximum.
    if (cacheMB >= 1)
        state.thumbnailCacheMB = qMin(cacheMB, kMaxThumbnailCacheMB);
}

void readQuickStart(SettingsHive& reg, MainState& state) {
    // Set first so that an unconvertible stored value still leaves the quick start shown.
    state.showQuickStart = true;
    state.showQuickStart = reg.readBoolean(state.settingsKey + kKeyOptions, "Quick Start", true);
}

void readImageOptions(SettingsHive& reg, MainState& state) {
    // Reset first; the nine values collect in o and replace the state together, so one bad value
    // leaves all nine at their defaults.
    state.imageOptions = ImageOptions{};
    const QString key = state.settingsKey + kKeyImage;
    ImageOptions o;
    o.scale = reg.readInteger(key, "Scale", 0);
    o.pixelFormat = reg.readInteger(key, "PixelFormat", 0);
    o.colorspace = reg.readInteger(key, "Colorspace", 0);
    o.performance = reg.readInteger(key, "Performance", 0);
    o.incrementalDisplay = reg.readBoolean(key, "IncrementalDisplay", false);
    o.progressiveDisplay = reg.readBoolean(key, "ProgressiveDisplay", false);
    o.progressiveEncoding = reg.readBoolean(key, "ProgressiveEncoding", false);
    o.proportional = reg.readBoolean(key, "Proportional", false);
    o.stretchToFit = reg.readBoolean(key, "StretchToFit", false);
    state.imageOptions = o;
}

void checkVersion(SettingsHive& reg, const MainState& state) {
    const QString key = state.settingsKey + kKeyVersion;
    // An absent value reads as "0.0" and is therefore written unless the program version is that
    // text; a stored "1.1" with program version "1.2" is overwritten, while equal text writes
    // nothing.
    if (reg.readString(key, "VersionNo", "0.0") != state.programVersion)
        reg.writeString(key, "VersionNo", state.programVersion);
}

void readFolders(SettingsHive& reg, MainState& state, const QString& workingDirectory) {
    // targets and names are parallel arrays: index i pairs a state field with its value name.
    QString* const targets[] = {&state.programFolder, &state.openFolder, &state.saveFolder,
                                &state.initialFolder, &state.currentFolder};
    const char* const names[] = {"PathApp", "OpenDir", "SaveDir", "InitialDir", "CurrentDir"};
    // Working directory first, so a raise in any read below leaves all five folders at it.
    for (QString* t : targets)
        *t = workingDirectory;

    const QString key = state.settingsKey + kKeyPath;
    QString values[5];
    // All five reads finish before any write, and no target changes until the final loop.
    for (int i = 0; i < 5; ++i)
        values[i] = reg.readString(key, names[i], kFirstTime);
    for (int i = 0; i < 5; ++i) {
        // A marker is replaced by the encoded working directory and stored at once, so the next
        // start reads a folder instead of the marker; decoding it then gives the working directory
        // back.
        if (values[i] == kFirstTime) {
            values[i] = encodeFolder(workingDirectory);
            reg.writeString(key, names[i], values[i]);
        }
    }
    for (int i = 0; i < 5; ++i)
        *targets[i] = decodeFolder(values[i]);
}

PlacementAction readWindowPlacement(SettingsHive& reg, MainState& state) {
    // The state is reset first and p is stored only at the end, so a failed read leaves the
    // default placement and the caller keeps its own initial action.
    state.placement = WindowPlacement{};
    const QString key = state.settingsKey + kKeyWindows;
    WindowPlacement p;
    p.state = reg.readString(key, "WindowState", "Normal");
    // An unknown state text keeps Nothing, yet p.state still carries that text into
    // state.placement.
    PlacementAction action = PlacementAction::Nothing;
    if (p.state == QLatin1String("Normal")) {
        const WindowPlacement d;
        p.top = reg.readInteger(key, "Top", d.top);
        p.left = reg.readInteger(key, "Left", d.left);
        p.width = reg.readInteger(key, "Width", d.width);
        p.height = reg.readInteger(key, "Height", d.height);
        action = p == d ? PlacementAction::Centre : PlacementAction::Geometry;
    } else if (p.state == QLatin1String("Minimized")) {
        // In this branch and the Maximized one, p keeps its default-built position and size, and
        // those go into state.placement.
        action = PlacementAction::Minimized;
    } else if (p.state == QLatin1String("Maximized")) {
        action = PlacementAction::Maximized;
    }
    state.placement = p;
    return action;
}

void readFont(SettingsHive& reg, MainState& state) {
    state.font = FontSettings{};
    const QString key = state.settingsKey + kKeyFonts;
    FontSettings f;
    // Absent values give size 8 and an empty font name.
    f.size = reg.readInteger(key, "FontSize", 8);
    f.name = reg.readString(key, "FontName", QString());
    f.bold = reg.readBoolean(key, "FontStyleBold", false);
    f.italic = reg.readBoolean(key, "FontStyleItalic", false);
    f.underline = reg.readBoolean(key, "FontStyleUnderline", false);
    f.strikeout = reg.readBoolean(key, "FontStyleStrikeout", false);
    state.font = f;
}

void readSkin(SettingsHive& reg, MainState& state) {
    // Cleared first; file and choice are assigned together only after both reads succeed.
    state.skinFile.clear();
    state.skinChoice = 0;
    const QString key = state.settingsKey + kKeySkins;
    const QString file = reg.readString(key, "SkinFile", QString());
    int choice = reg.readInteger(key, "SkinIndex", kSkinNeverStored);
    if (choice == kSkinNeverStored)
        choice = 0;
    state.skinFile = file;
    state.skinChoice = choice;
}

void saveSettings(SettingsHive& reg, MainState& state, const WindowPlacement& current) {
    // Only four folders are saved; programFolder is read at start-up but not written here.
    const QString pathKey = state.settingsKey + kKeyPath;
    const struct {
        QString* folder;
        const char* name;
    } folders[] = {{&state.openFolder, "OpenDir"},
                   {&state.saveFolder, "SaveDir"},
                   {&state.currentFolder, "CurrentDir"},
                   {&state.initialFolder, "InitialDir"}};
    for (const auto& f : folders) {
        // Besides writing, this rewrites the state field to its encoded form, so afterwards the
        // state holds stored text and a repeated call writes no folders.
        if (f.folder->left(kDrivePlaceholder.size()) != kDrivePlaceholder) {
            *f.folder = encodeFolder(*f.folder);
            reg.writeString(pathKey, f.name, *f.folder);
        }
    }
    const QString windowsKey = state.settingsKey + kKeyWindows;
    reg.writeString(windowsKey, "WindowState", current.state);
    // A maximized window stores only its state text; the Top, Left, Width and Height already in
    // the hive stay, and readWindowPlacement does not read them for that state.
    if (current.state == QLatin1String("Maximized"))
        return;
    reg.writeInteger(windowsKey, "Top", current.top);
    reg.writeInteger(windowsKey, "Left", current.left);
    reg.writeInteger(windowsKey, "Width", current.width);
    reg.writeInteger(windowsKey, "Height", current.height);
}

void saveQuickStart(SettingsHive& reg, const QString& settingsKey, bool showQuickStart) {
    // Same key and value name as readQuickStart, so the next start reads this back.
    reg.writeBoolean(settingsKey + kKeyOptions, "Quick Start", showQuickStart);
}

void saveSealedEncryption(SettingsHive& reg, const QString& settingsKey, bool sealNewFiles) {
    reg.writeBoolean(settingsKey + kKeyCipher, "Sealed Encryption", sealNewFiles);
}

void saveThumbnailView(SettingsHive& reg, const QString& settingsKey, bool thumbnailView) {
    reg.writeBoolean(settingsKey + kKeyView, "Thumbnails", thumbnailView);
}

// Value names and types match readImageOptions one for one; renaming one side breaks the round
// trip.
void saveImageOptions(SettingsHive& reg, const QString& settingsKey, const ImageOptions& o) {
    const QString key = settingsKey + kKeyImage;
    reg.writeInteger(key, "Scale", o.scale);
    reg.writeInteger(key, "PixelFormat", o.pixelFormat);
    reg.writeInteger(key, "Colorspace", o.colorspace);
    reg.writeInteger(key, "Performance", o.performance);
    reg.writeBoolean(key, "IncrementalDisplay", o.incrementalDisplay);
    reg.writeBoolean(key, "ProgressiveDisplay", o.progressiveDisplay);
    reg.writeBoolean(key, "ProgressiveEncoding", o.progressiveEncoding);
    reg.writeBoolean(key, "Proportional", o.proportional);
    reg.writeBoolean(key, "StretchToFit", o.stretchToFit);
}

// Mirrors readFont; the name is stored as given, an empty one included.
void saveFont(SettingsHive& reg, const QString& settingsKey, const FontSettings& f) {
    const QString key = settingsKey + kKeyFonts;
    reg.writeInteger(key, "FontSize", f.size);
    reg.writeString(key, "FontName", f.name);
    reg.writeBoolean(key, "FontStyleBold", f.bold);
    reg.writeBoolean(key, "FontStyleItalic", f.italic);
    reg.writeBoolean(key, "FontStyleUnderline", f.underline);
    reg.writeBoolean(key, "FontStyleStrikeout", f.strikeout);
}

void saveSkin(SettingsHive& reg, const QString& settingsKey, const QString& skinFile,
              int skinChoice) {
    // SkinIndex is written as given, so a choice of 999 reads back as 0 through kSkinNeverStored.
    const QString key = settingsKey + kKeySkins;
    reg.writeString(key, "SkinFile", skinFile);
    reg.writeInteger(key, "SkinIndex", skinChoice);
}
