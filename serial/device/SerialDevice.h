#pragma once

#include "serial/CommControl.h"
#include "serial/PortAccess.h"
#include "serial/SettingsString.h"
#include "serial/device/DeviceLock.h"
#include "serial/device/DeviceRelease.h"

#include <QByteArray>
#include <QObject>
#include <QString>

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
// What arrives is read as soon as the device reports it and kept until it is taken, so that a
// line that hangs up loses nothing that was read before.
class SerialDevice final : public QObject {
    Q_OBJECT

public:
    // Which step of an opening refused it.
    enum class Step { Lock, Open, NotATerminal, HeldByFlock, Line };

    // What an opening came to: the device, or the step that refused it with its facts.
    struct Opening {
        std::unique_ptr<SerialDevice> device;
        Step failedAt = Step::Open;
        // The system's error number of the refusing call.
        int error = 0;
        // The lock's refusal, at Step::Lock.
        PortLock lock;
        // Which setting the line refused, at Step::Line, for the operator.
        QString lineRefusal;
        // A stale lock removed on the way, for the log.
        std::optional<PortLock> removedStale;
    };

    // What the line is set to.
    struct Line {
        LineSettings settings;
        int handshaking = 0;
        bool rts = false;
        bool dtr = false;
    };

    static Opening open(const PortAccess &access, const QString &path, const Line &line);

    // Closes the device (close()).
    ~SerialDevice() override;

    // Closes the device here, after its settings are put back as they were before the opening,
    // and removes its lock. Nothing is reported afterwards.
    void close();

    QString path() const { return m_path; }

    // Each refusal names the setting the device refused and keeps the device as it was.
    CommError setSettings(const LineSettings &settings);
    CommError setHandshaking(int handshaking);
    // A device without modem lines (a pseudo-terminal) takes neither: that is no error.
    void setLineSignals(bool rts, bool dtr);

    // Reading: what has arrived since the last take, and whether the device held nothing more at
    // the latest read. Reads what else waits first.
    QByteArray takeArrived();
    bool drained() const { return m_drained; }
    // Why the device stopped reading, once it did: a hang-up (0) or the system's error number.
    std::optional<int> readFailure() const { return m_readFailure; }

    // Hands up to `length` bytes to the device; how many it took (0 when it takes none now), or -1
    // when it failed (writeError() says why).
    qint64 write(const char *data, qint64 length);
    int writeError() const { return m_writeError; }
    // Whether writable() is wanted.
    void watchWritable(bool watch);
    // Bytes the device still holds to send, or -1 where it does not say (a pseudo-terminal).
    int bytesToSend() const;
    // The same of any descriptor of a device, or -1 where it does not say.
    static int bytesToSend(int fd);
    bool hungUp() const;
    int descriptor() const { return m_fd; }

    // Leaves the device, its lock included, to a background release that first hands on
    // `tail.bytes`: the device stays held until that release has closed it. Nothing is reported
    // afterwards, and the object holds nothing.
    void releaseInBackground(DeviceRelease::Tail tail);

Q_SIGNALS:
    // Bytes arrived, or the device stopped reading (readFailure()).
    void arrived();
    void writable();

private:
    SerialDevice(QString path, int fd, DeviceLock lock, const termios &before);
    void readNow();
    CommError applyLine(const LineSettings &settings, int handshaking);

    QString m_path;
    int m_fd = -1;
    std::optional<DeviceLock> m_lock;
    termios m_before{};
    LineSettings m_settings;
    int m_handshaking = 0;

    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QByteArray m_arrived;
    bool m_drained = true;
    std::optional<int> m_readFailure;
    int m_writeError = 0;
};
