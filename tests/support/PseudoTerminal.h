#pragma once

#include "serial/PortDirectory.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A pseudo-terminal pair standing in for a serial line: the control under test opens the slave
// side by its path, the test plays the device at the master side.
//
// The line is raw from the start, so nothing is echoed or translated before the control opens
// it. The fixture keeps the slave open as well, so the line does not hang up between the
// control's openings; only closeMaster() hangs it up. Both waits run the Qt event loop, so the
// control under test keeps reading and writing meanwhile.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // False when the system gave no pseudo-terminal.
    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // The device's end (non-blocking), for a writer that floods the line from a thread of its own.
    int masterFd() const { return m_master; }
    // The fixture's own descriptor of the slave, opened before any of the control's: it sees the
    // line as any other program that has the device open does.
    int slaveFd() const { return m_slave; }

    // A directory with the slave as "Com1".
    std::shared_ptr<const PortDirectory> directory() const;

    // Puts all bytes on the line; false when they could not all go within timeoutMs.
    bool write(const QByteArray &bytes, int timeoutMs = 5000);
    // What the control sent, once at least atLeast bytes have come or timeoutMs has passed.
    QByteArray readAll(int timeoutMs, qsizetype atLeast);
    // Fills the line towards the far end from the device's side, as a board that stopped reading
    // leaves it: what the control writes next waits. Returns the filler, which the far end reads
    // before anything the control sent.
    QByteArray fillLine();

    // The speed the line is set to now, in baud; 0 for a speed outside the usual list.
    int baudRate() const;

    // Hangs up the line, as pulling out an adapter does.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
