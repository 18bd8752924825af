#include "monitor/MonitorView.h"

#include "monitor/MonitorViewMetrics.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

using namespace MonitorViewMetrics;

// The operator's keys and mouse.

void MonitorView::keyPressEvent(QKeyEvent *event) {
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
        ensureLayout();
        return;
    }
    event->ignore();
}

bool MonitorView::handleEditKey(QKeyEvent *event) {
    if (event == QKeySequence::SelectAll) {
        m_model.selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        m_model.undo();
    } else if (event == QKeySequence::Redo) {
        m_model.redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_model.insertLineBreak();
    } else if (event == QKeySequence::DeleteStartOfWord) {
        m_model.deleteWordBackward();
    } else if (event == QKeySequence::DeleteEndOfWord) {
        m_model.deleteWordForward();
    } else if (event->key() == Qt::Key_Backspace) {
        m_model.deleteBackward();
    } else if (event == QKeySequence::Delete) {
        m_model.deleteForward();
    } else {
        // With Ctrl, Alt or Meta held a key is a command, never text.
        const QString typed = event->text();
        const bool command =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool printable = !command && !typed.isEmpty() &&
                               std::none_of(typed.cbegin(), typed.cend(),
                                            [](QChar c) { return isControl(c.unicode()); });
        if (!printable)
            return false;
        m_model.type(typed);
    }
    operatorEdited();
    return true;
}

bool MonitorView::handleMotionKey(QKeyEvent *event) {
    const QString &text = m_model.text();
    const qsizetype caret = m_model.caret();
    const qsizetype row = caretRow();
    const qsizetype shown = visibleRowCount();
    const qreal goalX = m_goalX >= 0 ? m_goalX : m_layout.x(text, row, caret);
    const auto vertical = [&](qsizetype rows) {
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
        if (!extend && motion.collapseTo >= 0 && selStart != selEnd)
            target = {motion.collapseTo, false};
        const qsizetype page = motion.move == QKeySequence::MoveToNextPage       ? shown
                               : motion.move == QKeySequence::MoveToPreviousPage ? -shown
                                                                                 : 0;
        if (page != 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(page));
        moveCaret(target, extend);
        m_goalX = motion.keepsColumn ? goalX : -1;
        return true;
    }
    return false;
}

void MonitorView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ensureLayout();
    moveCaret(hitTest(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
    m_goalX = -1;
    m_selectingWithMouse = true;
}

void MonitorView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    ensureLayout();
    const QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls a row at a time.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    moveCaret(hitTest(point), true);
    m_goalX = -1;
}

void MonitorView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_selectingWithMouse = false;
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    ensureLayout();
    // A word is a run of non-blanks, or of blanks when the click falls on a blank.
    const auto [start, end] = m_model.wordAt(hitTest(event->position().toPoint()).position);
    if (start == end)
        return;
    m_model.setCaret(start);
    moveCaret({end, false}, true);
    m_selectingWithMouse = false;
}
