#pragma once

#include "monitor/TextBoxModel.h"

#include <QString>
#include <QStringView>

// The text box as the monitor procedures write to it: its text, caret and selection in a
// TextBoxModel. The pane's widget (MonitorWidget) is one; so is the tests' in-memory stand-in
// (FakeMonitorPane).
// Lengths and positions count the characters of the pane's text exactly as they were put in:
// CR LF is two characters.
//
// The writes are plain calls that a compiler can inline, cheap enough for several per received
// byte. The pane's owner hears of the first write after it last asked to (programWrote), not of
// every one: what it does then holds for all the writes that follow.
class MonitorPane {
public:
    MonitorPane(const MonitorPane &) = delete;
    MonitorPane &operator=(const MonitorPane &) = delete;

    // Text: the length and the whole content.
    qsizetype length() const { return m_model.length(); }
    const QString &text() const { return m_model.text(); }
    // Text: replaces the whole content. Like a text box, a new text puts the caret before its
    // first character.
    void setText(const QString &text) {
        m_model.setText(text);
        wrote();
    }
    // Text, replaced by its own substring from character `count` (counted from 0) on.
    void dropFront(qsizetype count) {
        m_model.dropFront(count);
        wrote();
    }
    // SelStart: puts the caret before character `position` and empties the selection.
    void setSelStart(qsizetype position) {
        m_model.setCaret(position);
        wrote();
    }
    // SelText: inserts at the caret in place of the selection; the caret ends after it.
    void setSelText(QStringView text) {
        m_model.replaceSelection(text);
        wrote();
    }
    // SelText at the end, written in place: room for `count` characters after the text, which
    // the writer fills from the returned place on and hands over with appendWritten(), the caret
    // then after it. Until then the pane is the writer's alone.
    char16_t *roomAtEnd(qsizetype count) { return m_model.roomAtEnd(count); }
    void appendWritten(qsizetype count) {
        m_model.appendWritten(count);
        wrote();
    }

    // A received line has just ended: the text holds it up to its CR LF, and after that at most
    // the start of the next line. Told once for each piece of received data that ended lines.
    virtual void receivedLineEnded() {}

protected:
    MonitorPane() = default;
    ~MonitorPane() = default;

    // The first write of the program after the owner last called expectWrites().
    virtual void programWrote() {}
    void expectWrites() { m_writeExpected = true; }

    TextBoxModel m_model;

private:
    void wrote() {
        if (m_writeExpected) {
            m_writeExpected = false;
            programWrote();
        }
    }

    bool m_writeExpected = true;
};
