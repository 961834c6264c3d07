/*
 * Builds the fixed-layout image options window over the main window's image options. The
 * constructor fills the controls from the main window state through initialise, which also keeps a
 * copy in m_atOpen, and only then connects the handlers. Each handler, run inside runCommand,
 * writes one option into the live state and pushes it to the image control or its picture. OK
 * copies all nine, stores them through saveImageOptions and applies them. Cancel, Esc and the
 * close box put m_atOpen back. OK and Cancel both hide the dialog and schedule its deletion.
 */
#include "dialogs/imageoptionsdialog.h"

#include "apperror.h"
#include "mainwindow/mainwindow.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"
#include "widgets/captionfit.h"
#include "widgets/dialogactivation.h"
#include "widgets/glyphbutton.h"
#include "widgets/imagecontrol.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>

namespace {

// The list is not editable, so its current index is always one of the given items, and the
// handlers store that index directly as the option value.
QComboBox* makeList(QWidget* parent, const char* name, const QStringList& items,
                    const QString& hint, const QRect& geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->setEditable(false);
    box->setToolTip(hint);
    box->setGeometry(geometry);
    return box;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                     const QPoint& at) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(hint);
    box->move(at);
    box->adjustSize();
    return box;
}

// Every caption sits at y 40, just above the lists at y 67.
void makeLabel(QWidget* parent, const QString& text, int left) {
    auto* label = new QLabel(text, parent);
    label->move(left, 40);
    label->adjustSize();
}

} // namespace

ImageOptionsDialog::ImageOptionsDialog(MainWindow* form)
    : QDialog(form, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint),
      m_form(form) {
    setObjectName(QStringLiteral("FormFileOptions"));
    setWindowTitle(QStringLiteral("Tessaryn Image Options"));
    setModal(false);
    setFixedSize(567, 266);

    makeLabel(this, QStringLiteral("Scale"), 32);
    makeLabel(this, QStringLiteral("Pixel Format"), 152);
    makeLabel(this, QStringLiteral("Color Space"), 296);
    makeLabel(this, QStringLiteral("Performance"), 440);
    // The option value is the row number, so "1:4" is stored as 2.
    m_scale = makeList(this, "Scale", {"1:1", "1:2", "1:4", "1:8"},
                       QStringLiteral("Scale of the image"), QRect(22, 67, 82, 21));
    m_pixelFormat = makeList(this, "PixelFormat", {"24 bit", "8 bit"},
                             QStringLiteral("Pixel Format of the image"), QRect(142, 67, 107, 21));
    // Row 1 is Grayscale, which is why colorSpaceChosen and applyImageOptions test the colour
    // space index against 1.
    m_colorSpace = makeList(this, "ColorSpace", {"RGB", "Grayscale"},
                            QStringLiteral("Color space - color or gray"), QRect(290, 67, 103, 21));
    m_performance = makeList(this, "Performance", {"Quality", "Speed"},
                             QStringLiteral("Performance - quick loading or quality of picture"),
                             QRect(435, 67, 86, 21));
    m_progressiveDisplay =
        makeCheck(this, "cbProgressiveDisplay", QStringLiteral("Progressive Display"),
                  QStringLiteral("Displays image progressively"), QPoint(22, 130));
    m_progressiveEncoding =
        makeCheck(this, "cbProgressiveEncoding", QStringLiteral("Progressive Encoding"),
                  QStringLiteral("Encodes image for progressive display"), QPoint(203, 130));
    m_proportional = makeCheck(this, "cbProportional", QStringLiteral("Proportional"),
                               QStringLiteral("Make image proportional"), QPoint(22, 162));
    m_stretchToFit = makeCheck(this, "cbStretchToFit", QStringLiteral("Stretch To Fit"),
                               QStringLiteral("Stretch image to fit screen"), QPoint(203, 162));
    m_incrementalDisplay =
        makeCheck(this, "cbIncrementalDisplay", QStringLiteral("Incremental Display"),
                  QStringLiteral("Display image incrementally"), QPoint(366, 162));

    m_buttonOK = new GlyphButton(QStyle::SP_DialogApplyButton, QStringLiteral("OK"), this);
    m_buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    m_buttonOK->setToolTip(QStringLiteral("Applies and saves these settings"));
    m_buttonOK->setGeometry(168, 192, 75, 25);
    // OK is the default button, so Enter presses it. Cancel never becomes the default, even when
    // it has the focus.
    m_buttonOK->setDefault(true);
    m_buttonOK->setAutoDefault(true);
    m_buttonCancel = new GlyphButton(QStyle::SP_DialogCancelButton, QStringLiteral("Cancel"), this);
    m_buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_buttonCancel->setToolTip(QStringLiteral("Resets the settings"));
    m_buttonCancel->setGeometry(304, 192, 75, 25);
    m_buttonCancel->setAutoDefault(false);

    // initialise also snapshots the options into m_atOpen, which Cancel and the close box restore.
    initialise();

    // Connected after the controls are filled, so filling changes nothing.
    const auto list = [this](QComboBox* box, void (ImageOptionsDialog::*handler)()) {
        // activated fires only on a user choice, not on setCurrentIndex. The handler is called
        // through its member pointer inside runCommand.
        connect(box, &QComboBox::activated, this,
                [this, handler] { runCommand([&] { (this->*handler)(); }); });
    };
    list(m_scale, &ImageOptionsDialog::scaleChosen);
    list(m_pixelFormat, &ImageOptionsDialog::pixelFormatChosen);
    list(m_colorSpace, &ImageOptionsDialog::colorSpaceChosen);
    list(m_performance, &ImageOptionsDialog::performanceChosen);
    const auto check = [this](QCheckBox* box, void (ImageOptionsDialog::*handler)()) {
        // toggled also fires on setChecked, which is why these connections must follow initialise.
        connect(box, &QCheckBox::toggled, this,
                [this, handler] { runCommand([&] { (this->*handler)(); }); });
    };
    check(m_progressiveDisplay, &ImageOptionsDialog::progressiveDisplayToggled);
    check(m_progressiveEncoding, &ImageOptionsDialog::progressiveEncodingToggled);
    check(m_proportional, &ImageOptionsDialog::proportionalToggled);
    check(m_stretchToFit, &ImageOptionsDialog::stretchToFitToggled);
    check(m_incrementalDisplay, &ImageOptionsDialog::incrementalDisplayToggled);
    connect(m_buttonOK, &QPushButton::clicked, this,
            [this] { runCommand([this] { okClicked(); }); });
    connect(m_buttonCancel, &QPushButton::clicked, this,
            [this] { runCommand([this] { cancelClicked(); }); });
}

