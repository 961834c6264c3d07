#pragma once

#include <QRect>
#include <QSize>

// Where the image view draws a picture of size `picture` in a client area of
// size `area`: stretched to the area, shrunk or grown keeping its proportions,
// or at its own size; always centred (a picture larger than the area is cut
// off equally on both sides).
QRect pictureDrawRect(QSize picture, QSize area, bool stretch, bool proportional);

// The size at which a picture is printed on a page of `page` device pixels:
// the largest that keeps its proportions and fits, worked out in single
// precision. A picture smaller than the page both ways is enlarged first.
QSize printFitSize(QSize picture, QSize page);
