#pragma once

#include "desktop/desktopservices.h"
#include "dialogs/passworddialog.h"
#include "mainwindow/mainwindow.h"
#include "settings/settingshive.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The face of the window as the user sees it: "image", "jpg", "xxx" or "none".
inline QString face(const MainWindow& form) {
    if (!form.imagePanel()->isHidden())
        return "image";
    if (form.jpgListShown())
        return "jpg";
    if (form.xxxListShown())
        return "xxx";
    return "none";
}

// A main window started in a fresh program folder with a private settings
// hive: XDG_CONFIG_HOME points into a temporary folder and the working
// directory is <temp>/program, so the list files go to <temp>/program/data.
// No browser or desktop opener is started: PATH and the XDG data folders
// point at empty folders, and addresses handed to the desktop are only
// recorded (openedUrls).
class MainWindowFixture {
public:
    MainWindowFixture()
        : m_savedDir(QDir::currentPath()), m_savedPath(qgetenv("PATH")),
          m_opener([this](const QUrl& url) {
              m_opened.append(url);
              return true;
          }) {
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        QDir(m_dir.path()).mkpath("program");
        QDir(m_dir.path()).mkpath("empty");
        qputenv("PATH", m_dir.filePath("empty").toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_dir.filePath("empty").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", m_dir.filePath("empty").toLocal8Bit());
        QDir::setCurrent(programFolder());
    }
    ~MainWindowFixture() {
        m_form.reset();
        QDir::setCurrent(m_savedDir);
        qputenv("PATH", m_savedPath);
    }

    // Addresses the program handed to the desktop.
    const QList<QUrl>& openedUrls() const { return m_opened; }
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    QString root() const { return m_dir.path(); }
    QString programFolder() const { return m_dir.filePath("program"); }
    QString dataFile(const QString& name) const { return programFolder() + "/data/" + name; }

    // Stores "do not show the quick start window", so the first activation
    // hands the focus to the password dialog.
    void skipQuickStart() {
        SettingsHive().writeBoolean("Software\\Brindlecove Software\\Tessaryn\\Options\\",
                                    "Quick Start", false);
    }

    // Creates the window (runs the start-up sequence) without showing it.
    MainWindow& create(const QStringList& commandLineFiles = {}) {
        m_form = std::make_unique<MainWindow>(commandLineFiles);
        m_form->setStartAnimationStepDelay(0);
        return *m_form;
    }
    MainWindow& form() { return *m_form; }

    // Shows the window and lets the first activation hand the focus on.
    bool showAndActivate() {
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            return false;
        return activate(m_form.get());
    }

    // Closes the password dialog with Cancel and brings the main window back
    // to the front, as a user who skips the password does.
    bool dismissPassword() {
        if (PasswordDialog* dialog = m_form->currentPasswordDialog()) {
            if (!waitActive(dialog))
                return false;
            auto* cancel = dialog->findChild<QPushButton*>("ButtonCancel");
            if (!cancel)
                return false;
            cancel->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return activate(m_form.get());
    }

    static bool activate(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        return waitActive(window);
    }

    // Waits until the window is the application's active window.
    static bool waitActive(QWidget* window) {
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
    }

private:
    QTemporaryDir m_dir;
    QString m_savedDir;
    QByteArray m_savedPath;
    QList<QUrl> m_opened;
    DesktopServices::ScopedDesktopOpener m_opener;
    std::unique_ptr<MainWindow> m_form;
};
