// Handlers of the main window whose features are still to come. Each one
// moves into the source file of its feature when that is built.
#include "tform1.h"

#include "cipher.h"
#include "imagecontrol.h"
#include "messages.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>

// ---- Image viewer ----------------------------------------------------------------

// Small stand-in for the viewer: shows a plain or encrypted JPEG through
// QImage and keeps the load failed flag and the command states as the viewer
// does.
void TForm1::ShowImageFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        messages().error(QStringLiteral(
            "ERROR: This file does not exist. It may have been renamed or moved. Please refresh "
            "your file list using the Search Files form."));
        m_state.loadFailed = true;
        return;
    }
    m_state.loadFailed = false;
    const bool encrypted = QFileInfo(path).suffix().compare("xxx", Qt::CaseInsensitive) == 0;
    action("ActionOptionDecrypt")->setEnabled(encrypted);
    action("ActionOptionEncrypt")->setEnabled(!encrypted);
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    if (encrypted)
        data = cipherBuffer(data, m_state.workingKeys, false);
    const QImage picture = QImage::fromData(data, "JPG");
    if (picture.isNull()) {
        messages().error(QStringLiteral(
            "ERROR: Either this file is not a valid JPEG image OR you have not entered the same "
            "password that you used to encrypt this file."));
        m_state.loadFailed = true;
        for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint",
                                 "ActionOptionDecrypt", "ActionOptionEncrypt"})
            action(QString::fromLatin1(name))->setEnabled(false);
        image1()->clear();
        return;
    }
    image1()->setImage(picture);
    SetJPEGOptions();
    for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint"})
        action(QString::fromLatin1(name))->setEnabled(true);
    m_state.currentFile = path;
}

// Image viewer: applies the image options to the picture.
void TForm1::SetJPEGOptions() {
    image1()->setStretch(m_state.imageOptions.stretchToFit);
}

// Image viewer: File / Open.
void TForm1::ActionFileOpenExecute() {}
// Image viewer: the open step (also a double click on the picture).
void TForm1::Open1Click() {}
// Save As.
void TForm1::FileSaveAs1Execute() {}
// Printing: File / Print.
void TForm1::Print1Click() {}
// Printing: File / Printer Setup.
void TForm1::PrinterSetup1Click() {}
// Image properties dialog.
void TForm1::ActionFilePropertiesExecute() {}
// Image options dialog.
void TForm1::ActionOptionsImageExecute() {}

// ---- Help, web, mail, skins, font, quick start, About ------------------------------

// Help: the index page.
void TForm1::HelpTopicSearch1Execute() {}
// Help: the contents page.
void TForm1::HelpContents1Execute() {}
// Help: help on help.
void TForm1::HelpOnHelp1Execute() {}
// Help: the vendor's web page.
void TForm1::ActionHelpOnWebExecute() {}
// Help: the help mail to the vendor.
void TForm1::ActionSendMailExecute() {}
// About box.
void TForm1::HelpAboutExecute() {}
// Internet: Browse URL.
void TForm1::BrowseURL1Execute() {}
// Internet: an empty new mail.
void TForm1::SendMail2Execute() {}
// Help: the contents page at a field's anchor (F1).
void TForm1::HelpOnField(const QString&) {}
// Font dialog.
void TForm1::ActionOptionFontExecute() {}
// Skins: Blue, Silver, Green (tag = skin choice).
void TForm1::SkinClick(int) {}
// Skins: Unskin.
void TForm1::SkinNoneClick() {}
// Skins: Load a skin file.
void TForm1::SkinLoadClick() {}
// Skins: restore the stored skin at start.
void TForm1::RestoreSkin() {}
// Quick start window.
void TForm1::ActionViewQuickStartExecute() {}
