#pragma once

#include "serial/SettingsString.h"
#include "serial/TransmitQueue.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class Device;

// What goes out to an open device: the frames taken and not yet handed on, paced to the line, and
// the close's wait for them. Frames wait in a bounded queue and are written to the device as it
// takes them; a full device is back-pressure, not a fault. The device is handed little more than a
// quarter second of the line's time ahead, so that what a close cannot wait for still waits here
// in whole frames.
class DeviceOutput final : public QObject {
    Q_OBJECT

public:
    explicit DeviceOutput(QObject *parent = nullptr);

    // From an opening to its close or loss: the device that the frames go to, at the line's speed.
    void attach(Device &device, const LineSettings &line);
    void setLine(const LineSettings &line) { m_line = line; }
    // Ends the attachment and drops every frame; returns the rest of a frame that had begun.
    QByteArray detach();

    qsizetype capacity() const { return m_queue.capacity(); }
    // Nothing waits.
    bool isEmpty() const { return m_queue.isEmpty(); }
    // What a loss cuts and drops now.
    bool frontStarted() const { return m_queue.frontStarted(); }
    qsizetype frames() const { return m_queue.frames(); }

    // Takes the frame whole if it fits beside those waiting; otherwise takes nothing.
    bool push(const QByteArray &frame) { return m_queue.push(frame); }
    // Hands on what the device takes now; false when the device failed (Device::writeError).
    bool send();

    // How a close lets the time pass while it waits for the line: in the event loop, or blocked
    // (when no handler may run any more).
    enum class Wait { EventLoop, Blocking };
    // What a close's wait came to.
    struct Drained {
        // The line took nothing for a while: the device may still hold bytes it cannot send, and
        // the rest of the frame in flight (detach()) waits for it.
        bool stalled = false;
        // The device failed or went away while the close waited; the loss says why.
        bool lost = false;
        // The frames that were not started by the close's deadline and were dropped.
        qsizetype dropped = 0;
        // What did not go out, for the operator; empty when everything did.
        QString report;
    };
    // Sends what waits, within a deadline for frames not yet started and for as long as the line
    // takes the frame in flight. `stallLimit` is how long a release may later wait for the rest.
    Drained drain(Wait wait, std::chrono::milliseconds stallLimit);

Q_SIGNALS:
    // A frame's first byte went to the device.
    void started(const QByteArray &frame);
    // A write the device did not take from the event loop failed.
    void failed();

private:
    // Where the frames to send stand with the device.
    enum class State {
        // Nothing waits.
        Idle,
        // The device takes no more for now; it says when it does.
        WaitingForRoom,
        // The device has enough of the line's time ahead: asked again shortly.
        HeldBack,
    };

    void sendFromEventLoop();
    qint64 write(const char *data, qint64 length, bool startsFrame);
    int bytesInDevice() const;
    qint64 lineBytesPerSecond() const;
    qint64 msToSend(qint64 bytes) const;
    void waitForLine(Wait wait);

    Device *m_device = nullptr;
    LineSettings m_line;
    TransmitQueue m_queue;
    State m_state = State::Idle;
    // Runs while a frame is held back because the device already has enough ahead of it.
    QTimer m_hold;
    // While a close waits: when it stops starting frames and drops those not started.
    QDeadlineTimer m_closeDeadline{QDeadlineTimer::Forever};
    // Bytes written since the device last reported that it held none: its report of what it
    // still holds is a byte count only when it is no larger than this.
    qint64 m_handedSinceEmpty = 0;
};
