#pragma once

#include "monitor/MonitorPane.h"

// The tests' and benchmarks' stand-in for the monitor pane: a text box held in memory, edited by
// the same model as the widget (MonitorWidget), written through the same MonitorPane.
class FakeMonitorPane : public MonitorPane {
public:
    FakeMonitorPane() = default;

    // What an operator does with the mouse or shift and the arrow keys.
    void select(qsizetype anchor, qsizetype caret) { m_model.select(anchor, caret); }
    qsizetype anchor() const { return m_model.anchor(); }
    qsizetype caret() const { return m_model.caret(); }
    QString selectedText() const { return m_model.selectedText(); }

    // The operator's edits.
    TextBoxModel &model() { return m_model; }
};
