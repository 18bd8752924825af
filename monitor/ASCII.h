#pragma once

#include "monitor/MonitorPane.h"

#include <QByteArrayView>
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

// The trim rule, which every call applies before it appends: a pane of more than `trimAbove`
// characters drops its first `trimmed`, so that the first kept character is the 1000th.
constexpr qsizetype trimAbove = 9000;
constexpr qsizetype trimmed = 999;
// How many characters the rule drops of a pane of `length` characters.
constexpr qsizetype trimmedBefore(qsizetype length) {
    return length > trimAbove ? trimmed : 0;
}

// The display form of a byte: one character, or "<XX>".
struct DisplayForm {
    std::array<char16_t, 4> characters{};
    qsizetype size = 0;

    QStringView view() const { return QStringView(characters.data(), size); }
};
// Every byte's form, made once.
const std::array<DisplayForm, 256> &displayForms();

// The procedures' calls on one pane, made one at a time. The receive rule (TxRx::ShowReceivedLine)
// writes through these or through a Batch of them.
class Calls {
public:
    explicit Calls(MonitorPane &pane)
        : m_pane(pane) {}

    void AppendText(QStringView text) { ASCII::AppendText(m_pane, text); }
    void AppendByte(quint8 byte) { ASCII::AppendByte(m_pane, byte); }
    // AppendByte for each byte in turn, up to and including the first `stop`; returns how many
    // bytes it took.
    qsizetype AppendBytesThrough(QByteArrayView bytes, quint8 stop) {
        qsizetype taken = 0;
        while (taken < bytes.size()) {
            const auto byte = quint8(bytes[taken++]);
            AppendByte(byte);
            if (byte == stop)
                break;
        }
        return taken;
    }
    void receivedLineEnded() { m_pane.receivedLineEnded(); }

private:
    MonitorPane &m_pane;
};

// The same calls, gathered: each trims and appends as the procedure would, and the pane ends as
// the calls one by one leave it. The pieces are written straight into the pane's text, after what
// it holds, and handed over when the batch ends (or when the room made for them is full); the
// trims, which depend on the length alone, are counted as they fall and made at the end in one
// cut. A flood of received bytes thus costs the pane an append or two and one cut a batch, not a
// call a byte.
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
        m_end = appendForm(m_end, byte);
    }
    // AppendByte for each byte in turn, up to and including the first `stop`; returns how many
    // bytes it took. The trims are looked for only where one can fall.
    qsizetype AppendBytesThrough(QByteArrayView bytes, quint8 stop);
    // The pane hears of it once, after the batch's text is in.
    void receivedLineEnded() { m_lineEnded = true; }

private:
    qsizetype length() const { return m_length + (m_end - m_room) - m_dropped; }
    void trim() {
        m_called = true;
        m_dropped += trimmedBefore(length());
    }
    // Writes the byte's form at `end`, where there is room for four characters, and returns
    // the form's end: the whole form is copied, and the end moves by its size.
    char16_t *appendForm(char16_t *end, quint8 byte) const {
        const DisplayForm &form = m_forms[byte];
        return std::copy(form.characters.begin(), form.characters.end(), end) - 4 + form.size;
    }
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
    // A batch without calls leaves the pane as it is.
    bool m_called = false;
    bool m_lineEnded = false;
};

} // namespace ASCII
