#include "settings/settingsstore.h"

namespace {

constexpr int kSkinNeverStored = 999;

// Three keys stored as integers under one key, each cut to its low 16 bits.
CipherKeys readKeys(TKvRegistry& reg, const QString& key, const char* multiplier,
                    const char* addend, const char* start, const CipherKeys& d) {
    CipherKeys keys;
    keys.multiplier = low16(reg.LoadIntegerFromRegistry(key, multiplier, d.multiplier));
    keys.addend = low16(reg.LoadIntegerFromRegistry(key, addend, d.addend));
    keys.start = low16(reg.LoadIntegerFromRegistry(key, start, d.start));
    return keys;
}

} // namespace

QString encodeFolder(const QString& folder) {
    if (folder.left(kDrivePlaceholder.size()) == kDrivePlaceholder)
        return folder;
    // The drive prefix of a POSIX path is empty: nothing is cut off.
    return kDrivePlaceholder + folder;
}

QString decodeFolder(const QString& stored) {
    QString folder = stored;
    folder.replace(kDrivePlaceholder, QString(), Qt::CaseSensitive);
    return folder;
}

void readStartKeys(TKvRegistry& reg, MainState& state) {
    state.workingKeys = kBuiltInStartKeys;
    state.workingKeys = readKeys(reg, state.settingsKey + kKeyCipher, "StartKey1", "StartKey2",
                                 "StartKey3", kBuiltInStartKeys);
}

void readQuickStart(TKvRegistry& reg, MainState& state) {
    state.showQuickStart = true;
    state.showQuickStart =
        reg.LoadBooleanFromRegistry(state.settingsKey + kKeyOptions, "Quick Start", true);
}

void readImageOptions(TKvRegistry& reg, MainState& state) {
    state.imageOptions = ImageOptions{};
    const QString key = state.settingsKey + kKeyImage;
    ImageOptions o;
    o.scale = reg.LoadIntegerFromRegistry(key, "Scale", 0);
    o.pixelFormat = reg.LoadIntegerFromRegistry(key, "PixelFormat", 0);
    o.colorspace = reg.LoadIntegerFromRegistry(key, "Colorspace", 0);
    o.performance = reg.LoadIntegerFromRegistry(key, "Performance", 0);
    o.incrementalDisplay = reg.LoadBooleanFromRegistry(key, "IncrementalDisplay", false);
    o.progressiveDisplay = reg.LoadBooleanFromRegistry(key, "ProgressiveDisplay", false);
    o.progressiveEncoding = reg.LoadBooleanFromRegistry(key, "ProgressiveEncoding", false);
    o.proportional = reg.LoadBooleanFromRegistry(key, "Proportional", false);
    o.stretchToFit = reg.LoadBooleanFromRegistry(key, "StretchToFit", false);
    state.imageOptions = o;
}

void checkVersion(TKvRegistry& reg, const MainState& state) {
    const QString key = state.settingsKey + kKeyVersion;
    if (reg.LoadStringFromRegistry(key, "VersionNo", "0.0") != state.programVersion)
        reg.SaveStringToRegistry(key, "VersionNo", state.programVersion);
}

void readFolders(TKvRegistry& reg, MainState& state, const QString& workingDirectory) {
    QString* const targets[] = {&state.programFolder, &state.openFolder, &state.saveFolder,
                                &state.initialFolder, &state.currentFolder};
    const char* const names[] = {"PathApp", "OpenDir", "SaveDir", "InitialDir", "CurrentDir"};
    for (QString* t : targets)
        *t = workingDirectory;

    const QString key = state.settingsKey + kKeyPath;
    QString values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = reg.LoadStringFromRegistry(key, names[i], kFirstTime);
    for (int i = 0; i < 5; ++i) {
        if (values[i] == kFirstTime) {
            values[i] = encodeFolder(workingDirectory);
            reg.SaveStringToRegistry(key, names[i], values[i]);
        }
    }
    for (int i = 0; i < 5; ++i)
        *targets[i] = decodeFolder(values[i]);
}

PlacementAction readWindowPlacement(TKvRegistry& reg, MainState& state) {
    state.placement = WindowPlacement{};
    const QString key = state.settingsKey + kKeyWindows;
    WindowPlacement p;
    p.state = reg.LoadStringFromRegistry(key, "WindowState", "Normal");
    PlacementAction action = PlacementAction::Nothing;
    if (p.state == QLatin1String("Normal")) {
        const WindowPlacement d;
        p.top = reg.LoadIntegerFromRegistry(key, "Top", d.top);
        p.left = reg.LoadIntegerFromRegistry(key, "Left", d.left);
        p.width = reg.LoadIntegerFromRegistry(key, "Width", d.width);
        p.height = reg.LoadIntegerFromRegistry(key, "Height", d.height);
        action = p == d ? PlacementAction::Centre : PlacementAction::Geometry;
    } else if (p.state == QLatin1String("Minimized")) {
        action = PlacementAction::Minimized;
    } else if (p.state == QLatin1String("Maximized")) {
        action = PlacementAction::Maximized;
    }
    state.placement = p;
    return action;
}

