/*
 * Keeps a text in memory with an anchor and a caret, both clamped to it. Text put in goes through
 * withPaneLineBreaks first, so positions count characters of the converted text.
 */
#include "monitor/TextPane.h"

#include "monitor/LineBreaks.h"

#include <algorithm>

void TextPane::setText(const QString &text) {
    m_text = withPaneLineBreaks(text);
    m_anchor = m_caret = 0;
}

void TextPane::setSelStart(qsizetype position) {
    m_anchor = m_caret = std::clamp<qsizetype>(position, 0, m_text.size());
}

void TextPane::setSelText(const QString &text) {
    const QString inserted = withPaneLineBreaks(text);
    const qsizetype start = std::min(m_anchor, m_caret);
    m_text.replace(start, std::max(m_anchor, m_caret) - start, inserted);
    // The caret moves by the converted length, which can differ from that of the text passed in.
    m_anchor = m_caret = start + inserted.size();
}

void TextPane::select(qsizetype anchor, qsizetype caret) {
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
}

QString TextPane::selectedText() const {
    const qsizetype start = std::min(m_anchor, m_caret);
    return m_text.mid(start, std::max(m_anchor, m_caret) - start);
}
