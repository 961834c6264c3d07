/*
 * Keeps the lines as a plain string list and paints only those inside the viewport. The vertical
 * scroll bar counts whole lines, so its value is the first line shown, while the horizontal one
 * counts pixels. The content width starts as an estimate from the longest line's character count
 * and grows as painted lines are measured. The selection is the range between m_anchor and
 * m_current, where -1 means none. Mouse and key events all move it through moveCurrent, which also
 * scrolls the current line into view.
 */
#include "search/memoview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
// Added on both sides in contentWidth and used as the x offset of every painted line.
constexpr int kMargin = 4; // left and right of the text
} // namespace

MemoView::MemoView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBars();
}

void MemoView::appendLines(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    // Like a text box, the view follows new lines while its end is shown.
    QScrollBar* bar = verticalScrollBar();
    // Taken before the append, because updateScrollBars raises the maximum: with 100 lines and 20
    // visible, a value of 80 is at the end, and after 10 more lines the bar moves to the new
    // maximum of 90.
    const bool atEnd = bar->value() >= bar->maximum();
    m_lines.append(lines);
    for (const QString& line : lines)
        m_longestChars = std::max(m_longestChars, int(line.size()));
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void MemoView::clear() {
    m_lines.clear();
    m_longestChars = 0;
    m_widestPainted = 0;
    // -1 in the anchor is what every selection test checks for "nothing selected".
    m_anchor = m_current = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

int MemoView::selectionStart() const {
    // The anchor may lie on either side of the current line: anchor 7 and current 3 give start 3
    // and end 7.
    return m_anchor < 0 ? -1 : std::min(m_anchor, m_current);
}

int MemoView::selectionEnd() const {
    return m_anchor < 0 ? -1 : std::max(m_anchor, m_current);
}

QString MemoView::selectedText() const {
    if (m_anchor < 0)
        return {};
    return m_lines.mid(selectionStart(), selectionEnd() - selectionStart() + 1)
        .join(QLatin1Char('\n'));
}

void MemoView::selectAll() {
    if (m_lines.isEmpty())
        return;
    // The anchor goes to the first line and the current line to the last, without scrolling.
    m_anchor = 0;
    m_current = lineCount() - 1;
    viewport()->update();
}

void MemoView::copy() const {
    if (m_anchor >= 0)
        QApplication::clipboard()->setText(selectedText());
}

int MemoView::lineHeight() const {
    // At least 1, so visibleLines and lineAt never divide by zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int MemoView::visibleLines() const {
    // At least 1, so a viewport shorter than one line still pages and scrolls by one line.
    return std::max(1, viewport()->height() / lineHeight());
}

int MemoView::lineAt(int y) const {
    const int line = verticalScrollBar()->value() + std::max(0, y) / lineHeight();
    return std::clamp(line, 0, std::max(0, lineCount() - 1));
}

int MemoView::contentWidth() const {
    // Average-width characters can underestimate wide glyphs, so any width measured while painting
    // wins when it is larger.
    const int estimate = m_longestChars * fontMetrics().averageCharWidth();
    return std::max(estimate, m_widestPainted) + 2 * kMargin;
}

void MemoView::updateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    // Range in lines: 100 lines with 20 visible give 0..80, so the last line can sit at the
    // bottom.
    vertical->setRange(0, std::max(0, lineCount() - visibleLines()));
    vertical->setPageStep(visibleLines());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    // Range in pixels: the part of the widest known line that does not fit in the viewport.
    horizontal->setRange(0, std::max(0, contentWidth() - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

void MemoView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    const int first = verticalScrollBar()->value();
    // One more than the number of full lines that fit, so a partly visible last line is drawn too,
    // but never past the last line; with no lines, last is -1 and nothing is drawn.
    const int last = std::min(lineCount() - 1, first + viewport()->height() / height);
    const int x = kMargin - horizontalScrollBar()->value();
    const int widestBefore = m_widestPainted;
    const QPalette& colours = palette();
    // Both are -1 without a selection, and no line index lies in -1..-1.
    const int selFirst = selectionStart(), selLast = selectionEnd();
    for (int line = first; line <= last; ++line) {
        const QRect row(0, (line - first) * height, viewport()->width(), height);
        const bool selected = line >= selFirst && line <= selLast;
        if (selected)
            painter.fillRect(row, colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString& text = m_lines.at(line);
        // The text baseline lies at the row's top plus the font ascent.
        painter.drawText(QPoint(x, row.top() + metrics.ascent()), text);
        m_widestPainted = std::max(m_widestPainted, metrics.horizontalAdvance(text));
    }
    // The scroll ranges are reset only when a painted line proved wider than any before.
    if (m_widestPainted != widestBefore)
        updateScrollBars();
}

void MemoView::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Taken before the resize, so a view showing its end keeps showing it once more or fewer lines
    // fit.
    const bool atEnd = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void MemoView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths measured in the old font no longer hold; the estimate from the new font's average
        // width takes over until lines are painted again.
        m_widestPainted = 0;
        updateScrollBars();
    }
}

void MemoView::moveCurrent(int line, bool extend) {
    if (m_lines.isEmpty())
        return;
    // Any requested line, even one far outside, is clamped to an existing line.
    m_current = std::clamp(line, 0, lineCount() - 1);
    // A plain move collapses the selection to one line; an extending move with no selection yet
    // starts from the line it reaches.
    if (!extend || m_anchor < 0)
        m_anchor = m_current;
    QScrollBar* bar = verticalScrollBar();
    if (m_current < bar->value())
        bar->setValue(m_current);
    else if (m_current >= bar->value() + visibleLines())
        bar->setValue(m_current - visibleLines() + 1);
    viewport()->update();
}

void MemoView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_lines.isEmpty())
        return QAbstractScrollArea::mousePressEvent(event);
    moveCurrent(lineAt(event->position().toPoint().y()),
                event->modifiers().testFlag(Qt::ShiftModifier));
}

void MemoView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton) || m_lines.isEmpty())
        return QAbstractScrollArea::mouseMoveEvent(event);
    // While dragging, the anchor stays where the press set it and the selection follows the
    // pointer.
    moveCurrent(lineAt(event->position().toPoint().y()), true);
}

void MemoView::keyPressEvent(QKeyEvent* event) {
    // Checked before the key switch, because these are key combinations that the switch would not
    // match.
    if (event == QKeySequence::Copy)
        return copy();
    if (event == QKeySequence::SelectAll)
        return selectAll();
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const int current = std::max(0, m_current);
    switch (event->key()) {
    case Qt::Key_Up:
        return moveCurrent(current - 1, extend);
    case Qt::Key_Down:
        return moveCurrent(m_current < 0 ? 0 : current + 1, extend);
    case Qt::Key_PageUp:
        return moveCurrent(current - visibleLines(), extend);
    case Qt::Key_PageDown:
        return moveCurrent(current + visibleLines(), extend);
    case Qt::Key_Home:
        return moveCurrent(0, extend);
    case Qt::Key_End:
        return moveCurrent(lineCount() - 1, extend);
    case Qt::Key_Left:
        // Left and Right scroll sideways by the single step, one average character, because
        // selection works in whole lines.
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void MemoView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The menu is built anew each time, so Copy is enabled only while lines are selected.
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &MemoView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor >= 0);
    QAction* all = menu.addAction(tr("Select &All"), this, &MemoView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_lines.isEmpty());
    menu.exec(event->globalPos());
}
