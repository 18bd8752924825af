#include "serial/device/DeviceOutput.h"

#include "serial/SerialLog.h"
#include "serial/device/Device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often a frame held back for a device that has enough to send asks again.
constexpr int holdMs = 10;
// How far ahead of the line the device is given frames, in milliseconds of the line's time.
constexpr int deviceLeadMs = 250;
// A close waits for the frames still to send no longer than they need, and never longer than this.
constexpr int closeWaitLimitMs = 2000;
// What the close allows beyond the line's time: the device's own buffers, the system's latency.
constexpr int closeWaitMarginMs = 100;
// A close gives up on the frame in flight once the line has taken nothing of it for this long.
constexpr int lineStallMs = 2000;

// What a close dropped of the frames that had not started by its deadline.
QString droppedAtCloseText(qsizetype dropped) {
    return u"送信を待っていたコマンド %1 件を送らずにポートを閉じました。"_s.arg(dropped);
}

QString restHandedOnText(qsizetype rest, std::chrono::milliseconds stallLimit) {
    return u"送信中のコマンド 1 件は一部だけをデバイスに渡して閉じました。残りの %1 "
           u"バイトはデバイスがまた受け取れば続けて送ります。デバイスが %2 秒のあいだ何も"
           u"受け取らなければ破棄し、コマンドは途中で切れます（ボードには始めの部分だけが届く"
           u"ため、次のコマンドがその続きとして読まれるおそれがあります）。"_s.arg(rest)
               .arg(QString::number(double(stallLimit.count()) / 1000.0));
}

} // namespace

DeviceOutput::DeviceOutput(QObject *parent)
    : QObject(parent) {
    m_hold.setInterval(holdMs);
    connect(&m_hold, &QTimer::timeout, this, &DeviceOutput::sendFromEventLoop);
}

void DeviceOutput::attach(Device &device, const LineSettings &line) {
    m_device = &device;
    m_line = line;
    connect(&device, &Device::writable, this, &DeviceOutput::sendFromEventLoop);
}

QByteArray DeviceOutput::detach() {
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    m_hold.stop();
    m_state = State::Idle;
    m_closeDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_handedSinceEmpty = 0;
    const QByteArray rest = m_queue.startedRest();
    m_queue.clear();
    return rest;
}

void DeviceOutput::sendFromEventLoop() {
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
    if (startsFrame) {
        const int inDevice = std::max(bytesInDevice(), 0);
        if (inDevice == 0)
            m_handedSinceEmpty = 0;
        const qint64 lead = std::max<qint64>(lineBytesPerSecond() * deviceLeadMs / 1000, 64);
        const bool tooLate = !m_closeDeadline.isForever() &&
                             msToSend(inDevice + length) > m_closeDeadline.remainingTime();
        if (inDevice >= lead || tooLate) {
            m_state = State::HeldBack;
            return 0;
        }
    }
    const qint64 written = m_device->write(data, length);
    if (written > 0)
        m_handedSinceEmpty += written;
    return written;
}

int DeviceOutput::bytesInDevice() const {
    return m_device ? m_device->bytesToSend() : -1;
}

qint64 DeviceOutput::lineBytesPerSecond() const {
    const int parityBits = m_line.parity == LineSettings::Parity::None ? 0 : 1;
    const int stopBits = m_line.stopBits == LineSettings::StopBits::One ? 1 : 2;
    const int bitsPerByte = 1 + m_line.dataBits + parityBits + stopBits;
    return std::max(m_line.baudRate / bitsPerByte, 1);
}

qint64 DeviceOutput::msToSend(qint64 bytes) const {
    const qint64 perSecond = lineBytesPerSecond();
    return (bytes * 1000 + perSecond - 1) / perSecond;
}

void DeviceOutput::waitForLine(Wait wait) {
    if (wait == Wait::EventLoop) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    m_device->waitForRoom(std::chrono::milliseconds(holdMs), m_state == State::WaitingForRoom);
}

