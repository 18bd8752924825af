#pragma once

#include "serial/SettingsString.h"

#include <QDeadlineTimer>

// The pace of a line at its settings: how long it takes to send bytes, and whether a frame may
// start now. A frame starts only while the device holds less than a quarter second of the line's
// time, so that what is not sent yet waits in whole frames rather than in the device; and, where
// frames must have gone out by a deadline, only if it can be sent before it.
class LinePace {
public:
    explicit LinePace(const LineSettings &line = {})
        : m_line(line) {}

    qint64 bytesPerSecond() const;
    qint64 msToSend(qint64 bytes) const;
    // Whether a frame of `length` bytes may start while the device still holds `inDevice` bytes
    // to send.
    bool mayStart(qint64 inDevice, qint64 length,
                  const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever)) const;

private:
    LineSettings m_line;
};
