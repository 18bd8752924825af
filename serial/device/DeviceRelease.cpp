#include "serial/device/DeviceRelease.h"

#include "serial/SerialLog.h"
#include "serial/device/SerialDevice.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// How often a release asks a device that takes nothing whether it takes bytes again.
constexpr std::chrono::milliseconds retryInterval{20};
// The program's end waits this much past a release's stall limit, so that the release's own
// give-up, looked at every few retry intervals, is logged before the program ends.
constexpr std::chrono::milliseconds giveUpMargin{1000};

// The devices whose last close is still under way, by device number: a path may be a link.
struct Pending {
    std::mutex mutex;
    std::condition_variable released;
    std::multiset<dev_t> devices;
    // When a release last handed bytes on or began its last close.
    Clock::time_point lastProgress = Clock::now();
};

// Never destroyed: a close still running when the program ends reports to it afterwards.
Pending &pending() {
    static auto *const closing = new Pending;
    return *closing;
}

void noteProgress(Pending &closing) {
    const std::lock_guard lock(closing.mutex);
    closing.lastProgress = Clock::now();
}

QString seconds(std::chrono::milliseconds limit) {
    return QString::number(double(limit.count()) / 1000.0);
}

void warnRestDropped(const DeviceRelease::Tail &tail, const QString &why, qsizetype left) {
    const QString report =
        u"%1ため、送信中だったコマンドの残り %2 バイトを破棄しました（コマンドは途中で切れて"
        u"います）。"_s.arg(why)
            .arg(left);
    qCWarning(lcSerial).noquote() << u"%1: %2"_s.arg(tail.device, report);
    if (tail.givenUp)
        tail.givenUp(report);
}

// Hands `tail` on as the device takes it; returns how many bytes it gave up, and why.
qsizetype writeTail(int fd, const DeviceRelease::Tail &tail, Pending &closing, QString &why) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    qsizetype offset = 0;
    Clock::time_point lastTaken = Clock::now();
    int held = SerialDevice::bytesToSend(fd);
    const auto givenUp = [&](const QString &reason) {
        why = reason;
        return tail.bytes.size() - offset;
    };
    bool roomReported = false;
    while (offset < tail.bytes.size()) {
        const ssize_t written =
            ::write(fd, tail.bytes.constData() + offset, size_t(tail.bytes.size() - offset));
        if (written > 0) {
            offset += written;
            lastTaken = Clock::now();
            noteProgress(closing);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return givenUp(QString::fromStdString(std::generic_category().message(errno)));
        // A device that sends what it holds takes something too, though it has no room yet.
        const int nowHeld = SerialDevice::bytesToSend(fd);
        if (nowHeld >= 0 && held >= 0 && nowHeld < held) {
            lastTaken = Clock::now();
            noteProgress(closing);
        }
        held = nowHeld;
        if (const auto idle = Clock::now() - lastTaken; idle >= tail.stallLimit) {
            const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(idle);
            return givenUp(u"デバイスが %1 秒のあいだ何も受け取らなかった"_s.arg(
                QString::number(double(idleMs.count()) / 1000.0, 'f', 1)));
        }
        // Room reported and none taken: asked again shortly rather than at once.
        if (roomReported)
            std::this_thread::sleep_for(retryInterval);
        // A pseudo-terminal gives room back without always waking a writer that waits for it:
        // the device is asked again at least this often.
        pollfd line{fd, POLLOUT, 0};
        const int ready = ::poll(&line, 1, int(retryInterval.count()));
        if (ready > 0 && (line.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return givenUp(u"回線が切れた"_s);
        roomReported = ready > 0;
    }
    return 0;
}

} // namespace

void DeviceRelease::inBackground(int fd, Tail tail, Close close) {
    if (!close)
        close = [](int descriptor) { ::close(descriptor); };
    struct stat device {};
    if (::fstat(fd, &device) != 0) {
        if (!tail.bytes.isEmpty())
            warnRestDropped(tail, QString::fromStdString(std::generic_category().message(errno)),
                            tail.bytes.size());
        close(fd);
        return;
    }
    Pending &closing = pending();
    {
        const std::lock_guard lock(closing.mutex);
        closing.devices.insert(device.st_rdev);
        closing.lastProgress = Clock::now();
    }
    const auto release = [&closing, fd, close, tail = std::move(tail), number = device.st_rdev] {
        QString why;
        if (const qsizetype left = writeTail(fd, tail, closing, why); left > 0)
            warnRestDropped(tail, why, left);
        noteProgress(closing);
        close(fd);
        {
            const std::lock_guard lock(closing.mutex);
            closing.devices.erase(closing.devices.find(number));
        }
        closing.released.notify_all();
    };
    try {
        std::thread(release).detach();
    } catch (const std::system_error &) {
        release();
    }
}

bool DeviceRelease::isReleasing(const QString &path) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0)
        return false;
    Pending &closing = pending();
    const std::lock_guard lock(closing.mutex);
    return closing.devices.count(device.st_rdev) != 0;
}

bool DeviceRelease::waitFor(const QString &path, int waitMs) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0)
        return true;
    Pending &closing = pending();
    std::unique_lock lock(closing.mutex);
    return closing.released.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [&] { return closing.devices.count(device.st_rdev) == 0; });
}

bool DeviceRelease::finishAll(std::chrono::milliseconds stallLimit) {
    Pending &closing = pending();
    std::unique_lock lock(closing.mutex);
    while (!closing.devices.empty()) {
        // Progress of any release moves the bound on; it is looked at again when it is reached.
        const auto bound = [&] { return closing.lastProgress + stallLimit + giveUpMargin; };
        if (closing.released.wait_until(lock, bound()) == std::cv_status::timeout &&
            Clock::now() >= bound() && !closing.devices.empty()) {
            qCWarning(lcSerial).noquote()
                << u"デバイス %1 件の解放が %2 秒のあいだ進まないため、待たずに終了します（送信中"
                   u"だったコマンドが途中で切れるおそれがあります）。"_s.arg(closing.devices.size())
                       .arg(seconds(stallLimit));
            return false;
        }
    }
    return true;
}
