/*
 * Plays a serial device in memory: writes go into a record as far as there is room, and arriving
 * bytes wait in a buffer until they are taken. The record is shared, so a test can read it after
 * the control has destroyed the device. Once the device is closed or released it sends no more
 * signals.
 */
#include "support/FakeDevice.h"

#include <algorithm>
#include <cerrno>
#include <utility>

FakeDevice::FakeDevice(QString path, QObject *parent)
    : Device(parent)
    , m_path(std::move(path)) {}

// The returned opener keeps a reference to `latest`, which must therefore outlive it.
Device::Opener FakeDevice::opener(QPointer<FakeDevice> &latest) {
    return [&latest](const PortAccess &, const QString &path, const Line &line) {
        Opening opening;
        auto device = std::make_unique<FakeDevice>(path);
        device->m_record->line = line;
        latest = device.get();
        opening.device = std::move(device);
        return opening;
    };
}

void FakeDevice::setRoom(qsizetype room) {
    m_room = room;
    if (m_room > 0 && m_watchingWritable && !m_gone)
        Q_EMIT writable();
}

// With 10 bytes taken and 4 read before, this returns the last 6 and adds 6 to the room, which may
// signal writable.
QByteArray FakeDevice::farEndReads() {
    const QByteArray read = m_record->taken.sliced(m_farEndRead);
    m_farEndRead = m_record->taken.size();
    setRoom(m_room + read.size());
    return read;
}

void FakeDevice::arrive(const QByteArray &bytes) {
    m_arrived += bytes;
    if (!m_gone)
        Q_EMIT arrived();
}

void FakeDevice::hangUp(bool told) {
    m_hungUp = true;
    if (!told)
        return;
    // A failure of 0 stands for the end of the line, as opposed to no value, which means no
    // failure.
    m_readFailure = 0;
    if (!m_gone)
        Q_EMIT arrived();
}

CommError FakeDevice::setSettings(const LineSettings &settings) {
    m_record->line.settings = settings;
    return {};
}

CommError FakeDevice::setHandshaking(int handshaking) {
    m_record->line.handshaking = handshaking;
    return {};
}

void FakeDevice::setLineSignals(bool rts, bool dtr) {
    m_record->line.rts = rts;
    m_record->line.dtr = dtr;
}

void FakeDevice::close() {
    m_gone = true;
    m_record->closedHere = true;
}

QByteArray FakeDevice::takeArrived() {
    // A read finds the end of the line.
    if (m_hungUp)
        m_readFailure = 0;
    // Bytes that came before a hang-up are still handed over, and the buffer is left empty.
    return std::exchange(m_arrived, {});
}

qint64 FakeDevice::write(const char *data, qint64 length) {
    if (m_hungUp) {
        m_writeError = EIO;
        return -1;
    }
    // With room for 3, a write of 10 takes 3 and returns 3; with no room it returns 0, which is
    // not an error.
    const qint64 taken = std::min<qint64>(length, m_room);
    m_record->taken.append(data, taken);
    m_room -= taken;
    return taken;
}

int FakeDevice::readModemLines(int &lines) const {
    lines = m_modemLines;
    return 0;
}

int FakeDevice::readErrorCounts(LineErrorCounts &counts) const {
    counts = m_errorCounts;
    return 0;
}

void FakeDevice::releaseInBackground(DeviceRelease::Owed owed) {
    m_gone = true;
    m_record->released = std::move(owed);
}
