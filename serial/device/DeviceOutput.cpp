/*
 * Each pass of send() drains the queue through write(), and how it stops picks what wakes the next
 * pass: the device's writable() or the hold timer. push() only queues, so a send() must follow it.
 * Without an attached device, send() leaves the frames waiting and returns true.
 */
#include "serial/device/DeviceOutput.h"

#include "serial/device/Device.h"

#include <algorithm>
#include <utility>

namespace {

// How often a frame held back for a device that has enough to send asks again.
constexpr int holdMs = 10;

} // namespace

DeviceOutput::DeviceOutput(QObject *parent)
    : QObject(parent) {
    m_hold.setInterval(holdMs);
    connect(&m_hold, &QTimer::timeout, this, &DeviceOutput::sendFromEventLoop);
}

void DeviceOutput::attach(Device &device, const LineSettings &line) {
    m_device = &device;
    m_pace = LinePace(line);
    connect(&device, &Device::writable, this, &DeviceOutput::sendFromEventLoop);
}

TransmitQueue DeviceOutput::detach() {
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    m_hold.stop();
    m_state = State::Idle;
    // The caller gets the unsent frames; an empty queue of the same capacity stays for the next
    // attach().
    return std::exchange(m_queue, TransmitQueue(m_queue.capacity()));
}

void DeviceOutput::sendFromEventLoop() {
    // Nobody receives the result here, so a signal carries the failure that a direct caller of
    // send() reads from false.
    if (!send())
        Q_EMIT failed();
}

bool DeviceOutput::send() {
    if (!m_device)
        return true;
    m_state = State::Idle;
    const TransmitQueue::Progress progress =
        m_queue.writeTo([this](const char *data, qint64 length,
                               bool startsFrame) { return write(data, length, startsFrame); },
                        [this](const QByteArray &frame) { Q_EMIT started(frame); });
    if (progress == TransmitQueue::Progress::Failed)
        return false;
    // A handler of started() may have ended the opening.
    if (!m_device)
        return true;
    // A held-back frame also ends as Waiting, because write() returned 0 for it.
    if (progress == TransmitQueue::Progress::Waiting && m_state != State::HeldBack)
        m_state = State::WaitingForRoom;
    m_device->watchWritable(m_state == State::WaitingForRoom);
    if (m_state == State::HeldBack)
        m_hold.start();
    else
        m_hold.stop();
    return true;
}

qint64 DeviceOutput::write(const char *data, qint64 length, bool startsFrame) {
    // Only a frame's start is paced; the rest of a begun frame goes out regardless. An unknown
    // count (-1) is taken as 0.
    if (startsFrame && !m_pace.mayStart(std::max(m_device->bytesToSend(), 0), length)) {
        m_state = State::HeldBack;
        return 0;
    }
    return m_device->write(data, length);
}
