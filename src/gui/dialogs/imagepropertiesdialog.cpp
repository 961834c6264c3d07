/*
 * Builds a read-only window showing the current file's path, its measured picture width and
 * height, and its byte size. initialise fills the four fields once when the dialog is constructed.
 * event widens the minimum size when the font or style changes, and resizeEvent keeps OK at a
 * fixed distance from the bottom right corner. OK hides the dialog and schedules its deletion.
 */
#include "dialogs/imagepropertiesdialog.h"

#include "apperror.h"
#include "files/filecommands.h"
#include "mainwindow/mainwindow.h"
#include "widgets/captionfit.h"
#include "widgets/dialogactivation.h"
#include "widgets/glyphbutton.h"
#include "widgets/owncolours.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

namespace {

// Places each caption at x 20 and its field at x 110 on the same top line. The fields cannot take
// the focus, so they are never edited.
QLineEdit* makeField(QWidget* parent, const char* name, const QString& label, int top, int width) {
    auto* caption = new QLabel(label, parent);
    caption->move(20, top);
    caption->adjustSize();
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setGeometry(110, top, width, 21);
    // Grey like the window, also under a skin.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    setOwnColours(field, palette);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
    return field;
}

} // namespace

ImagePropertiesDialog::ImagePropertiesDialog(MainWindow* form)
    : QDialog(form, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint),
      m_form(form) {
    setObjectName(QStringLiteral("FormFileProperty"));
    setWindowTitle(QStringLiteral("Tessaryn Image Properties"));
    setModal(false);
    resize(447, 261);
    m_fileName = makeField(this, "EditImageFileName", QStringLiteral("FileName:"), 20, 315);
    m_width = makeField(this, "EditImageWidth", QStringLiteral("Width:"), 60, 121);
    m_height = makeField(this, "EditImageHeight", QStringLiteral("Height:"), 100, 121);
    m_size = makeField(this, "EditImageSize", QStringLiteral("Size:"), 140, 121);
    m_buttonOK = new GlyphButton(QStyle::SP_DialogApplyButton, QStringLiteral("OK"), this);
    m_buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    m_buttonOK->setGeometry(184, 192, 75, 25);
    m_buttonOK->setDefault(true);
    connect(m_buttonOK, &QPushButton::clicked, this,
            [this] { runCommand([this] { okClicked(); }); });
    initialise();
}

qint64 ImagePropertiesDialog::fileSize(const QString& path) {
    // The leading :: calls the free function of the same name, not this static member, which would
    // otherwise call itself.
    return ::fileSize(path);
}

void ImagePropertiesDialog::initialise() {
    // Every field describes the same file, also when its picture is not the
    // one shown.
    const QString& file = m_form->state().currentFile;
    // The measured size comes from the main window for this path, not from the picture on screen.
    const QSize size = m_form->measuredPictureSize(file);
    m_fileName->setText(file);
    m_width->setText(QString::number(size.width()));
    m_height->setText(QString::number(size.height()));
    // The raw byte count, printed with no unit.
    m_size->setText(QString::number(fileSize(file)));
}

void ImagePropertiesDialog::okClicked() {
    hide();
    deleteLater();
}

void ImagePropertiesDialog::resizeEvent(QResizeEvent* event) {
    // The OK button keeps its distance from the bottom right corner.
    m_buttonOK->move(width() - (447 - 184), height() - (261 - 192));
    QDialog::resizeEvent(event);
}

bool ImagePropertiesDialog::event(QEvent* event) {
    noteDialogActivation(m_form->state(), *this, *event);
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The captions show in full and the fields move over when needed.
        const QSize used = fitCaptions(this);
        // The minimum size is the extent the captions use plus a margin. expandedTo only grows the
        // window, so a size the user made larger is kept.
        setMinimumSize(used + QSize(22, 44));
        resize(size().expandedTo(minimumSize()));
    }
    return handled;
}