// Returns a reference into the main window state, so each handler changes the live options
// straight away, before OK is pressed.
ImageOptions& ImageOptionsDialog::options() {
    return m_form->state().imageOptions;
}

// When this is false, the handlers still store the value but skip the picture calls. Proportional,
// stretch and incremental display always go to the control.
bool ImageOptionsDialog::pictureIsJpeg() const {
    return m_form->pictureControl()->hasImage();
}

void ImageOptionsDialog::initialise() {
    const ImageOptions& o = m_form->state().imageOptions;
    m_atOpen = o;
    m_scale->setCurrentIndex(o.scale);
    m_pixelFormat->setCurrentIndex(o.pixelFormat);
    m_colorSpace->setCurrentIndex(o.colorspace);
    m_performance->setCurrentIndex(o.performance);
    m_progressiveDisplay->setChecked(o.progressiveDisplay);
    m_progressiveEncoding->setChecked(o.progressiveEncoding);
    m_proportional->setChecked(o.proportional);
    m_stretchToFit->setChecked(o.stretchToFit);
    m_incrementalDisplay->setChecked(o.incrementalDisplay);
    // Besides filling the controls, initialise resets the main window's open dialog filters and
    // installs its progress handler.
    m_form->resetOpenDialogFilters();
    m_form->installProgressHandler();
}

void ImageOptionsDialog::scaleChosen() {
    options().scale = m_scale->currentIndex();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setScale(options().scale);
}

void ImageOptionsDialog::pixelFormatChosen() {
    options().pixelFormat = m_pixelFormat->currentIndex();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setPixelFormat(options().pixelFormat);
}

void ImageOptionsDialog::colorSpaceChosen() {
    options().colorspace = m_colorSpace->currentIndex();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setGrayscale(options().colorspace == 1);
}

void ImageOptionsDialog::performanceChosen() {
    options().performance = m_performance->currentIndex();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setPerformance(options().performance);
}

void ImageOptionsDialog::progressiveDisplayToggled() {
    options().progressiveDisplay = m_progressiveDisplay->isChecked();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setProgressiveDisplay(options().progressiveDisplay);
}