DeviceOutput::Drained DeviceOutput::drain(Wait wait, std::chrono::milliseconds stallLimit) {
    Drained drained;
    if (!m_device)
        return drained;
    const QString device = m_device->path();
    const qint64 waitLimitMs = std::min<qint64>(
        msToSend(m_queue.bytes() + std::max(bytesInDevice(), 0)) + closeWaitMarginMs,
        closeWaitLimitMs);
    // From here on a frame starts only if the line can send it before this deadline.
    m_closeDeadline = QDeadlineTimer(waitLimitMs);
    QElapsedTimer waited;
    waited.start();
    // Wakes the event loop while nothing else does, so that the line is looked at.
    QTimer lookAgain;
    if (wait == Wait::EventLoop)
        lookAgain.start(holdMs);

    // Progress is what the device takes (write() accepting bytes; on a pseudo-terminal that is
    // all there is to see) or what it sends (its count going down).
    QDeadlineTimer stall(lineStallMs);
    qsizetype queued = m_queue.bytes();
    int inDevice = std::max(bytesInDevice(), 0);
    for (;;) {
        if (!send())
            Q_EMIT failed();
        if (!m_device) {
            // The frames this close dropped before the loss are no part of the loss's own count.
            drained.lost = true;
            if (drained.dropped > 0) {
                drained.report = droppedAtCloseText(drained.dropped);
                qCWarning(lcSerial).noquote() << u"%1: %2"_s.arg(device, drained.report);
            }
            return drained;
        }
        const int nowInDevice = std::max(bytesInDevice(), 0);
        if (m_queue.bytes() < queued || nowInDevice < inDevice)
            stall = QDeadlineTimer(lineStallMs);
        inDevice = nowInDevice;
        if (inDevice == 0)
            m_handedSinceEmpty = 0;
        // Frames not started go whole at the deadline, or as soon as only frames wait that could
        // not finish before it and the device has sent the rest.
        if (m_closeDeadline.hasExpired() ||
            (m_state == State::HeldBack && inDevice == 0 && !m_queue.frontStarted()))
            drained.dropped += m_queue.dropUnstarted();
        queued = m_queue.bytes();
        if (m_queue.isEmpty() && inDevice == 0)
            break;
        // The frame in flight is waited for as long as the line takes it, past the deadline too:
        // only a line that took nothing for a while has stopped.
        if (stall.hasExpired()) {
            drained.dropped += m_queue.dropUnstarted();
            drained.stalled = true;
            break;
        }
        waitForLine(wait);
    }

    // The rest of the frame in flight goes to the background with the device, and what the
    // device still holds to the system's last close there: both go out whole if the device takes
    // bytes again in time.
    const qsizetype rest = m_queue.startedRest().size();
    const bool leftInDevice = drained.stalled && inDevice > 0;
    QStringList report;
    if (drained.dropped > 0)
        report << droppedAtCloseText(drained.dropped);
    if (rest > 0)
        report << restHandedOnText(rest, stallLimit);
    const QString untilDropped =
        u"ボードが読まないままなら、システムがやがて破棄します（コマンドが途中で切れるおそれがあり"
        u"ます）。"_s;
    if (leftInDevice && inDevice <= m_handedSinceEmpty) {
        report << u"デバイスがまだ %1 バイトを送っていません。"_s.arg(inDevice) + untilDropped;
    } else if (leftInDevice) {
        // Some drivers count whole buffers in flight (cdc_acm 10,240 bytes for any write).
        report
            << u"デバイスに渡したコマンドがまだ送られていないおそれがあります（デバイスは送り残しの"
               u"バイト数を示しません）。"_s +
                   untilDropped;
    }
    drained.report = report.join(u' ');
    if (!report.isEmpty()) {
        qCWarning(lcSerial).noquote()
            << u"%1: %2（閉じるまで %3 ms 待ちました）"_s.arg(device, drained.report)
                   .arg(waited.elapsed());
    }
    return drained;
}
