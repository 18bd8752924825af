#pragma once

#include "serial/SettingsString.h"
#include "serial/TransmitQueue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// A close returns at once; what the line still owes goes out afterwards, from a thread of its
// own that holds the device and its lock: the rest of the frame in flight, then the frames not
// started, whole, for as long as they can go out within a bound, paced to the line as they would
// have been. The last close of the device comes after them: it waits in the kernel for what the
// device still holds, as long as the driver's closing_wait (30 s on cdc_acm and 8250). Until that
// close has returned the device counts as still in use, so that it is not opened a second time
// beside the handle that is still closing.
namespace DeviceRelease {

// The longest a device may take nothing of a frame's rest before the rest is given up. A device
// makes room in steps: a pseudo-terminal only after its far end has read about 700 bytes, which
// takes 35 s at 20 bytes a second; the bound covers such a step of a slow reader.
inline constexpr std::chrono::milliseconds defaultStallLimit{60000};

using Close = std::function<void(int fd)>;

// The frames a release started, for whoever closed the device to tell: it takes them from its
// own thread once it hears that there are some. Once it has gone, no frame starts any more.
class Starts {
public:
    // `added` runs on the release's thread after a frame started.
    explicit Starts(std::function<void()> added = {})
        : m_added(std::move(added)) {}

    QList<QByteArray> take();
    // The frames not started yet are dropped whole from now on: nobody would tell them.
    void forget();

    // For the release.
    bool mayStart();
    void add(const QByteArray &frame);

private:
    std::mutex m_mutex;
    std::function<void()> m_added;
    bool m_forgotten = false;
    QList<QByteArray> m_frames;
};

// What the line still owes at a close.
struct Owed {
    // The frames not handed on yet, the rest of a frame in flight at the front.
    TransmitQueue frames = TransmitQueue();
    // The line's settings, for its pace.
    LineSettings line;
    // The device's name for the log.
    QString device;
    std::chrono::milliseconds stallLimit = defaultStallLimit;
    std::shared_ptr<Starts> starts;
    // Hears, on the release's thread, what did not go out and why, each time more is known: the
    // whole story so far, for the operator.
    std::function<void(const QString &report)> unsent;
};

// Hands `owed` to `fd` (made non-blocking) as the device takes it, then closes `fd` with `close`,
// in a thread of its own, and returns at once. Frames start only until the line could have sent
// them all (2 s at most); those not started by then are dropped whole. The rest of the frame in
// flight is given up once the device has taken nothing for its stall limit (neither accepted
// bytes nor sent any of those it holds) or has failed. What did not go out is logged and
// reported to `owed.unsent`.
void inBackground(int fd, Owed owed = {}, Close close = {});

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