void ImageOptionsDialog::progressiveEncodingToggled() {
    options().progressiveEncoding = m_progressiveEncoding->isChecked();
    if (pictureIsJpeg())
        m_form->pictureControl()->picture().setProgressiveEncoding(options().progressiveEncoding);
}

void ImageOptionsDialog::proportionalToggled() {
    options().proportional = m_proportional->isChecked();
    m_form->pictureControl()->setProportional(options().proportional);
}

void ImageOptionsDialog::stretchToFitToggled() {
    options().stretchToFit = m_stretchToFit->isChecked();
    m_form->pictureControl()->setStretch(options().stretchToFit);
}

void ImageOptionsDialog::incrementalDisplayToggled() {
    options().incrementalDisplay = m_incrementalDisplay->isChecked();
    m_form->pictureControl()->setIncrementalDisplay(options().incrementalDisplay);
}

// Reads the controls rather than the stored options. Only five of the options go to the picture,
// and incremental display goes to the control.
void ImageOptionsDialog::applyImageOptions() {
    ImageControl* image = m_form->pictureControl();
    if (pictureIsJpeg()) {
        JpegPicture& picture = image->picture();
        picture.setPixelFormat(m_pixelFormat->currentIndex());
        picture.setScale(m_scale->currentIndex());
        picture.setGrayscale(m_colorSpace->currentIndex() == 1);
        picture.setPerformance(m_performance->currentIndex());
        picture.setProgressiveDisplay(m_progressiveDisplay->isChecked());
    }
    image->setIncrementalDisplay(m_incrementalDisplay->isChecked());
}

// Writes all nine options again, although the handlers have already written each one as it
// changed.
void ImageOptionsDialog::okClicked() {
    ImageOptions& o = options();
    o.scale = m_scale->currentIndex();
    o.pixelFormat = m_pixelFormat->currentIndex();
    o.colorspace = m_colorSpace->currentIndex();
    o.performance = m_performance->currentIndex();
    o.incrementalDisplay = m_incrementalDisplay->isChecked();
    o.progressiveDisplay = m_progressiveDisplay->isChecked();
    o.progressiveEncoding = m_progressiveEncoding->isChecked();
    o.proportional = m_proportional->isChecked();
    o.stretchToFit = m_stretchToFit->isChecked();
    // The dialog goes away even when the settings cannot be written.
    const auto dispose = qScopeGuard([this] {
        hide();
        // deleteLater is used rather than delete because this code runs inside the OK button's
        // clicked handler.
        deleteLater();
    });
    // If saveImageOptions throws, the guard still hides the dialog and schedules its deletion, and
    // applyImageOptions is not reached.
    SettingsHive registry;
    saveImageOptions(registry, m_form->state().settingsKey, o);
    applyImageOptions();
}

// The whole struct is restored first. Proportional and stretch then go to the control directly,
// and the main window applies the rest.
void ImageOptionsDialog::putBackOptionsAtOpen() {
    options() = m_atOpen;
    ImageControl* image = m_form->pictureControl();
    image->setProportional(m_atOpen.proportional);
    image->setStretch(m_atOpen.stretchToFit);
    m_form->applyImageOptions();
}

void ImageOptionsDialog::cancelClicked() {
    putBackOptionsAtOpen();
    hide();
    deleteLater();
}

// Esc takes the same path as the Cancel button.
void ImageOptionsDialog::reject() {
    runCommand([this] { cancelClicked(); });
}

// After OK or Cancel has already hidden the dialog, a later close does not restore the options a
// second time.
void ImageOptionsDialog::closeEvent(QCloseEvent* event) {
    // The close box only hides the dialog; like Cancel it puts back the
    // options as they were at opening.
    if (isVisible())
        runCommand([this] { putBackOptionsAtOpen(); });
    event->accept();
}

bool ImageOptionsDialog::event(QEvent* event) {
    // Every event is passed to noteDialogActivation before the base class handles it.
    noteDialogActivation(m_form->state(), *this, *event);
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // 567 x 266 as designed, wider or taller when the captions need it.
        const QSize used = fitCaptions(this);
        // If the captions use 600 by 200, the width becomes max(567, 622) = 622 and the height
        // stays at max(266, 249) = 266.
        setFixedSize(std::max(567, used.width() + 22), std::max(266, used.height() + 49));
    }
    return handled;
}
