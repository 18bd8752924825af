#include "serial/SerialPortControl.h"

#include "serial/OpenRefusal.h"
#include "serial/SerialLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <poll.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often a frame held back for a device that has enough to send asks again.
constexpr int transmitHoldMs = 10;
// How far ahead of the line the device is given frames, in milliseconds of the line's time.
constexpr int deviceLeadMs = 250;
// A close waits for the frames still to send no longer than they need, and never longer than this.
constexpr int closeWaitLimitMs = 2000;
// While a board streams, its pieces gather between handings on, so that a trickle reaches the
// monitor about once a frame of it (30 a second) rather than at every piece. They are handed on
// before more than this has gathered; faster streams are handed on as they come.
constexpr qint64 gatherBytes = 2048;
constexpr qint64 gatherLimitMs = 33;
// What the close allows beyond the line's time: the device's own buffers, the system's latency.
constexpr int closeWaitMarginMs = 100;
// A close gives up on the frame in flight once the line has taken nothing of it for this long.
constexpr int lineStallMs = 2000;

QString noDeviceText(int port) {
    return u"Com%1 に対応するシリアル デバイスがありません。"_s.arg(port);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What termios cannot express at all is refused when it is written, open or not.
CommError unsupportedOnThisSystem(const LineSettings &line) {
    if (line.dataBits < 5) {
        return u"データ ビット %1 はこのシステムのシリアル ポートでは使えません（5 から 8 です）。"_s
            .arg(line.dataBits);
    }
    if (line.stopBits == LineSettings::StopBits::OneAndHalf)
        return u"ストップ ビット 1.5 はこのシステムのシリアル ポートでは使えません（1 か 2 です）。"_s;
    return {};
}

const QString hangUpText =
    u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;

// What a loss dropped of the frames taken: those not started go unsent and have no "S: " line.
QString droppedText(qsizetype unstarted, bool cut) {
    QStringList report;
    if (unstarted > 0)
        report << u"送信を待っていたコマンド %1 件は送っていません。"_s.arg(unstarted);
    if (cut)
        report << u"送信中だったコマンド 1 件は一部しかデバイスに渡せていません。"_s;
    return report.join(u' ');
}

// What a close dropped of the frames that had not started by its deadline.
QString droppedAtCloseText(qsizetype dropped) {
    return u"送信を待っていたコマンド %1 件を送らずにポートを閉じました。"_s.arg(dropped);
}

QString restHandedOnText(qsizetype rest, std::chrono::milliseconds stallLimit) {
    return u"送信中のコマンド 1 件は一部だけをデバイスに渡して閉じました。残りの %1 "
           u"バイトはデバイスがまた受け取れば続けて送ります。デバイスが %2 秒のあいだ何も"
           u"受け取らなければ破棄し、コマンドは途中で切れます（ボードには始めの部分だけが届く"
           u"ため、次のコマンドがその続きとして読まれるおそれがあります）。"_s.arg(rest)
               .arg(QString::number(double(stallLimit.count()) / 1000.0));
}

} // namespace

SerialPortControl::SerialPortControl(std::shared_ptr<const PortDirectory> directory,
                                     PortAccess access, QObject *parent)
    : CommControl(parent)
    , m_directory(std::move(directory))
    , m_access(std::move(access))
    , m_settings(u"9600,n,8,1"_s) {
    m_transmitHold.setInterval(transmitHoldMs);
    connect(&m_transmitHold, &QTimer::timeout, this, [this] { sendQueued(); });
    connect(&m_holderSearch, &HolderSearch::finished, this, &SerialPortControl::explainRefusal);
    m_gathering.setSingleShot(true);
    m_gathering.setTimerType(Qt::PreciseTimer);
    connect(&m_gathering, &QTimer::timeout, this, [this] { takeArrivedBytes(Gather::Allowed); });
    m_tell.setSingleShot(true);
    m_tell.setInterval(0);
    connect(&m_tell, &QTimer::timeout, this, &SerialPortControl::tellStarted);
    connect(&m_lineWatch, &LineWatch::lineEvent, this, [this](int code) {
        if (portOpen())
            raise(code);
    });
    connect(&m_lineWatch, &LineWatch::hungUp, this, [this] {
        // What was read before the line went is shown first.
        if (takeArrivedBytes(Gather::No); portOpen())
            lose(hangUpText);
    });
    connect(&m_lineWatch, &LineWatch::failed, this, [this](int error) {
        lose(u"回線の状態を読めません（%1）。"_s.arg(systemText(error)));
    });
}

