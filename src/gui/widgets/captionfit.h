#pragma once

#include <QSize>

class QWidget;

// Windows whose controls sit at designed places keep those places and sizes
// while the captions fit; with a larger font (or a skin with more padding)
// every caption grows until it shows in full, and the controls standing to
// its right on the same row move over to make room, a whole column at a
// time. Returns the size the controls now take up, from the window's
// top-left corner.
QSize fitCaptions(QWidget* window);

// The size a control needs to show its caption in full: its own size, grown
// by what the caption lacks (a push button keeps its size while its caption
// and glyph fit inside it).
QSize captionSize(QWidget* control);
