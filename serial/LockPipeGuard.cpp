#include "serial/LockPipeGuard.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the path is looked at while the opening runs.
constexpr std::chrono::milliseconds watchInterval(20);

void releaseWaitingReader(const QByteArray &path) {
    // O_PATH opens nothing: whatever the path leads to, a device included, is not touched.
    const int entry = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (entry < 0)
        return;
    struct stat status {};
    if (::fstat(entry, &status) == 0 && S_ISFIFO(status.st_mode)) {
        // The same pipe, by its descriptor: a name swapped meanwhile is not followed. Without a
        // reader waiting the open fails at once.
        const QByteArray same = "/proc/self/fd/" + QByteArray::number(entry);
        const int writer = ::open(same.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    ::close(entry);
}

} // namespace

LockPipeGuard::LockPipeGuard(const QString &path) {
    if (path.isEmpty())
        return;
    m_thread = std::jthread([native = QFile::encodeName(path)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any stopRequested;
        std::unique_lock lock(mutex);
        for (;;) {
            stopRequested.wait_for(lock, stop, watchInterval, [] { return false; });
            if (stop.stop_requested())
                return;
            releaseWaitingReader(native);
        }
    });
}

LockPipeGuard::~LockPipeGuard() = default;
