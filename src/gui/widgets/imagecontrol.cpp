/*
 * Shows one JPEG picture on black: paintEvent draws the decoded bitmap, or the rows decoded so
 * far, through drawBitmap into the rectangle that the stretch and proportional settings give. With
 * no bitmap yet, painting only queues decodeLater, whose zero-delay timer runs ensureDecoded after
 * the paint event. The picture's handlers turn changes into update and progress into the progress
 * signal.
 */
#include "widgets/imagecontrol.h"

#include "apperror.h"
#include "pictures/picturegeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    // Every paint fills the whole control black first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_picture.setChangeHandler([this] { update(); });
    m_picture.setProgressHandler([this](const JpegPicture::Progress& p) { onProgress(p); });
}

void ImageControl::setPicture(const JpegPicture& picture) {
    m_picture = picture;
    m_picture.setChangeHandler([this] { update(); });
    m_picture.setProgressHandler([this](const JpegPicture::Progress& p) { onProgress(p); });
    // The old picture's resized copy is dropped.
    m_scaled = QImage();
    update();
}

void ImageControl::clear() {
    m_picture.clear();
    m_scaled = QImage();
    update();
}

QImage ImageControl::ensureDecoded() {
    if (m_picture.isEmpty() || m_picture.decodeFailed())
        return m_picture.decodedBitmap();
    if (m_picture.isDecoding())
        return m_picture.partialBitmap();
    // Decodes now through bitmap() inside runCommand, then schedules a repaint to show the result.
    runCommand([this] { m_picture.bitmap(); });
    update();
    return m_picture.decodedBitmap();
}

void ImageControl::setStretch(bool on) {
    if (m_stretch == on)
        return;
    m_stretch = on;
    update();
}

void ImageControl::setProportional(bool on) {
    if (m_proportional == on)
        return;
    m_proportional = on;
    update();
}

QRect ImageControl::pictureRect(const QSize& area) const {
    if (m_picture.isEmpty())
        return {};
    return pictureDrawRect(QSize(m_picture.width(), m_picture.height()), area, m_stretch,
                           m_proportional);
}

void ImageControl::onProgress(const JpegPicture::Progress& p) {
    emit progress(int(p.stage), p.percent, p.redraw, p.rows, p.message);
    // repaint paints at once instead of waiting for the event loop, which a decode started from
    // ensureDecoded holds until it ends. Only running-stage reports that ask for a redraw trigger
    // it.
    if (p.stage == JpegPicture::Stage::Running && p.redraw && m_incremental && isVisible())
        repaint();
}

void ImageControl::decodeLater() {
    // Repeated paints before the timer fires queue a single decode.
    if (m_decodeQueued)
        return;
    m_decodeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_decodeQueued = false;
        ensureDecoded();
    });
}

void ImageControl::drawBitmap(QPainter& painter, const QImage& bitmap, int rows) {
    const QRect target = pictureRect(size());
    if (target.isEmpty() || bitmap.isNull())
        return;
    // At the bitmap's own size, the first rows rows are copied unscaled.
    if (target.size() == bitmap.size()) {
        const QRect source(0, 0, bitmap.width(), rows);
        painter.drawImage(QRect(target.topLeft(), source.size()), bitmap, source);
        return;
    }
    if (rows < bitmap.height()) {
        // Part of a picture being decoded: drawn resized on the fly.
        const double fy = double(target.height()) / bitmap.height();
        const QRectF dest(target.left(), target.top(), target.width(), rows * fy);
        painter.drawImage(dest, bitmap, QRectF(0, 0, bitmap.width(), rows));
        return;
    }
    // A finished picture drawn at another size: resized once, smoothly.
    const qint64 key = bitmap.cacheKey();
    // The smooth copy is remade only when the drawing size or the bitmap (its cacheKey) changes.
    if (m_scaled.size() != target.size() || m_scaledKey != key) {
        m_scaled = bitmap.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledKey = key;
    }
    painter.drawImage(target.topLeft(), m_scaled);
}

void ImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isEmpty())
        return;
    if (m_picture.isDecoding()) {
        drawBitmap(painter, m_picture.partialBitmap(), m_picture.decodedRows());
        return;
    }
    if (!m_picture.hasBitmap()) {
        // Decoding happens outside painting: the control can then repaint as
        // rows arrive, and a failure can be reported without painting.
        if (!m_picture.decodeFailed())
            decodeLater();
        return;
    }
    const QImage& bitmap = m_picture.decodedBitmap();
    drawBitmap(painter, bitmap, bitmap.height());
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
