#include "monitor/ASCII.h"

#include "monitor/MonitorPane.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype trimThreshold = 9000;
// The first kept character is the 1000th.
constexpr qsizetype trimmedCount = 999;

// Every display piece is built once: a flood then appends without allocating.
struct DisplayPieces {
    std::array<QString, 256> single;
    std::array<QString, 256> hexDigits;

    DisplayPieces() {
        for (int byte = 0; byte < 256; ++byte) {
            single[byte] = QString(QChar(char16_t(byte)));
            // Uppercase hexadecimal without leading zeros, "0" in front, the last two kept.
            const QString digits = u"0"_s + QString::number(byte, 16).toUpper();
            hexDigits[byte] = digits.right(2);
        }
    }
};

const DisplayPieces displayPieces;

} // namespace

namespace ASCII {

void TrimMonitor(MonitorPane &pane) {
    qsizetype length = pane.length();
    if (length > trimThreshold) {
        pane.setText(pane.text().mid(trimmedCount));
        length = pane.length();
    }
    pane.setSelStart(length);
}

void AppendByte(MonitorPane &pane, quint8 byte) {
    TrimMonitor(pane);
    if (byte >= 32 && byte <= 127) {
        pane.setSelText(displayPieces.single[byte]);
    } else {
        pane.setSelText(u"<"_s);
        pane.setSelText(displayPieces.hexDigits[byte]);
        pane.setSelText(u">"_s);
    }
    pane.setSelStart(pane.length());
}

void AppendText(MonitorPane &pane, const QString &text) {
    TrimMonitor(pane);
    pane.setSelText(text);
    pane.setSelStart(pane.length());
}

} // namespace ASCII
