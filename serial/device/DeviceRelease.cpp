#include "serial/device/DeviceRelease.h"

#include "serial/SerialLog.h"
#include "serial/device/LinePace.h"
#include "serial/device/SerialDevice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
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
// Frames start after a close no longer than the line needs to send what waits, and never later
// than this.
constexpr qint64 startLimitMs = 2000;
// What the bound allows beyond the line's time: the device's own buffers, the system's latency.
constexpr qint64 startMarginMs = 100;
// Once the line has taken nothing for this long, the operator hears what still waits for it.
constexpr std::chrono::milliseconds lineStall{2000};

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

QString droppedText(qsizetype dropped) {
    return u"送信を待っていたコマンド %1 件を送らずにポートを閉じました。"_s.arg(dropped);
}

QString restWaitsText(qsizetype rest, std::chrono::milliseconds stallLimit) {
    return u"送信中のコマンド 1 件は一部だけをデバイスに渡して閉じました。残りの %1 "
           u"バイトはデバイスがまた受け取れば続けて送ります。デバイスが %2 秒のあいだ何も"
           u"受け取らなければ破棄し、コマンドは途中で切れます（ボードには始めの部分だけが届く"
           u"ため、次のコマンドがその続きとして読まれるおそれがあります）。"_s.arg(rest)
               .arg(seconds(stallLimit));
}

QString restDroppedText(const QString &why, qsizetype rest) {
    return u"%1ため、送信中だったコマンドの残り %2 バイトを破棄しました（コマンドは途中で切れて"
           u"います）。"_s.arg(why)
               .arg(rest);
}

// What the device still held when the line stopped: the system drops it in the end.
QString heldInDeviceText(int inDevice, qint64 handedSinceEmpty) {
    const QString untilDropped =
        u"ボードが読まないままなら、システムがやがて破棄します（コマンドが途中で切れるおそれがあり"
        u"ます）。"_s;
    if (inDevice <= handedSinceEmpty)
        return u"デバイスがまだ %1 バイトを送っていません。"_s.arg(inDevice) + untilDropped;
    // Some drivers count whole buffers in flight (cdc_acm 10,240 bytes for any write).
    return u"デバイスに渡したコマンドがまだ送られていないおそれがあります（デバイスは送り残しの"
           u"バイト数を示しません）。"_s +
           untilDropped;
}

// One release: what the line owes, handed on as the device takes it.
class Release {
public:
    Release(int fd, DeviceRelease::Owed &owed, Pending &closing)
        : m_fd(fd)
        , m_owed(owed)
        , m_closing(closing)
        , m_pace(owed.line) {}

    void run() {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0)
            ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        m_held = inDevice();
        m_startBy = QDeadlineTimer(std::min(
            m_pace.msToSend(m_owed.frames.bytes() + m_held) + startMarginMs, startLimitMs));
        m_lastTaken = Clock::now();
        if (const QString why = sendFrames(); !why.isEmpty())
            giveUp(why);
        else
            waitForDevice();
        tell();
    }

    // Nothing can go out.
    void fail(const QString &why) {
        giveUp(why);
        tell();
    }

