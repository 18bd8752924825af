/*
 * Plays a serial port in memory. Output enters m_transmit, sendQueued moves what the device has
 * room for onto wire, and a frame that has started waits in m_untold until tellStarted announces
 * it. Reading at the far end makes room and drives the same chain again. In the other direction,
 * receive fills m_received and raises the event, and input takes the bytes out.
 */
#include "support/FakeCommControl.h"

#include "serial/SettingsString.h"

#include <QTimer>

using namespace Qt::Literals::StringLiterals;

CommError FakeCommControl::setCommPort(int port) {
    if (m_open)
        return u"ポートが開いています。"_s;
    if (refusedPorts.contains(port))
        return refusedPorts.value(port);
    m_commPort = port;
    return {};
}

CommError FakeCommControl::setSettings(const QString &settings) {
    // The whole string must match the key, letter case included, and a match wins over the
    // parser's own error.
    if (refusedSettings.contains(settings))
        return refusedSettings.value(settings);
    const auto parsed = parseSettingsString(settings);
    // Parsing only decides between an error and acceptance; the string is stored as it was given.
    if (const auto *error = std::get_if<QString>(&parsed))
        return *error;
    m_settings = settings;
    return {};
}

CommError FakeCommControl::setPortOpen(bool open) {
    if (open && !m_open) {
        if (!refuseOpen.isEmpty())
            return refuseOpen;
        ++openings;
        m_lossReason.clear();
    }
    if (!open && m_open) {
        // A close asked for again while it waits finds it under way, as on the real control.
        if (m_closing)
            return {};
        ++closings;
        // The hook may ask for a close again while m_open is still true; without this flag that
        // call would run the hook once more and recurse.
        m_closing = true;
        if (whileClosing)
            whileClosing();
        m_closing = false;
    }
    // Queued frames are dropped, but m_untold stays, so a frame that had already started is still
    // announced.
    if (!open)
        m_transmit.clear();
    m_open = open;
    return {};
}

CommError FakeCommControl::setInputMode(int mode) {
    m_inputMode = mode;
    return {};
}

CommError FakeCommControl::setHandshaking(int handshaking) {
    if (refusedHandshaking.contains(handshaking))
        return refusedHandshaking.value(handshaking);
    m_handshaking = handshaking;
    return {};
}

CommError FakeCommControl::setRThreshold(int threshold) {
    rThreshold = threshold;
    return {};
}

CommError FakeCommControl::setRTSEnable(bool enable) {
    rtsEnable = enable;
    return {};
}

CommError FakeCommControl::setDTREnable(bool enable) {
    dtrEnable = enable;
    return {};
}

CommError FakeCommControl::output(const QByteArray &bytes, FrameStart &start) {
    start = FrameStart::Later;
    if (!m_open)
        return m_lossReason.isEmpty() ? u"ポートが閉じています。"_s : m_lossReason;
    if (!refuseOutput.isEmpty()) {
        loseLine(refuseOutput);
        return refuseOutput;
    }
    // Must be read before the push, which itself puts a frame in the queue.
    const bool nothingAhead = m_transmit.isEmpty() && m_untold.isEmpty();
    if (!m_transmit.push(bytes)) {
        // Told from the event loop, after the caller has its error; the port may have closed by
        // then, so m_open is looked at again.
        QTimer::singleShot(0, this, [this] {
            if (m_open)
                raiseEvent(CommEventCode::TxFull);
        });
        return u"送信バッファがいっぱいです。"_s;
    }
    outputs.append(bytes);
    sendQueued();
    // With nothing ahead, the waiting entry is this very frame. The caller learns of it through
    // start, so it is removed here, or frameStarted would report it a second time.
    if (nothingAhead && !m_untold.isEmpty()) {
        m_untold.clear();
        start = FrameStart::Now;
    } else if (!m_untold.isEmpty()) {
        QTimer::singleShot(0, this, &FakeCommControl::tellStarted);
    }
    return {};
}

QByteArray FakeCommControl::farEndReads() {
    const QByteArray read = wire.mid(m_farEndRead);
    // The read position moves first, because sendQueued measures the room from it.
    m_farEndRead = wire.size();
    sendQueued();
    tellStarted();
    return read;
}

void FakeCommControl::sendQueued() {
    m_transmit.writeTo(
        [this](const char *data, qint64 length, bool) -> qint64 {
            // With deviceRoom 4, 10 bytes on the wire and 8 of them read, 2 more bytes fit.
            const qsizetype room = deviceRoom - (wire.size() - m_farEndRead);
            const qint64 taken = std::min<qint64>(length, room);
            wire.append(data, taken);
            return taken;
        },
        [this](const QByteArray &frame) { m_untold << frame; });
}

void FakeCommControl::tellStarted() {
    while (!m_untold.isEmpty()) {
        // A copy, and removed only after the signal: a slot that calls output() may append to the
        // list, and finding it not empty gets Later for its frame.
        const QByteArray frame = m_untold.first();
        Q_EMIT frameStarted(frame);
        m_untold.removeFirst();
    }
}

int FakeCommControl::inBufferCount() const {
    return m_received.count();
}

QByteArray FakeCommControl::input() {
    return m_received.take(m_inputLen);
}

void FakeCommControl::receive(const QByteArray &bytes) {
    m_received.append(bytes);
    if (rThreshold > 0)
        raiseEvent(CommEventCode::Receive);
}

void FakeCommControl::raiseEvent(int code) {
    // Waiting starts are told first, so that an answer cannot overtake the start of the frame it
    // answers.
    tellStarted();
    m_commEvent = code;
    Q_EMIT OnComm();
}

void FakeCommControl::loseLine(const QString &reason) {
    // A second loss is ignored, which keeps the first reason for later output() calls.
    if (!m_open)
        return;
    m_open = false;
    m_transmit.clear();
    m_lossReason = reason;
    QTimer::singleShot(0, this, [this, reason] {
        tellStarted();
        Q_EMIT portLost(reason);
    });
}
