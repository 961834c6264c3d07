// The image viewer of the main window: showing files, the image options,
// File > Open, Save As, printing and the image dialogs.
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "dialogs/imageoptionsdialog.h"
#include "dialogs/imagepropertiesdialog.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "messages.h"
#include "pictures/pictureloader.h"
#include "pictures/pictureprint.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"
#include "widgets/waitcursor.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>

namespace {

const QStringList kJpgListFilters = {QStringLiteral("JPG files (*.jpg)"),
                                     QStringLiteral("JPEG files (*.jpeg)")};
const QStringList kXxxListFilters = {QStringLiteral("JPEG XXX files (*.xxx)")};
const QStringList kImageViewFilters = {QStringLiteral("JPEG XXX files (*.xxx)"),
                                       QStringLiteral("JPEG files (*.jpeg)"),
                                       QStringLiteral("JPG files (*.jpg)")};

void setFilters(QFileDialog* dialog, const QStringList& filters) {
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.first());
}

// The image options that belong to the picture itself (how it decodes and
// measures), as against the control's drawing switches.
void applyDecoderOptions(JpegPicture& picture, const ImageOptions& o) {
    picture.setPixelFormat(o.pixelFormat);
    picture.setScale(o.scale);
    picture.setGrayscale(o.colorspace == 1);
    picture.setPerformance(o.performance);
    picture.setProgressiveEncoding(o.progressiveEncoding);
    picture.setProgressiveDisplay(o.progressiveDisplay);
}

} // namespace

// ---- Showing a file ---------------------------------------------------------------

void MainWindow::showPicture(const QString& path) {
    if (!isRegularFile(path)) {
        messages().error(QString::fromLatin1(kFileMissingMessage));
        m_state.loadFailed = true;
        return;
    }
    m_state.loadFailed = false;
    WaitCursor wait;
    // A file that cannot be read throws here: the previous picture stays,
    // and so do the commands that describe it.
    LoadedPicture loaded = loadPictureFile(path, m_state.workingKeys);
    if (loaded.outcome == LoadOutcome::Missing) {
        m_state.loadFailed = true;
        return;
    }
    if (!loaded.shown()) {
        m_state.loadFailed = true;
        for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint",
                                 "ActionOptionDecrypt", "ActionOptionEncrypt"})
            action(QString::fromLatin1(name))->setEnabled(false);
        m_pictureControl->clear();
        m_state.shownFile.clear();
        return;
    }
    m_pictureControl->setPicture(loaded.picture);
    applyImageOptions();
    for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint"})
        action(QString::fromLatin1(name))->setEnabled(true);
    // Encrypt and Decrypt act on the selected entry of their list: they are
    // offered for the shown file only when it is that entry.
    const bool encrypted = isEncryptedName(path);
    action("ActionOptionDecrypt")->setEnabled(encrypted && isSelectedEntry(ListKind::Xxx, path));
    action("ActionOptionEncrypt")->setEnabled(!encrypted && isSelectedEntry(ListKind::Jpg, path));
    m_state.currentFile = path;
    m_state.shownFile = path;
}

bool MainWindow::isSelectedEntry(ListKind kind, const QString& path) const {
    const FileListBox* list = fileList(kind);
    const int selected = list->selectedIndex();
    return selected >= 0 && list->entry(selected) == path;
}

void MainWindow::applyImageOptions() {
    const ImageOptions& o = m_state.imageOptions;
    if (m_pictureControl->hasImage()) {
        applyDecoderOptions(m_pictureControl->picture(), o);
        m_pictureControl->setProportional(o.proportional);
        m_pictureControl->setStretch(o.stretchToFit);
    }
    m_pictureControl->setIncrementalDisplay(o.incrementalDisplay);
}

void MainWindow::showDecodeProgress(int stage, int percent, bool, const QRect&, const QString&) {
    if (stage == int(JpegPicture::Stage::Running))
        setWindowTitle(QString::asprintf("%d%%", percent));
}

void MainWindow::installProgressHandler() {
    connect(m_pictureControl, &ImageControl::progress, this, &MainWindow::showDecodeProgress,
            Qt::UniqueConnection);
}

// ---- File > Open --------------------------------------------------------------------

// A name of a file that does not exist is accepted (the viewer reports it).
QFileDialog* MainWindow::openDialog() {
    if (!m_openDialog) {
        m_openDialog = new QFileDialog(this);
        m_openDialog->setObjectName(QStringLiteral("OpenDialog1"));
        m_openDialog->setOption(QFileDialog::DontUseNativeDialog);
        m_openDialog->setFileMode(QFileDialog::AnyFile);
        m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
        resetOpenDialogFilters();
    }
    return m_openDialog;
}

void MainWindow::resetOpenDialogFilters() {
    if (m_openDialog)
        setFilters(m_openDialog, {QStringLiteral("All (*.jpg *.jpeg)"),
                                  QStringLiteral("JPEG Image File (*.jpg *.jpeg)")});
}

void MainWindow::openFile() {
    openDialog();
    if (jpgListShown())
        setFilters(m_openDialog, kJpgListFilters);
    else if (xxxListShown())
        setFilters(m_openDialog, kXxxListFilters);
    else
        setFilters(m_openDialog, kImageViewFilters);
    m_openDialog->setDirectory(m_state.openFolder);
    runOpenDialog();
}

