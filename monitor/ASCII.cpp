#include "monitor/ASCII.h"

#include "monitor/MonitorPane.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr qsizetype trimThreshold = 9000;
// The first kept character is the 1000th.
constexpr qsizetype trimmedCount = 999;

constexpr QStringView receivedPrefix = u"R: ";
constexpr QStringView lineBreak = u"\r\n";

// The display form of every byte, built once: a flood then appends without allocating or
// formatting anything.
class DisplayForms {
public:
    DisplayForms() {
        for (int byte = 0; byte < 256; ++byte) {
            Form &form = m_forms[byte];
            if (byte >= 32 && byte <= 127) {
                form.characters[0] = char16_t(byte);
                form.size = 1;
                continue;
            }
            // Uppercase hexadecimal without leading zeros, "0" in front, the last two kept.
            static constexpr char16_t digits[] = u"0123456789ABCDEF";
            form.characters = {u'<', digits[byte >> 4], digits[byte & 0xf], u'>'};
            form.size = 4;
        }
    }

    // The whole form, as one piece.
    QStringView of(quint8 byte) const {
        return QStringView(m_forms[byte].characters.data(), m_forms[byte].size);
    }
    // The form's pieces as AppendByte inserts them: the character, or "<", the digits, ">".
    bool isHex(quint8 byte) const { return m_forms[byte].size == 4; }
    QStringView digits(quint8 byte) const { return of(byte).sliced(1, 2); }
    // Writes the form at `to`, which has room for four characters; returns the end of the form.
    char16_t *copy(quint8 byte, char16_t *to) const {
        const Form &form = m_forms[byte];
        std::copy(form.characters.begin(), form.characters.end(), to);
        return to + form.size;
    }

private:
    struct Form {
        std::array<char16_t, 4> characters{};
        qsizetype size = 0;
    };
    std::array<Form, 256> m_forms;
};

const DisplayForms displayForms;

} // namespace

namespace ASCII {

void TrimMonitor(MonitorPane &pane) {
    if (pane.length() > trimThreshold)
        pane.dropFront(trimmedCount);
    pane.setSelStart(pane.length());
}

void AppendByte(MonitorPane &pane, quint8 byte) {
    TrimMonitor(pane);
    if (displayForms.isHex(byte)) {
        pane.setSelText(u"<");
        pane.setSelText(displayForms.digits(byte));
        pane.setSelText(u">");
    } else {
        pane.setSelText(displayForms.of(byte));
    }
    pane.setSelStart(pane.length());
}

void AppendText(MonitorPane &pane, QStringView text) {
    TrimMonitor(pane);
    pane.setSelText(text);
    pane.setSelStart(pane.length());
}

void AppendReceived(MonitorPane &pane, QByteArrayView bytes, quint8 endByte, bool &lineOpen) {
    if (bytes.isEmpty())
        return;
    // The pieces of the calls gather in one insertion. A call's trim depends on the length
    // alone, and the length is known without inserting: each trim falls where the call would
    // make it, cutting the pane's text ahead of what is gathered.
    // A byte brings at most "R: ", four characters and CR LF; a form is copied four characters
    // at a time.
    thread_local std::vector<char16_t> room;
    room.resize(std::max<size_t>(room.size(), size_t(bytes.size()) * 9 + 4));
    char16_t *const gathered = room.data();
    char16_t *end = gathered;
    qsizetype paneLength = pane.length();
    const auto trimBeforeCall = [&] {
        if (paneLength + (end - gathered) <= trimThreshold)
            return;
        // A short pane with much gathered already: the cut reaches into what is gathered.
        if (paneLength < trimmedCount) {
            pane.setSelStart(paneLength);
            pane.setSelText(QStringView(gathered, end));
            paneLength = pane.length();
            end = gathered;
        }
        pane.dropFront(trimmedCount);
        paneLength -= trimmedCount;
    };
    bool lineEnded = false;
    const auto put = [&end](QStringView piece) {
        end = std::copy(piece.utf16(), piece.utf16() + piece.size(), end);
    };
    for (const char received : bytes) {
        const quint8 byte = quint8(received);
        if (!lineOpen) {
            trimBeforeCall();
            put(receivedPrefix);
        }
        trimBeforeCall();
        end = displayForms.copy(byte, end);
        lineOpen = byte != endByte;
        if (!lineOpen) {
            trimBeforeCall();
            put(lineBreak);
            lineEnded = true;
        }
    }
    pane.setSelStart(paneLength);
    pane.setSelText(QStringView(gathered, end));
    pane.setSelStart(pane.length());
    if (lineEnded)
        pane.receivedLineEnded();
}

} // namespace ASCII