private:
    int inDevice() const { return std::max(SerialDevice::bytesToSend(m_fd), 0); }

    // Sends the frames; why it gave up on them, or nothing when all went out.
    QString sendFrames() {
        TransmitQueue &frames = m_owed.frames;
        bool roomReported = false;
        bool stallTold = false;
        while (!frames.isEmpty()) {
            bool heldBack = false;
            int error = 0;
            const TransmitQueue::Progress progress = frames.writeTo(
                [&](const char *data, qint64 length, bool startsFrame) -> qint64 {
                    if (startsFrame && !mayStart(length)) {
                        heldBack = true;
                        return 0;
                    }
                    const ssize_t written = ::write(m_fd, data, size_t(length));
                    if (written > 0) {
                        m_handedSinceEmpty += written;
                        taken();
                        return written;
                    }
                    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        error = errno;
                        return -1;
                    }
                    return 0;
                },
                [this](const QByteArray &frame) {
                    if (m_owed.starts)
                        m_owed.starts->add(frame);
                });
            // A terminal whose far end hung up, or an adapter pulled, fails writes with EIO.
            if (progress == TransmitQueue::Progress::Failed)
                return error == EIO ? u"回線が切れた"_s
                                    : u"書き込みに失敗した（%1）"_s.arg(systemText(error));
            // Frames not started go whole at the bound, or as soon as only frames wait that could
            // not go out before it and the device has sent the rest.
            const bool cannotStart = heldBack && m_held == 0 && !frames.frontStarted();
            if (m_startBy.hasExpired() || cannotStart ||
                (m_owed.starts && !m_owed.starts->mayStart()))
                m_dropped += frames.dropUnstarted();
            if (frames.isEmpty())
                break;

            // A device that sends what it holds takes something too, though it has no room yet.
            const int held = inDevice();
            if (held < m_held)
                taken();
            m_held = held;
            const auto idle = Clock::now() - m_lastTaken;
            if (idle >= m_owed.stallLimit) {
                const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(idle);
                return u"デバイスが %1 秒のあいだ何も受け取らなかった"_s.arg(
                    QString::number(double(idleMs.count()) / 1000.0, 'f', 1));
            }
            // Told once the frames that will not start are known.
            if (!stallTold && idle >= lineStall && m_startBy.hasExpired() &&
                frames.frontStarted()) {
                stallTold = true;
                m_rest = restWaitsText(frames.startedRest().size(), m_owed.stallLimit);
                tell();
            }
            // Room reported and none taken: asked again shortly rather than at once.
            if (roomReported)
                std::this_thread::sleep_for(retryInterval);
            // A pseudo-terminal gives room back without always waking a writer that waits for
            // it: the device is asked again at least this often.
            pollfd line{m_fd, POLLOUT, 0};
            const int ready = ::poll(&line, 1, int(retryInterval.count()));
            if (ready > 0 && (line.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return u"回線が切れた"_s;
            roomReported = ready > 0;
        }
        return {};
    }

    bool mayStart(qint64 length) {
        m_held = inDevice();
        if (m_held == 0)
            m_handedSinceEmpty = 0;
        return m_pace.mayStart(m_held, length, m_startBy) &&
               (!m_owed.starts || m_owed.starts->mayStart());
    }

    void taken() {
        m_lastTaken = Clock::now();
        noteProgress(m_closing);
    }

    void giveUp(const QString &why) {
        TransmitQueue &frames = m_owed.frames;
        const qsizetype rest = frames.startedRest().size();
        m_dropped += frames.dropUnstarted();
        m_rest = rest > 0 ? restDroppedText(why, rest) : QString();
    }

    // What the device holds goes out at the last close; the operator hears of it if the line
    // has stopped.
    void waitForDevice() {
        m_rest.clear();
        auto lastSent = Clock::now();
        for (int held = inDevice(); held > 0; held = inDevice()) {
            if (held < m_held) {
                lastSent = Clock::now();
                noteProgress(m_closing);
            }
            m_held = held;
            if (Clock::now() - lastSent >= lineStall) {
                m_inDevice = heldInDeviceText(held, m_handedSinceEmpty);
                return;
            }
            std::this_thread::sleep_for(retryInterval);
        }
    }

    // What did not go out so far, if anything.
    void tell() {
        QStringList report;
        if (m_dropped > 0)
            report << droppedText(m_dropped);
        for (const QString &part : {m_rest, m_inDevice}) {
            if (!part.isEmpty())
                report << part;
        }
        if (report.isEmpty())
            return;
        const QString text = report.join(u' ');
        qCWarning(lcSerial).noquote() << u"%1: %2"_s.arg(m_owed.device, text);
        if (m_owed.unsent)
            m_owed.unsent(text);
    }

    int m_fd;
    DeviceRelease::Owed &m_owed;
    Pending &m_closing;
    LinePace m_pace;
    QDeadlineTimer m_startBy;
    Clock::time_point m_lastTaken;
    int m_held = 0;
    // Bytes written since the device last reported that it held none: its report of what it
    // still holds is a byte count only when it is no larger than this.
    qint64 m_handedSinceEmpty = 0;
    // The frames not started that were dropped; what became of the frame in flight and of what
    // the device held.
    qsizetype m_dropped = 0;
    QString m_rest;
    QString m_inDevice;
};

} // namespace

QList<QByteArray> DeviceRelease::Starts::take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_frames, {});
}

void DeviceRelease::Starts::forget() {
    const std::lock_guard lock(m_mutex);
    m_forgotten = true;
}

bool DeviceRelease::Starts::mayStart() {
    const std::lock_guard lock(m_mutex);
    return !m_forgotten;
}

void DeviceRelease::Starts::add(const QByteArray &frame) {
    {
        const std::lock_guard lock(m_mutex);
        m_frames << frame;
    }
    if (m_added)
        m_added();
}

void DeviceRelease::inBackground(int fd, Owed owed, Close close) {
    if (!close)
        close = [](int descriptor) { ::close(descriptor); };
    struct stat device {};
    if (::fstat(fd, &device) != 0) {
        Release(fd, owed, pending())
            .fail(u"デバイスを調べられなかった（%1）"_s.arg(systemText(errno)));
        close(fd);
        return;
    }
    Pending &closing = pending();
    {
        const std::lock_guard lock(closing.mutex);
        closing.devices.insert(device.st_rdev);
        closing.lastProgress = Clock::now();
    }
    auto release = [&closing, fd, close, owed = std::move(owed),
                    number = device.st_rdev]() mutable {
        Release(fd, owed, closing).run();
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
