#include "serial/DeviceRelease.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The devices whose last close is still under way, by device number: a path may be a link.
struct Pending {
    std::mutex mutex;
    std::condition_variable released;
    std::multiset<dev_t> devices;
};

// Never destroyed: a close still running when the program ends reports to it afterwards.
Pending &pending() {
    static auto *const closing = new Pending;
    return *closing;
}

} // namespace

void DeviceRelease::inBackground(int fd, Close close) {
    if (!close)
        close = [](int descriptor) { ::close(descriptor); };
    struct stat device {};
    if (::fstat(fd, &device) != 0) {
        close(fd);
        return;
    }
    Pending &closing = pending();
    {
        const std::lock_guard lock(closing.mutex);
        closing.devices.insert(device.st_rdev);
    }
    const auto release = [&closing, fd, close, number = device.st_rdev] {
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

bool DeviceRelease::waitFor(const QString &path, int waitMs) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0)
        return true;
    Pending &closing = pending();
    std::unique_lock lock(closing.mutex);
    return closing.released.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [&] { return closing.devices.count(device.st_rdev) == 0; });
}