void readFont(TKvRegistry& reg, MainState& state) {
    state.font = FontSettings{};
    const QString key = state.settingsKey + kKeyFonts;
    FontSettings f;
    f.size = reg.LoadIntegerFromRegistry(key, "FontSize", 8);
    f.name = reg.LoadStringFromRegistry(key, "FontName", QString());
    f.bold = reg.LoadBooleanFromRegistry(key, "FontStyleBold", false);
    f.italic = reg.LoadBooleanFromRegistry(key, "FontStyleItalic", false);
    f.underline = reg.LoadBooleanFromRegistry(key, "FontStyleUnderline", false);
    f.strikeout = reg.LoadBooleanFromRegistry(key, "FontStyleStrikeout", false);
    state.font = f;
}

void readSkin(TKvRegistry& reg, MainState& state) {
    state.skinFile.clear();
    state.skinChoice = 0;
    const QString key = state.settingsKey + kKeySkins;
    const QString file = reg.LoadStringFromRegistry(key, "SkinFile", QString());
    int choice = reg.LoadIntegerFromRegistry(key, "SkinIndex", kSkinNeverStored);
    if (choice == kSkinNeverStored)
        choice = 0;
    state.skinFile = file;
    state.skinChoice = choice;
}

void RegistrySave(TKvRegistry& reg, MainState& state, const WindowPlacement& current) {
    const QString pathKey = state.settingsKey + kKeyPath;
    const struct {
        QString* folder;
        const char* name;
    } folders[] = {{&state.openFolder, "OpenDir"},
                   {&state.saveFolder, "SaveDir"},
                   {&state.currentFolder, "CurrentDir"},
                   {&state.initialFolder, "InitialDir"}};
    for (const auto& f : folders) {
        if (f.folder->left(kDrivePlaceholder.size()) != kDrivePlaceholder) {
            *f.folder = encodeFolder(*f.folder);
            reg.SaveStringToRegistry(pathKey, f.name, *f.folder);
        }
    }
    const QString windowsKey = state.settingsKey + kKeyWindows;
    reg.SaveStringToRegistry(windowsKey, "WindowState", current.state);
    if (current.state == QLatin1String("Maximized"))
        return;
    reg.SaveIntegerToRegistry(windowsKey, "Top", current.top);
    reg.SaveIntegerToRegistry(windowsKey, "Left", current.left);
    reg.SaveIntegerToRegistry(windowsKey, "Width", current.width);
    reg.SaveIntegerToRegistry(windowsKey, "Height", current.height);
}

void saveQuickStart(TKvRegistry& reg, const QString& settingsKey, bool showQuickStart) {
    reg.SaveBooleanToRegistry(settingsKey + kKeyOptions, "Quick Start", showQuickStart);
}

void saveImageOptions(TKvRegistry& reg, const QString& settingsKey, const ImageOptions& o) {
    const QString key = settingsKey + kKeyImage;
    reg.SaveIntegerToRegistry(key, "Scale", o.scale);
    reg.SaveIntegerToRegistry(key, "PixelFormat", o.pixelFormat);
    reg.SaveIntegerToRegistry(key, "Colorspace", o.colorspace);
    reg.SaveIntegerToRegistry(key, "Performance", o.performance);
    reg.SaveBooleanToRegistry(key, "IncrementalDisplay", o.incrementalDisplay);
    reg.SaveBooleanToRegistry(key, "ProgressiveDisplay", o.progressiveDisplay);
    reg.SaveBooleanToRegistry(key, "ProgressiveEncoding", o.progressiveEncoding);
    reg.SaveBooleanToRegistry(key, "Proportional", o.proportional);
    reg.SaveBooleanToRegistry(key, "StretchToFit", o.stretchToFit);
}

void saveFont(TKvRegistry& reg, const QString& settingsKey, const FontSettings& f) {
    const QString key = settingsKey + kKeyFonts;
    reg.SaveIntegerToRegistry(key, "FontSize", f.size);
    reg.SaveStringToRegistry(key, "FontName", f.name);
    reg.SaveBooleanToRegistry(key, "FontStyleBold", f.bold);
    reg.SaveBooleanToRegistry(key, "FontStyleItalic", f.italic);
    reg.SaveBooleanToRegistry(key, "FontStyleUnderline", f.underline);
    reg.SaveBooleanToRegistry(key, "FontStyleStrikeout", f.strikeout);
}

void saveSkin(TKvRegistry& reg, const QString& settingsKey, const QString& skinFile,
              int skinChoice) {
    const QString key = settingsKey + kKeySkins;
    reg.SaveStringToRegistry(key, "SkinFile", skinFile);
    reg.SaveIntegerToRegistry(key, "SkinIndex", skinChoice);
}
