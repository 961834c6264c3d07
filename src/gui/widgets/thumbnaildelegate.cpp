/*
 * Draws the cells of the thumbnail grid. The item style draws each entry's file name and selection
 * around an empty decoration of side × side. paint then puts into that square the loader's cached
 * thumbnail, scaled down to fit, or a placeholder tile for pending, locked or broken entries.
 * placeholderImage draws these tiles from the palette's base and text colours, and placeholder
 * caches one per kind until those two colours change. sizeHint gives each cell room for the
 * square, one line of text and margins.
 */
#include "widgets/thumbnaildelegate.h"

#include "pictures/thumbnailloader.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// Space around the picture square and the name, in pixels.
constexpr int kMargin = 6;

QColor mixed(const QColor& from, const QColor& to, qreal amount) {
    // Blends each channel linearly: amount 0 gives from and 1 gives to, so red going from 0.0 to
    // 1.0 at 0.06 gives 0.06. The result is always opaque.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// The name shown under a thumbnail: the path's last part.
QString fileNameOf(const QString& path) {
    // With no slash, lastIndexOf gives -1, so mid(0) returns the whole text. A path ending in a
    // slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void drawPending(QPainter& p, const QRectF& r, const QColor& ink) {
    // Three dots: something is on its way.
    const qreal d = r.width() / 10;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(r.center() + QPointF(i * 2.2 * d, 0), d / 2, d / 2);
}

void drawLocked(QPainter& p, const QRectF& r, const QColor& ink, const QColor& ground) {
    // A padlock: a shackle over a body with a keyhole.
    const qreal w = r.width() * 0.36;
    const QRectF body(r.center().x() - w / 2, r.center().y() - w * 0.15, w, w * 0.8);
    p.setPen(QPen(ink, w * 0.14, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const qreal sw = w * 0.64;
    const QRectF shackle(r.center().x() - sw / 2, body.top() - sw * 0.6, sw, sw * 1.1);
    // Angles are in sixteenths of a degree, so this draws the upper half of the shackle ellipse.
    // The two lines carry its sides down from the ellipse's middle to the body.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()),
               QPointF(shackle.right(), body.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(body, w * 0.1, w * 0.1);
    // The keyhole, a circle over a narrow slot, is punched out by painting in the tile's ground
    // colour.
    p.setBrush(ground);
    const qreal k = w * 0.12;
    p.drawEllipse(QPointF(body.center().x(), body.center().y() - k / 2), k, k);
    p.drawRect(QRectF(body.center().x() - k / 3, body.center().y(), k / 1.5, k * 1.6));
}

void drawPicture(QPainter& p, const QRectF& frame, const QColor& ink) {
    // A framed landscape: two hills and a sun.
    const qreal w = frame.width(), h = frame.height();
    // The pen is at least 1.5 pixels wide, so the frame stays visible on small tiles.
    p.setPen(QPen(ink, qMax(1.5, w * 0.05)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath hills;
    hills.moveTo(frame.left(), frame.bottom());
    hills.lineTo(frame.left() + w * 0.35, frame.top() + h * 0.45);
    hills.lineTo(frame.left() + w * 0.6, frame.top() + h * 0.7);
    hills.lineTo(frame.left() + w * 0.75, frame.top() + h * 0.55);
    hills.lineTo(frame.right(), frame.bottom());
    hills.closeSubpath();
    p.drawPath(hills);
    p.drawEllipse(QPointF(frame.left() + w * 0.75, frame.top() + h * 0.27), w * 0.08, w * 0.08);
}

void drawBroken(QPainter& p, const QRectF& r, const QColor& ink) {
    // A picture torn in two along a zigzag, its right part slipped down.
    const qreal w = r.width() * 0.56, h = w * 0.75;
    const QRectF frame(r.center().x() - w / 2, r.center().y() - h / 2 - w * 0.05, w, h);
    const qreal x = frame.center().x();
    QPainterPath tear;
    // The tear runs from the tile's top edge to its bottom edge, zigzagging through the frame.
    // Closing it once with the left corners and once with the right gives the two clip regions.
    tear.moveTo(x + w * 0.04, r.top());
    tear.lineTo(x + w * 0.04, frame.top() - w * 0.1);
    tear.lineTo(x - w * 0.07, frame.top() + h * 0.3);
    tear.lineTo(x + w * 0.07, frame.top() + h * 0.55);
    tear.lineTo(x - w * 0.05, frame.top() + h * 0.8);
    tear.lineTo(x + w * 0.02, frame.bottom() + w * 0.1);
    tear.lineTo(x + w * 0.02, r.bottom());
    QPainterPath left = tear;
    left.lineTo(r.bottomLeft());
    left.lineTo(r.topLeft());
    left.closeSubpath();
    QPainterPath right = tear;
    right.lineTo(r.bottomRight());
    right.lineTo(r.topRight());
    right.closeSubpath();
    // save and restore keep one half's clip and transform off the other half.
    p.save();
    p.setClipPath(left);
    p.translate(-w * 0.04, 0);
    drawPicture(p, frame, ink);
    p.restore();
    p.save();
    p.setClipPath(right);
    // Turns the right half 5 degrees about the frame's centre, then shifts it right and down.
    p.translate(frame.center() + QPointF(w * 0.06, w * 0.1));
    p.rotate(5);
    p.translate(-frame.center());
    drawPicture(p, frame, ink);
    p.restore();
}

} // namespace

QImage placeholderImage(ThumbnailPlaceholder kind, int side, const QPalette& palette) {
    // qMax keeps the image at least 1×1 when side is zero or negative.
    QImage image(qMax(side, 1), qMax(side, 1), QImage::Format_ARGB32_Premultiplied);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor ink = palette.color(QPalette::Active, QPalette::Text);
    // A tile a shade off the list's ground, its frame and drawing in the
    // list's text colour: as legible as the names are.
    const QColor ground = mixed(base, ink, 0.06);
    image.fill(ground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, image.width(), image.height());
    p.setPen(QPen(mixed(base, ink, 0.3), 1));
    // Inset by half a pixel, so the one-pixel border lies on pixel centres inside the image.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    switch (kind) {
    case ThumbnailPlaceholder::Pending:
        // The pending dots are a softer mix, while the locked and broken drawings use the full
        // text colour.
        drawPending(p, r, mixed(base, ink, 0.6));
        break;
    case ThumbnailPlaceholder::Locked:
        drawLocked(p, r, ink, ground);
        break;
    case ThumbnailPlaceholder::Broken:
        drawBroken(p, r, ink);
        break;
    }
    return image;
}

ThumbnailDelegate::ThumbnailDelegate(const ThumbnailLoader* loader, int side, QObject* parent)
    : QStyledItemDelegate(parent), m_loader(loader), m_side(side) {}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // With side 64, the 6-pixel margin and a font 16 high, the cell is 82 wide and 98 high.
    return {m_side + 3 * kMargin, m_side + option.fontMetrics.height() + 3 * kMargin};
}

void ThumbnailDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The display text is the full path. Only its last part is shown, on one line, elided in the
    // middle when it is too wide.
    option->text = fileNameOf(option->text);
    option->textElideMode = Qt::ElideMiddle;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    // The style leaves room for the picture above the name and draws the
    // name and selection; the picture is drawn into that room afterwards.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->features &= ~QStyleOptionViewItem::WrapText;
    // With the icon emptied, the style draws no picture of its own in the reserved room.
    option->icon = QIcon();
    option->decorationSize = QSize(m_side, m_side);
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->decorationAlignment = Qt::AlignCenter;
    // A selected entry is marked over its whole cell, not only its name.
    option->showDecorationSelected = true;
}

QRect ThumbnailDelegate::pictureRect(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Uses the same option set-up as paint, so the rectangle matches the one the style lays out.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
    QRect square(0, 0, m_side, m_side);
    // The square is centred in the style's decoration rectangle, whatever size the style gave that
    // rectangle.
    square.moveCenter(room.center());
    return square;
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect square = pictureRect(option, index);
    // The lookup is keyed by the entry's full path. Without a loader, or without a cached entry,
    // the pending tile is shown.
    const std::optional<Thumbnail> thumbnail =
        m_loader ? m_loader->cached(index.data(Qt::DisplayRole).toString()) : std::nullopt;
    if (!thumbnail) {
        painter->drawImage(square.topLeft(),
                           placeholder(ThumbnailPlaceholder::Pending, option.palette));
        return;
    }
    switch (thumbnail->state) {
    case ThumbnailState::Picture: {
        const QImage& image = thumbnail->image;
        QSize size = image.size();
        // Only larger images are scaled down, keeping their proportions, and smaller ones keep
        // their own size. With side 96, a 200×100 image is drawn 96×48, centred in the square.
        if (size.width() > m_side || size.height() > m_side)
            size.scale(m_side, m_side, Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(square.center());
        painter->drawImage(target, image);
        break;
    }
    case ThumbnailState::Locked:
        painter->drawImage(square.topLeft(),
                           placeholder(ThumbnailPlaceholder::Locked, option.palette));
        break;
    case ThumbnailState::Broken:
        painter->drawImage(square.topLeft(),
                           placeholder(ThumbnailPlaceholder::Broken, option.palette));
        break;
    }
}

const QImage& ThumbnailDelegate::placeholder(ThumbnailPlaceholder kind,
                                             const QPalette& palette) const {
    // Compares only the active Base and Text colours, the two that placeholderImage reads. A
    // change in either, as when a skin is applied, empties every cached tile.
    const bool sameColours = palette.color(QPalette::Active, QPalette::Base) ==
                                 m_placeholderPalette.color(QPalette::Active, QPalette::Base) &&
                             palette.color(QPalette::Active, QPalette::Text) ==
                                 m_placeholderPalette.color(QPalette::Active, QPalette::Text);
    if (!sameColours) {
        m_placeholders = {};
        m_placeholderPalette = palette;
    }
    // Each placeholder kind has one slot, indexed by the kind's value. A tile is built the first
    // time its slot is found empty.
    QImage& image = m_placeholders[std::size_t(kind)];
    if (image.isNull())
        image = placeholderImage(kind, m_side, palette);
    return image;
}
