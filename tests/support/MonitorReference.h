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

    void trimMonitor();
    void appendByte(quint8 byte);
    void appendText(const QString &text);
    // A received line: "R: ", every byte in display form, the last one the receive delimiter,
    // then CR LF.
    void receivedLine(const QByteArray &bytes);

    // Answers of varying length as a board sends them: printable text with now and then a
    // control byte or a byte above 127, ended by CR.
    static QByteArray answer(QRandomGenerator &random);
    // The same line put in a real pane through the monitor procedures, as the receive path does.
    static void showReceivedLine(MonitorPane &pane, const QByteArray &bytes);

private:
    QString m_text;
};
