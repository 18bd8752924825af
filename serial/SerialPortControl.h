#pragma once

#include "serial/CommControl.h"
#include "serial/DeviceRelease.h"
#include "serial/HolderSearch.h"
#include "serial/LineEventCodes.h"
#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"
#include "serial/ReceiveBuffer.h"
#include "serial/SettingsString.h"
#include "serial/SystemPortDirectory.h"
#include "serial/TransmitQueue.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QSerialPort>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// The serial control on a device of the machine, through QSerialPort. The port number stands for
// the n-th device of a port directory, which is read again at every opening, so that an adapter
// plugged in after the number was chosen is found.
//
// Received bytes are taken from the device as they arrive, all it holds at once, and kept in one
// chunk with a read position, so that reading them one at a time costs neither a system call nor
// a copy of the rest. While a board streams slowly, its pieces gather for up to a frame before
// they are handed on; they are handed on at once before a frame starts, a close, or a loss.
// Frames to send wait in a bounded queue and are written to the device as it takes them; a full
// device is back-pressure, not a fault. The device is handed little more than a quarter second of
// the line's time ahead, so that what a close cannot wait for still waits in whole frames here.
// Modem lines and the kernel's error counters are polled while the port is open, on devices that
// have them; the poll also looks at whether the device is still there, on every device.
//
// A frame that starts outside the output() that took it is told from the event loop, with the
// other frames that started meanwhile, in order.
//
// Before QSerialPort takes the device's lock file, the control looks at what stands at its path:
// a stale lock is removed where the user may, and anything that is no lock of a running program
// refuses the opening with its reason, because QSerialPort would wait on a pipe there for good.
// When the system refuses the device as busy, the programs that hold it are looked for off the
// window's thread and told by refusalExplained().
//
// A close waits for the line, running the event loop meanwhile: received bytes, line events and
// timers go on while it waits, so whoever closes holds off its own input until the close returns.
// A frame that the line stopped taking is not cut there: its rest goes to the background with the
// device, which hands it on if the board reads again.
class SerialPortControl final : public CommControl {
    Q_OBJECT

public:
    explicit SerialPortControl(
        std::shared_ptr<const PortDirectory> directory = std::make_shared<SystemPortDirectory>(),
        PortAccess access = PortAccess(), QObject *parent = nullptr);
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
    using CommControl::output;
    CommError output(const QByteArray &bytes, FrameStart &start) override;
    QString unsentAtClose() const override { return m_unsentAtClose; }
    void setInputLen(int length) override;
    int inBufferCount() const override;
    QByteArray input() override;
    int commEvent() const override { return m_commEvent; }

    // How long the rest of a frame that a close left to the background may wait for the device
    // to take something, before it is given up.
    void setReleaseStallLimit(std::chrono::milliseconds limit) { m_releaseStallLimit = limit; }

private:
    // How a close lets the time pass while it waits for the line: in the event loop, or blocked
    // (when the control is being destroyed and no handler may run any more).
    enum class CloseWait { EventLoop, Blocking };
    // Whether the last close of the device may be left to the kernel here, or is let go in the
    // background because the device may still hold bytes that it cannot send.
    enum class Release { Here, InBackground };

    CommError open();
    void explainRefusal(const QList<PortState> &states);
    CommError stillClosing() const;
    Release drainForClose(CloseWait wait);
    void waitForLine(CloseWait wait);
    void closePort(Release release = Release::Here);
    CommError applyLine(const LineSettings &line);
    CommError applyHandshaking(int handshaking);
    void applyLineSignals();
    void startLinePoll();
    void pollLine();
    // Whether what comes next may gather before it is handed on.
    enum class Gather { Allowed, No };
    void takeArrivedBytes(Gather gather);
    void gatherFor(qint64 arrived);
    void sendQueued();
    qint64 writeToDevice(const char *data, qint64 length, bool startsFrame);
    int bytesInDevice() const;
    qint64 lineBytesPerSecond() const;
    qint64 msToSend(qint64 bytes) const;
    void noteStarted(const QByteArray &frame);
    void tellStarted();
    void raise(int code);
    bool openingLive() const;
    void deviceFailed(QSerialPort::SerialPortError error);
    void closedUnderneath();
    void lose(const QString &reason);

    std::shared_ptr<const PortDirectory> m_directory;
    PortAccess m_access;
    // The latest refused opening, while the programs that hold its device are looked for.
    struct PendingRefusal {
        int port = 0;
        QString errorString;
    };
    std::optional<PendingRefusal> m_pendingRefusal;
    HolderSearch m_holderSearch{m_access};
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
    // Runs while what a streaming board sends gathers; since the last handing on.
    QTimer m_gathering;
    QElapsedTimer m_sinceHandedOn;
    // Why the latest opening was lost, with what the loss dropped; empty unless it was lost.
    QString m_lossReason;

    TransmitQueue m_transmit;
    // Enabled while the device takes no more; it says when it does.
    std::unique_ptr<QSocketNotifier> m_writable;
    // Runs while a frame is held back because the device already has enough ahead of it.
    QTimer m_transmitHold;
    bool m_heldBack = false;
    // While a close waits: when it stops starting frames and drops those not started.
    QDeadlineTimer m_closeDeadline{QDeadlineTimer::Forever};
    bool m_closing = false;
    // Bytes written since the device last reported that it held none: its report of what it
    // still holds is a byte count only when it is no larger than this.
    qint64 m_handedSinceEmpty = 0;
    int m_writeError = 0;
    QString m_unsentAtClose;
    std::chrono::milliseconds m_releaseStallLimit = DeviceRelease::defaultStallLimit;
    // While output() hands on the frame it took: a loss then refuses that frame.
    bool m_offering = false;
    // Frames that started where no signal may be emitted, inside a call: told from the event loop.
    QList<QByteArray> m_untold;
    bool m_tellPosted = false;

    bool m_modemLinesKnown = false;
    int m_modemLines = 0;
    // The kernel's counts of line errors since the device was opened.
    bool m_errorCountsKnown = false;
    LineErrorCounts m_errorCounts;
};
