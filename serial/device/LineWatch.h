#pragma once

#include "serial/LineEventCodes.h"

#include <QObject>
#include <QTimer>

class Device;

// Watches an open device for what its reads and writes do not show: changes of the modem lines,
// the kernel's counts of line errors, and whether the device is still there. Devices without
// modem lines or counters (a pseudo-terminal) are only looked at, now and then, for a hang-up.
class LineWatch final : public QObject {
    Q_OBJECT

public:
    explicit LineWatch(QObject *parent = nullptr);

    void start(const Device &device);
    void stop();

Q_SIGNALS:
    // A communication event of the line; the watch stops when a handler stopped it.
    void lineEvent(int code);
    void hungUp();
    // A query that worked at the start fails now for good: the system's error number.
    void failed(int error);

private:
    void look();

    const Device *m_device = nullptr;
    QTimer m_timer;
    bool m_modemLinesKnown = false;
    int m_modemLines = 0;
    bool m_errorCountsKnown = false;
    LineErrorCounts m_errorCounts;
};
