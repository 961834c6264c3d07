#pragma once

#include <QImage>
#include <QWidget>

// The picture control of the image view: shows one picture centred on a
// black background. Pictures larger than the control are cut off equally on
// both sides unless stretching is on.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    void clear() { setImage(QImage()); }

    // Stretch the picture over the whole control.
    void setStretch(bool on);
    bool stretch() const { return m_stretch; }

    // Where the picture is drawn for a control of the given size.
    QRect pictureRect(const QSize& area) const;

    QSize sizeHint() const override { return {320, 240}; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    bool m_stretch = false;
};
