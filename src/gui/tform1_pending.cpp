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
