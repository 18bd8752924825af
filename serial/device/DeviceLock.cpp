#include "serial/device/DeviceLock.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock path that keeps changing under the opening (another user swapping what stands there) is
// looked at this often before the opening gives up with what it saw last.
constexpr int attempts = 4;

// The form serial programs write and read: "%10d\n".
QByteArray lockContent(pid_t pid) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return QByteArray(text, length);
}

} // namespace

DeviceLock::Taking DeviceLock::take(const PortAccess &access, const QString &devicePath) {
    Taking taking;
    const QString path = access.lockPath(devicePath);
    taking.refusal.path = path;
    if (path.isEmpty()) {
        taking.refusal.verdict = PortLock::Verdict::Blocking;
        taking.error = EROFS;
        return taking;
    }
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd =
            ::open(native.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // The mode is asked for again: the process's umask must not hide the lock's pid.
            ::fchmod(fd, 0644);
            // QLockFile, as QSerialPort takes its locks, judges a lock without its own second line
            // stale, and removes a stale lock only when it can flock it: held so, it stays.
            ::flock(fd, LOCK_EX | LOCK_NB);
            const QByteArray content = lockContent(::getpid());
            if (::write(fd, content.constData(), size_t(content.size())) != content.size()) {
                taking.error = errno != 0 ? errno : EIO;
                ::unlink(native.constData());
                ::close(fd);
                taking.refusal.verdict = PortLock::Verdict::Blocking;
                return taking;
            }
            taking.lock = DeviceLock(path, fd);
            taking.refusal = {};
            return taking;
        }
        if (errno != EEXIST) {
            taking.error = errno;
            taking.refusal.verdict = PortLock::Verdict::Blocking;
            return taking;
        }
        PortLock standing = access.judgeLockFile(path, devicePath);
        if (standing.verdict == PortLock::Verdict::Stale) {
            standing = access.clearStale(standing);
            if (standing.removed)
                taking.removedStale = standing;
        }
        taking.refusal = standing;
        // Gone meanwhile, or removed as stale: the path is tried again.
        if (standing.blocks())
            return taking;
    }
    // Something keeps coming and going there.
    taking.refusal.verdict = PortLock::Verdict::Blocking;
    taking.refusal.finding = PortLock::Finding::Unreadable;
    taking.refusal.error = EAGAIN;
    return taking;
}

DeviceLock::DeviceLock(QString path, int fd)
    : m_path(std::move(path))
    , m_fd(fd) {}

DeviceLock::DeviceLock(DeviceLock &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1)) {}

DeviceLock &DeviceLock::operator=(DeviceLock &&other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    release();
}

void DeviceLock::release() {
    if (m_fd < 0)
        return;
    // Someone may have replaced the file meanwhile (a lock folder is anyone's): only our own goes.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat ours {};
    struct stat standing {};
    if (::fstat(m_fd, &ours) == 0 && ::lstat(native.constData(), &standing) == 0 &&
        ours.st_dev == standing.st_dev && ours.st_ino == standing.st_ino)
        ::unlink(native.constData());
    ::close(std::exchange(m_fd, -1));
}