SerialPortControl::~SerialPortControl() {
    // No handler may run while the control goes: the close waits without the event loop.
    closePort(drainForClose(CloseWait::Blocking));
}

CommError SerialPortControl::setCommPort(int port) {
    if (portOpen())
        return u"ポートが開いているあいだはポート番号を変更できません。"_s;
    if (!deviceForPort(m_directory->devices(), port))
        return noDeviceText(port);
    m_commPort = port;
    return {};
}

CommError SerialPortControl::setSettings(const QString &settings) {
    const auto parsed = parseSettingsString(settings);
    if (const QString *error = std::get_if<QString>(&parsed))
        return *error;
    const LineSettings &line = std::get<LineSettings>(parsed);
    if (const CommError unsupported = unsupportedOnThisSystem(line))
        return unsupported;
    if (portOpen()) {
        if (const CommError refusal = m_device->setSettings(line))
            return refusal;
    }
    m_line = line;
    m_settings = settings;
    return {};
}

CommError SerialPortControl::setPortOpen(bool open) {
    if (open == portOpen())
        return {};
    if (open)
        return this->open();
    // A handler that runs while the close waits and asks for it again finds it under way.
    if (m_phase == Phase::Closing)
        return {};
    // What the board sent before the close is still shown.
    if (takeArrivedBytes(Gather::No); portOpen())
        closePort(drainForClose(CloseWait::EventLoop));
    return {};
}

CommError SerialPortControl::setInputMode(int mode) {
    if (mode != 0 && mode != 1)
        return u"InputMode %1 は無効です（0 か 1 です）。"_s.arg(mode);
    m_inputMode = mode;
    return {};
}

CommError SerialPortControl::setHandshaking(int handshaking) {
    if (handshaking < 0 || handshaking > 3)
        return u"Handshaking %1 は無効です（0 から 3 です）。"_s.arg(handshaking);
    if (portOpen()) {
        if (const CommError refusal = m_device->setHandshaking(handshaking))
            return refusal;
    }
    m_handshaking = handshaking;
    return {};
}

CommError SerialPortControl::setRThreshold(int threshold) {
    if (threshold < 0)
        return u"RThreshold %1 は無効です（0 以上です）。"_s.arg(threshold);
    m_rThreshold = threshold;
    return {};
}

CommError SerialPortControl::setRTSEnable(bool enable) {
    m_rtsEnable = enable;
    if (portOpen())
        m_device->setLineSignals(m_rtsEnable, m_dtrEnable);
    return {};
}

CommError SerialPortControl::setDTREnable(bool enable) {
    m_dtrEnable = enable;
    if (portOpen())
        m_device->setLineSignals(m_rtsEnable, m_dtrEnable);
    return {};
}

CommError SerialPortControl::output(const QByteArray &bytes, FrameStart &start) {
    start = FrameStart::Later;
    const auto closedText = [this] {
        return m_lossReason.isEmpty() ? u"ポートが開いていません。"_s : m_lossReason;
    };
    if (!portOpen())
        return closedText();
    const bool nothingAhead = m_transmit.isEmpty() && m_untold.isEmpty();
    // What the board sent before this frame starts is shown before it, and what comes is handed
    // on as it comes until the frames have gone.
    if (nothingAhead) {
        takeArrivedBytes(Gather::No);
        if (!portOpen())
            return closedText();
    }
    if (!m_transmit.push(bytes)) {
        QTimer::singleShot(0, this, [this] {
            if (portOpen())
                raise(CommEventCode::TxFull);
        });
        return u"送信できません: 送信バッファの %1 バイトが送信待ちのコマンドでいっぱいです"
               u"（ボードが受信していないおそれがあります）。このコマンドは送っていません。"_s.arg(
                   m_transmit.capacity());
    }
    sendQueued(Offered::Frame);
    // The frames that started before a loss are still told, from the event loop.
    if (!portOpen())
        return m_lossReason;
    if (nothingAhead && !m_untold.isEmpty()) {
        m_untold.clear();
        start = FrameStart::Now;
    }
    return {};
}

