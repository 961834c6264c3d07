// The main window's lists and views: the list files, the JPEG and XXX
// lists and what selecting, double clicking, Remove and Clear do, the
// enabled state of the file commands, the switch between the list view and
// the image view, and Enter.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "files/listfile.h"
#include "files/listrules.h"
#include "pictures/thumbnailloader.h"
#include "settings/settingsstore.h"
#include "widgets/filelistbox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

// ---- Lists ---------------------------------------------------------------------

void MainWindow::loadLists() {
    // Each list file loads in its own runCommand, so a failure on the JPEG list still lets the XXX
    // list load; a list keeps its current entries when load returns no value.
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        ListFileKeeper& file = kind == ListKind::Jpg ? m_jpgListFile : m_xxxListFile;
        runCommand([this, kind, &file] {
            if (std::optional<QStringList> entries =
                    file.load(listFilePath(m_state.programFolder, kind)))
                fileList(kind)->setEntries(*entries);
        });
    }
}

void MainWindow::saveLists() {
    // The data folder is ensured first, then the JPEG and XXX files are written in that order;
    // nothing here catches a failure, so closeEvent's runCommand sees it and keeps the window
    // open.
    ensureDataFolder(m_state.programFolder);
    m_jpgListFile.save(listFilePath(m_state.programFolder, ListKind::Jpg), m_jpegList->entries());
    m_xxxListFile.save(listFilePath(m_state.programFolder, ListKind::Xxx), m_xxxList->entries());
}

void MainWindow::viewFromList(ListKind kind) {
    loadSelectedEntry(kind);
    // loadFailed comes from the last showPicture; with nothing selected no picture is loaded, and
    // the earlier value decides.
    if (!m_state.loadFailed)
        showImageView();
}

void MainWindow::loadSelectedEntry(ListKind kind) {
    // currentFile falls back to the Open dialog's file name, so with no selection it still names
    // the last opened file.
    m_state.currentFile = m_state.openDialogFileName;
    FileListBox* list = fileList(kind);
    const int selected = list->selectedIndex();
    // A negative index means nothing is selected; the shown picture stays as it was.
    if (selected < 0)
        return;
    m_state.currentFile = list->entry(selected);
    showPicture(m_state.currentFile);
}

void MainWindow::loadSelectedJpeg() {
    loadSelectedEntry(ListKind::Jpg);
}

void MainWindow::loadSelectedXxx() {
    loadSelectedEntry(ListKind::Xxx);
}

void MainWindow::jpegListClicked() {
    updateFileCommands();
}

void MainWindow::xxxListClicked() {
    updateFileCommands();
}

// Hidden lists ignore double clicks; an empty shown list opens the search window instead of a
// view.
void MainWindow::listDoubleClicked(ListKind kind) {
    if (!listShown(kind))
        return;
    if (fileList(kind)->count() > 0) {
        viewFromList(kind);
    } else {
        openSearchWindow();
    }
}

void MainWindow::jpegListDoubleClicked() {
    listDoubleClicked(ListKind::Jpg);
}

void MainWindow::xxxListDoubleClicked() {
    listDoubleClicked(ListKind::Xxx);
}

void MainWindow::removeSelected() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        FileListBox* list = fileList(kind);
        const int selected = list->selectedIndex();
        // Only a shown list with a selection loses an entry; the hidden list is checked too but
        // skipped.
        if (!listShown(kind) || selected < 0)
            continue;
        list->deleteAt(selected);
        // The selection is cleared after the delete, so no neighbouring entry becomes selected and
        // the Remove command below is turned off.
        list->setSelectedIndex(-1);
    }
    // Remove, and Encrypt or Decrypt of that list, have nothing left to act on.
    disableCommandsWithoutEntry();
}

void MainWindow::clearShownList() {
    // When the JPEG list is not shown, the XXX list is cleared, in the image view as well.
    if (jpgListShown())
        m_jpegList->clear();
    else
        m_xxxList->clear();
    disableCommandsWithoutEntry();
}

void MainWindow::disableCommandsWithoutEntry() {
    const ListKind shown = shownList();
    // Commands are only turned off here; updateFileCommands is what turns them back on.
    if (shown == ListKind::None || fileList(shown)->selectedIndex() < 0)
        action("ActionOptionRemove")->setEnabled(false);
    if (m_jpegList->selectedIndex() < 0)
        action("ActionOptionEncrypt")->setEnabled(false);
    if (m_xxxList->selectedIndex() < 0)
        action("ActionOptionDecrypt")->setEnabled(false);
}

// ---- Command states and the popup menu ---------------------------------------

void MainWindow::updateFileCommands() {
    // In the image view nothing changes, so the commands keep their last states.
    const ListKind shown = shownList();
    if (shown == ListKind::None)
        return;
    // Loading the selected entry first means a click on an entry also makes it the current
    // picture.
    loadSelectedEntry(shown);
    FileListBox* list = fileList(shown);
    // fileCommandStates derives every state from the list kind, whether an entry is selected and
    // the entry count; the nine actions below only follow its result.
    const FileCommandStates s = fileCommandStates(shown, list->selectedIndex() >= 0, list->count());
    action("ActionOptionRemove")->setEnabled(s.remove);
    action("ActionOptionEncrypt")->setEnabled(s.encrypt);
    action("ActionOptionDecrypt")->setEnabled(s.decrypt);
    action("ActionOptionEncryptAll")->setEnabled(s.encryptAll);
    action("ActionOptionDecryptAll")->setEnabled(s.decryptAll);
    action("ActionViewImage")->setEnabled(s.viewImage);
    action("ActionFileProperties")->setEnabled(s.properties);
    action("ActionFilePrint")->setEnabled(s.print);
    action("FileSaveAs1")->setEnabled(s.saveAs);
}

