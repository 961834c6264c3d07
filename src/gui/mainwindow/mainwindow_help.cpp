// The main window's help (F1 and the Help menu), web and mail commands,
// skins, font, quick start and About.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "desktop/desktopservices.h"
#include "desktop/fieldhelp.h"
#include "desktop/helpaddress.h"
#include "desktop/helpmail.h"
#include "desktop/skins.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/fontpicker.h"
#include "dialogs/quickstartwindow.h"
#include "messages.h"
#include "settings/settingsstore.h"
#include "widgets/filelistbox.h"
#include "widgets/owncolours.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <memory>

namespace {

// The Internet menu's default address: a web search site's home page.
const QString kDefaultAddress = QStringLiteral("https://duckduckgo.com/");

// Opens an address in the browser and says so when nothing could show it:
// without a message the command would seem to do nothing.
void openAddress(const QString& url) {
    // openUrl signals failure by returning false, and the message is built from the same address,
    // so the user sees which one could not be shown.
    if (!DesktopServices::openUrl(url))
        messages().error(DesktopServices::unopenedAddressMessage(url));
}

} // namespace

// ---- Help pages, web, mail ---------------------------------------------------------

void MainWindow::showHelpForFocus() {
    // The active dialog's name picks the top-level window whose focus chain is looked up; "Form1"
    // stands for this main window itself.
    const QString& dialogName = m_state.activeDialogName;
    QWidget* window = nullptr;
    if (dialogName == QLatin1String("Form1")) {
        window = this;
    } else {
        // Several children may share the name: an active match always wins, a visible match
        // replaces a hidden one, and otherwise the first found is kept. For example, with a hidden
        // then a visible match, the visible one is taken; in the reverse order, the visible one
        // stays.
        for (QWidget* w : findChildren<QWidget*>(dialogName)) {
            if (w->isWindow() &&
                (!window || w->isActiveWindow() || (w->isVisible() && !window->isVisible())))
                window = w;
        }
    }
    // The chain runs from the focused widget outward and stops before the window itself, skipping
    // unnamed layers; with no window or no focus widget it stays empty.
    QStringList chain;
    if (window) {
        for (QWidget* w = window->focusWidget(); w && w != window; w = w->parentWidget())
            if (!w->objectName().isEmpty())
                chain.append(w->objectName());
    }
    // fieldHelpFor turns the dialog name and this chain into a help anchor; an empty anchor makes
    // showFieldHelp open the contents page instead.
    const FieldHelp help = fieldHelpFor(dialogName, chain);
    runCommand([this, &help] { showFieldHelp(help.anchor); });
}

void MainWindow::showFieldHelp(const QString& anchor) {
    // The signal goes out before any page opens, for an empty anchor as well as a named one.
    emit fieldHelpRequested(anchor);
    if (anchor.isEmpty())
        showHelpContents();
    else
        showHelpOnField(anchor);
}
// The three page commands differ only in the HelpPage name passed to helpPageUrl along with the
// program folder.
void MainWindow::showHelpIndex() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Index)));
}

void MainWindow::showHelpContents() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Contents)));
}

void MainWindow::showHelpOnHelp() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Help)));
}

void MainWindow::showHelpOnField(const QString& anchor) {
    openAddress(fieldHelpUrl(m_state.programFolder, anchor));
}

// With no vendor site set, a message takes the browser's place, so an empty address is never
// opened.
void MainWindow::openHelpOnWeb() {
    if (m_state.vendorWeb.isEmpty())
        messages().information(QStringLiteral(
            "Sorry, the software vendor did not provide a website for online help."));
    else
        openAddress(m_state.vendorWeb);
}

// The sender is made on first use and then reused, so both mail commands share one MailSender.
void MainWindow::mailForHelp() {
    if (!m_mailSender)
        m_mailSender = new MailSender(this);
    m_mailSender->send(
        composeHelpMail(m_state.vendorContactName, m_state.vendorEmail, m_state.productName));
}

void MainWindow::composeMail() {
    if (!m_mailSender)
        m_mailSender = new MailSender(this);
    // An empty MailMessage, unlike the composed help mail of mailForHelp.
    m_mailSender->send(MailMessage{});
}

void MainWindow::browseDefaultAddress() {
    // Unlike openAddress, this goes through openWithDesktop with a QUrl; an empty constant skips
    // the command without any message.
    if (!kDefaultAddress.isEmpty() && !DesktopServices::openWithDesktop(QUrl(kDefaultAddress)))
        messages().error(DesktopServices::unopenedAddressMessage(kDefaultAddress));
}

void MainWindow::showAbout() {
    AboutDialog::showModal(this);
}

void MainWindow::showQuickStart() {
    openQuickStart();
}

// The window is returned so handleActivation can tie its closed signal to the password dialog; the
// main window's font is passed along so both match.
QuickStartWindow* MainWindow::openQuickStart() {
    QuickStartWindow* w = QuickStartWindow::open(this, m_state, font());
    w->activateWindow();
    return w;
}

// ---- Font --------------------------------------------------------------------------

FontPicker* MainWindow::fontPicker() {
    // Made once; the applied connection is made only here, so each choice reaches applyFont once.
    if (!m_fontPicker) {
        m_fontPicker = new FontPicker(this);
        connect(m_fontPicker, &FontPicker::applied, this,
                [this](const QFont& f) { runCommand([&] { applyFont(f); }); });
    }
    return m_fontPicker;
}

