#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

// A read-only, multi-line text view for long result lists: one line per
// entry, both scroll bars, whole lines selected with the mouse or the
// keyboard and copied with Ctrl+C or the context menu.
//
// A text document spends a couple of microseconds on every line it takes
// in; a search appends tens of thousands of lines while the user watches,
// so this view keeps the lines as plain strings and lays out only the
// lines it paints.
class MemoView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MemoView(QWidget* parent = nullptr);

    void appendLines(const QStringList& lines);
    void clear();

    int lineCount() const { return int(m_lines.size()); }
    const QStringList& lines() const { return m_lines; }
    // All lines, separated by line feeds.
    QString toPlainText() const { return m_lines.join(QLatin1Char('\n')); }

    // The selected lines, first and last (-1 when nothing is selected).
    int selectionStart() const;
    int selectionEnd() const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lineHeight() const;
    int visibleLines() const;
    int lineAt(int y) const;
    // Width of the widest line known: lines are measured when painted;
    // lines never painted count by their length in average characters.
    int contentWidth() const;
    void updateScrollBars();
    void moveCurrent(int line, bool extend);

    QStringList m_lines;
    int m_longestChars = 0;
    mutable int m_widestPainted = 0;
    int m_anchor = -1;
    int m_current = -1;
};
