#pragma once

#include "serial/CommControl.h"
#include "serial/ReceiveBuffer.h"
#include "serial/TransmitQueue.h"

#include <QList>
#include <QMap>

#include <functional>
#include <limits>

// A serial control for tests: refuses what it is told to refuse, records every Output, and lets the
// test play the line's side (received bytes, line events, the device going away, a device that
// takes only so many bytes until the far end reads them).
//
// What the line's side does is reported at once, from inside the test's call, as if the event
// loop had just seen it; what happens inside a call of the program is reported from the event
// loop, as the real control does: a loss, and a frame that starts without being the first.
class FakeCommControl final : public CommControl {
    Q_OBJECT

public:
    using CommControl::CommControl;

    int commPort() const override { return m_commPort; }
    CommError setCommPort(int port) override;
    QString settings() const override { return m_settings; }
    CommError setSettings(const QString &settings) override;
    bool portOpen() const override { return m_open; }
    CommError setPortOpen(bool open) override;
    int inputMode() const override { return m_inputMode; }
    CommError setInputMode(int mode) override;
    int handshaking() const override { return m_handshaking; }
    CommError setHandshaking(int handshaking) override;
    CommError setRThreshold(int threshold) override;
    CommError setRTSEnable(bool enable) override;
    CommError setDTREnable(bool enable) override;
    using CommControl::output;
    CommError output(const QByteArray &bytes, FrameStart &start) override;
    void setInputLen(int length) override { m_inputLen = length; }
    int inBufferCount() const override;
    QByteArray input() override;
    int commEvent() const override { return m_commEvent; }

    // What the test makes the control refuse, with the error text it gives.
    QMap<int, QString> refusedPorts;
    QMap<QString, QString> refusedSettings;
    QMap<int, QString> refusedHandshaking;
    QString refuseOpen;
    // A write failure: the port is lost with this reason.
    QString refuseOutput;
    // How many bytes the device takes ahead of the far end's reading; each write takes at most
    // this, so that a small room splits every frame.
    qsizetype deviceRoom = std::numeric_limits<qsizetype>::max();
    // Runs inside each close of the open port, while the port is still open, as the real
    // control's wait for the line runs the event loop.
    std::function<void()> whileClosing;

    // What the program did to the control: the frames it took, and the bytes the device took.
    QList<QByteArray> outputs;
    QByteArray wire;
    int openings = 0;
    int closings = 0;
    int rThreshold = 0;
    bool rtsEnable = false;
    bool dtrEnable = false;

    // The line's side: bytes arrive (one receive event), an event is reported.
    void receive(const QByteArray &bytes);
    void raiseEvent(int code);
    // The device goes: the port is closed at once, and portLost follows from the event loop.
    void loseLine(const QString &reason);
    // The far end reads what the device took; room opens for what waits, and the frames that
    // start in it are told.
    QByteArray farEndReads();

private:
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    bool m_open = false;
    bool m_closing = false;
    int m_inputMode = 0;
    int m_handshaking = 0;
    int m_inputLen = 0;
    int m_commEvent = 0;
    ReceiveBuffer m_received;
    TransmitQueue m_transmit;
    qsizetype m_farEndRead = 0;
    QString m_lossReason;
    QList<QByteArray> m_untold;

    void sendQueued();
    void tellStarted();
};
