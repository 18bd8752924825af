#include "support/FakeCommControl.h"

#include "serial/SettingsString.h"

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
    if (refusedSettings.contains(settings))
        return refusedSettings.value(settings);
    const auto parsed = parseSettingsString(settings);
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
    }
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

CommError FakeCommControl::output(const QByteArray &bytes) {
    if (!m_open)
        return u"ポートが閉じています。"_s;
    if (!refuseOutput.isEmpty())
        return refuseOutput;
    outputs.append(bytes);
    return {};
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
    m_commEvent = code;
    Q_EMIT OnComm();
}

void FakeCommControl::loseLine(const QString &reason) {
    m_open = false;
    Q_EMIT portLost(reason);
}
