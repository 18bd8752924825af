#pragma once

#include <QString>

#include <functional>

// The last close of a serial device waits in the kernel for what the device still holds, as long
// as the driver's closing_wait (30 s on cdc_acm and 8250), however long the program waited before.
// A device that stopped taking bytes is therefore let go by a thread of its own. Until that close
// has returned the device counts as still in use, so that it is not opened a second time beside
// the handle that is still closing.
namespace DeviceRelease {

using Close = std::function<void(int fd)>;

// Closes `fd` with `close` in a thread of its own and returns at once.
void inBackground(int fd, Close close = {});

// Waits up to waitMs for the background closes of the device at `path`; false while one is still
// under way.
bool waitFor(const QString &path, int waitMs);

} // namespace DeviceRelease
