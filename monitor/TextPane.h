#pragma once

#include "monitor/MonitorPane.h"

// A text box held in memory: the text, a caret and a selection, edited as the real pane edits them.
// The selection runs from the anchor to the caret, in either direction.
class TextPane : public MonitorPane {
public:
    qsizetype length() const override { return m_text.size(); }
    QString text() const override { return m_text; }
    // Like a text box, a new text puts the caret before its first character.
    void setText(const QString &text) override;
    void setSelStart(qsizetype position) override;
    void setSelText(const QString &text) override;

    // What an operator does with the mouse or shift and the arrow keys.
    void select(qsizetype anchor, qsizetype caret);
    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    QString selectedText() const;

private:
    QString m_text;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
};