void MainWindow::prepareContextMenu() {
    updateFileCommands();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The states are worked out before popup, and in their own runCommand, so the menu still opens
    // if that step fails.
    runCommand([this] { prepareContextMenu(); });
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

// ---- Views and Enter ------------------------------------------------------------

void MainWindow::showList(ListKind kind) {
    const bool jpg = kind == ListKind::Jpg;
    // lastList is where returnToLastList, and with it Enter in the image view, goes back to.
    m_state.lastList = kind;
    m_listTitle->setText(jpg ? kJpegListTitle : kXxxListTitle);
    action("ActionViewJPG")->setChecked(jpg);
    action("ActionViewImage")->setChecked(false);
    action("ActionViewXXX")->setChecked(!jpg);
    m_imagePanel->hide();
    m_listPanel->show();
    fileList(kind)->show();
    fileList(jpg ? ListKind::Xxx : ListKind::Jpg)->hide();
    // Focus goes to a list only when it has entries; an empty list hands it to the Search button.
    if (fileList(kind)->count() > 0)
        fileList(kind)->setFocus(Qt::OtherFocusReason);
    else
        m_buttonSearch->setFocus(Qt::OtherFocusReason);
    // Besides setting the commands, this loads the selected entry of the list just shown.
    updateFileCommands();
}

void MainWindow::showJpegList() {
    showList(ListKind::Jpg);
}

void MainWindow::showXxxList() {
    showList(ListKind::Xxx);
}

void MainWindow::showImageView() {
    action("ActionViewImage")->setChecked(true);
    action("ActionViewJPG")->setChecked(false);
    action("ActionViewXXX")->setChecked(false);
    m_imagePanel->show();
    m_jpegList->hide();
    m_xxxList->hide();
    m_listPanel->hide();
    m_imagePanel->setFocus(Qt::OtherFocusReason);
}

// Each branch switches to the image view only when its list has a selection; once the first branch
// has switched, the second finds no list shown and does nothing.
void MainWindow::viewSelectedPicture() {
    if (xxxListShown()) {
        loadSelectedXxx();
        if (m_xxxList->selectedIndex() >= 0)
            showImageView();
    }
    if (jpgListShown()) {
        loadSelectedJpeg();
        if (m_jpegList->selectedIndex() >= 0)
            showImageView();
    }
    // The checkable action toggles itself; the face decides its mark.
    action("ActionViewImage")->setChecked(shownList() == ListKind::None);
}

void MainWindow::toggleThumbnails() {
    // The action has already toggled itself, so its check state is the new setting.
    m_state.thumbnailView = action("ActionViewThumbnails")->isChecked();
    // The save runs on its own, so the view is still applied if saving fails.
    runCommand(
        [this] { saveThumbnailView(m_settingsHive, m_state.settingsKey, m_state.thumbnailView); });
    applyThumbnailView();
}

void MainWindow::applyThumbnailView() {
    const bool on = m_state.thumbnailView;
    action("ActionViewThumbnails")->setChecked(on);
    // Thumbnails are made only while they are shown.
    if (!on)
        m_thumbnails->clear();
    for (FileListBox* list : {m_jpegList, m_xxxList}) {
        // A list with no loader shows no thumbnails; when on, both lists share the one loader.
        list->setThumbnailLoader(on ? m_thumbnails : nullptr);
        // The selected entry stays in sight through the change of layout.
        const int selected = list->selectedIndex();
        if (selected >= 0)
            list->scrollTo(list->model()->index(selected, 0));
    }
}

void MainWindow::requestThumbnails(const QStringList& paths) {
    // Keys set by other means than the password dialog count too: what was
    // made with other keys is never shown.
    if (m_thumbnailKeys != m_state.workingKeys) {
        // keysChanged records the current keys, hands them to the loader and has both lists
        // refresh, which makes them request again with matching keys.
        keysChanged();
        return; // the lists ask again
    }
    m_thumbnails->request(paths);
}

void MainWindow::pictureDoubleClicked() {
    runOpenDialog();
}

bool MainWindow::enterOnShownList() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        if (!listShown(kind))
            continue;
        FileListBox* list = fileList(kind);
        // Enter views the shown list only when it has entries and holds the focus; otherwise it
        // opens the search window, and either way the key counts as handled.
        if (list->count() > 0 && list->hasFocus()) {
            viewFromList(kind);
        } else {
            openSearchWindow();
        }
        // Returning after the first shown list means the second kind is never looked at.
        return true;
    }
    return false;
}

void MainWindow::returnToLastList() {
    if (m_state.lastList == ListKind::Jpg)
        showJpegList();
    else if (m_state.lastList == ListKind::Xxx)
        showXxxList();
}

bool MainWindow::handleEnterShortcut() {
    // The shortcut acts only while the main window is the active dialog; false leaves the key to
    // others.
    if (m_state.activeDialogName != QLatin1String("Form1"))
        return false;
    runCommand([this] {
        // With no list shown, that is in the image view, Enter goes back to the last list.
        if (!enterOnShownList())
            returnToLastList();
    });
    return true;
}

void MainWindow::enterOnWindow() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        // Unlike enterOnShownList, focus does not matter here, and an empty shown list does
        // nothing.
        if (listShown(kind) && fileList(kind)->count() > 0) {
            viewFromList(kind);
            return;
        }
    }
    if (imagePanelShown())
        returnToLastList();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Enter with no focused child, or with the window itself focused, is taken here; every
    // other key goes on to QMainWindow.
    if (enter && (!focusWidget() || focusWidget() == this)) {
        runCommand([this] { enterOnWindow(); });
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