void SerialPortControl::setInputLen(int length) {
    m_inputLen = std::max(length, 0);
}

int SerialPortControl::inBufferCount() const {
    return m_received.count();
}

QByteArray SerialPortControl::input() {
    return m_received.take(m_inputLen);
}

CommError SerialPortControl::open() {
    const QList<PortDevice> devices = m_directory->devices();
    const PortDevice *device = deviceForPort(devices, m_commPort);
    m_pendingRefusal.reset();
    if (!device)
        return noDeviceText(m_commPort);
    // A release of ours still holds the device: said at once, as any other holder would be.
    if (DeviceRelease::isReleasing(device->path))
        return stillReleasingText(m_commPort, device->path);

    SerialDevice::Opening opening = SerialDevice::open(
        m_access, device->path, {m_line, m_handshaking, m_rtsEnable, m_dtrEnable});
    if (!opening.removedStale.isEmpty())
        qCInfo(lcSerial).noquote() << u"古いロックファイルを消しました: "_s + opening.removedStale;
    if (!opening.device) {
        OpenRefusal refusal;
        refusal.port = m_commPort;
        refusal.path = device->path;
        refusal.step = opening.failedAt;
        refusal.error = opening.error;
        refusal.lineRefusal = opening.lineRefusal;
        if (opening.failedAt == SerialDevice::Step::Lock) {
            refusal.state.path = device->path;
            refusal.state.exists = true;
            refusal.state.lock = opening.lock;
            refusal.state.holdersKnown = true;
            return openRefusalText(refusal);
        }
        refusal.state = m_access.inspect(device->path);
        if (refusal.holdersWanted()) {
            m_pendingRefusal = PendingRefusal{m_commPort, opening.failedAt, opening.error};
            m_holderSearch.start({refusal.state});
        } else {
            refusal.state.holdersKnown = true;
        }
        return openRefusalText(refusal);
    }

    m_device = std::move(opening.device);
    // A child too, so that it can be found, and goes with the control whichever way it is let go.
    m_device->setParent(this);
    connect(m_device.get(), &SerialDevice::arrived, this, [this] {
        // While what was read gathers, the device still reads each piece as it comes and keeps
        // it: a hang-up throws away what the device holds, but not what was read.
        if (!m_gathering.isActive() || m_device->readFailure())
            takeArrivedBytes(Gather::Allowed);
    });
    connect(m_device.get(), &SerialDevice::writable, this, [this] { sendQueued(); });
    m_phase = Phase::Open;
    m_received.clear();
    m_lossReason.clear();
    m_lineWatch.start(*m_device);
    return {};
}

void SerialPortControl::explainRefusal(const QList<PortState> &states) {
    if (!m_pendingRefusal || portOpen() || states.isEmpty())
        return;
    const PendingRefusal pending = *std::exchange(m_pendingRefusal, std::nullopt);
    OpenRefusal refusal;
    refusal.port = pending.port;
    refusal.path = states.constFirst().path;
    refusal.step = pending.step;
    refusal.error = pending.error;
    refusal.state = states.constFirst();
    Q_EMIT refusalExplained(openRefusalText(refusal));
}

