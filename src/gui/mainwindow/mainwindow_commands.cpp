// The main window's encrypt and decrypt commands and the search window.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "dialogs/batchprogressdialog.h"
#include "files/backgroundfilebatch.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "messages.h"
#include "search/searchwindow.h"
#include "widgets/filelistbox.h"
#include "widgets/waitcursor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QPushButton>

// ---- SearchHost ------------------------------------------------------------------

MainState& MainWindow::searchState() {
    return m_state;
}

void MainWindow::appendToJpgList(const QStringList& paths) {
    m_jpegList->appendEntries(paths);
}

void MainWindow::appendToXxxList(const QStringList& paths) {
    m_xxxList->appendEntries(paths);
}

// ---- Encrypt and decrypt -------------------------------------------------------------

namespace {

// Deletes the entries at these indexes (ascending) that still hold what
// they held before, neighbours in one step each: a list of many thousands
// empties at once.
void deleteUnchangedEntries(FileListBox* list, const QList<int>& indexes,
                            const QStringList& before) {
    QList<int> unchanged;
    for (int index : indexes)
        if (index < list->count() && list->entry(index) == before.at(index))
            unchanged.append(index);
    for (qsizetype end = unchanged.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && unchanged.at(begin - 1) == unchanged.at(begin) - 1)
            --begin;
        list->deleteRange(unchanged.at(begin), int(end - begin));
        end = begin;
    }
}

} // namespace

FileCommandResult MainWindow::runFileCommand(const QString& source, bool encrypt) {
    return encryptFileCommand(source, encrypt, m_state.workingKeys, m_fileCipher, newFileFormat());
}

void MainWindow::setFileCipher(CipherFileRun run) {
    m_fileCipher = std::move(run);
}

void MainWindow::encryptOrDecryptSelected(bool encrypt) {
    FileListBox* from = encrypt ? m_jpegList : m_xxxList;
    FileListBox* to = encrypt ? m_xxxList : m_jpegList;
    const int selected = from->selectedIndex();
    if (selected < 0 || (encrypt && passwordNeededForSealing()))
        return;
    const QString source = from->entry(selected);
    WaitCursor wait;
    const FileCommandResult result = runFileCommand(source, encrypt);
    // The target is listed whenever a file of that name is there: after a
    // success, or when an existing file refused the operation. A failed run
    // leaves no target file to list.
    if (result.success() || pathExists(result.target))
        to->append(result.target);
    if (result.success()) {
        const int last = int(from->entries().lastIndexOf(source));
        if (last >= 0)
            from->deleteAt(last);
        disableCommandsWithoutEntry();
    } else {
        messages().error(fileCommandFailureMessage(result, encrypt));
    }
}

void MainWindow::encryptSelected() {
    encryptOrDecryptSelected(true);
}

void MainWindow::decryptSelected() {
    encryptOrDecryptSelected(false);
}

void MainWindow::encryptOrDecryptAll(bool encrypt) {
    // One run at a time: its commands are off meanwhile, and a pending run
    // waits for the next activation.
    if (m_fileBatch)
        return;
    FileListBox* from = encrypt ? m_jpegList : m_xxxList;
    FileListBox* to = encrypt ? m_xxxList : m_jpegList;
    if (encrypt && passwordNeededForSealing())
        return;

    // The list view with the source list, without the view command's title,
    // checks, focus or enabled commands.
    m_imagePanel->hide();
    from->show();
    m_listPanel->show();
    to->hide();

    if (from->count() == 0) {
        if (m_state.noFilesPrompt)
            return;
        messages().information(
            QStringLiteral("No files have been selected yet. Select some files first."));
        m_state.noFilesPrompt = true;
        (encrypt ? m_state.pendingEncryptAll : m_state.pendingDecryptAll) = true;
        if (!m_state.searchWindowOpen || !m_currentSearchWindow) {
            showNewSearchWindow();
        } else {
            m_currentSearchWindow->show();
            m_currentSearchWindow->raise();
            m_currentSearchWindow->activateWindow();
        }
        m_imagePanel->show();
        from->hide();
        return;
    }

    const bool yes =
        messages().question(encrypt ? QStringLiteral("Do you wish to encrypt all of these files?")
                                    : QStringLiteral("Do you wish to decrypt all of these files?"));
    if (!yes) {
        m_imagePanel->show();
        from->hide();
        messages().information(
            encrypt ? QStringLiteral("Encryption operation has been cancelled by user.")
                    : QStringLiteral("Decryption operation has been cancelled by user."));
        return;
    }

    startFileBatch(encrypt);
}

