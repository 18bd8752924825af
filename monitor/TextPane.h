#pragma once

#include "monitor/MonitorPane.h"
#include "monitor/TextBoxModel.h"

// A text box held in memory, edited by the same model as the real pane.
class TextPane : public MonitorPane {
public:
    qsizetype length() const override { return m_model.length(); }
    QString text() const override { return m_model.text(); }
    // Like a text box, a new text puts the caret before its first character.
    void setText(const QString &text) override { m_model.setText(text); }
    void setSelStart(qsizetype position) override { m_model.setCaret(position); }
    void setSelText(const QString &text) override { m_model.replaceSelection(text); }

    // What an operator does with the mouse or shift and the arrow keys.
    void select(qsizetype anchor, qsizetype caret) { m_model.select(anchor, caret); }
    qsizetype anchor() const { return m_model.anchor(); }
    qsizetype caret() const { return m_model.caret(); }
    QString selectedText() const { return m_model.selectedText(); }

    // The operator's edits.
    TextBoxModel &model() { return m_model; }

private:
    TextBoxModel m_model;
};