void MainWindow::runOpenDialog() {
    openDialog()->setDirectory(m_state.openFolder);
    if (m_openDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = m_openDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    openChosenFile(chosen.first());
}

void MainWindow::openChosenFile(const QString& path) {
    // The dialog starts in this folder next time, whatever comes of the file.
    m_state.openFolder = QFileInfo(path).absolutePath();
    if (!m_state.openFolder.endsWith(QLatin1Char('/')))
        m_state.openFolder += QLatin1Char('/');
    // A file that cannot be read throws here and a file that cannot be
    // shown sets the flag: either way it is neither listed nor current.
    showPicture(path);
    if (m_state.loadFailed)
        return;
    m_state.openDialogFileName = path;
    m_state.currentFile = path;
    if (jpgListShown())
        m_jpegList->append(path);
    else if (xxxListShown())
        m_xxxList->append(path);
}

// ---- Save As --------------------------------------------------------------------------

// Save As asks itself before it replaces a file (saveAsTo), not the dialog.
QFileDialog* MainWindow::saveDialog() {
    if (!m_saveDialog) {
        m_saveDialog = new QFileDialog(this);
        m_saveDialog->setObjectName(QStringLiteral("SaveDialog1"));
        m_saveDialog->setOption(QFileDialog::DontUseNativeDialog);
        m_saveDialog->setOption(QFileDialog::DontConfirmOverwrite);
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    }
    return m_saveDialog;
}

void MainWindow::prepareSaveAsDialog() {
    saveDialog()->setDirectory(m_state.saveFolder);
    // The proposal is the file whose picture is saved, under the encrypted
    // extension.
    const QString proposed =
        m_state.shownFile.isEmpty() ? QString() : targetNameFor(m_state.shownFile, true);
    setFilters(m_saveDialog, kImageViewFilters);
    m_saveDialog->setDefaultSuffix(QStringLiteral("xxx"));
    if (!proposed.isEmpty())
        m_saveDialog->selectFile(proposed);
}

void MainWindow::saveAsTo(const QString& target) {
    // An existing file is replaced only when the user says so.
    if (QFileInfo::exists(target) &&
        !messages().questionDefaultNo(
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(target).fileName())))
        return;
    if (isEncryptedName(target) && passwordNeededForSealing())
        return;
    WaitCursor wait;
    // Both kinds write the shown picture's own JPEG bytes, so an encrypted
    // picture is never encrypted a second time; an ".xxx" target gets the
    // format chosen in the Options menu.
    savePictureBytes(target, m_pictureControl->picture().data(), m_state.workingKeys,
                     m_state.sealNewFiles);
}

void MainWindow::saveAs() {
    prepareSaveAsDialog();
    if (m_saveDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = m_saveDialog->selectedFiles();
    if (!chosen.isEmpty())
        saveAsTo(chosen.first());
}

// ---- Printing ---------------------------------------------------------------------------

QPrinter& MainWindow::printer() {
    if (!m_printer)
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void MainWindow::print() {
    if (!m_pictureControl->hasImage() || m_pictureControl->picture().width() <= 0 ||
        m_pictureControl->picture().height() <= 0)
        return;
    QPrintDialog dialog(&printer(), this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    printPicture(printer());
}

void MainWindow::printPicture(QPrinter& printer) {
    if (!m_pictureControl->hasImage())
        return;
    printer.setDocName(QStringLiteral("JPEG Image"));
    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError(QStringLiteral("The printer could not start the job."));
    // The job is ended also when decoding the picture fails.
    const auto endJob = qScopeGuard([&painter] { painter.end(); });
    const QImage bitmap = m_pictureControl->picture().bitmap();
    const QSize page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    drawPrintedPicture(painter, page, bitmap);
}

void MainWindow::setUpPrinter() {
    QPageSetupDialog dialog(&printer(), this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

// ---- Image dialogs ------------------------------------------------------------------------

void MainWindow::showProperties() {
    QString file = m_state.openDialogFileName;
    if (jpgListShown() && m_jpegList->selectedIndex() >= 0)
        file = m_jpegList->entry(m_jpegList->selectedIndex());
    else if (xxxListShown() && m_xxxList->selectedIndex() >= 0)
        file = m_xxxList->entry(m_xxxList->selectedIndex());
    else if (imagePanelShown() && !m_state.shownFile.isEmpty())
        // In the image view: the file whose picture is shown.
        file = m_state.shownFile;
    m_state.currentFile = file;
    auto* dialog = new ImagePropertiesDialog(this);
    m_currentPropertyDialog = dialog;
    dialog->setFont(font());
    dialog->show();
}

void MainWindow::showImageOptions() {
    auto* dialog = new ImageOptionsDialog(this);
    m_currentOptionsDialog = dialog;
    dialog->setFont(font());
    dialog->show();
}

QSize MainWindow::measuredPictureSize(const QString& file) const {
    // No file describes no picture (the start picture is no file's).
    if (file.isEmpty())
        return QSize(0, 0);
    // The shown picture measures itself; any other file is read for its
    // size as it would show, without a word to the user.
    if (file == m_state.shownFile) {
        const JpegPicture& shown = m_pictureControl->picture();
        return QSize(shown.width(), shown.height());
    }
    try {
        LoadedPicture loaded = readPictureFile(file, m_state.workingKeys);
        if (!loaded.shown())
            return QSize(0, 0);
        applyDecoderOptions(loaded.picture, m_state.imageOptions);
        return QSize(loaded.picture.width(), loaded.picture.height());
    } catch (const std::exception&) {
        // A file that cannot be read has no picture to measure; the
        // properties dialog reports nothing.
        return QSize(0, 0);
    }
}

ImageOptionsDialog* MainWindow::currentOptionsDialog() const {
    return m_currentOptionsDialog.data();
}

ImagePropertiesDialog* MainWindow::currentPropertyDialog() const {
    return m_currentPropertyDialog.data();
}
