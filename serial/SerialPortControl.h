#pragma once

#include "serial/CommControl.h"
#include "serial/HolderSearch.h"
#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"
#include "serial/ReceiveBuffer.h"
#include "serial/SettingsString.h"
#include "serial/SystemPortDirectory.h"
#include "serial/device/Device.h"
#include "serial/device/DeviceOutput.h"
#include "serial/device/DeviceRelease.h"
#include "serial/device/LineWatch.h"
#include "serial/device/SerialDevice.h"

#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>

// The serial control on a device of the machine: the properties and events of CommControl and the
// state they stand for. The device itself (a Device: SerialDevice on the machine), what goes out to
// it (DeviceOutput) and the watch of its line (LineWatch) stand apart. The port number stands for
// the n-th device of a port directory, which is read again at every opening, so that an adapter
// plugged in after the number was chosen is found.
//
// Received bytes are taken from the device as it reports them, and also before a frame starts, a
// close or a loss, so that the monitor shows them in the line's order. They wait in a
// ReceiveBuffer, the piece the device read, until the receive event's handler takes them.
//
// A frame that starts outside the output() that took it is told from the event loop, with the
// other frames that started meanwhile, in order.
//
// When the device is refused, the facts of the refusal (its lock file, the user's rights) are
// told at once; when it is held by a program that writes no lock file, the programs that hold it
// are looked for off the window's thread and told by refusalExplained().
//
// A program may have the device open with neither a lock file, flock nor the exclusive flag, and
// the opening cannot see it. So every opening is followed by a look at who else has the device
// open, off the window's thread; the device is held meanwhile, so that no one else comes in, and
// frames wait. Another program found there ends the opening (openingWithdrawn()) before anything
// went out; otherwise the frames go.
//
// A close returns at once. What the line still owes (the rest of a frame in flight, the frames
// not started) goes with the device and its lock to a background release, which hands it on as
// the line takes it; the frames that start there are told as any other late start. A close while
// the look at the other programs runs sends nothing: the frames taken meanwhile are dropped and
// told by unsentAtClose().
class SerialPortControl final : public CommControl {
    Q_OBJECT

public:
    explicit SerialPortControl(
        std::shared_ptr<const PortDirectory> directory = std::make_shared<SystemPortDirectory>(),
        PortAccess access = PortAccess(), QObject *parent = nullptr);
    // Opens its devices with `opener` in place of SerialDevice::open.
    SerialPortControl(std::shared_ptr<const PortDirectory> directory, PortAccess access,
                      Device::Opener opener, QObject *parent = nullptr);
    ~SerialPortControl() override;

    int commPort() const override { return m_commPort; }
    CommError setCommPort(int port) override;
    QString settings() const override { return m_settings; }
    CommError setSettings(const QString &settings) override;
    bool portOpen() const override { return m_device != nullptr; }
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
    void setInputLen(int length) override;
    int inBufferCount() const override;
    QByteArray input() override;
    int commEvent() const override { return m_commEvent; }

    // How long the rest of a frame that a close left to the background may wait for the device
    // to take something, before it is given up.
    void setReleaseStallLimit(std::chrono::milliseconds limit) { m_releaseStallLimit = limit; }

    HolderSearch &holderSearch() override { return m_holderSearch; }
    // The opening waits for the look at the other programs that have the device open: frames
    // wait in the queue meanwhile.
    bool checkingHolders() const { return m_checkingHolders; }

private:
    // Whether what the line still owes goes out after the close, or is dropped with the line.
    enum class Release { Owed, Nothing };
    // Whether a frame that output() is handing on stands in the queue: a loss then refuses it
    // rather than drop it.
    enum class Offered { None, Frame };
    CommError open();
    void holdersFound(const QList<PortState> &states);
    void explainRefusal(const PortState &state);
    void checkHolders(const PortState &state);
    void closePort(Release release);
    void tellLateStarts();
    // One read as the device reports bytes; all that waits before a frame, a close or a loss.
    enum class Take { OneRead, All };
    void takeArrivedBytes(Take take);
    void dropDevice();
    void sendQueued(Offered offered = Offered::None);
    void writeFailed(Offered offered);
    void noteStarted(const QByteArray &frame);
    void tellStarted();
    void raise(int code);
    void readFailed();
    void lose(const QString &reason, Offered offered = Offered::None);

    std::shared_ptr<const PortDirectory> m_directory;
    PortAccess m_access;
    // The latest refused opening, while the programs that hold its device are looked for.
    struct PendingRefusal {
        int port = 0;
        QString path;
        Device::Step step = Device::Step::Open;
        int error = 0;
    };
    std::optional<PendingRefusal> m_pendingRefusal;
    HolderSearch m_holderSearch{m_access};
    Device::Opener m_opener;
    std::unique_ptr<Device> m_device;
    LineWatch m_lineWatch;
    // The opening is held until the look at who else has the device open has found no one.
    bool m_checkingHolders = false;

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
    // Why the latest opening was lost, with what the loss dropped; empty unless it was lost.
    QString m_lossReason;

    DeviceOutput m_output;
    std::chrono::milliseconds m_releaseStallLimit = DeviceRelease::defaultStallLimit;
    // The frames that the releases of this control's closes start.
    std::shared_ptr<DeviceRelease::Starts> m_lateStarts;
    // Frames that started where no signal may be emitted, inside a call: told from the event loop,
    // when this single-shot timer fires.
    QList<QByteArray> m_untold;
    QTimer m_tell;
};
