/*
 * Recolours one of the style's standard glyphs to the button's caption colour. The constructor and
 * each palette or style change call tintGlyph, which repaints every available icon size through
 * tinted and sets the result as the button's icon.
 */
#include "widgets/glyphbutton.h"

#include <QEvent>
#include <QPainter>

namespace {

// The glyph's shape in the caption's colour.
QPixmap tinted(QPixmap pixmap, const QColor& ink) {
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the glyph's alpha and takes the fill's colour, so only the colour of the
    // shape changes.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), ink);
    return pixmap;
}

} // namespace

GlyphButton::GlyphButton(QStyle::StandardPixmap glyph, const QString& text, QWidget* parent,
                         const QSize& designedSize)
    : QPushButton(text, parent), m_glyph(glyph), m_designedSize(designedSize) {
    tintGlyph();
}

QSize GlyphButton::sizeHint() const {
    return QPushButton::sizeHint().expandedTo(m_designedSize);
}

QSize GlyphButton::minimumSizeHint() const {
    return sizeHint();
}

void GlyphButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A skin sets the button's colours (or takes them back) through its
    // palette, and may bring another style.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        tintGlyph();
}

void GlyphButton::tintGlyph() {
    const QIcon source = style()->standardIcon(m_glyph, nullptr, this);
    const QColor ink = palette().color(QPalette::Active, QPalette::ButtonText);
    QList<QSize> sizes = source.availableSizes();
    // An icon that reports no fixed sizes is still rendered once, at the button's icon size.
    if (sizes.isEmpty())
        sizes << iconSize();
    QIcon glyph;
    for (const QSize& size : sizes)
        glyph.addPixmap(tinted(source.pixmap(size), ink));
    setIcon(glyph);
}
