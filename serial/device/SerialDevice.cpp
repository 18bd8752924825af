#include "serial/device/SerialDevice.h"

#include "serial/SerialLog.h"
#include "serial/device/LineTermios.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The most one read takes: a pseudo-terminal or a USB adapter hands over at most a few kilobytes
// at a time.
constexpr qsizetype takeSize = 16384;

QString parityName(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::None:
        return u"None"_s;
    case LineSettings::Parity::Even:
        return u"Even"_s;
    case LineSettings::Parity::Odd:
        return u"Odd"_s;
    case LineSettings::Parity::Mark:
        return u"Mark"_s;
    case LineSettings::Parity::Space:
        return u"Space"_s;
    }
    return {};
}

// The setting of `wanted` that `now` does not hold, as a refusal; nothing when it holds them all.
CommError refusedSetting(const termios &wanted, const termios &now, const LineSettings &settings,
                         int error) {
    const QString why = systemText(error);
    if (cfgetospeed(&now) != cfgetospeed(&wanted) || cfgetispeed(&now) != cfgetispeed(&wanted))
        return u"通信速度 %1 を設定できません（%2）。"_s.arg(settings.baudRate).arg(why);
    if ((now.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE))
        return u"データ ビット %1 を設定できません（%2）。"_s.arg(settings.dataBits).arg(why);
    constexpr tcflag_t parity = PARENB | PARODD | CMSPAR;
    if ((now.c_cflag & parity) != (wanted.c_cflag & parity))
        return u"パリティ %1 を設定できません（%2）。"_s.arg(parityName(settings.parity), why);
    if ((now.c_cflag & CSTOPB) != (wanted.c_cflag & CSTOPB)) {
        return u"ストップ ビット %1 を設定できません（%2）。"_s
            .arg((wanted.c_cflag & CSTOPB) != 0 ? 2 : 1)
            .arg(why);
    }
    if ((now.c_cflag & CRTSCTS) != (wanted.c_cflag & CRTSCTS) ||
        (now.c_iflag & (IXON | IXOFF)) != (wanted.c_iflag & (IXON | IXOFF)))
        return u"フロー制御を設定できません（%1）。"_s.arg(why);
    return {};
}

} // namespace

SerialDevice::Opening SerialDevice::open(const PortAccess &access, const QString &path,
                                         const Line &line) {
    Opening opening;
    // The lock comes first, as serial programs take it: whoever holds it may open the device.
    DeviceLock::Taking taking = DeviceLock::take(access, path);
    opening.removedStale = taking.removedStale;
    if (!taking.lock) {
        opening.failedAt = Step::Lock;
        opening.error = taking.error;
        opening.lock = taking.refusal;
        return opening;
    }
    const auto refuse = [&opening](Step step, int error, int fd) {
        opening.failedAt = step;
        opening.error = error;
        if (fd >= 0)
            ::close(fd);
        return std::move(opening);
    };
    // Non-blocking from the start: the opening waits neither for a carrier nor for the device.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(Step::Open, errno, -1);
    termios before{};
    if (::tcgetattr(fd, &before) != 0)
        return refuse(Step::NotATerminal, errno, fd);
    // flock is how programs without lock files (picocom among them) hold a device, root's too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? Step::HeldByFlock : Step::Open, errno, fd);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return refuse(Step::Open, errno, fd);

    auto *device = new SerialDevice(path, fd, std::move(*taking.lock), before);
    opening.device.reset(device);
    termios raw = before;
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~tcflag_t(HUPCL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        const int error = errno;
        opening.device.reset();
        opening.failedAt = Step::Line;
        opening.error = error;
        opening.lineRefusal = u"回線を設定できません（%1）。"_s.arg(systemText(error));
        return opening;
    }
    if (const CommError refusal = device->applyLine(line.settings, line.handshaking)) {
        opening.device.reset();
        opening.failedAt = Step::Line;
        opening.error = EINVAL;
        opening.lineRefusal = *refusal;
        return opening;
    }
    device->setLineSignals(line.rts, line.dtr);
    return opening;
}

SerialDevice::SerialDevice(QString path, int fd, DeviceLock lock, const termios &before)
    : m_path(std::move(path))
    , m_fd(fd)
    , m_lock(std::move(lock))
    , m_before(before)
    , m_readable(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
    , m_writable(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write)) {
    m_writable->setEnabled(false);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &SerialDevice::arrived);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &SerialDevice::writable);
}

