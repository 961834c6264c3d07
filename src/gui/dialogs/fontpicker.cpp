/*
 * Builds the font dialog from a face list, a four-row style list and a size list running from
 * MinSize to MaxSize, plus free helpers that make the classic face and copy a font into stored
 * settings. chosenFont reads the three controls into a fresh font, and showFont writes a font back
 * into them with their signals held, then redraws the sample once. m_font is the font the picker
 * holds: it is set at construction, by Apply, by OK through done, and by setPickerFont, and it is
 * shown again at each execute.
 */
#include "dialogs/fontpicker.h"

#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Row numbers of the style list. chosenFont and showFont both map rows to bold and italic through
// these values, so the list items must stay in this order.
enum StyleRow { Regular, Bold, Italic, BoldItalic };

QFont classicFace() {
    QFont f;
    // setFamilies gives a fallback order, so the first of these faces that the system has is used.
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
    return f;
}

} // namespace

QFont classicWindowFont() {
    QFont f = classicFace();
    f.setPointSize(8);
    return f;
}

QFont classicFont(int pixelSize, bool bold) {
    QFont f = classicFace();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

FontSettings fontSettingsOf(const QFont& font) {
    FontSettings s;
    s.name = font.family();
    // A font sized with setPixelSize, such as one from classicFont, reports a pointSize of -1, and
    // that value is what gets stored here.
    s.size = font.pointSize();
    s.bold = font.bold();
    s.italic = font.italic();
    s.underline = font.underline();
    s.strikeout = font.strikeOut();
    return s;
}

// The held font starts as the classic window font, and showFont at the end of the constructor puts
// it into the controls.
FontPicker::FontPicker(QWidget* parent) : QDialog(parent), m_font(classicWindowFont()) {
    setObjectName(QStringLiteral("FontDialog1"));
    setWindowTitle(QStringLiteral("Font"));

    auto* grid = new QGridLayout(this);
    auto* faceLabel = new QLabel(QStringLiteral("&Font:"), this);
    auto* styleLabel = new QLabel(QStringLiteral("Font st&yle:"), this);
    auto* sizeLabel = new QLabel(QStringLiteral("&Size:"), this);
    grid->addWidget(faceLabel, 0, 0);
    grid->addWidget(styleLabel, 0, 1);
    grid->addWidget(sizeLabel, 0, 2);

    m_face = new QFontComboBox(this);
    m_face->setObjectName(QStringLiteral("FontFace"));
    m_face->setEditable(false);
    grid->addWidget(m_face, 1, 0, Qt::AlignTop);

    m_style = new QListWidget(this);
    m_style->setObjectName(QStringLiteral("FontStyle"));
    m_style->addItems({QStringLiteral("Regular"), QStringLiteral("Bold"), QStringLiteral("Italic"),
                       QStringLiteral("Bold Italic")});
    m_style->setMaximumHeight(90);
    grid->addWidget(m_style, 1, 1);

    m_size = new QListWidget(this);
    m_size->setObjectName(QStringLiteral("FontSize"));
    // Row index equals size minus MinSize, so row 2 is 10 points. chosenFont and showFont both
    // rely on this.
    for (int s = MinSize; s <= MaxSize; ++s)
        m_size->addItem(QString::number(s));
    m_size->setMaximumHeight(90);
    m_size->setMaximumWidth(60);
    grid->addWidget(m_size, 1, 2);

    m_sample = new QLabel(QStringLiteral("AaBbYyZz"), this);
    m_sample->setObjectName(QStringLiteral("FontSample"));
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFrameShape(QFrame::StyledPanel);
    m_sample->setMinimumHeight(48);
    grid->addWidget(m_sample, 2, 0, 1, 3);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->button(QDialogButtonBox::Apply)->setObjectName(QStringLiteral("ButtonApply"));
    grid->addWidget(buttons, 3, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply takes the current choice as the held font and reports it, leaving the dialog open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] {
        m_font = chosenFont();
        emit applied(m_font);
    });

    faceLabel->setBuddy(m_face);
    styleLabel->setBuddy(m_style);
    sizeLabel->setBuddy(m_size);

    // Any control change rebuilds the sample from chosenFont.
    connect(m_face, &QFontComboBox::currentFontChanged, this, &FontPicker::updateSample);
    connect(m_style, &QListWidget::currentRowChanged, this, &FontPicker::updateSample);
    connect(m_size, &QListWidget::currentRowChanged, this, &FontPicker::updateSample);

    showFont(m_font);
}

void FontPicker::setPickerFont(const QFont& font) {
    m_font = font;
    showFont(m_font);
}

QFont FontPicker::chosenFont() const {
    QFont f = m_face->currentFont();
    // Only the face is taken from the list; everything else from the picker.
    f = QFont(f.family());
    const int row = m_style->currentRow();
    f.setBold(row == Bold || row == BoldItalic);
    f.setItalic(row == Italic || row == BoldItalic);
    f.setUnderline(false);
    f.setStrikeOut(false);
    const int sizeRow = m_size->currentRow();
    // With no size row selected, MinSize is used. Row 4 gives 12 points.
    f.setPointSize(sizeRow >= 0 ? MinSize + sizeRow : MinSize);
    return f;
}

void FontPicker::execute() {
    showFont(m_font);
    // setModal before show makes the window modal while it is shown, but show returns at once, so
    // the caller does not wait.
    setModal(true);
    show();
    raise();
    activateWindow();
}

// Every close path reaches done, including OK, Cancel and Esc. On Cancel m_font is left alone, so
// the next execute shows the font held before this opening.
void FontPicker::done(int result) {
    // OK keeps the choice for the next opening; Cancel forgets it.
    if (result == QDialog::Accepted)
        m_font = chosenFont();
    QDialog::done(result);
}

void FontPicker::showFont(const QFont& font) {
    // Holding the three signals keeps updateSample from running on half-set controls. It runs once
    // at the end instead.
    const QSignalBlocker b1(m_face), b2(m_style), b3(m_size);
    m_face->setCurrentFont(QFont(font.family()));
    m_style->setCurrentRow(font.bold() ? (font.italic() ? BoldItalic : Bold)
                                       : (font.italic() ? Italic : Regular));
    // Sizes outside the range are clamped: 14 points selects row 4 (12 points), and a pixel-sized
    // font with pointSize -1 selects row 0.
    const int size = qBound(MinSize, font.pointSize() > 0 ? font.pointSize() : MinSize, MaxSize);
    m_size->setCurrentRow(size - MinSize);
    updateSample();
}

void FontPicker::updateSample() {
    m_sample->setFont(chosenFont());
}
