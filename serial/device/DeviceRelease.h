#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// The last close of a serial device waits in the kernel for what the device still holds, as long
// as the driver's closing_wait (30 s on cdc_acm and 8250), however long the program waited before.
// A device that stopped taking bytes is therefore let go by a thread of its own, which first hands
// it the rest of the frame it had begun, if any, as it takes bytes again. Until that close has
// returned the device counts as still in use, so that it is not opened a second time beside the
// handle that is still closing.
namespace DeviceRelease {

// The longest a device may take nothing of a frame's rest before the rest is given up. A device
// makes room in steps: a pseudo-terminal only after its far end has read about 700 bytes, which
// takes 35 s at 20 bytes a second; the bound covers such a step of a slow reader.
inline constexpr std::chrono::milliseconds defaultStallLimit{60000};

using Close = std::function<void(int fd)>;

// The rest of a frame whose beginning the device has: it goes out before the last close.
struct Tail {
    QByteArray bytes;
    // The device's name for the log.
    QString device;
    std::chrono::milliseconds stallLimit = defaultStallLimit;
    // Hears, on the release's thread, what was given up and why, when the rest was given up.
    std::function<void(const QString &report)> givenUp;
};

// Writes `tail` to `fd` (non-blocking) as the device takes it, then closes `fd` with `close`, in a
// thread of its own, and returns at once. The tail is given up, logged and reported to
// `tail.givenUp`, once the device has taken nothing for its stall limit (neither accepted bytes
// nor sent any of those it holds) or has failed.
void inBackground(int fd, Tail tail = {}, Close close = {});

// Whether a background close of the device at `path` is under way; answers at once.
bool isReleasing(const QString &path);
// Waits up to waitMs for the background closes of the device at `path`; false while one is still
// under way.
bool waitFor(const QString &path, int waitMs);

// Waits for every background release, as the program ends, so that exiting cuts no frame; gives
// up, and logs so, once none has made progress for a little longer than stallLimit. False when
// some are still under way: they go on, and the caller must not destroy what they log through.
bool finishAll(std::chrono::milliseconds stallLimit = defaultStallLimit);

} // namespace DeviceRelease
