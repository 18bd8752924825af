#include "monitor/MonitorView.h"

#include <QInputMethodEvent>

#include <algorithm>

void MonitorView::inputMethodEvent(QInputMethodEvent *event) {
    const QString committed = TextBoxModel::withCrLf(event->commitString());
    if (event->replacementLength() > 0) {
        const qsizetype start = m_model.caret() + event->replacementStart();
        m_model.replace(start, start + event->replacementLength(), committed);
        operatorEdited();
    } else if (!committed.isEmpty()) {
        m_model.type(committed);
        operatorEdited();
        followEndAgain();
    }
    m_preedit = event->preeditString();
    restartBlink();
    viewport()->update();
    event->accept();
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
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_model.text().mid(lineStart, lineEnd - lineStart);
    case Qt::ImCursorPosition:
        return int(std::clamp(caret, lineStart, lineEnd) - lineStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_model.anchor(), lineStart, lineEnd) - lineStart);
    case Qt::ImCurrentSelection:
        return m_model.selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
