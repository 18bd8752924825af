#include "serial/device/LineWatch.h"

#include "serial/device/Device.h"

#include <QList>

#include <cerrno>

namespace {

// How often the modem lines and error counters are looked at while the port is open.
constexpr int linePollMs = 25;
// How often a device without modem lines or error counters (a pseudo-terminal) is looked at for
// whether it is still there: the read path sees most losses first, so an idle port stays idle.
constexpr int presencePollMs = 250;

// A failure that passes (a USB adapter's control transfer that timed out): asked again next time.
bool passing(int error) {
    return error == EINTR || error == EAGAIN || error == ETIMEDOUT || error == EPIPE;
}

} // namespace

LineWatch::LineWatch(QObject *parent)
    : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &LineWatch::look);
}

void LineWatch::start(const Device &device) {
    m_device = &device;
    m_modemLines = 0;
    m_modemLinesKnown = device.readModemLines(m_modemLines) == 0;
    m_errorCounts = {};
    m_errorCountsKnown = device.readErrorCounts(m_errorCounts) == 0;
    m_timer.start(m_modemLinesKnown || m_errorCountsKnown ? linePollMs : presencePollMs);
}

void LineWatch::stop() {
    m_timer.stop();
    m_device = nullptr;
}

void LineWatch::look() {
    if (!m_device)
        return;
    if (m_device->hungUp()) {
        Q_EMIT hungUp();
        return;
    }
    QList<int> codes;
    if (m_modemLinesKnown) {
        int lines = 0;
        if (const int error = m_device->readModemLines(lines); error == 0) {
            codes << modemLineEvents(m_modemLines, lines);
            m_modemLines = lines;
        } else if (!passing(error)) {
            Q_EMIT failed(error);
            return;
        }
    }
    if (m_errorCountsKnown) {
        LineErrorCounts counts;
        if (const int error = m_device->readErrorCounts(counts); error == 0) {
            codes << lineErrorEvents(m_errorCounts, counts);
            m_errorCounts = counts;
        } else if (!passing(error)) {
            Q_EMIT failed(error);
            return;
        }
    }
    // The new state is stored before any handler runs, so that a handler that runs the event
    // loop does not see the same change reported twice; one that closes the port ends the list.
    for (const int code : std::as_const(codes)) {
        if (!m_device)
            break;
        Q_EMIT lineEvent(code);
    }
}
