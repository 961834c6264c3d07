#pragma once

#include <QImage>
#include <QSize>

class QPainter;

// Draws a decoded picture on a page whose printable area is `page` device
// pixels: as large as fits with its proportions (printFitSize), stretched
// into a rectangle at the top left corner of the area. Returns that rectangle.
QRect drawPrintedPicture(QPainter& painter, QSize page, const QImage& bitmap);
