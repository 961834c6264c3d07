#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The skin engine: a skin is a Qt style sheet, either one of the three
// built-in sheets (the store: 0 Blue, 1 Silver, 2 Green) or a ".skn" file
// holding a style sheet. The engine is on when its sheet is applied to the
// application and off when the application's sheet is cleared; it keeps the
// skin it last held while off. Every applied change (activation,
// deactivation, a new skin while on) is signalled by skinChanged().
class SkinEngine : public QObject {
    Q_OBJECT
public:
    // Number of built-in skins.
    static constexpr int StoreCount = 3;
    // Largest ".skn" file accepted; real style sheets are a few kilobytes.
    static constexpr qint64 MaxSkinFileSize = 1024 * 1024;

    // Sets the sheet on whatever shows it (the application); the engine
    // passes an empty sheet when it is switched off.
    using Applier = std::function<void(const QString& sheet)>;

    explicit SkinEngine(QObject* parent = nullptr);

    void setApplier(Applier applier);

    bool isActive() const { return m_active; }
    // Switches the engine on or off; applies and signals only a change.
    void setActive(bool on);

    // Loads a built-in skin; an index beyond the store loads nothing.
    void loadStoreItem(int index);

    // Loads a skin file. A file that does not exist is ignored (the engine
    // keeps its skin); a file that is not a style sheet or is too large is
    // refused with an error message. Returns true when the skin was taken.
    bool loadSkinFile(const QString& path);

    // The skin held (also while off); empty before any was loaded.
    QString sheet() const { return m_sheet; }

signals:
    void skinChanged();

private:
    void apply();
    void takeSheet(const QString& sheet);

    Applier m_applier;
    QString m_sheet;
    bool m_active = false;
};

// The style sheet of a built-in skin; empty for an index beyond the store.
QString builtInSkinSheet(int index);

// Reads a ".skn" file as a style sheet. Returns false with a message text in
// *error for a file that cannot be read, is too large, or is not text.
bool readSkinFile(const QString& path, QString* sheet, QString* error);

// Skin choices: the built-in skins by their store index, then no skin and
// a loaded file. NotStored is the value when nothing was ever stored.
namespace SkinChoice {
inline constexpr int Blue = 0;
inline constexpr int Silver = 1;
inline constexpr int Green = 2;
inline constexpr int Unskin = 3;
inline constexpr int Load = 4;
inline constexpr int NotStored = 999;
} // namespace SkinChoice

// What the start-up does with the stored skin.
struct SkinRestorePlan {
    enum class Source { StoreItem, File, Nothing };
    int choice = 0; // the skin choice after the restore
    Source source = Source::Nothing;
    int storeItem = -1;    // with Source::StoreItem
    bool activate = false; // switch the engine on
    friend bool operator==(const SkinRestorePlan&, const SkinRestorePlan&) = default;
};

SkinRestorePlan planSkinRestore(int storedChoice, const QString& skinFile, bool fileExists);

// The program's side of skinning: the skin choice and skin file of the main
// window, the Skins menu commands and the restore at start-up. The caller
// stores (choice, file) on each skinChanged() of the engine.
class SkinSwitch {
public:
    SkinSwitch(SkinEngine& engine, int& choice, QString& file)
        : m_engine(engine), m_choice(choice), m_file(file) {}

    // Blue, Silver, Green (the item's tag).
    void skinClick(int tag);
    // Unskin: a toggle of the engine, choice 3 either way.
    void skinNoneClick();
    // Load, after the user has chosen a file.
    void skinLoad(const QString& path);
    // Start-up: applies the stored choice and file.
    void restore(int storedChoice, const QString& storedFile);

    // The menu item to check: 0 Blue .. 4 Load, -1 for none.
    int checkedItem() const;

private:
    SkinEngine& m_engine;
    int& m_choice;
    QString& m_file;
};
