#include "serial/device/LinePace.h"

#include <algorithm>

namespace {

// How far ahead of the line the device is given frames, in milliseconds of the line's time.
constexpr qint64 deviceLeadMs = 250;
// A device is always given this much ahead, however slow the line.
constexpr qint64 minimumLead = 64;

} // namespace

qint64 LinePace::bytesPerSecond() const {
    const int parityBits = m_line.parity == LineSettings::Parity::None ? 0 : 1;
    const int stopBits = m_line.stopBits == LineSettings::StopBits::One ? 1 : 2;
    const int bitsPerByte = 1 + m_line.dataBits + parityBits + stopBits;
    return std::max(m_line.baudRate / bitsPerByte, 1);
}

qint64 LinePace::msToSend(qint64 bytes) const {
    const qint64 perSecond = bytesPerSecond();
    return (bytes * 1000 + perSecond - 1) / perSecond;
}

bool LinePace::mayStart(qint64 inDevice, qint64 length, const QDeadlineTimer &deadline) const {
    const qint64 lead = std::max(bytesPerSecond() * deviceLeadMs / 1000, minimumLead);
    if (inDevice >= lead)
        return false;
    return deadline.isForever() || msToSend(inDevice + length) <= deadline.remainingTime();
}
