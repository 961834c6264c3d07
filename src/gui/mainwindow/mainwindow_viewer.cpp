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

void TForm1::ShowImageFile(const QString& path) {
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
        m_image1->clear();
        m_state.shownFile.clear();
        return;
    }
    m_image1->setPicture(loaded.picture);
    SetJPEGOptions();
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

bool TForm1::isSelectedEntry(ListKind kind, const QString& path) const {
    const FileListBox* list = listBox(kind);
    const int selected = list->selectedIndex();
    return selected >= 0 && list->entry(selected) == path;
}

void TForm1::SetJPEGOptions() {
    const ImageOptions& o = m_state.imageOptions;
    if (m_image1->hasImage()) {
        applyDecoderOptions(m_image1->picture(), o);
        m_image1->setProportional(o.proportional);
        m_image1->setStretch(o.stretchToFit);
    }
    m_image1->setIncrementalDisplay(o.incrementalDisplay);
}

void TForm1::ProgressUpdate(int stage, int percent, bool, const QRect&, const QString&) {
    if (stage == int(JpegPicture::Stage::Running))
        setWindowTitle(QString::asprintf("%d%%", percent));
}

void TForm1::installProgressHandler() {
    connect(m_image1, &ImageControl::progress, this, &TForm1::ProgressUpdate, Qt::UniqueConnection);
}

// ---- File > Open --------------------------------------------------------------------

void TForm1::resetOpenDialogFilters() {
    if (m_openDialog1)
        setFilters(m_openDialog1, {QStringLiteral("All (*.jpg *.jpeg)"),
                                   QStringLiteral("JPEG Image File (*.jpg *.jpeg)")});
}

void TForm1::ActionFileOpenExecute() {
    if (!m_openDialog1)
        return;
    if (jpgListShown())
        setFilters(m_openDialog1, kJpgListFilters);
    else if (xxxListShown())
        setFilters(m_openDialog1, kXxxListFilters);
    else
        setFilters(m_openDialog1, kImageViewFilters);
    m_openDialog1->setDirectory(m_state.openFolder);
    Open1Click();
}

void TForm1::Open1Click() {
    if (!m_openDialog1)
        return;
    m_openDialog1->setDirectory(m_state.openFolder);
    if (m_openDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = m_openDialog1->selectedFiles();
    if (chosen.isEmpty())
        return;
    OpenChosenFile(chosen.first());
}

void TForm1::OpenChosenFile(const QString& path) {
    // The dialog starts in this folder next time, whatever comes of the file.
    m_state.openFolder = QFileInfo(path).absolutePath();
    if (!m_state.openFolder.endsWith(QLatin1Char('/')))
        m_state.openFolder += QLatin1Char('/');
    // A file that cannot be read throws here and a file that cannot be
    // shown sets the flag: either way it is neither listed nor current.
    ShowImageFile(path);
    if (m_state.loadFailed)
        return;
    m_state.openDialogFileName = path;
    m_state.currentFile = path;
    if (jpgListShown())
        m_listBoxJPG->append(path);
    else if (xxxListShown())
        m_listBoxXXX->append(path);
}

// ---- Save As --------------------------------------------------------------------------

void TForm1::FileSaveAs1BeforeExecute() {
    if (!m_saveDialog1)
        return;
    m_saveDialog1->setDirectory(m_state.saveFolder);
    // The proposal is the file whose picture is saved, under the encrypted
    // extension.
    const QString proposed =
        m_state.shownFile.isEmpty() ? QString() : RenameFileExtension(m_state.shownFile, true);
    setFilters(m_saveDialog1, kImageViewFilters);
    m_saveDialog1->setDefaultSuffix(QStringLiteral("xxx"));
    if (!proposed.isEmpty())
        m_saveDialog1->selectFile(proposed);
}

void TForm1::FileSaveAs1Accept(const QString& target) {
    // An existing file is replaced only when the user says so.
    if (QFileInfo::exists(target) &&
        !messages().questionDefaultNo(
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(target).fileName())))
        return;
    WaitCursor wait;
    // Both kinds write the shown picture's own JPEG bytes, so an encrypted
    // picture is never encrypted a second time.
    savePictureBytes(target, m_image1->picture().data(), m_state.workingKeys);
}

void TForm1::FileSaveAs1Execute() {
    if (!m_saveDialog1)
        return;
    FileSaveAs1BeforeExecute();
    if (m_saveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = m_saveDialog1->selectedFiles();
    if (!chosen.isEmpty())
        FileSaveAs1Accept(chosen.first());
}

// ---- Printing ---------------------------------------------------------------------------

QPrinter& TForm1::printer1() {
    if (!m_printer)
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void TForm1::Print1Click() {
    if (!m_image1->hasImage() || m_image1->picture().width() <= 0 ||
        m_image1->picture().height() <= 0)
        return;
    QPrintDialog dialog(&printer1(), this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintPicture(printer1());
}

void TForm1::PrintPicture(QPrinter& printer) {
    if (!m_image1->hasImage())
        return;
    printer.setDocName(QStringLiteral("JPEG Image"));
    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError(QStringLiteral("The printer could not start the job."));
    // The job is ended also when decoding the picture fails.
    const auto endJob = qScopeGuard([&painter] { painter.end(); });
    const QImage bitmap = m_image1->picture().bitmap();
    const QSize page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    drawPrintedPicture(painter, page, bitmap);
}

void TForm1::PrinterSetup1Click() {
    QPageSetupDialog dialog(&printer1(), this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

// ---- Image dialogs ------------------------------------------------------------------------

void TForm1::ActionFilePropertiesExecute() {
    QString file = m_state.openDialogFileName;
    if (jpgListShown() && m_listBoxJPG->selectedIndex() >= 0)
        file = m_listBoxJPG->entry(m_listBoxJPG->selectedIndex());
    else if (xxxListShown() && m_listBoxXXX->selectedIndex() >= 0)
        file = m_listBoxXXX->entry(m_listBoxXXX->selectedIndex());
    else if (imagePanelShown() && !m_state.shownFile.isEmpty())
        // In the image view: the file whose picture is shown.
        file = m_state.shownFile;
    m_state.currentFile = file;
    auto* dialog = new TFormFileProperty(this);
    m_currentPropertyDialog = dialog;
    dialog->setFont(font());
    dialog->show();
}

void TForm1::ActionOptionsImageExecute() {
    auto* dialog = new TFormFileOptions(this);
    m_currentOptionsDialog = dialog;
    dialog->setFont(font());
    dialog->show();
}

QSize TForm1::measuredPictureSize(const QString& file) const {
    // No file describes no picture (the start picture is no file's).
    if (file.isEmpty())
        return QSize(0, 0);
    // The shown picture measures itself; any other file is read for its
    // size as it would show, without a word to the user.
    if (file == m_state.shownFile) {
        const JpegPicture& shown = m_image1->picture();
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

TFormFileOptions* TForm1::currentOptionsDialog() const {
    return m_currentOptionsDialog.data();
}

TFormFileProperty* TForm1::currentPropertyDialog() const {
    return m_currentPropertyDialog.data();
}