SerialPortControl::Release SerialPortControl::drainForClose(CloseWait wait) {
    m_unsentAtClose.clear();
    if (!portOpen())
        return Release::Here;
    const qint64 waitLimitMs = std::min<qint64>(
        msToSend(m_transmit.bytes() + std::max(bytesInDevice(), 0)) + closeWaitMarginMs,
        closeWaitLimitMs);
    // From here on a frame starts only if the line can send it before this deadline.
    m_closeDeadline = QDeadlineTimer(waitLimitMs);
    m_phase = Phase::Closing;
    const QString device = m_device->path();
    QElapsedTimer waited;
    waited.start();
    // Wakes the event loop while nothing else does, so that the line is looked at.
    QTimer lookAgain;
    if (wait == CloseWait::EventLoop)
        lookAgain.start(transmitHoldMs);

    // Progress is what the device takes (write() accepting bytes; on a pseudo-terminal that is
    // all there is to see) or what it sends (its count going down).
    QDeadlineTimer stall(lineStallMs);
    qsizetype queued = m_transmit.bytes();
    int inDevice = std::max(bytesInDevice(), 0);
    qsizetype dropped = 0;
    bool stalled = false;
    for (;;) {
        sendQueued();
        if (!portOpen()) {
            // The frames this close dropped before the loss are no part of the loss's own count.
            m_unsentAtClose =
                u"閉じるのを待つあいだに通信ポートが切断されました: "_s + m_lossReason;
            if (dropped > 0) {
                m_unsentAtClose.prepend(droppedAtCloseText(dropped) + u' ');
                qCWarning(lcSerial).noquote()
                    << u"%1: %2"_s.arg(device, droppedAtCloseText(dropped));
            }
            return Release::Here;
        }
        const int nowInDevice = std::max(bytesInDevice(), 0);
        if (m_transmit.bytes() < queued || nowInDevice < inDevice)
            stall = QDeadlineTimer(lineStallMs);
        inDevice = nowInDevice;
        if (inDevice == 0)
            m_handedSinceEmpty = 0;
        // Frames not started go whole at the deadline, or as soon as only frames wait that could
        // not finish before it and the device has sent the rest.
        if (m_closeDeadline.hasExpired() ||
            (m_transmitState == Transmit::HeldBack && inDevice == 0 && !m_transmit.frontStarted()))
            dropped += m_transmit.dropUnstarted();
        queued = m_transmit.bytes();
        if (m_transmit.isEmpty() && inDevice == 0)
            break;
        // The frame in flight is waited for as long as the line takes it, past the deadline too:
        // only a line that took nothing for a while has stopped.
        if (stall.hasExpired()) {
            dropped += m_transmit.dropUnstarted();
            stalled = true;
            break;
        }
        waitForLine(wait);
    }
    m_phase = Phase::Open;

    // The rest of the frame in flight goes to the background with the device, and what the
    // device still holds to the system's last close there: both go out whole if the device takes
    // bytes again in time.
    const qsizetype rest = m_transmit.startedRest().size();
    const bool leftInDevice = stalled && inDevice > 0;
    QStringList report;
    if (dropped > 0)
        report << droppedAtCloseText(dropped);
    if (rest > 0)
        report << restHandedOnText(rest, m_releaseStallLimit);
    const QString untilDropped =
        u"ボードが読まないままなら、システムがやがて破棄します（コマンドが途中で切れるおそれがあり"
        u"ます）。"_s;
    if (leftInDevice && inDevice <= m_handedSinceEmpty) {
        report << u"デバイスがまだ %1 バイトを送っていません。"_s.arg(inDevice) + untilDropped;
    } else if (leftInDevice) {
        // Some drivers count whole buffers in flight (cdc_acm 10,240 bytes for any write).
        report
            << u"デバイスに渡したコマンドがまだ送られていないおそれがあります（デバイスは送り残しの"
               u"バイト数を示しません）。"_s +
                   untilDropped;
    }
    m_unsentAtClose = report.join(u' ');
    if (!report.isEmpty()) {
        qCWarning(lcSerial).noquote()
            << u"%1: %2（閉じるまで %3 ms 待ちました）"_s.arg(device, m_unsentAtClose)
                   .arg(waited.elapsed());
    }
    return stalled ? Release::InBackground : Release::Here;
}

