// Start-up reads of the settings and RegistrySave.
#include "tform1.h"

#include <QDir>

// Fills the fixed identity fields of the state: product name, vendor contact details, program
// version, the settings key path and the working cipher keys.
void TForm1::setBuiltInValues() {
    m_state.vendorContactName = QStringLiteral("Brindlecove Software Support");
    m_state.vendorEmail = QStringLiteral("support@brindlecove.example");
    m_state.vendorWeb = QStringLiteral("https://www.brindlecove.example/tessaryn/");
    m_state.productName = QStringLiteral("Tessaryn");
    m_state.settingsKey = QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\");
    m_state.programVersion = QStringLiteral("1.0");
    m_state.workingKeys = CipherKeys{0x3A5B, 0x1C2D, 0x4E6F};
}

// Puts the image options back to their defaults and turns the quick start window on.
void TForm1::readImageOptions() {
    m_state.imageOptions = ImageOptions{};
    m_state.showQuickStart = true;
}

void TForm1::checkVersion() {}

// Every folder the state tracks starts at the process's current directory.
void TForm1::readFolders() {
    const QString here = QDir::currentPath();
    m_state.programFolder = here;
    m_state.openFolder = here;
    m_state.saveFolder = here;
    m_state.initialFolder = here;
    m_state.currentFolder = here;
}

// The state is filled before applyWindowPlacement, which reads it.
void TForm1::readWindowPlacement() {
    m_state.placement = WindowPlacement{};
    applyWindowPlacement();
}

// Same order as for the placement: the font is stored first, then applied.
void TForm1::readWindowFont() {
    m_state.font = FontSettings{};
    applyWindowFont();
}

void TForm1::RegistrySave() {}
