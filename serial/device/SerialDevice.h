#pragma once

#include "serial/device/Device.h"
#include "serial/device/DeviceLock.h"

#include <memory>
#include <optional>

#include <termios.h>

class QSocketNotifier;

// One serial device of the machine, open: its descriptor, its line settings, its lock file and
// its reads and writes. The device is held against every other program for as long as any
// descriptor of ours has it: a lock file in the lock folder (for programs that honour lock files),
// flock (for those that lock the device itself) and TIOCEXCL (against any other opening but
// root's). The descriptor is non-blocking: nothing here waits for the device.
//
// What arrives is read when it is taken, which the control does as soon as the device reports it:
// a hang-up throws away what the device holds, but not what was read.
class SerialDevice final : public Device {
    Q_OBJECT

public:
    static Opening open(const PortAccess &access, const QString &path, const Line &line);

    // Closes the device (close()).
    ~SerialDevice() override;

    void close() override;

    QString path() const override { return m_path; }

    CommError setSettings(const LineSettings &settings) override;
    CommError setHandshaking(int handshaking) override;
    void setLineSignals(bool rts, bool dtr) override;

    QByteArray takeArrived() override;
    std::optional<int> readFailure() const override { return m_readFailure; }

    qint64 write(const char *data, qint64 length) override;
    int writeError() const override { return m_writeError; }
    void watchWritable(bool watch) override;
    int bytesToSend() const override;
    // The same of any descriptor of a device, or -1 where it does not say.
    static int bytesToSend(int fd);
    bool hungUp() const override;
    int readModemLines(int &lines) const override;
    int readErrorCounts(LineErrorCounts &counts) const override;

    // The lock goes with the device to the release.
    void releaseInBackground(DeviceRelease::Owed owed) override;

private:
    SerialDevice(QString path, int fd, DeviceLock lock, const termios &before);
    CommError applyLine(const LineSettings &settings, int handshaking);

    QString m_path;
    int m_fd = -1;
    std::optional<DeviceLock> m_lock;
    termios m_before{};
    LineSettings m_settings;
    int m_handshaking = 0;

    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    std::optional<int> m_readFailure;
    int m_writeError = 0;
};
