// The main window's help, web and mail commands, skins, font, quick start
// and About.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "desktop/desktopservices.h"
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
const QString DefaultURL = QStringLiteral("https://duckduckgo.com/");

// Opens an address in the browser and says so when nothing could show it:
// without a message the command would seem to do nothing.
void openAddress(const QString& url) {
    if (!SysUtils::OpenURL(url))
        messages().error(SysUtils::unopenedAddressMessage(url));
}

} // namespace

// ---- Help pages, web, mail ---------------------------------------------------------

void TForm1::HelpTopicSearch1Execute() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Index)));
}

void TForm1::HelpContents1Execute() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Contents)));
}

void TForm1::HelpOnHelp1Execute() {
    openAddress(helpPageUrl(m_state.programFolder, QString::fromLatin1(HelpPage::Help)));
}

void TForm1::HelpOnField(const QString& anchor) {
    openAddress(fieldHelpUrl(m_state.programFolder, anchor));
}

void TForm1::ActionHelpOnWebExecute() {
    if (m_state.vendorWeb.isEmpty())
        messages().information(QStringLiteral(
            "Sorry, the software vendor did not provide a website for online help."));
    else
        openAddress(m_state.vendorWeb);
}

void TForm1::ActionSendMailExecute() {
    if (!m_mailSender)
        m_mailSender = new MailSender(this);
    m_mailSender->send(
        composeHelpMail(m_state.vendorContactName, m_state.vendorEmail, m_state.productName));
}

void TForm1::SendMail2Execute() {
    if (!m_mailSender)
        m_mailSender = new MailSender(this);
    m_mailSender->send(MailMessage{});
}

void TForm1::BrowseURL1Execute() {
    if (!DefaultURL.isEmpty() && !SysUtils::openWithDesktop(QUrl(DefaultURL)))
        messages().error(SysUtils::unopenedAddressMessage(DefaultURL));
}

void TForm1::HelpAboutExecute() {
    TAboutBox::showModal(this);
}

void TForm1::ActionViewQuickStartExecute() {
    openQuickStart();
}

TFormQuickStart* TForm1::openQuickStart() {
    TFormQuickStart* w = TFormQuickStart::open(this, m_state, font());
    w->activateWindow();
    return w;
}

// ---- Font --------------------------------------------------------------------------

FontPicker* TForm1::fontDialog1() {
    if (!m_fontDialog1) {
        m_fontDialog1 = new FontPicker(this);
        connect(m_fontDialog1, &FontPicker::applied, this,
                [this](const QFont& f) { runCommand([&] { FontDialog1Apply(f); }); });
    }
    return m_fontDialog1;
}

void TForm1::ActionOptionFontExecute() {
    fontDialog1()->execute();
}

void TForm1::FontDialog1Apply(const QFont& chosen) {
    QFont f = font();
    f.setFamily(chosen.family());
    f.setPointSize(chosen.pointSize());
    f.setBold(chosen.bold());
    f.setItalic(chosen.italic());
    f.setUnderline(chosen.underline());
    f.setStrikeOut(chosen.strikeOut());
    setFont(f);
    // The XXX list and the other controls follow the window's font.
    m_listBoxJPG->setFont(font());
    m_state.font = fontSettingsOf(font());
    saveFont(KvRegistry1, m_state.settingsKey, m_state.font);
}

// ---- Skins -------------------------------------------------------------------------

SkinEngine* TForm1::skinData1() {
    if (!m_skinData1) {
        m_skinData1 = new SkinEngine(this);
        m_skinData1->setObjectName(QStringLiteral("SkinData1"));
        m_skinData1->setApplier([](const QString& sheet) {
            // A skin is laid on a program in its own colours: the previous
            // skin comes off first, and Qt leaves some of its colours behind.
            if (!qApp->styleSheet().isEmpty()) {
                qApp->setStyleSheet(QString());
                restoreOwnColours();
            }
            qApp->setStyleSheet(sheet);
        });
        connect(m_skinData1, &SkinEngine::skinChanged, this,
                [this] { runCommand([this] { SkinData1SkinChanged(); }); });
    }
    return m_skinData1;
}

void TForm1::SkinClick(int tag) {
    SkinSwitch(*skinData1(), m_state.skinChoice, m_state.skinFile).skinClick(tag);
    SkinMenuCheck();
}

void TForm1::SkinNoneClick() {
    SkinSwitch(*skinData1(), m_state.skinChoice, m_state.skinFile).skinNoneClick();
    SkinMenuCheck();
}

void TForm1::SkinLoadClick() {
    // The menu item's own toggle is undone; the marks change once a file has
    // been chosen.
    SkinMenuCheck();
    QFileDialog* dialog = openDialog1();
    dialog->setNameFilters({QStringLiteral("Skin files (*.skn *.SKN)")});
    dialog->setDirectory(QDir::current().filePath(QStringLiteral("Skins")));
    // Runs without blocking; a cancelled dialog changes nothing.
    auto chosen = std::make_shared<QMetaObject::Connection>();
    auto closed = std::make_shared<QMetaObject::Connection>();
    *chosen = connect(
        dialog, &QFileDialog::fileSelected, this, [this, chosen, closed](const QString& path) {
            disconnect(*chosen);
            disconnect(*closed);
            runCommand([&] {
                SkinSwitch(*skinData1(), m_state.skinChoice, m_state.skinFile).skinLoad(path);
                SkinMenuCheck();
            });
        });
    *closed = connect(dialog, &QFileDialog::rejected, this, [chosen, closed] {
        disconnect(*chosen);
        disconnect(*closed);
    });
    dialog->open();
}

void TForm1::SkinMenuCheck() {
    static const char* const items[] = {"SkinXP", "SkinSilver", "SkinGreen", "SkinNone",
                                        "SkinLoad"};
    for (const char* name : items)
        action(QString::fromLatin1(name))->setChecked(false);
    const int checked =
        SkinSwitch(*skinData1(), m_state.skinChoice, m_state.skinFile).checkedItem();
    if (checked >= 0)
        action(QString::fromLatin1(items[checked]))->setChecked(true);
}

void TForm1::SkinData1SkinChanged() {
    saveSkin(KvRegistry1, m_state.settingsKey, m_state.skinFile, m_state.skinChoice);
}

void TForm1::RestoreSkin() {
    readSkin(KvRegistry1, m_state);
    SkinSwitch(*skinData1(), m_state.skinChoice, m_state.skinFile)
        .restore(m_state.skinChoice, m_state.skinFile);
    SkinMenuCheck();
}