void SerialPortControl::waitForLine(CloseWait wait) {
    if (wait == CloseWait::EventLoop) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    const bool wantsRoom = m_transmitState == Transmit::WaitingForRoom;
    pollfd line{m_device->descriptor(), short(wantsRoom ? POLLOUT : 0), 0};
    ::poll(&line, 1, transmitHoldMs);
}

void SerialPortControl::closePort(Release release) {
    m_lineWatch.stop();
    m_gathering.stop();
    m_sinceHandedOn.invalidate();
    m_transmitHold.stop();
    m_transmitState = Transmit::Idle;
    m_closeDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_phase = Phase::Closed;
    m_handedSinceEmpty = 0;
    const QByteArray rest = m_transmit.startedRest();
    m_transmit.clear();
    if (m_device) {
        if (release == Release::InBackground) {
            // Reported from the release's thread, to this control if it is still there.
            QPointer<SerialPortControl> control(this);
            m_device->releaseInBackground(
                {rest, m_device->path(), m_releaseStallLimit, [control](const QString &report) {
                     if (QCoreApplication *application = QCoreApplication::instance()) {
                         QMetaObject::invokeMethod(application, [control, report] {
                             if (control)
                                 control->restGivenUp(report);
                         });
                     }
                 }});
        } else {
            m_device->close();
        }
        dropDevice();
    }
    m_received.clear();
}

// The device may be closed from inside one of its own signals: the object goes from the event
// loop, its descriptor already closed or handed on.
void SerialPortControl::dropDevice() {
    m_device.release()->deleteLater();
}

void SerialPortControl::restGivenUp(const QString &report) {
    Q_EMIT releaseGaveUp(report);
}

void SerialPortControl::takeArrivedBytes(Gather gather) {
    m_gathering.stop();
    if (!portOpen())
        return;
    const QByteArray arrived = m_device->takeArrived();
    gatherFor(gather == Gather::Allowed && m_device->drained() ? arrived.size() : 0);
    if (!arrived.isEmpty()) {
        m_received.append(arrived);
        // One event per arrival: bytes already reported are not reported again, the handler
        // drains.
        if (m_rThreshold > 0)
            raise(CommEventCode::Receive);
    }
    if (portOpen() && m_device->readFailure())
        readFailed();
}

// After a read that found the device empty: how long what comes gathers before it is handed on,
// from the rate at which the pieces came. No wait while frames go out, so that what the board
// sends meanwhile is shown in its place among them, nor once the pieces come fast enough to
// gather too much too soon.
void SerialPortControl::gatherFor(qint64 arrived) {
    const qint64 sinceNs = m_sinceHandedOn.isValid() ? m_sinceHandedOn.nsecsElapsed() : 0;
    m_sinceHandedOn.start();
    const bool streaming =
        arrived > 0 && m_transmit.isEmpty() && m_untold.isEmpty() && m_phase == Phase::Open;
    const qint64 gatherMs =
        streaming ? std::min(gatherLimitMs, std::min(sinceNs, gatherLimitMs * 1000000) *
                                                gatherBytes / arrived / 1000000)
                  : 0;
    if (gatherMs >= 1)
        m_gathering.start(int(gatherMs));
}

void SerialPortControl::sendQueued(Offered offered) {
    if (!portOpen())
        return;
    m_transmitState = Transmit::Idle;
    const TransmitQueue::Progress progress = m_transmit.writeTo(
        [this](const char *data, qint64 length, bool startsFrame) {
            return writeToDevice(data, length, startsFrame);
        },
        [this](const QByteArray &frame) { noteStarted(frame); });
    if (progress == TransmitQueue::Progress::Failed) {
        lose(m_device->hungUp()
                 ? hangUpText
                 : u"送信に失敗しました（%1）。"_s.arg(systemText(m_device->writeError())),
             offered);
        return;
    }
    if (progress == TransmitQueue::Progress::Waiting && m_transmitState != Transmit::HeldBack)
        m_transmitState = Transmit::WaitingForRoom;
    m_device->watchWritable(m_transmitState == Transmit::WaitingForRoom);
    if (m_transmitState == Transmit::HeldBack)
        m_transmitHold.start();
    else
        m_transmitHold.stop();
}

