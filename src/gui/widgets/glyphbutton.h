#pragma once

#include <QPushButton>
#include <QStyle>

// A push button with one of the style's standard glyphs, drawn in the
// button's own text colour: whatever ground a skin gives the button, the
// glyph shows on it as well as the caption does. It is never smaller than
// its designed size, and larger when its caption needs the room in the
// window's font.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    GlyphButton(QStyle::StandardPixmap glyph, const QString& text, QWidget* parent = nullptr,
                const QSize& designedSize = QSize(75, 25));

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void tintGlyph();

    QStyle::StandardPixmap m_glyph;
    QSize m_designedSize;
};