void MainWindow::startFileBatch(bool encrypt) {
    FileListBox* to = encrypt ? m_xxxList : m_jpegList;
    // Entries appended while this runs (a search going on, File Open) are
    // not processed: they come after these, which keep their places, so the
    // run's own entries are the first sources.size() ones.
    const QStringList sources = (encrypt ? m_jpegList : m_xxxList)->entries();
    m_fileBatch =
        std::make_unique<BackgroundFileBatch>(sources, encrypt, m_state.workingKeys, m_fileCipher);
    m_fileBatch->setNewFileFormat(newFileFormat());
    connect(m_fileBatch.get(), &BackgroundFileBatch::fileMoved, to, &FileListBox::append);
    connect(m_fileBatch.get(), &BackgroundFileBatch::finished, this,
            [this] { runCommand([this] { endFileBatch(); }); });
    setBatchCommandsEnabled(false);
    auto* progress = new BatchProgressDialog(m_fileBatch->progress(), encrypt, this);
    progress->setFont(font());
    connect(progress, &BatchProgressDialog::cancelRequested, m_fileBatch.get(),
            &BackgroundFileBatch::cancel);
    m_batchProgress = progress;
    progress->show();
    m_fileBatch->start();
}

void MainWindow::endFileBatch() {
    const std::unique_ptr<BackgroundFileBatch> batch = std::move(m_fileBatch);
    // The progress window goes now, before the progress it reads.
    delete m_batchProgress.data();
    const bool encrypt = batch->encrypt();
    // Only the moved entries leave the list: files still where they were
    // stay listed, so nobody has to search for them again, and so do the
    // entries appended during the run and, after Cancel, those not started.
    deleteUnchangedEntries(encrypt ? m_jpegList : m_xxxList, batch->moved(), batch->sources());
    setBatchCommandsEnabled(true);
    disableCommandsWithoutEntry();
    const int moved = int(batch->moved().size());
    const int total = int(batch->sources().size());
    if (moved != total)
        messages().information(fileBatchSummary(moved, total, encrypt));
}

bool MainWindow::fileBatchRunning() const {
    return m_fileBatch != nullptr;
}

BatchProgressDialog* MainWindow::batchProgressDialog() const {
    return m_batchProgress.data();
}

void MainWindow::finishFileBatch() {
    if (!m_fileBatch)
        return;
    m_fileBatch->cancel();
    // The end of the run is handled by endFileBatch, from the event loop.
    while (m_fileBatch)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void MainWindow::setBatchCommandsEnabled(bool enabled) {
    // The commands that would change the lists under the run or start a
    // second one. A group keeps what each was set to meanwhile, so the
    // states come back as the window would have them.
    if (!m_batchCommands) {
        m_batchCommands = new QActionGroup(this);
        m_batchCommands->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        for (const char* name : {"ActionOptionEncrypt", "ActionOptionDecrypt", "ActionOptionRemove",
                                 "ActionOptionEncryptAll", "ActionOptionDecryptAll"})
            m_batchCommands->addAction(action(QLatin1String(name)));
    }
    m_batchCommands->setEnabled(enabled);
    m_buttonClear->setEnabled(enabled);
}

void MainWindow::encryptAll() {
    encryptOrDecryptAll(true);
}

void MainWindow::decryptAll() {
    encryptOrDecryptAll(false);
}

// ---- Search window -----------------------------------------------------------------

void MainWindow::openSearchWindow() {
    emit searchWindowRequested();
    showNewSearchWindow();
}
void MainWindow::showNewSearchWindow() {
    auto* window = new SearchWindow(*this, this);
    window->setFont(font());
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus();
    m_currentSearchWindow = window;
}

SearchWindow* MainWindow::currentSearchWindow() const {
    return m_currentSearchWindow;
}

void MainWindow::findFiles() {
    showNewSearchWindow();
}

void MainWindow::handOverSearchFinds() {
    for (SearchWindow* window : findChildren<SearchWindow*>(QString(), Qt::FindDirectChildrenOnly))
        window->handOverFound();
}

void MainWindow::stopSearches() {
    for (SearchWindow* window : findChildren<SearchWindow*>(QString(), Qt::FindDirectChildrenOnly))
        window->stopAndWait();
}
