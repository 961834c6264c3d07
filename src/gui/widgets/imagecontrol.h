#pragma once

#include "pictures/jpegpicture.h"

#include <QImage>
#include <QWidget>

// The picture control of the image view: holds one JPEG picture and draws it
// on a black background by the drawing rule (own size, stretched, or
// proportional; always centred). The picture is decoded when it is first
// drawn; with incremental display the control repaints as rows arrive.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    // Takes a loaded picture (its decoding settings are kept as they are).
    void setPicture(const JpegPicture& picture);
    JpegPicture& picture() { return m_picture; }
    const JpegPicture& picture() const { return m_picture; }
    bool hasImage() const { return !m_picture.isEmpty(); }
    // Empties the picture: the control shows black only.
    void clear();

    // Decodes now if there is no decoded bitmap. A failure is reported once
    // (per settings) through the message interface. Returns the bitmap.
    QImage ensureDecoded();
    // The decoded bitmap (null until decoded).
    const QImage& image() const { return m_picture.decodedBitmap(); }

    // Stretch the picture over the whole control.
    void setStretch(bool on);
    bool stretch() const { return m_stretch; }
    // Keep the picture's proportions when it is fitted.
    void setProportional(bool on);
    bool proportional() const { return m_proportional; }
    // Repaint while decoding, as rows arrive.
    void setIncrementalDisplay(bool on) { m_incremental = on; }
    bool incrementalDisplay() const { return m_incremental; }

    // Where the picture is drawn for a control of the given size.
    QRect pictureRect(const QSize& area) const;

    QSize sizeHint() const override { return {320, 240}; }

signals:
    void doubleClicked();
    // A decoding progress report (see JpegPicture::Progress).
    void progress(int stage, int percent, bool redraw, const QRect& rows, const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void decodeLater();
    void onProgress(const JpegPicture::Progress& p);
    void drawBitmap(QPainter& painter, const QImage& bitmap, int rows);

    JpegPicture m_picture;
    bool m_stretch = false;
    bool m_proportional = false;
    bool m_incremental = false;
    bool m_decodeQueued = false;
    // A smoothly resized copy of the bitmap for the current drawing size.
    QImage m_scaled;
    qint64 m_scaledKey = 0;
};
