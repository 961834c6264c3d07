// Start-up reads of the settings and saveSettings.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "crypto/sealedformat.h"
#include "pictures/thumbnailloader.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

void MainWindow::setBuiltInValues() {
    m_state.vendorContactName = QStringLiteral("Brindlecove Software Support");
    m_state.vendorEmail = QStringLiteral("support@brindlecove.example");
    m_state.vendorWeb = QStringLiteral("https://www.brindlecove.example/tessaryn/");
    m_state.productName = QStringLiteral("Tessaryn");
    m_state.settingsKey = QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\");
    m_state.programVersion = QStringLiteral("1.0");
    // The built-in start keys are set before readStartKeys runs, so they are the value it starts
    // from.
    m_state.workingKeys = kBuiltInStartKeys;
    readStartKeys(m_settingsHive, m_state);
}

void MainWindow::readImageOptions() {
    // The options are reset to their defaults before the reads, so anything a read does not set
    // keeps its default.
    m_state.imageOptions = ImageOptions{};
    runCommand([this] { ::readQuickStart(m_settingsHive, m_state); });
    ::readImageOptions(m_settingsHive, m_state);
    // The sealing choice is read in its own runCommand, and the menu mark follows whatever value
    // that left.
    runCommand([this] { readSealedEncryption(m_settingsHive, m_state); });
    action("ActionOptionsSealed")->setChecked(m_state.sealNewFiles);
    readThumbnailView();
}

void MainWindow::readThumbnailView() {
    runCommand([this] { ::readThumbnailView(m_settingsHive, m_state); });
    // The cache size is kept in megabytes and shifted left by 20 to give bytes; for example, 64
    // becomes 67108864. Widening to qint64 first keeps large sizes from overflowing int.
    m_thumbnails->setCacheBound(qint64(m_state.thumbnailCacheMB) << 20);
    applyThumbnailView();
}

void MainWindow::toggleSealedEncryption() {
    m_state.sealNewFiles = action("ActionOptionsSealed")->isChecked();
    runCommand([this] {
        saveSealedEncryption(m_settingsHive, m_state.settingsKey, m_state.sealNewFiles);
    });
    // Turning sealing on without a password opens the password dialog; the return value is not
    // needed here.
    passwordNeededForSealing();
}

NewFileFormat MainWindow::newFileFormat() const {
    return m_state.sealNewFiles ? NewFileFormat::Sealed : NewFileFormat::Classic;
}

bool MainWindow::passwordNeededForSealing() {
    // A dialog is opened only when sealing is on and the keyring has no password; true reports
    // that one was opened.
    if (!m_state.sealNewFiles || sealKeyring().hasPassword())
        return false;
    askForPassword();
    return true;
}

void MainWindow::checkVersion() {
    ::checkVersion(m_settingsHive, m_state);
}

void MainWindow::readFolders() {
    ::readFolders(m_settingsHive, m_state, QDir::currentPath());
}

void MainWindow::readWindowPlacement() {
    switch (::readWindowPlacement(m_settingsHive, m_state)) {
    case PlacementAction::Geometry:
        // Stored geometry wins, so the centring in showEvent is turned off.
        m_centreOnShow = false;
        resize(m_state.placement.width, m_state.placement.height);
        move(m_state.placement.left, m_state.placement.top);
        break;
    case PlacementAction::Centre:
        resize(m_state.placement.width, m_state.placement.height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // The window is centred by its own size on the primary screen's available area now,
            // and m_centreOnShow has showEvent centre it again by its frame when it is first
            // shown.
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        m_centreOnShow = true;
        break;
    case PlacementAction::Minimized:
        setWindowState(Qt::WindowMinimized);
        break;
    case PlacementAction::Maximized:
        setWindowState(Qt::WindowMaximized);
        break;
    case PlacementAction::Nothing:
        break;
    }
}

void MainWindow::readWindowFont() {
    // Defaults come first, so a failed read still leaves applyWindowFont something to apply; it
    // uses 8 points for any size of 0 or less.
    m_state.font = FontSettings{};
    runCommand([this] { readFont(m_settingsHive, m_state); });
    applyWindowFont();
}

void MainWindow::saveSettings() {
    WindowPlacement current;
    // Maximized is tested first, so a state carrying both flags is stored as Maximized.
    if (windowState() & Qt::WindowMaximized)
        current.state = QStringLiteral("Maximized");
    else if (windowState() & Qt::WindowMinimized)
        current.state = QStringLiteral("Minimized");
    else
        current.state = QStringLiteral("Normal");
    // The same measures the start applies: the position of the frame and the
    // size of the window.
    current.top = y();
    current.left = x();
    current.width = width();
    current.height = height();
    ::saveSettings(m_settingsHive, m_state, current);
}
