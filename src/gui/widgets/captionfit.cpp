#include "widgets/captionfit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <map>

namespace {

// Room kept between a grown control and the one it pushes over.
constexpr int kGap = 6;

// The caption as drawn: "&" only marks the shortcut letter.
QString shownCaption(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// A push button grows only by what its caption and glyph lack inside its
// contents, so buttons that fit keep their designed size.
QSize neededSize(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    const bool glyph = !button->icon().isNull();
    const int width = metrics.horizontalAdvance(shownCaption(button->text())) +
                      (glyph ? button->iconSize().width() + 4 : 0);
    const int height = std::max(metrics.height(), glyph ? button->iconSize().height() : 0);
    return button->size() + QSize(std::max(0, width - contents.width()),
                                  std::max(0, height - (button->height() - 2)));
}

} // namespace

QSize captionSize(QWidget* control) {
    if (auto* button = qobject_cast<QPushButton*>(control))
        return neededSize(button);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap())
            return QSize(label->width(),
                         std::max(label->height(), label->heightForWidth(label->width())));
        return label->size().expandedTo(label->sizeHint());
    }
    // A list box shows its widest entry in full.
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))
        return control->size().expandedTo(control->sizeHint());
    return control->size();
}

namespace {

bool onSameRow(const QWidget* a, const QWidget* b) {
    return a->y() < b->y() + b->height() && b->y() < a->y() + a->height();
}

} // namespace

QSize fitCaptions(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisibleTo(window))
            controls << child;

    for (QWidget* control : controls)
        control->resize(captionSize(control));

    // Columns by their left edge, from left to right: each control pushes the
    // columns to its right that it now reaches into.
    std::map<int, QList<QWidget*>> columns;
    for (QWidget* control : controls)
        columns[control->x()] << control;
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        for (QWidget* control : column->second) {
            const int clear = control->x() + control->width() + kGap;
            for (auto right = std::next(column); right != columns.end(); ++right) {
                int shift = 0;
                for (QWidget* other : right->second)
                    if (onSameRow(control, other))
                        shift = std::max(shift, clear - other->x());
                if (shift > 0)
                    for (QWidget* other : right->second)
                        other->move(other->x() + shift, other->y());
            }
        }
    }

    QSize extent;
    for (QWidget* control : controls)
        extent = extent.expandedTo(
            QSize(control->x() + control->width(), control->y() + control->height()));
    return extent;
}
