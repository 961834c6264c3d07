/*
 * Draws the held image centred on a black ground, at its own size or scaled to the widget's size
 * when stretching is on; a left double click emits doubleClicked.
 */
#include "imagecontrol.h"

#include <QMouseEvent>
#include <QPainter>

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void ImageControl::setImage(const QImage& image) {
    m_image = image;
    update();
}

void ImageControl::setStretch(bool on) {
    if (m_stretch == on)
        return;
    m_stretch = on;
    update();
}

QRect ImageControl::pictureRect(const QSize& area) const {
    if (m_image.isNull())
        return {};
    const QSize size = m_stretch ? area : m_image.size();
    // Centring halves the difference: a 400 x 300 image in a 320 x 240 area gives (-40, -30, 400,
    // 300), cutting 40 pixels off each side and 30 off top and bottom.
    return {(area.width() - size.width()) / 2, (area.height() - size.height()) / 2, size.width(),
            size.height()};
}

void ImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    const QRect target = pictureRect(size());
    if (target.size() != m_image.size())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
