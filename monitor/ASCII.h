#pragma once

#include "monitor/MonitorPane.h"

#include <QStringView>

#include <algorithm>
#include <array>

// The only writers of the monitor pane. Each keeps the pane bounded, appends at the end and leaves
// the caret after the last character with nothing selected.
namespace ASCII {

// Above 9000 characters drops the first 999 (once per call), then puts the caret at the end.
void TrimMonitor(MonitorPane &pane);
// Bytes 32 to 127 as the character itself, every other byte as "<XX>" in uppercase hexadecimal.
void AppendByte(MonitorPane &pane, quint8 byte);
void AppendText(MonitorPane &pane, QStringView text);

// The trim rule, which every call applies before it appends: how many characters it drops of a
// pane of `length` characters.
constexpr qsizetype trimmedBefore(qsizetype length) {
    constexpr qsizetype threshold = 9000;
    // The first kept character is the 1000th.
    constexpr qsizetype dropped = 999;
    return length > threshold ? dropped : 0;
}

// The display form of a byte: one character, or "<XX>".
struct DisplayForm {
    std::array<char16_t, 4> characters{};
    qsizetype size = 0;

    QStringView view() const { return QStringView(characters.data(), size); }
};
// Every byte's form, made once.
const std::array<DisplayForm, 256> &displayForms();

// The procedures' calls on one pane, made one at a time. The receive rule (TxRx::ShowReceivedByte)
// writes through these or through a Batch of them.
class Calls {
public:
    explicit Calls(MonitorPane &pane)
        : m_pane(pane) {}

    void AppendText(QStringView text) { ASCII::AppendText(m_pane, text); }
    void AppendByte(quint8 byte) { ASCII::AppendByte(m_pane, byte); }
    void receivedLineEnded() { m_pane.receivedLineEnded(); }

private:
    MonitorPane &m_pane;
};

// The same calls, gathered: each trims and appends as the procedure would, but the pane is
// written once, when the batch ends, and ends as the calls one by one leave it. The pieces are
// written straight into the pane's text, after what it holds; the trims, which depend on the
// length alone, are counted as they fall and made at the end in one cut. A flood of received bytes
// thus costs the pane one append and one cut a batch, not a call a byte.
class Batch {
public:
    // `calls` is how many calls are expected, to make room for them at once.
    Batch(MonitorPane &pane, qsizetype calls);
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    void AppendText(QStringView text) {
        trim();
        makeRoom(text.size());
        m_end = std::copy(text.utf16(), text.utf16() + text.size(), m_end);
    }
    void AppendByte(quint8 byte) {
        trim();
        makeRoom(4);
        // The whole form is copied, and the end moves by its size.
        const DisplayForm &form = m_forms[byte];
        m_end = std::copy(form.characters.begin(), form.characters.end(), m_end) - 4 + form.size;
    }
    // The pane hears of it once, after the batch's text is in.
    void receivedLineEnded() { m_lineEnded = true; }

private:
    void trim() { m_dropped += trimmedBefore(m_length + (m_end - m_room) - m_dropped); }
    void makeRoom(qsizetype count) {
        if (m_roomEnd - m_end < count)
            moreRoom(count);
    }
    void moreRoom(qsizetype count);

    MonitorPane &m_pane;
    const std::array<DisplayForm, 256> &m_forms = displayForms();
    // The pane's length when the room was made; the room, from m_room to m_roomEnd, is filled up
    // to m_end. The next room is larger.
    qsizetype m_length = 0;
    qsizetype m_nextRoom = 0;
    char16_t *m_room = nullptr;
    char16_t *m_end = nullptr;
    char16_t *m_roomEnd = nullptr;
    qsizetype m_dropped = 0;
    bool m_lineEnded = false;
};

} // namespace ASCII
