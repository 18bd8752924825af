/*
 * Turns the operator's keys and mouse into edits of the model, caret moves and scrolls. A key is
 * offered to the edits first and to the motions only if no edit takes it; what neither takes is
 * ignored. Edits end in operatorEdited, moves in moveCaret. Rows and hit tests depend on the
 * layout and the scroll bar's value, so the handlers bring both up to date with ensureLayout
 * before they work out a position. Press, move and release share m_selectingWithMouse, while a
 * double click leaves its time and place for the next press to recognise a triple click.
 */
#include "monitor/MonitorView.h"

#include "monitor/MonitorViewMetrics.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

using namespace MonitorViewMetrics;

// The operator's keys and mouse.

void MonitorView::keyPressEvent(QKeyEvent *event) {
    // Cleared before the key is examined, so even a key the pane ignores ends the state that focus
    // by Tab began.
    m_readerEchoesInsertions = false;
    ensureLayout();
    // The Menu key, and Shift+F10 as elsewhere, open the edit menu at the caret.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        showContextMenu(keyboardMenuPosition());
        event->accept();
        return;
    }
    if (handleEditKey(event) || handleMotionKey(event)) {
        event->accept();
        // The rows and the scroll bar take in this key at once, without waiting for the next
        // frame.
        ensureLayout();
        return;
    }
    event->ignore();
}

// Returns true when the key is used up. Select all and copy leave early because they change no
// text and so must not reach operatorEdited.
bool MonitorView::handleEditKey(QKeyEvent *event) {
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    bool typing = false;
    if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        m_model.undo();
    } else if (event == QKeySequence::Redo) {
        m_model.redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_model.insertLineBreak();
        typing = true;
    } else if (event == QKeySequence::DeleteStartOfWord) {
        m_model.deleteWordBackward();
    } else if (event == QKeySequence::DeleteEndOfWord) {
        m_model.deleteWordForward();
    } else if (event->key() == Qt::Key_Backspace) {
        // Matched by key alone, so it takes Backspace with whatever modifiers are left. The
        // deletion of a word has to be tested earlier, or its Ctrl+Backspace would remove a single
        // character here.
        m_model.deleteBackward();
    } else if (event == QKeySequence::Delete) {
        m_model.deleteForward();
    } else {
        // With Ctrl, Alt or Meta held a key is a command, never text.
        const QString typed = event->text();
        const bool command =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // One control character refuses the whole text, and a key without text, such as an arrow,
        // falls through to the motions.
        const bool printable = !command && !typed.isEmpty() &&
                               std::none_of(typed.cbegin(), typed.cend(),
                                            [](QChar c) { return isControl(c.unicode()); });
        if (!printable)
            return false;
        m_model.type(typed);
        typing = true;
    }
    operatorEdited();
    // Comes last because it clears m_scrollToCaret: with that flag set, ensureLayout would decide
    // from the scroll bar's position whether the view still follows the end.
    if (typing)
        followEndAgain();
    return true;
}

// The targets are all worked out from the caret and rows as they stand before the move, then the
// first binding that matches the key is carried out.
bool MonitorView::handleMotionKey(QKeyEvent *event) {
    const QString &text = m_model.text();
    const qsizetype caret = m_model.caret();
    const qsizetype row = caretRow();
    const qsizetype shown = visibleRowCount();
    // From x 80, Down into a row 30 wide puts the caret at its end, but 80 is kept, so the next
    // Down into a long row returns to 80.
    const qreal goalX = m_goalX >= 0 ? m_goalX : xOf(row, caret);
    const auto vertical = [&](qsizetype rows) {
        // Moves past either end stop in the first or last row: from row 2, a page of 10 up gives
        // -8, which becomes 0.
        const qsizetype target = std::clamp<qsizetype>(row + rows, 0, m_layout.lineCount() - 1);
        return rowPosition(target, goalX);
    };
    const qsizetype selStart = m_model.selectionStart();
    const qsizetype selEnd = m_model.selectionEnd();

    struct Motion {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Caret target;
        // Up and down keep the column that the caret left.
        bool keepsColumn = false;
        // Without shift, the arrows first collapse a selection to its edge.
        qsizetype collapseTo = -1;
    };
    // Home and End work on the wrapped row, not the whole text line. rowEnd marks a wrapped end,
    // since the same position is also the start of the row below.
    const Motion motions[] = {
        {QKeySequence::MoveToNextChar,
         QKeySequence::SelectNextChar,
         {m_model.nextPosition(caret), false},
         false,
         selEnd},
        {QKeySequence::MoveToPreviousChar,
         QKeySequence::SelectPreviousChar,
         {m_model.previousPosition(caret), false},
         false,
         selStart},
        {QKeySequence::MoveToNextWord,
         QKeySequence::SelectNextWord,
         {m_model.nextWordStart(caret), false}},
        {QKeySequence::MoveToPreviousWord,
         QKeySequence::SelectPreviousWord,
         {m_model.previousWordStart(caret), false}},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, vertical(1), true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, vertical(-1), true},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, vertical(shown), true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, vertical(-shown),
         true},
        {QKeySequence::MoveToStartOfLine,
         QKeySequence::SelectStartOfLine,
         {m_layout.line(row).start, false}},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, rowEnd(row)},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, {0, false}},
        {QKeySequence::MoveToEndOfDocument,
         QKeySequence::SelectEndOfDocument,
         {text.size(), false}},
    };
    for (const Motion &motion : motions) {
        const bool extend = event == motion.select;
        if (!extend && event != motion.move)
            continue;
        Caret target = motion.target;
        // With 3 to 7 selected, Right goes to 7 and Left to 3, wherever the caret stands.
        if (!extend && motion.collapseTo >= 0 && selStart != selEnd)
            target = {motion.collapseTo, false};
        const qsizetype page = motion.move == QKeySequence::MoveToNextPage       ? shown
                               : motion.move == QKeySequence::MoveToPreviousPage ? -shown
                                                                                 : 0;
        // The view moves by the same number of rows as the caret, which so keeps its height on
        // screen. The bar limits the value at either end of the text. The target is a text
        // position, so scrolling does not alter it.
        if (page != 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(page));
        moveCaret(target, extend);
        // The column aimed at is stored, not the one reached; -1 makes the next vertical move
        // measure afresh.
        m_goalX = motion.keepsColumn ? goalX : -1;
        return true;
    }
    return false;
}