SerialDevice::~SerialDevice() {
    close();
}

void SerialDevice::close() {
    // The notifiers may be the ones whose signal is being handled: they are switched off, not
    // destroyed, and are no more heard of.
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    if (m_fd < 0)
        return;
    ::tcsetattr(m_fd, TCSANOW, &m_before);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(std::exchange(m_fd, -1));
    // The lock goes last: until the descriptor is closed the device is ours.
    m_lock.reset();
}

CommError SerialDevice::applyLine(const LineSettings &settings, int handshaking) {
    termios before{};
    if (::tcgetattr(m_fd, &before) != 0)
        return u"回線の設定を読めません（%1）。"_s.arg(systemText(errno));
    const std::optional<termios> asked = lineTermios(before, settings, handshaking);
    if (!asked)
        return u"通信速度 %1 を設定できません（%2）。"_s.arg(settings.baudRate)
            .arg(systemText(EINVAL));
    const termios &wanted = *asked;

    int error = EINVAL;
    termios now{};
    if (::tcsetattr(m_fd, TCSANOW, &wanted) != 0)
        error = errno;
    // The device keeps what it can of the settings and says nothing of the rest (a
    // pseudo-terminal has no parity): they are read back.
    if (::tcgetattr(m_fd, &now) != 0)
        now = before;
    if (CommError refusal = refusedSetting(wanted, now, settings, error)) {
        ::tcsetattr(m_fd, TCSANOW, &before);
        return refusal;
    }
    m_settings = settings;
    m_handshaking = handshaking;
    return {};
}

CommError SerialDevice::setSettings(const LineSettings &settings) {
    return applyLine(settings, m_handshaking);
}

CommError SerialDevice::setHandshaking(int handshaking) {
    return applyLine(m_settings, handshaking);
}

void SerialDevice::setLineSignals(bool rts, bool dtr) {
    const auto set = [this](int line, bool raised) {
        ::ioctl(m_fd, raised ? TIOCMBIS : TIOCMBIC, &line);
    };
    set(TIOCM_DTR, dtr);
    set(TIOCM_RTS, rts);
}

QByteArray SerialDevice::takeArrived() {
    if (m_fd < 0 || m_readFailure)
        return {};
    // One read, into the piece that is handed over: what else waits is reported again.
    QByteArray bytes(takeSize, Qt::Uninitialized);
    const ssize_t n = ::read(m_fd, bytes.data(), size_t(takeSize));
    if (n > 0) {
        bytes.truncate(n);
        return bytes;
    }
    const int error = errno;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return {};
    // With VMIN 1 an empty read is the end of the line; anything else failed.
    m_readFailure = n == 0 ? 0 : error;
    m_readable->setEnabled(false);
    return {};
}

qint64 SerialDevice::write(const char *data, qint64 length) {
    const ssize_t written = ::write(m_fd, data, size_t(length));
    if (written >= 0)
        return written;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    m_writeError = errno;
    return -1;
}

void SerialDevice::watchWritable(bool watch) {
    m_writable->setEnabled(watch && m_fd >= 0);
}

int SerialDevice::bytesToSend() const {
    return bytesToSend(m_fd);
}

int SerialDevice::bytesToSend(int fd) {
    int queued = -1;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

bool SerialDevice::hungUp() const {
    pollfd line{m_fd, POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int SerialDevice::readModemLines(int &lines) const {
    return ::ioctl(m_fd, TIOCMGET, &lines) == 0 ? 0 : errno;
}

int SerialDevice::readErrorCounts(LineErrorCounts &counts) const {
    serial_icounter_struct kernel{};
    if (::ioctl(m_fd, TIOCGICOUNT, &kernel) != 0)
        return errno;
    counts = {kernel.brk, kernel.frame, kernel.overrun, kernel.buf_overrun, kernel.parity};
    return 0;
}

void SerialDevice::releaseInBackground(DeviceRelease::Owed owed) {
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    if (m_fd < 0)
        return;
    auto lock = std::make_shared<std::optional<DeviceLock>>(std::exchange(m_lock, std::nullopt));
    DeviceRelease::inBackground(std::exchange(m_fd, -1), std::move(owed), [lock](int fd) {
        // The line keeps its settings while what the device holds goes out at them.
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        lock->reset();
    });
}
