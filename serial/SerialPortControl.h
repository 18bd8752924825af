#pragma once

#include "serial/CommControl.h"
#include "serial/LineEventCodes.h"
#include "serial/PortDirectory.h"
#include "serial/ReceiveBuffer.h"
#include "serial/SettingsString.h"
#include "serial/SystemPortDirectory.h"
#include "serial/TransmitQueue.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <memory>

class QSerialPort;
class QSocketNotifier;

// The serial control on a device of the machine, through QSerialPort. The port number stands for
// the n-th device of a port directory, which is read again at every opening, so that an adapter
// plugged in after the number was chosen is found.
//
// Received bytes are taken from the device as they arrive and kept in one chunk with a read
// position, so that reading them one at a time costs neither a system call nor a copy of the rest.
// Frames to send wait in a bounded queue and are written to the device as it takes them; a full
// device is back-pressure, not a fault. The device is handed little more than a quarter second of
// the line's time ahead, so that what a close cannot wait for still waits in whole frames here.
// Modem lines and the kernel's error counters are polled while the port is open, on devices that
// have them.
class SerialPortControl final : public CommControl {
    Q_OBJECT

public:
    explicit SerialPortControl(
        std::shared_ptr<const PortDirectory> directory = std::make_shared<SystemPortDirectory>(),
        QObject *parent = nullptr);
    ~SerialPortControl() override;

    int commPort() const override { return m_commPort; }
    CommError setCommPort(int port) override;
    QString settings() const override { return m_settings; }
    CommError setSettings(const QString &settings) override;
    bool portOpen() const override;
    CommError setPortOpen(bool open) override;
    int inputMode() const override { return m_inputMode; }
    CommError setInputMode(int mode) override;
    int handshaking() const override { return m_handshaking; }
    CommError setHandshaking(int handshaking) override;
    CommError setRThreshold(int threshold) override;
    CommError setRTSEnable(bool enable) override;
    CommError setDTREnable(bool enable) override;
    CommError output(const QByteArray &bytes) override;
    QString unsentAtClose() const override { return m_unsentAtClose; }
    void setInputLen(int length) override;
    int inBufferCount() const override;
    QByteArray input() override;
    int commEvent() const override { return m_commEvent; }

private:
    CommError open();
    void drainForClose();
    void closePort();
    CommError applyLine(const LineSettings &line);
    CommError applyHandshaking(int handshaking);
    void applyLineSignals();
    void startLinePoll();
    void pollLine();
    void takeArrivedBytes();
    void sendQueued();
    qint64 writeToDevice(const char *data, qint64 length, bool startsFrame);
    int bytesInDevice() const;
    qint64 lineBytesPerSecond() const;
    qint64 msToSend(qint64 bytes) const;
    void raise(int code);
    void lose(const QString &reason);

    std::shared_ptr<const PortDirectory> m_directory;
    QSerialPort *m_port = nullptr;
    QTimer m_linePoll;

    int m_commPort = 1;
    QString m_settings;
    LineSettings m_line;
    int m_inputMode = 0;
    int m_handshaking = 0;
    int m_rThreshold = 0;
    bool m_rtsEnable = false;
    bool m_dtrEnable = false;
    int m_inputLen = 0;
    int m_commEvent = 0;

    ReceiveBuffer m_received;
    QString m_lossReason;

    TransmitQueue m_transmit;
    // Enabled while the device takes no more; it says when it does.
    std::unique_ptr<QSocketNotifier> m_writable;
    // Runs while a frame is held back because the device already has enough ahead of it.
    QTimer m_transmitHold;
    bool m_heldBack = false;
    // While a close waits: when it gives up on what is still to send.
    QDeadlineTimer m_closeDeadline{QDeadlineTimer::Forever};
    int m_writeError = 0;
    QString m_unsentAtClose;

    bool m_modemLinesKnown = false;
    int m_modemLines = 0;
    // The kernel's counts of line errors since the device was opened.
    bool m_errorCountsKnown = false;
    LineErrorCounts m_errorCounts;
};
