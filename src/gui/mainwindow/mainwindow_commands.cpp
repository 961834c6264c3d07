// The main window's encrypt and decrypt commands and the search window.
#include "mainwindow/mainwindow.h"

#include "files/filecommands.h"
#include "files/posixfile.h"
#include "messages.h"
#include "search/searchwindow.h"
#include "widgets/filelistbox.h"
#include "widgets/waitcursor.h"

#include <QApplication>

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
        messages().error(fileCommandFailureMessage(source, encrypt));
    }
}

void MainWindow::encryptSelected() {
    encryptOrDecryptSelected(true);
}

void MainWindow::decryptSelected() {
    encryptOrDecryptSelected(false);
}

void MainWindow::encryptOrDecryptAll(bool encrypt) {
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

    WaitCursor wait;
    // Entries appended while this runs (a search going on, while a message
    // is shown) are not processed: they come after these, which keep their
    // places, so the run's own entries are the first sources.size() ones.
    const QStringList sources = from->entries();
    QList<int> moved; // indexes into sources, in order
    int reported = 0;
    const auto report = [&](const FileCommandResult& result, bool moreToStart) {
        const int index = reported++;
        if (result.success()) {
            to->append(result.target);
            moved.append(index);
            return true;
        }
        // With files still to start the user may stop here instead of
        // meeting the same failure file after file; once stopped, or with
        // nothing left to start, a failure is only reported.
        if (!moreToStart) {
            messages().error(fileCommandFailureMessage(result.source, encrypt));
            return true;
        }
        return !messages().question(fileBatchFailureQuestion(result.source, encrypt));
    };
    runFileCommands(sources, encrypt, m_state.workingKeys, report, m_fileCipher, newFileFormat());
    // Only the moved entries leave the list: files still where they were
    // stay listed, so nobody has to search for them again, and so do the
    // entries appended during the run.
    deleteUnchangedEntries(from, moved, sources);
    disableCommandsWithoutEntry();
    if (moved.size() != sources.size())
        messages().information(fileBatchSummary(int(moved.size()), int(sources.size()), encrypt));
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
