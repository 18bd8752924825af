#pragma once

#include "serial/LineEventCodes.h"
#include "serial/PortAccess.h"
#include "serial/SettingsString.h"
#include "serial/device/CommError.h"
#include "serial/device/DeviceRelease.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An open device of the line, as the serial control, its output and its line watch use it. The
// machine's devices are SerialDevice; a test may stand in for one. Nothing here waits for the
// device: what it does not take now, it says later (writable()).
class Device : public QObject {
    Q_OBJECT

public:
    // Which step of an opening refused it.
    enum class Step { Lock, Open, NotATerminal, HeldByFlock, Line };

    // What an opening came to: the device, or the step that refused it with its facts.
    struct Opening {
        std::unique_ptr<Device> device;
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

    // Opens the device at a path, with its line set up.
    using Opener =
        std::function<Opening(const PortAccess &access, const QString &path, const Line &line)>;

    using QObject::QObject;

    // Closes the device here, after its settings are put back as they were before the opening,
    // and lets its hold go. Nothing is reported afterwards.
    virtual void close() = 0;

    virtual QString path() const = 0;

    // Each refusal names the setting the device refused and keeps the device as it was.
    virtual CommError setSettings(const LineSettings &settings) = 0;
    virtual CommError setHandshaking(int handshaking) = 0;
    // A device without modem lines (a pseudo-terminal) takes neither: that is no error.
    virtual void setLineSignals(bool rts, bool dtr) = 0;

    // Reads what waits in the device now, in one read, and hands it over; empty when nothing
    // waits. What one read leaves is told by arrived() again.
    virtual QByteArray takeArrived() = 0;
    // Why the device stopped reading, once it did: a hang-up (0) or the system's error number.
    virtual std::optional<int> readFailure() const = 0;

    // Hands up to `length` bytes to the device; how many it took (0 when it takes none now), or -1
    // when it failed (writeError() says why).
    virtual qint64 write(const char *data, qint64 length) = 0;
    virtual int writeError() const = 0;
    // Whether writable() is wanted.
    virtual void watchWritable(bool watch) = 0;
    // Bytes the device still holds to send, or -1 where it does not say (a pseudo-terminal).
    virtual int bytesToSend() const = 0;
    virtual bool hungUp() const = 0;

    // The modem lines (TIOCM_* bits) and the kernel's error counters: 0, or the system's error
    // number where the device does not say or the query failed.
    virtual int readModemLines(int &lines) const = 0;
    virtual int readErrorCounts(LineErrorCounts &counts) const = 0;

    // Leaves the device, its hold included, to a background release that first hands on what
    // the line owes: the device stays held until that release has closed it. Nothing is reported
    // afterwards, and the object holds nothing.
    virtual void releaseInBackground(DeviceRelease::Owed owed) = 0;

Q_SIGNALS:
    // Bytes wait to be taken, or the device stopped reading (readFailure()).
    void arrived();
    void writable();
};
