// Start-up reads of the settings and RegistrySave.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

void TForm1::setBuiltInValues() {
    m_state.vendorContactName = QStringLiteral("Brindlecove Software Support");
    m_state.vendorEmail = QStringLiteral("support@brindlecove.example");
    m_state.vendorWeb = QStringLiteral("https://www.brindlecove.example/tessaryn/");
    m_state.productName = QStringLiteral("Tessaryn");
    m_state.settingsKey = QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\");
    m_state.programVersion = QStringLiteral("1.0");
    m_state.workingKeys = kBuiltInStartKeys;
    readStartKeys(KvRegistry1, m_state);
}

void TForm1::readImageOptions() {
    m_state.imageOptions = ImageOptions{};
    runCommand([this] { ::readQuickStart(KvRegistry1, m_state); });
    ::readImageOptions(KvRegistry1, m_state);
}

void TForm1::checkVersion() {
    ::checkVersion(KvRegistry1, m_state);
}

void TForm1::readFolders() {
    ::readFolders(KvRegistry1, m_state, QDir::currentPath());
}

void TForm1::readWindowPlacement() {
    switch (::readWindowPlacement(KvRegistry1, m_state)) {
    case PlacementAction::Geometry:
        m_centreOnShow = false;
        resize(m_state.placement.width, m_state.placement.height);
        move(m_state.placement.left, m_state.placement.top);
        break;
    case PlacementAction::Centre:
        resize(m_state.placement.width, m_state.placement.height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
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

void TForm1::readWindowFont() {
    m_state.font = FontSettings{};
    runCommand([this] { readFont(KvRegistry1, m_state); });
    applyWindowFont();
}

void TForm1::RegistrySave() {
    WindowPlacement current;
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
    ::RegistrySave(KvRegistry1, m_state, current);
}
