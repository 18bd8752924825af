#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

class MonitorPane;

// The monitor procedures worked on a plain string, step by step as they are described: the
// reference the panes are compared with, character for character.
class MonitorReference {
public:
    const QString &text() const { return m_text; }
    // Whether a received line has been started and not yet ended.
    bool lineOpen() const { return m_lineOpen; }
    // Starts from a pane that holds `text`, with a received line open or not.
    void start(const QString &text, bool lineOpen) {
        m_text = text;
        m_lineOpen = lineOpen;
    }

    void trimMonitor();
    void appendByte(quint8 byte);
    void appendText(const QString &text);
    // A received line: "R: ", every byte in display form, the last one the receive delimiter,
    // then CR LF.
    void receivedLine(const QByteArray &bytes);
    // A received byte as the receive path shows it: "R: " where no line is open, the byte, and
    // CR LF after the receive delimiter's end byte.
    void receivedByte(quint8 byte, quint8 endByte);

    // Answers of varying length as a board sends them: printable text with now and then a
    // control byte or a byte above 127, ended by CR.
    static QByteArray answer(QRandomGenerator &random);
    // The same line put in a real pane through the monitor procedures, as the receive path does.
    static void showReceivedLine(MonitorPane &pane, const QByteArray &bytes);

private:
    QString m_text;
    bool m_lineOpen = false;
};
