#include "monitor/MonitorView.h"

#include "monitor/MonitorViewMetrics.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTextCharFormat>

#include <algorithm>

void MonitorView::inputMethodEvent(QInputMethodEvent *event) {
    const QString committed = TextBoxModel::withCrLf(event->commitString());
    if (event->replacementLength() > 0) {
        // The replaced range is counted from the caret: with the caret at 10, a start of -3 and a
        // length of 2 replace characters 7 and 8. An empty commit just deletes them.
        const qsizetype start = m_model.caret() + event->replacementStart();
        m_model.replace(start, start + event->replacementLength(), committed);
        operatorEdited();
    } else if (!committed.isEmpty()) {
        m_model.type(committed);
        operatorEdited();
        // Must follow operatorEdited(), which asks for a scroll to the caret; this withdraws that
        // request and follows the end instead.
        followEndAgain();
    }
    setPreedit(*event);
    restartBlink();
    scheduleRepaint(MonitorViewMetrics::frameInterval);
    event->accept();
}

// A click elsewhere ends the composition: the input method commits it, or it is dropped.
void MonitorView::commitPreedit() {
    if (m_preedit.text.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    // The commit can come back through inputMethodEvent() during the call and empty m_preedit;
    // what is still there is dropped without being inserted.
    if (m_preedit.text.isEmpty())
        return;
    // The count goes on across the reset, so that a later composition with the same text is not
    // taken for one already painted.
    const quint64 revision = m_preedit.revision + 1;
    m_preedit = Preedit();
    m_preedit.revision = revision;
    m_layoutDirty = true;
    scheduleRepaint(MonitorViewMetrics::frameInterval);
}

// The composition as Qt's text boxes show it: in the formats the input method gives its clauses
// and nothing more (an input method that asks for no underline gets none), with its cursor where
// the input method puts it, shown or hidden.
void MonitorView::setPreedit(const QInputMethodEvent &event) {
    Preedit preedit;
    preedit.text = event.preeditString();
    preedit.cursor = preedit.text.size();
    preedit.revision = m_preedit.revision + 1;
    for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            preedit.cursor = std::clamp<qsizetype>(attribute.start, 0, preedit.text.size());
            preedit.cursorShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format =
                qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                preedit.formats << QTextLayout::FormatRange{attribute.start, attribute.length,
                                                            format};
        }
    }
    m_preedit = std::move(preedit);
    m_layoutDirty = true;
}

QVariant MonitorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the text line around the caret.
    const qsizetype caret = m_model.caret();
    const qsizetype lineStart = m_model.lineStart(caret);
    const qsizetype lineEnd = m_model.lineEnd(caret);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        // From the viewport's coordinates to the pane's.
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_model.text().mid(lineStart, lineEnd - lineStart);
    case Qt::ImCursorPosition:
        return int(std::clamp(caret, lineStart, lineEnd) - lineStart);
    case Qt::ImAnchorPosition:
        // An anchor in another line is moved to the near edge of this one: for a line from 20 to
        // 30, an anchor at 5 gives 0.
        return int(std::clamp(m_model.anchor(), lineStart, lineEnd) - lineStart);
    case Qt::ImCurrentSelection:
        return m_model.selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
