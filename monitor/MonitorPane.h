#pragma once

#include <QString>

// A text box the monitor procedures write to. Lengths and positions count the characters of the
// pane's text exactly as they were put in: CR LF is two characters.
class MonitorPane {
public:
    virtual ~MonitorPane() = default;

    // Text: the length and the whole content.
    virtual qsizetype length() const = 0;
    virtual QString text() const = 0;
    // Text: replaces the whole content.
    virtual void setText(const QString &text) = 0;
    // SelStart: puts the caret before character `position` and empties the selection.
    virtual void setSelStart(qsizetype position) = 0;
    // SelText: inserts at the caret in place of the selection; the caret ends after it.
    virtual void setSelText(const QString &text) = 0;
};