namespace {

// How often a drag held past the edge scrolls a row.
constexpr int autoScrollInterval = 50;

} // namespace

void MonitorView::mousePressEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    // Committing can insert text and shift the rows, so it precedes any hit test of the point.
    commitPreedit();
    if (event->button() == Qt::MiddleButton && m_primary->isAvailable()) {
        pastePrimary(point);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ensureLayout();
    // A timer that was never started has no elapsed time to read, hence the test of isValid first.
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance()) {
        // A fourth quick press counts as a plain click again.
        m_sinceDoubleClick.invalidate();
        selectLineAt(point);
        return;
    }
    moveCaret(hitTest(point), event->modifiers().testFlag(Qt::ShiftModifier));
    m_goalX = -1;
    m_selectingWithMouse = true;
}

void MonitorView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    ensureLayout();
    m_dragPoint = event->position().toPoint();
    const bool pastTheEdge = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (!pastTheEdge) {
        m_autoScrollTimer.stop();
    } else if (!m_autoScrollTimer.isActive()) {
        // The first row scrolls at once and the rest on the timer. Further moves past the edge
        // only extend the selection, so shaking the mouse does not speed up the scrolling.
        m_autoScrollTimer.start(autoScrollInterval);
        autoScroll();
        return;
    }
    moveCaret(hitTest(m_dragPoint), true);
    m_goalX = -1;
}

// A row at a time towards the pointer, the selection following it.
void MonitorView::autoScroll() {
    // Losing the focus clears the flag but leaves the timer running; it stops itself here.
    if (!m_selectingWithMouse) {
        m_autoScrollTimer.stop();
        return;
    }
    ensureLayout();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_dragPoint.y() < 0 ? -1 : 1));
    // hitTest adds the bar's value, so after the scroll the same held point falls on a new row.
    moveCaret(hitTest(m_dragPoint), true);
    m_goalX = -1;
}

void MonitorView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selectingWithMouse)
        return;
    m_selectingWithMouse = false;
    m_autoScrollTimer.stop();
    updatePrimarySelection();
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    ensureLayout();
    // Started even when no word is found, so that a third press can still take the line.
    m_sinceDoubleClick.start();
    m_doubleClickPoint = event->position().toPoint();
    // Moving the mouse before the button goes up must not drag the word's selection.
    m_selectingWithMouse = false;
    // A word is a run of non-blanks, or of blanks when the click falls on a blank.
    const auto [start, end] = m_model.wordAt(hitTest(m_doubleClickPoint).position);
    if (start == end)
        return;
    m_model.setCaret(start);
    moveCaret({end, false}, true);
}

// The text line under the point with the line break that ends it, as QPlainTextEdit's triple
// click takes it: pasted again, it is a whole line.
void MonitorView::selectLineAt(const QPoint &point) {
    const qsizetype position = hitTest(point).position;
    const QString &text = m_model.text();
    qsizetype end = m_model.lineEnd(position);
    // In "ab\r\ncd" a click in "ab" finds the end at 2 and moves it to 4; the last line has no
    // break and ends at 6.
    if (end < text.size())
        end += text.sliced(end).startsWith(u"\r\n") ? 2 : 1;
    m_model.setCaret(m_model.lineStart(position));
    moveCaret({end, false}, true);
    m_goalX = -1;
    m_selectingWithMouse = false;
}

// Selecting with the mouse sets the PRIMARY selection when the button goes up; with the keys at
// each step.
void MonitorView::updatePrimarySelection() {
    // Without a selection PRIMARY keeps its text, so a plain click does not wipe it.
    if (m_model.hasSelection() && m_primary->isAvailable())
        m_primary->setText(m_model.copyText());
}

// A middle click puts the PRIMARY selection at the point, as the operator's paste.
void MonitorView::pastePrimary(const QPoint &point) {
    ensureLayout();
    const QString pasted = m_primary->text();
    // The caret goes to the point even when PRIMARY is empty and nothing is pasted.
    m_model.setCaret(hitTest(point).position);
    if (!pasted.isEmpty())
        m_model.paste(pasted);
    operatorEdited();
}
