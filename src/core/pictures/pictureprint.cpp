/*
 * Scales a decoded picture with printFitSize and draws it from the page's top-left corner.
 */
#include "pictures/pictureprint.h"

#include "pictures/picturegeometry.h"

#include <QPainter>

QRect drawPrintedPicture(QPainter& painter, QSize page, const QImage& bitmap) {
    const QSize size = printFitSize(bitmap.size(), page);
    const QRect target(QPoint(0, 0), size);
    if (!target.isEmpty())
        painter.drawImage(target, bitmap);
    return target;
}