qint64 SerialPortControl::writeToDevice(const char *data, qint64 length, bool startsFrame) {
    if (startsFrame) {
        const int inDevice = std::max(bytesInDevice(), 0);
        if (inDevice == 0)
            m_handedSinceEmpty = 0;
        const qint64 lead = std::max<qint64>(lineBytesPerSecond() * deviceLeadMs / 1000, 64);
        const bool tooLate = !m_closeDeadline.isForever() &&
                             msToSend(inDevice + length) > m_closeDeadline.remainingTime();
        if (inDevice >= lead || tooLate) {
            m_transmitState = Transmit::HeldBack;
            return 0;
        }
    }
    const qint64 written = m_device->write(data, length);
    if (written > 0)
        m_handedSinceEmpty += written;
    return written;
}

int SerialPortControl::bytesInDevice() const {
    return m_device ? m_device->bytesToSend() : -1;
}

qint64 SerialPortControl::lineBytesPerSecond() const {
    const int parityBits = m_line.parity == LineSettings::Parity::None ? 0 : 1;
    const int stopBits = m_line.stopBits == LineSettings::StopBits::One ? 1 : 2;
    const int bitsPerByte = 1 + m_line.dataBits + parityBits + stopBits;
    return std::max(m_line.baudRate / bitsPerByte, 1);
}

qint64 SerialPortControl::msToSend(qint64 bytes) const {
    const qint64 perSecond = lineBytesPerSecond();
    return (bytes * 1000 + perSecond - 1) / perSecond;
}

void SerialPortControl::noteStarted(const QByteArray &frame) {
    m_untold << frame;
    if (!m_tell.isActive())
        m_tell.start();
}

void SerialPortControl::tellStarted() {
    m_tell.stop();
    // One at a time: while a handler runs, the frames after its own are still ahead of any new
    // frame, which therefore cannot start "Now" before them.
    while (!m_untold.isEmpty()) {
        const QByteArray frame = m_untold.first();
        Q_EMIT frameStarted(frame);
        m_untold.removeFirst();
    }
}

void SerialPortControl::raise(int code) {
    // Frames that went out before this event are told first: the monitor keeps the line's order.
    tellStarted();
    m_commEvent = code;
    Q_EMIT OnComm();
}

void SerialPortControl::readFailed() {
    const std::optional<int> failure = m_device->readFailure();
    if (*failure == 0 || m_device->hungUp())
        lose(hangUpText);
    else
        lose(u"受信に失敗しました（%1）。"_s.arg(systemText(*failure)));
}

void SerialPortControl::lose(const QString &reason, Offered offered) {
    // However many paths see it, an opening is lost once.
    if (!portOpen())
        return;
    const bool cut = m_transmit.frontStarted();
    qsizetype unstarted = m_transmit.frames() - (cut ? 1 : 0);
    // The frame that output() is handing on, if it has not started, is refused, not dropped.
    if (offered == Offered::Frame && unstarted > 0)
        --unstarted;
    const QString dropped = droppedText(unstarted, cut);
    m_lossReason = dropped.isEmpty() ? reason : reason + u' ' + dropped;
    qCWarning(lcSerial).noquote() << u"%1: 通信ポートが切断されました: %2"_s.arg(m_device->path(),
                                                                                 m_lossReason);
    // Closing at the first failure stops the device's notifiers, which would otherwise report
    // the same hang-up again at every turn of the event loop.
    closePort();
    QTimer::singleShot(0, this, [this, reason = m_lossReason] {
        tellStarted();
        Q_EMIT portLost(reason);
    });
}
