// The main window's start and close: the start-up steps, the first
// activation, the start animation, the files named on the command line, the
// password dialog, and what closing saves.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "dialogs/passworddialog.h"
#include "dialogs/quickstartwindow.h"
#include "files/listrules.h"
#include "messages.h"
#include "pictures/thumbnailloader.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QScreen>
#include <QThread>
#include <QTimer>

// ---- Start ------------------------------------------------------------------------

void MainWindow::initialise() {
    // Each step runs on its own: an error is reported and the next step goes
    // on, so the password dialog opens and the lists are never lost.
    // 1. The file dialogs are made when first used (openDialog, saveDialog):
    // building them took a third of the start-up.
    // 2. Image view with the start picture.
    m_jpegList->hide();
    m_xxxList->hide();
    m_imagePanel->show();
    m_pictureControl->show();
    // 3. State.
    m_state.loadFailed = false;
    m_state.lastList = ListKind::None;
    m_state.firstActivation = true;
    m_state.startAnimation = true;
    m_state.activeDialogName = QStringLiteral("Form1");
    m_state.pendingEncryptAll = false;
    m_state.pendingDecryptAll = false;
    m_state.searchWindowOpen = false;
    m_state.noFilesPrompt = false;
    m_state.showQuickStart = false;
    // 4. Built-in values.
    runCommand([this] { setBuiltInValues(); });
    // 5. Check marks.
    action("ActionViewImage")->setChecked(true);
    action("ActionViewJPG")->setChecked(false);
    action("ActionViewXXX")->setChecked(false);
    // 6. File commands start disabled.
    for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint",
                             "ActionOptionDecrypt", "ActionOptionEncrypt", "ActionOptionDecryptAll",
                             "ActionOptionEncryptAll", "ActionOptionRemove"})
        action(QString::fromLatin1(name))->setEnabled(false);
    // 7. The Open dialog offers every picture kind the loader knows (set
    // when it is made).
    // 8. Load progress is shown in the caption.
    installProgressHandler();
    // 9. - 14. Settings.
    // (9) "Quick Start" and the image options.
    runCommand([this] { readImageOptions(); });
    runCommand([this] { checkVersion(); });
    runCommand([this] { applyImageOptions(); });
    runCommand([this] { readFolders(); });
    runCommand([this] { readWindowPlacement(); });
    runCommand([this] { readWindowFont(); });
    // 15. Lists.
    loadLists();
    // 16. Password dialog, modeless.
    runCommand([this] { askForPassword(); });
    // 17. Stored skin.
    runCommand([this] { restoreSkin(); });
}

void MainWindow::applyWindowFont() {
    const FontSettings& s = m_state.font;
    QFont f = font();
    f.setPointSize(s.size > 0 ? s.size : 8);
    if (!s.name.isEmpty())
        f.setFamily(s.name);
    // A stored bold flag sets the style to bold alone; the others add to it.
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setStrikeOut(s.strikeout);
    setFont(f);
}

bool MainWindow::event(QEvent* event) {
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        runCommand([this] { handleActivation(); });
    return result;
}

void MainWindow::handleActivation() {
    if (m_state.firstActivation) {
        m_state.firstActivation = false;
        if (m_state.showQuickStart) {
            // The password dialog waits behind the quick start window and
            // takes the focus once that closes.
            QuickStartWindow* quickStart = openQuickStart();
            if (PasswordDialog* dialog = m_currentPasswordDialog)
                connect(quickStart, &QuickStartWindow::closed, dialog, &PasswordDialog::takeFocus);
        } else if (PasswordDialog* dialog = m_currentPasswordDialog) {
            // Once this activation is through, the dialog takes the focus.
            QTimer::singleShot(0, dialog, [dialog] { dialog->takeFocus(); });
        }
    } else if (m_state.startAnimation) {
        m_state.startAnimation = false;
        runStartAnimation();
    }
    // A pending run waits while one is running.
    if (fileBatchRunning())
        return;
    if (m_state.pendingEncryptAll) {
        m_state.noFilesPrompt = true;
        m_state.pendingEncryptAll = false;
        encryptAll();
        m_state.noFilesPrompt = false;
    }
    if (m_state.pendingDecryptAll) {
        m_state.noFilesPrompt = true;
        m_state.pendingDecryptAll = false;
        decryptAll();
        m_state.noFilesPrompt = false;
    }
}

void MainWindow::runStartAnimation() {
    // The picture as it is now, decoded at 1/8, 1/4, 1/2 and 1/1, then
    // stretched to the control. No input is taken meanwhile.
    if (!m_pictureControl->hasImage())
        return;
    JpegPicture& picture = m_pictureControl->picture();
    picture.setPixelFormat(0);
    picture.setGrayscale(false);
    picture.setPerformance(0);
    picture.setProgressiveDisplay(false);
    picture.setProgressiveEncoding(false);
    m_pictureControl->setProportional(false);
    m_pictureControl->setStretch(false);
    m_pictureControl->setIncrementalDisplay(false);
    for (int scale : {3, 2, 1, 0}) {
        picture.setScale(scale);
        m_pictureControl->ensureDecoded();
        repaint();
        QThread::msleep(m_animationStepDelay);
    }
    m_pictureControl->setStretch(true);
    repaint();
    QThread::msleep(m_animationStepDelay);
}

void MainWindow::showCommandLineFiles() {
    for (const QString& argument : m_commandLineFiles) {
        if (isShowableArgument(argument)) {
            m_state.startAnimation = false;
            runCommand([this, &argument] { showPicture(argument); });
        } else {
            messages().information(kInvalidFiletypeMessage);
        }
    }
}

void MainWindow::exitProgram() {
    close();
}

void MainWindow::closeClicked() {
    close();
}

// ---- Close ------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_centreOnShow && !event->spontaneous()) {
        m_centreOnShow = false;
        if (QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A running Encrypt All or Decrypt All ends first: the file in hand is
    // finished, the lists show what moved, and are saved so below.
    finishFileBatch();
    // Running searches hand over what they found so far, so the lists saved
    // below are complete. They go on: a failed save keeps the window open.
    handOverSearchFinds();
    // Settings first, then the lists; a failure keeps the window open.
    bool saved = runCommand([this] {
        saveSettings();
        saveLists();
    });
    if (saved) {
        // The close goes ahead: the searches end now. Whatever they found
        // meanwhile (a message shown while saving lets them go on) is saved too.
        const qsizetype listed = m_jpegList->count() + m_xxxList->count();
        stopSearches();
        if (m_jpegList->count() + m_xxxList->count() != listed)
            saved = runCommand([this] { saveLists(); });
    }
    if (saved) {
        // No thumbnail outlives the window: the decoded pictures of
        // encrypted files go with it.
        m_thumbnails->clear();
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- Password --------------------------------------------------------------------

PasswordDialog* MainWindow::currentPasswordDialog() const {
    return m_currentPasswordDialog.data();
}

void MainWindow::askForPassword() {
    auto* dialog = new PasswordDialog(this);
    m_currentPasswordDialog = dialog;
    dialog->setFont(font());
    dialog->show();
    // The keys go to the new dialog, whether or not a window manager would
    // hand them over. At start-up the first activation of this window does
    // it, once this window is shown.
    if (isVisible())
        dialog->takeFocus();
}

void MainWindow::keysChanged() {
    m_thumbnailKeys = m_state.workingKeys;
    m_thumbnails->setKeys(m_state.workingKeys);
    m_jpegList->refreshThumbnails();
    m_xxxList->refreshThumbnails();
}
