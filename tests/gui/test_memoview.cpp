/*
 * Exercises MemoView as a shown window. ShownMemo builds a 300 by 200 view filled with numbered
 * lines. Each slot then drives the view through its scroll bar, keys or mouse events, and checks
 * the lines, selection, clipboard and scroll ranges. Selections are compared as newline-joined
 * line texts, so the known contents make expected strings easy to write.
 */
#include "search/memoview.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

namespace {

QStringList numbered(int count, const QString& prefix = QStringLiteral("line ")) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QString::number(i);
    return lines;
}

// A shown view of a fixed size holding `count` numbered lines.
struct ShownMemo {
    MemoView view;
    explicit ShownMemo(int count) {
        view.resize(300, 200);
        view.appendLines(numbered(count));
        view.show();
        // Scroll ranges and pixel-based clicks rely on the window being on screen, but a timeout
        // only warns and the test still runs.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("memo view not exposed");
    }
};

} // namespace

class TestMemoView : public QObject {
    Q_OBJECT
private slots:
    void followsNewLinesOnlyWhileItsEndIsShown() {
        ShownMemo m(500);
        QScrollBar* bar = m.view.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // With 500 lines the range is non-zero, so being at the maximum shows that appending kept
        // the end in view.
        QCOMPARE(bar->value(), bar->maximum()); // lines appended at the end were followed
        m.view.appendLines(numbered(100, "more "));
        QCOMPARE(bar->value(), bar->maximum());
        // Moving to the top before the next append checks that following stops once the end is no
        // longer shown.
        bar->setValue(0);
        m.view.appendLines(numbered(100, "later "));
        QCOMPARE(bar->value(), 0); // a user reading the top is left there
        // 500 initial lines plus two batches of 100 give 700.
        QCOMPARE(m.view.lineCount(), 700);
        QCOMPARE(m.view.lines().last(), QString("later 99"));
    }

    void keyboardAndMouseSelectWholeLines_data() {
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<int>("clickLine"); // -1: no click first
        QTest::addColumn<QString>("selected");
        using K = QList<QKeySequence>;
        QTest::newRow("down from nothing") << K{QKeySequence(Qt::Key_Down)} << -1 << "line 0";
        QTest::newRow("home then shift-down twice")
            << K{QKeySequence(Qt::Key_Home), QKeySequence(Qt::SHIFT | Qt::Key_Down),
                 QKeySequence(Qt::SHIFT | Qt::Key_Down)}
            << -1 << "line 0\nline 1\nline 2";
        QTest::newRow("click then shift-up")
            << K{QKeySequence(Qt::SHIFT | Qt::Key_Up)} << 2 << "line 1\nline 2";
        QTest::newRow("end") << K{QKeySequence(Qt::Key_End)} << -1 << "line 9";
        QTest::newRow("select all") << K{QKeySequence::SelectAll} << -1 << numbered(10).join('\n');
    }

    void keyboardAndMouseSelectWholeLines() {
        QFETCH(QList<QKeySequence>, keys);
        QFETCH(int, clickLine);
        QFETCH(QString, selected);
        ShownMemo m(10);
        // Forces row 0 to the top so the click positions computed below map straight to line
        // indexes.
        m.view.verticalScrollBar()->setValue(0);
        if (clickLine >= 0) {
            const int y = clickLine * m.view.fontMetrics().lineSpacing() + 2;
            QTest::mouseClick(m.view.viewport(), Qt::LeftButton, {}, QPoint(20, y));
        }
        for (const QKeySequence& key : keys)
            QTest::keySequence(&m.view, key);
        QCOMPARE(m.view.selectedText(), selected);
        // Emptying the clipboard first means the next comparison can only pass if Copy wrote the
        // selection.
        QApplication::clipboard()->clear();
        QTest::keySequence(&m.view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), selected);
    }

    void dragSelectsTheLinesItPasses() {
        ShownMemo m(10);
        m.view.verticalScrollBar()->setValue(0);
        const int h = m.view.fontMetrics().lineSpacing();
        QWidget* port = m.view.viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(10, 3 * h + 2));
        // The move is built by hand so its buttons state carries the held left button, as a real
        // drag would.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 1 * h + 2),
                         port->mapToGlobal(QPointF(10, h + 2)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(10, 1 * h + 2));
        QCOMPARE(m.view.selectedText(), QString("line 1\nline 2\nline 3"));
    }

    void widestPaintedLineSetsTheHorizontalRange() {
        // Wide letters: counting characters alone would make the range too
        // short to reach the end of the line.
        ShownMemo m(0);
        const QString wide(200, QLatin1Char('W'));
        m.view.appendLines({"short", wide});
        // Pending events and a short wait let any deferred range update run before the maximum is
        // read.
        QApplication::processEvents();
        QTest::qWait(20);
        // The range must at least cover the painted width of 200 'W's beyond the viewport width.
        const int needed =
            m.view.fontMetrics().horizontalAdvance(wide) - m.view.viewport()->width();
        QVERIFY2(m.view.horizontalScrollBar()->maximum() >= needed,
                 qPrintable(QString("range %1, needed %2")
                                .arg(m.view.horizontalScrollBar()->maximum())
                                .arg(needed)));
    }

    void clearEmptiesLinesSelectionAndRanges() {
        ShownMemo m(300);
        QTest::keySequence(&m.view, QKeySequence::SelectAll);
        m.view.clear();
        QCOMPARE(m.view.lineCount(), 0);
        QCOMPARE(m.view.toPlainText(), QString());
        // A selection start of -1 means nothing is selected.
        QCOMPARE(m.view.selectionStart(), -1);
        QCOMPARE(m.view.selectedText(), QString());
        QCOMPARE(m.view.verticalScrollBar()->maximum(), 0);
        // Nothing to select or copy in an empty view; keys do no harm.
        QTest::keyClick(&m.view, Qt::Key_Down);
        QTest::keySequence(&m.view, QKeySequence::SelectAll);
        // Select All on an empty view must not create a selection.
        QCOMPARE(m.view.selectionStart(), -1);
    }
};

QTEST_MAIN(TestMemoView)
#include "test_memoview.moc"
