#pragma once

#include "serial/SettingsString.h"
#include "serial/TransmitQueue.h"
#include "serial/device/LinePace.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Device;

// What goes out to an open device: the frames taken and not yet handed on, paced to the line
// (LinePace). Frames wait in a bounded queue and are written to the device as it takes them; a
// full device is back-pressure, not a fault.
class DeviceOutput final : public QObject {
    Q_OBJECT

public:
    explicit DeviceOutput(QObject *parent = nullptr);

    // From an opening to its close or loss: the device that the frames go to, at the line's speed.
    void attach(Device &device, const LineSettings &line);
    void setLine(const LineSettings &line) { m_pace = LinePace(line); }
    // Ends the attachment; returns what was not handed on yet, the rest of a frame that had begun
    // at its front.
    TransmitQueue detach();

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

    Device *m_device = nullptr;
    LinePace m_pace;
    TransmitQueue m_queue;
    State m_state = State::Idle;
    // Runs while a frame is held back because the device already has enough ahead of it.
    QTimer m_hold;
};
