/*
 * Loads skin style sheets, either the built-in sheets from resources or ".skn" files, and drives
 * how they are shown. SkinEngine holds one sheet and an on/off state. Loading a sheet goes through
 * takeSheet and is applied only while the engine is on. Switching on or off calls apply, which
 * hands the sheet, or an empty sheet when off, to the applier and emits skinChanged.
 * planSkinRestore decides the start-up steps without side effects. SkinSwitch turns menu commands
 * and the stored settings into engine calls, and writes the choice and file into variables the
 * caller owns.
 */
#include "desktop/skins.h"

#include "messages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

static void initSkinResources() {
    // The built-in sheets and the pictures that skins use (":/skins/...")
    // live in a static library; make sure its resource data is registered
    // before the first look-up.
    static const bool done = [] {
        // Runs only once, because the lambda initialises a function-local static.
        Q_INIT_RESOURCE(tessaryn_skins);
        return true;
    }();
    (void)done;
}

QString builtInSkinSheet(int index) {
    // The order of these names matches the store indices SkinChoice::Blue, Silver and Green.
    static const char* const names[SkinEngine::StoreCount] = {"blue", "silver", "green"};
    if (index < 0 || index >= SkinEngine::StoreCount)
        return {};
    initSkinResources();
    QFile f(QStringLiteral(":/skins/%1.qss").arg(QLatin1String(names[index])));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// sheet and error may be null; each is written only when it is given.
bool readSkinFile(const QString& path, QString* sheet, QString* error) {
    const auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("ERROR: The skin file %1 cannot be read.").arg(path));
    if (f.size() > SkinEngine::MaxSkinFileSize)
        return failWith(
            QStringLiteral("ERROR: The skin file %1 is too large to be a skin.").arg(path));
    // Read one byte past the limit in case the size was not known.
    const QByteArray data = f.read(SkinEngine::MaxSkinFileSize + 1);
    // The file can be larger than f.size() reported, for example a file that grew or one with no
    // known size. Reading limit + 1 bytes catches that case.
    if (data.size() > SkinEngine::MaxSkinFileSize)
        return failWith(
            QStringLiteral("ERROR: The skin file %1 is too large to be a skin.").arg(path));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    bool control = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Any control character other than tab, newline, carriage return or form feed marks the
        // data as not being text. The same happens when the bytes are not valid UTF-8, which
        // decoder.hasError() reports.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') {
            control = true;
            break;
        }
    }
    if (decoder.hasError() || control)
        return failWith(QStringLiteral("ERROR: The skin file %1 is not a style sheet.").arg(path));
    if (sheet)
        *sheet = text;
    return true;
}

SkinEngine::SkinEngine(QObject* parent) : QObject(parent) {
    // A skin file may use the built-in pictures too.
    initSkinResources();
}

void SkinEngine::setApplier(Applier applier) {
    m_applier = std::move(applier);
}

void SkinEngine::apply() {
    if (m_applier)
        m_applier(m_active ? m_sheet : QString());
    emit skinChanged();
}

void SkinEngine::setActive(bool on) {
    // A call that changes nothing neither applies nor signals.
    if (on == m_active)
        return;
    m_active = on;
    apply();
}

void SkinEngine::takeSheet(const QString& sheet) {
    m_sheet = sheet;
    // While the engine is off, the sheet is only stored. It shows on the next setActive(true).
    if (m_active)
        apply();
}

void SkinEngine::loadStoreItem(int index) {
    if (index < 0 || index >= StoreCount)
        return;
    takeSheet(builtInSkinSheet(index));
}

bool SkinEngine::loadSkinFile(const QString& path) {
    // An empty path or a missing file returns false with no message, and the current sheet stays.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QString sheet;
    QString error;
    if (!readSkinFile(path, &sheet, &error)) {
        messages().error(error);
        return false;
    }
    takeSheet(sheet);
    return true;
}

SkinRestorePlan planSkinRestore(int storedChoice, const QString& skinFile, bool fileExists) {
    SkinRestorePlan plan;
    // Example: stored 4 (Load) with a missing file keeps choice 4 but loads Blue. Stored Unskin
    // loads nothing and leaves the engine off. An unknown value such as 7 keeps choice 7, loads
    // nothing and switches on with whatever sheet the engine already holds.
    plan.choice = storedChoice == SkinChoice::NotStored ? SkinChoice::Blue : storedChoice;
    switch (plan.choice) {
    case SkinChoice::Blue:
    case SkinChoice::Silver:
    case SkinChoice::Green:
        plan.source = SkinRestorePlan::Source::StoreItem;
        plan.storeItem = plan.choice;
        plan.activate = true;
        break;
    case SkinChoice::Unskin:
        plan.activate = false;
        break;
    case SkinChoice::Load:
        if (!skinFile.isEmpty() && fileExists) {
            plan.source = SkinRestorePlan::Source::File;
        } else {
            plan.source = SkinRestorePlan::Source::StoreItem;
            plan.storeItem = SkinChoice::Blue;
        }
        plan.activate = true;
        break;
    default:
        plan.activate = true;
        break;
    }
    return plan;
}

// Loading first and then activating gives one skinChanged either way. If the engine is on, the
// load applies and setActive does nothing. If it is off, the load only stores the sheet and
// setActive applies it. A tag outside the store loads nothing but still switches the engine on.
void SkinSwitch::skinClick(int tag) {
    m_choice = tag;
    m_engine.loadStoreItem(tag);
    m_engine.setActive(true);
}

void SkinSwitch::skinNoneClick() {
    m_choice = SkinChoice::Unskin;
    // The choice becomes Unskin even when the toggle switches the engine back on.
    m_engine.setActive(!m_engine.isActive());
}

void SkinSwitch::skinLoad(const QString& path) {
    // Choice and file are set before the engine applies anything, so the
    // change it signals is stored with the file just chosen.
    m_file = path;
    m_choice = SkinChoice::Load;
    // If the file is refused, the choice stays Load and the engine is switched on with the sheet
    // it held before.
    m_engine.loadSkinFile(path);
    m_engine.setActive(true);
}

void SkinSwitch::restore(int storedChoice, const QString& storedFile) {
    m_file = storedFile;
    const SkinRestorePlan plan = planSkinRestore(
        storedChoice, storedFile, !storedFile.isEmpty() && QFileInfo(storedFile).isFile());
    m_choice = plan.choice;
    if (plan.source == SkinRestorePlan::Source::StoreItem)
        m_engine.loadStoreItem(plan.storeItem);
    else if (plan.source == SkinRestorePlan::Source::File && !m_engine.loadSkinFile(storedFile))
        m_engine.loadStoreItem(SkinChoice::Blue); // a refused file: Blue, as for a missing one
    if (plan.activate)
        m_engine.setActive(true);
}

int SkinSwitch::checkedItem() const {
    // Choices 0 to 4 are returned as they are; NotStored and any other value give -1.
    return m_choice >= SkinChoice::Blue && m_choice <= SkinChoice::Load ? m_choice : -1;
}
