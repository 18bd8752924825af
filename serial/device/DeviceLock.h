#pragma once

#include "serial/PortAccess.h"

#include <QString>

#include <optional>

#include <sys/types.h>

// The lock file by which serial programs on this system tell one another that a device is in use:
// "LCK.." and the device's name in the lock folder, holding the holder's pid as ten ASCII digits
// right-aligned and a line break. It is created only where nothing stands, never through a link;
// what already stands there is judged by PortAccess, which reads it without following a link or
// waiting on a pipe. The file is held with flock while the lock stands, and removed when the lock
// goes, and only while it is still the file this lock created.
class DeviceLock {
public:
    // What an attempt to take the lock came to: the lock, or why there is none.
    struct Taking;

    // Takes the lock of the device at `devicePath` in the lock folder of `access`. A stale lock
    // (its program ended) is removed where this user may, and the lock taken in its place.
    static Taking take(const PortAccess &access, const QString &devicePath);

    DeviceLock(DeviceLock &&other) noexcept;
    DeviceLock &operator=(DeviceLock &&other) noexcept;
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;
    ~DeviceLock();

    QString path() const { return m_path; }
    // Removes the lock file now; the destructor does so too.
    void release();

private:
    DeviceLock(QString path, int fd);

    QString m_path;
    // The created file, open, so that the file at the path can be told from a later one.
    int m_fd = -1;
};

struct DeviceLock::Taking {
    std::optional<DeviceLock> lock;
    // Why the lock was not taken: what stands at its path (a held, unreadable or foreign lock), or
    // the folder refused to take it (`error` then holds the system's error number).
    PortLock refusal;
    int error = 0;
    // A stale lock that was removed on the way, for the log.
    std::optional<PortLock> removedStale;
};
