/*
 * Builds the expected monitor text in a plain string, piece by piece, for comparison with a real
 * pane. Trimming comes before each append and not after it, so the text may stand above the limit
 * until the next one.
 */
#include "support/MonitorReference.h"

#include "monitor/ASCII.h"

using namespace Qt::Literals::StringLiterals;

void MonitorReference::trimMonitor() {
    // Keeps the text from its 1000th character on: 9001 characters become 8002, while 9000 stay
    // untouched.
    if (m_text.size() > 9000)
        m_text = m_text.mid(1000 - 1);
}

void MonitorReference::appendByte(quint8 byte) {
    trimMonitor();
    // 127 is still shown as a character; 10 becomes <0A> and 200 becomes <C8>.
    if (byte >= 32 && byte <= 127)
        m_text += QChar(char16_t(byte));
    else
        m_text += u"<"_s + QString::number(byte, 16).toUpper().rightJustified(2, u'0') + u">"_s;
}

void MonitorReference::appendText(const QString &text) {
    trimMonitor();
    m_text += text;
}

void MonitorReference::receivedLine(const QByteArray &bytes) {
    appendText(u"R: "_s);
    for (const char byte : bytes)
        appendByte(quint8(byte));
    appendText(u"\r\n"_s);
}

void MonitorReference::receivedByte(quint8 byte, quint8 endByte) {
    if (!m_lineOpen)
        appendText(u"R: "_s);
    appendByte(byte);
    // The end byte is shown before it closes the line: with end byte 13, "A" and CR give "R:
    // A<0D>" and then CR LF.
    m_lineOpen = byte != endByte;
    if (!m_lineOpen)
        appendText(u"\r\n"_s);
}

QByteArray MonitorReference::answer(QRandomGenerator &random) {
    const int length = int(random.bounded(0, 120));
    QByteArray bytes;
    for (int i = 0; i < length; ++i) {
        // Upper bounds are exclusive: 3 in 100 bytes are 1 to 31, 3 are 128 to 255, and the rest
        // 32 to 126.
        const quint32 dice = random.bounded(100);
        if (dice < 3)
            bytes += char(random.bounded(1, 32));
        else if (dice < 6)
            bytes += char(random.bounded(128, 256));
        else
            bytes += char(random.bounded(32, 127));
    }
    // The line's own CR only: a CR inside would end it early.
    bytes.replace('\r', '\n');
    return bytes + '\r';
}

void MonitorReference::showReceivedLine(MonitorPane &pane, const QByteArray &bytes) {
    ASCII::AppendText(pane, u"R: "_s);
    for (const char byte : bytes)
        ASCII::AppendByte(pane, quint8(byte));
    ASCII::AppendText(pane, u"\r\n"_s);
}
