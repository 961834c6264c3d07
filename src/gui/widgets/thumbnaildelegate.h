#pragma once

#include <QImage>
#include <QPalette>
#include <QStyledItemDelegate>

#include <array>

class ThumbnailLoader;

// What a cell of the thumbnail grid shows while it has no picture.
enum class ThumbnailPlaceholder {
    Pending, // the thumbnail is being made
    Locked,  // an encrypted file the current password does not open
    Broken,  // a file that cannot be read as a picture
};

// The placeholder of a kind, side x side pixels, drawn in the colours of a
// list with this palette (its Base and Text), so it reads under every skin.
// Opaque: the same pixels whatever lies under it.
QImage placeholderImage(ThumbnailPlaceholder kind, int side, const QPalette& palette);

// Paints one entry of a file list as a cell of the thumbnail grid: the
// thumbnail the loader holds for its path (a placeholder until there is one)
// above the file name, elided in the middle. The background, the selection
// and the name are drawn by the list's style, as the plain list draws them,
// so skins apply to both alike.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    // `side`: the square the pictures are drawn in.
    ThumbnailDelegate(const ThumbnailLoader* loader, int side, QObject* parent = nullptr);

    // Every cell has the same size: the picture square and one line of text
    // in the font of `option`, with margins.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Where the picture square of a cell lies, for a cell at option.rect.
    QRect pictureRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    int side() const { return m_side; }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const QImage& placeholder(ThumbnailPlaceholder kind, const QPalette& palette) const;

    const ThumbnailLoader* m_loader;
    int m_side;
    // Placeholders drawn once for the palette they were last drawn in.
    mutable std::array<QImage, 3> m_placeholders;
    mutable QPalette m_placeholderPalette;
};