void MainWindow::chooseFont() {
    fontPicker()->execute();
}

void MainWindow::applyFont(const QFont& chosen) {
    // Starts from the window's own font and copies only the family, the point size and four style
    // flags, so any other property of the window's font is kept.
    QFont f = font();
    f.setFamily(chosen.family());
    f.setPointSize(chosen.pointSize());
    f.setBold(chosen.bold());
    f.setItalic(chosen.italic());
    f.setUnderline(chosen.underline());
    f.setStrikeOut(chosen.strikeOut());
    setFont(f);
    // The XXX list and the other controls follow the window's font.
    m_jpegList->setFont(font());
    // The stored settings are read back from font() after setFont, so they hold what the window
    // actually uses; saveFont writes them under the settings key.
    m_state.font = fontSettingsOf(font());
    saveFont(m_settingsHive, m_state.settingsKey, m_state.font);
}

// ---- Skins -------------------------------------------------------------------------

SkinEngine* MainWindow::skinEngine() {
    // Made once; the object name, the applier and the skinChanged connection are all set only at
    // creation.
    if (!m_skinEngine) {
        m_skinEngine = new SkinEngine(this);
        m_skinEngine->setObjectName(QStringLiteral("SkinData1"));
        m_skinEngine->setApplier([](const QString& sheet) {
            // A skin is laid on a program in its own colours: the previous
            // skin comes off first, and Qt leaves some of its colours behind.
            if (!qApp->styleSheet().isEmpty()) {
                qApp->setStyleSheet(QString());
                restoreOwnColours();
            }
            // An empty sheet leaves the program in its own colours, since a previous sheet has
            // already been cleared and its colours restored above.
            qApp->setStyleSheet(sheet);
        });
        // skinChanged stores the skin choice and file, so the settings follow every change the
        // engine reports.
        connect(m_skinEngine, &SkinEngine::skinChanged, this,
                [this] { runCommand([this] { skinChanged(); }); });
    }
    return m_skinEngine;
}

void MainWindow::chooseSkin(int tag) {
    // A SkinSwitch is built afresh on each call from the engine and the stored choice and file;
    // checkSkinMenu then redraws the marks from that state.
    SkinSwitch(*skinEngine(), m_state.skinChoice, m_state.skinFile).skinClick(tag);
    checkSkinMenu();
}

void MainWindow::removeSkin() {
    SkinSwitch(*skinEngine(), m_state.skinChoice, m_state.skinFile).skinNoneClick();
    checkSkinMenu();
}

void MainWindow::loadSkin() {
    // The menu item's own toggle is undone; the marks change once a file has
    // been chosen.
    checkSkinMenu();
    // openDialog hands back the Open dialog, made on first use, so its filter and folder are set
    // again on every call.
    QFileDialog* dialog = openDialog();
    dialog->setNameFilters({QStringLiteral("Skin files (*.skn *.SKN)")});
    // The Skins folder is taken relative to the current directory.
    dialog->setDirectory(QDir::current().filePath(QStringLiteral("Skins")));
    // Runs without blocking; a cancelled dialog changes nothing.
    auto chosen = std::make_shared<QMetaObject::Connection>();
    // Both connections live in shared pointers so that each handler can cut both; otherwise a
    // later use of the same dialog would run this handler again.
    auto closed = std::make_shared<QMetaObject::Connection>();
    *chosen = connect(
        dialog, &QFileDialog::fileSelected, this, [this, chosen, closed](const QString& path) {
            disconnect(*chosen);
            disconnect(*closed);
            runCommand([&] {
                SkinSwitch(*skinEngine(), m_state.skinChoice, m_state.skinFile).skinLoad(path);
                checkSkinMenu();
            });
        });
    *closed = connect(dialog, &QFileDialog::rejected, this, [chosen, closed] {
        disconnect(*chosen);
        disconnect(*closed);
    });
    // open() returns at once; the handlers above finish the work, or only clean up on cancel.
    dialog->open();
}

void MainWindow::checkSkinMenu() {
    // The order matches the index checkedItem returns; a negative index means no item is marked.
    static const char* const items[] = {"SkinXP", "SkinSilver", "SkinGreen", "SkinNone",
                                        "SkinLoad"};
    // Every mark is cleared first, so at most one item ends up checked.
    for (const char* name : items)
        action(QString::fromLatin1(name))->setChecked(false);
    const int checked =
        SkinSwitch(*skinEngine(), m_state.skinChoice, m_state.skinFile).checkedItem();
    if (checked >= 0)
        action(QString::fromLatin1(items[checked]))->setChecked(true);
}

void MainWindow::skinChanged() {
    saveSkin(m_settingsHive, m_state.settingsKey, m_state.skinFile, m_state.skinChoice);
}

void MainWindow::restoreSkin() {
    // readSkin fills skinChoice and skinFile from the settings before the switch restores them and
    // the marks are redrawn.
    readSkin(m_settingsHive, m_state);
    SkinSwitch(*skinEngine(), m_state.skinChoice, m_state.skinFile)
        .restore(m_state.skinChoice, m_state.skinFile);
    checkSkinMenu();
}
