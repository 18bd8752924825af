#include "monitor/ASCII.h"

#include "monitor/MonitorPane.h"

#include <QtAlgorithms>
#include <QtEndian>

namespace ASCII {

const std::array<DisplayForm, 256> &displayForms() {
    static const std::array<DisplayForm, 256> forms = [] {
        std::array<DisplayForm, 256> made;
        static constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            DisplayForm &form = made[byte];
            if (byte >= 32 && byte <= 127) {
                form.characters[0] = char16_t(byte);
                form.size = 1;
            } else {
                form.characters = {u'<', digits[byte >> 4], digits[byte & 0xf], u'>'};
                form.size = 4;
            }
        }
        return made;
    }();
    return forms;
}

void TrimMonitor(MonitorPane &pane) {
    if (const qsizetype dropped = trimmedBefore(pane.length()); dropped > 0)
        pane.dropFront(dropped);
    pane.setSelStart(pane.length());
}

void AppendByte(MonitorPane &pane, quint8 byte) {
    TrimMonitor(pane);
    const QStringView form = displayForms()[byte].view();
    // "<XX>" goes in as three insertions: "<", the digits, ">".
    if (form.size() == 4) {
        pane.setSelText(form.first(1));
        pane.setSelText(form.sliced(1, 2));
        pane.setSelText(form.last(1));
    } else {
        pane.setSelText(form);
    }
    pane.setSelStart(pane.length());
}

void AppendText(MonitorPane &pane, QStringView text) {
    TrimMonitor(pane);
    pane.setSelText(text);
    pane.setSelStart(pane.length());
}

Batch::Batch(MonitorPane &pane, qsizetype calls)
    : m_pane(pane)
    , m_length(pane.length())
    // A byte appends at most four characters, and the lines' texts add few.
    , m_nextRoom(calls * 4 + 8) {}

Batch::~Batch() {
    if (!m_called)
        return;
    if (m_room)
        m_pane.appendWritten(m_end - m_room);
    if (m_dropped > 0)
        m_pane.dropFront(m_dropped);
    m_pane.setSelStart(m_pane.length());
    if (m_lineEnded)
        m_pane.receivedLineEnded();
}

namespace {

// The high bit of each byte of `word` that is not shown as itself (32 to 127): a byte that has
// its high bit, or whose low seven bits do not reach it when 0x60 is added (no carry reaches
// the next byte).
quint64 notShownAsThemselves(quint64 word) {
    constexpr quint64 highBits = 0x8080808080808080;
    constexpr quint64 lowBits = 0x7f7f7f7f7f7f7f7f;
    constexpr quint64 from32 = 0x6060606060606060;
    return (word | ~((word & lowBits) + from32)) & highBits;
}

// Eight bytes as the characters they are when shown as themselves. The pointers do not
// overlap, which lets the compiler widen the eight together.
void widenEight(char16_t *__restrict characters, const quint8 *__restrict bytes) {
    for (int k = 0; k < 8; ++k)
        characters[k] = bytes[k];
}

} // namespace

qsizetype Batch::AppendBytesThrough(QByteArrayView bytes, quint8 stop) {
    // The steps below stop only at bytes not shown as themselves, as the receive delimiters' end
    // bytes are: a stop byte that is shown as itself cuts the bytes first.
    if (m_forms[stop].size == 1) {
        if (const qsizetype at = bytes.indexOf(char(stop)); at >= 0)
            bytes = bytes.first(at + 1);
    }
    // Room for all the bytes up to the end, wherever the stop falls; each new room is twice the
    // last, so that making it again line after line stays rare.
    makeRoom(bytes.size() * 4);
    const auto *const first = reinterpret_cast<const quint8 *>(bytes.data());
    const auto *const to = first + bytes.size();
    const auto *from = first;
    bool stopped = false;
    while (from != to && !stopped) {
        const quint8 byte = *from++;
        AppendByte(byte);
        stopped = byte == stop;
        // A step below takes eight bytes shown as themselves, or those before one that is not and
        // that one: its last call sees the pane at most 7 characters longer than its first.
        // While a step starts that far below the trim's length, none of its calls trims.
        char16_t *end = m_end;
        const char16_t *const start = end;
        const qsizetype belowTrim = trimAbove - length() - 7;
        // Eight bytes at a time are widened as if all were shown as themselves; those before the
        // first that is not are kept, and that one is written in its form over the rest.
        while (!stopped && to - from >= 8 && end - start <= belowTrim) {
            const quint64 others = notShownAsThemselves(qFromLittleEndian<quint64>(from));
            widenEight(end, from);
            if (others == 0) {
                from += 8;
                end += 8;
                continue;
            }
            const int kept = qCountTrailingZeroBits(others) / 8;
            const quint8 other = from[kept];
            end = appendForm(end + kept, other);
            from += kept + 1;
            stopped = other == stop;
        }
        m_end = end;
    }
    return from - first;
}

void Batch::moreRoom(qsizetype count) {
    if (m_room) {
        m_pane.appendWritten(m_end - m_room);
        m_length += m_end - m_room;
    }
    const qsizetype room = std::max(count, m_nextRoom);
    m_nextRoom = room * 2;
    m_room = m_end = m_pane.roomAtEnd(room);
    m_roomEnd = m_room + room;
}

} // namespace ASCII
