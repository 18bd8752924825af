#include "serial/SerialPortControl.h"

#include "monitor/FramePace.h"
#include "serial/DeviceRelease.h"
#include "serial/LockPipeGuard.h"
#include "serial/PortAccess.h"
#include "serial/SerialLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often the modem lines and error counters are looked at while the port is open.
constexpr int linePollMs = 25;
// How often a device without modem lines or error counters (a pseudo-terminal) is looked at for
// whether it is still there: the read path sees most losses first, so an idle port stays idle.
constexpr int presencePollMs = 250;
// How often a frame held back for a device that has enough to send asks again.
constexpr int transmitHoldMs = 10;
// How far ahead of the line the device is given frames, in milliseconds of the line's time.
constexpr int deviceLeadMs = 250;
// A close waits for the frames still to send no longer than they need, and never longer than this.
constexpr int closeWaitLimitMs = 2000;
// The most one read of the device takes: a pseudo-terminal or a USB adapter hands over at most a
// few kilobytes at a time.
constexpr qsizetype readPieceSize = 16384;
// While a board streams, its pieces gather between handings on, so that a trickle reaches the
// monitor about once a frame of it (30 a second) rather than at every piece. They are handed on
// before more than this has gathered; faster streams are handed on as they come.
constexpr qint64 gatherBytes = 2048;
constexpr qint64 gatherLimitMs = FramePace::programFrameMs;
// What the close allows beyond the line's time: the device's own buffers, the system's latency.
constexpr int closeWaitMarginMs = 100;
// A close gives up on the frame in flight once the line has taken nothing of it for this long.
constexpr int lineStallMs = 2000;
// How long an opening waits for the background close of the same device before it says so.
constexpr int releaseWaitMs = 250;

QString noDeviceText(int port) {
    return u"Com%1 に対応するシリアル デバイスがありません。"_s.arg(port);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

QSerialPort::Parity qtParity(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::None:
        return QSerialPort::NoParity;
    case LineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case LineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case LineSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case LineSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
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

QString refusalText(int port, const QString &path, const QString &why,
                    const QString &systemText = {}) {
    QString text = u"Com%1（%2）を開けません。%3"_s.arg(port).arg(path, why);
    if (!systemText.isEmpty())
        text += u"（%1）"_s.arg(systemText);
    return text;
}

// Why the device would not open, as far as the system shows it: its lock file, gone, not
// permitted, or held by another program. QSerialPort gives "not permitted" for a busy device and
// a taken lock file too.
QString openRefusalText(int port, const PortState &state, bool deniedOrBusy,
                        const QString &errorString) {
    QString why = refusalCause(state, deniedOrBusy);
    if (why.isEmpty())
        why = u"デバイスを開けません。"_s;
    return refusalText(port, state.path, why, errorString);
}

bool hungUp(int fd) {
    pollfd line{fd, POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Puts a stand-in in place of `fd` and returns a handle of its own to the device, or -1. The
// last close of a device that stopped taking bytes may wait in the kernel, and is left to the
// background with that handle; the owner of `fd` closes the stand-in and so restores neither
// the line settings nor the shared use while the device still sends.
int takeDescriptor(int fd) {
    const int standIn = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (standIn < 0)
        return -1;
    int taken = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (taken >= 0 && ::dup2(standIn, fd) < 0) {
        ::close(taken);
        taken = -1;
    }
    ::close(standIn);
    return taken;
}

const QString hangUpText =
    u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;

// Why an error of the device means that the device is gone for an opening that still stands, or
// nothing when it does not. Whatever the error, a device that closed underneath is gone.
std::optional<QString> lossReason(const QSerialPort &serial, QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError)
        return std::nullopt;
    if (!serial.isOpen())
        return u"デバイスが閉じられました（%1）。"_s.arg(serial.errorString());
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return std::nullopt;
    // A hung-up line reads as end of file, and the error text then belongs to an older call.
    if (hungUp(int(serial.handle())))
        return hangUpText;
    if (error == QSerialPort::ResourceError)
        return u"デバイスが使用できなくなりました（%1）。"_s.arg(serial.errorString());
    if (error == QSerialPort::ReadError)
        return u"受信に失敗しました（%1）。"_s.arg(serial.errorString());
    return u"送信に失敗しました（%1）。"_s.arg(serial.errorString());
}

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
           u"バイトはボードがまた読めば続けて送ります。ボードが %2 秒のあいだ何も読まな"
           u"ければ破棄し、コマンドは途中で切れます（ボードには始めの部分だけが届くため、"
           u"次のコマンドがその続きとして読まれるおそれがあります）。"_s.arg(rest)
               .arg(QString::number(double(stallLimit.count()) / 1000.0));
}

QString restCutText(qsizetype rest) {
    return u"送信中のコマンド 1 件は残りの %1 バイトを送れずに閉じました（コマンドは途中で"
           u"切れています。次のコマンドがその続きとして読まれるおそれがあります）。"_s.arg(rest);
}

} // namespace

SerialPortControl::SerialPortControl(std::shared_ptr<const PortDirectory> directory,
                                     PortAccess access, QObject *parent)
    : CommControl(parent)
    , m_directory(std::move(directory))
    , m_access(std::move(access))
    , m_port(new QSerialPort(this))
    , m_settings(u"9600,n,8,1"_s) {
    connect(&m_linePoll, &QTimer::timeout, this, &SerialPortControl::pollLine);
    m_transmitHold.setInterval(transmitHoldMs);
    connect(&m_transmitHold, &QTimer::timeout, this, &SerialPortControl::sendQueued);
    connect(&m_holderSearch, &HolderSearch::finished, this, &SerialPortControl::explainRefusal);
    // While what was read gathers, QSerialPort still reads each piece as it comes and keeps it:
    // a hang-up throws away what the device holds, but not what was read.
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        if (!m_gathering.isActive())
            takeArrivedBytes(Gather::Allowed);
    });
    m_gathering.setSingleShot(true);
    m_gathering.setTimerType(Qt::PreciseTimer);
    connect(&m_gathering, &QTimer::timeout, this, [this] { takeArrivedBytes(Gather::Allowed); });
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPortControl::deviceFailed);
    // Our own closes block the port's signals: a close heard here is the port's own doing. It is
    // looked at once the port has finished closing.
    connect(m_port, &QIODevice::aboutToClose, this,
            [this] { QTimer::singleShot(0, this, &SerialPortControl::closedUnderneath); });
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
        if (const CommError refusal = applyLine(line)) {
            // A refusal can come after the speed was already changed: put the line back whole.
            applyLine(m_line);
            return refusal;
        }
    }
    m_line = line;
    m_settings = settings;
    return {};
}

bool SerialPortControl::portOpen() const {
    return m_port->isOpen();
}

CommError SerialPortControl::setPortOpen(bool open) {
    if (open == portOpen())
        return {};
    if (open) {
        if (const CommError closing = stillClosing())
            return closing;
        return this->open();
    }
    // A handler that runs while the close waits and asks for it again finds it under way.
    if (m_closing)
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
        if (const CommError refusal = applyHandshaking(handshaking)) {
            applyHandshaking(m_handshaking);
            return refusal;
        }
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
        applyLineSignals();
    return {};
}

CommError SerialPortControl::setDTREnable(bool enable) {
    m_dtrEnable = enable;
    if (portOpen())
        applyLineSignals();
    return {};
}

CommError SerialPortControl::output(const QByteArray &bytes, FrameStart &start) {
    start = FrameStart::Later;
    if (!portOpen()) {
        closedUnderneath();
        if (!m_lossReason.isEmpty())
            return m_lossReason;
        return u"ポートが開いていません。"_s;
    }
    const bool nothingAhead = m_transmit.isEmpty() && m_untold.isEmpty();
    // What the board sent before this frame starts is shown before it, and what comes is handed
    // on as it comes until the frames have gone.
    if (nothingAhead) {
        takeArrivedBytes(Gather::No);
        if (!portOpen())
            return m_lossReason.isEmpty() ? u"ポートが開いていません。"_s : m_lossReason;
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
    m_offering = true;
    sendQueued();
    m_offering = false;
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

CommError SerialPortControl::stillClosing() const {
    const QList<PortDevice> devices = m_directory->devices();
    const PortDevice *device = deviceForPort(devices, m_commPort);
    if (!device || DeviceRelease::waitFor(device->path, releaseWaitMs))
        return {};
    const QString why = u"回線が止まったまま閉じたため、システムがデバイスを放すのを待っています。"
                        u"しばらくしてからもう一度開いてください。"_s;
    return u"Com%1（%2）はまだ閉じている途中です。%3"_s.arg(m_commPort).arg(device->path, why);
}

CommError SerialPortControl::open() {
    const QList<PortDevice> devices = m_directory->devices();
    const PortDevice *device = deviceForPort(devices, m_commPort);
    m_pendingRefusal.reset();
    if (!device)
        return noDeviceText(m_commPort);

    PortState state = m_access.inspect(device->path);
    state.lock = m_access.clearStale(state.lock);
    if (state.lock.removed)
        qCInfo(lcSerial).noquote() << u"古いロックファイルを消しました: "_s + state.lock.text;
    if (state.lock.blocks())
        return refusalText(m_commPort, device->path, state.lock.text);

    // QSerialPort applies what it holds while opening; it is given a line that every device
    // takes, and ours follows, so that a refusal names the setting that the device refused.
    m_port->setPortName(device->path);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens in raw mode and takes the device exclusively: a lock file in /var/lock
    // against other programs, TIOCEXCL against a second opening.
    bool opened = false;
    {
        // Between the look at the lock path and QSerialPort's own, a pipe may still be put there.
        const LockPipeGuard guard(state.lock.path);
        opened = m_port->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        // What stands at the lock path now, which may have changed since.
        state = m_access.inspect(device->path);
        const QString errorString = m_port->errorString();
        const bool deniedOrBusy = m_port->error() == QSerialPort::PermissionError;
        const bool holdersWanted =
            state.exists && state.permitted && !state.lock.blocks() && deniedOrBusy;
        if (holdersWanted) {
            m_pendingRefusal = PendingRefusal{m_commPort, errorString};
            m_holderSearch.start({state});
        } else {
            state.holdersKnown = true;
        }
        return openRefusalText(m_commPort, state, deniedOrBusy, errorString);
    }

    CommError refusal = applyLine(m_line);
    if (!refusal)
        refusal = applyHandshaking(m_handshaking);
    if (refusal) {
        closePort();
        return u"Com%1 を開けません。%2"_s.arg(m_commPort).arg(*refusal);
    }
    applyLineSignals();
    m_received.clear();
    m_lossReason.clear();
    m_writable = std::make_unique<QSocketNotifier>(m_port->handle(), QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &SerialPortControl::sendQueued);
    startLinePoll();
    return {};
}

void SerialPortControl::explainRefusal(const QList<PortState> &states) {
    if (!m_pendingRefusal || portOpen() || states.isEmpty())
        return;
    const PendingRefusal refusal = *std::exchange(m_pendingRefusal, std::nullopt);
    Q_EMIT refusalExplained(
        openRefusalText(refusal.port, states.constFirst(), true, refusal.errorString));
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
    m_closing = true;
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
            // A device that closed underneath is lost like any other, whoever sees it first;
            // the frames this close dropped before are no part of the loss's own count.
            closedUnderneath();
            m_unsentAtClose =
                u"閉じるのを待つあいだに通信ポートが切断されました: "_s + m_lossReason;
            if (dropped > 0) {
                m_unsentAtClose.prepend(droppedAtCloseText(dropped) + u' ');
                qCWarning(lcSerial).noquote()
                    << u"%1: %2"_s.arg(m_port->portName(), droppedAtCloseText(dropped));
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
            (m_heldBack && inDevice == 0 && !m_transmit.frontStarted()))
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
    m_closing = false;

    // The rest of the frame in flight goes to the background with the device, and what the
    // device still holds to the system's last close there: both go out whole if the board reads
    // again in time.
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
            << u"%1: %2（閉じるまで %3 ms 待ちました）"_s.arg(m_port->portName(), m_unsentAtClose)
                   .arg(waited.elapsed());
    }
    return stalled ? Release::InBackground : Release::Here;
}

void SerialPortControl::waitForLine(CloseWait wait) {
    if (wait == CloseWait::EventLoop) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    const short events = m_heldBack || m_transmit.isEmpty() ? 0 : POLLOUT;
    pollfd line{int(m_port->handle()), events, 0};
    ::poll(&line, 1, transmitHoldMs);
}

void SerialPortControl::closePort(Release release) {
    m_linePoll.stop();
    m_gathering.stop();
    m_sinceHandedOn.invalidate();
    m_transmitHold.stop();
    m_heldBack = false;
    m_closeDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_closing = false;
    m_handedSinceEmpty = 0;
    m_writable.reset();
    const QByteArray rest = m_transmit.startedRest();
    m_transmit.clear();
    if (m_port->isOpen()) {
        const int held =
            release == Release::InBackground ? takeDescriptor(int(m_port->handle())) : -1;
        // On a device that is gone, restoring its settings fails once more: the same loss.
        const QSignalBlocker blocker(m_port);
        m_port->close();
        if (held >= 0) {
            DeviceRelease::inBackground(held, {rest, m_port->portName(), m_releaseStallLimit});
        } else if (release == Release::InBackground && !rest.isEmpty()) {
            // The descriptor could not be kept: the report must not promise the rest.
            m_unsentAtClose.replace(restHandedOnText(rest.size(), m_releaseStallLimit),
                                    restCutText(rest.size()));
            qCWarning(lcSerial).noquote()
                << u"%1: %2"_s.arg(m_port->portName(), restCutText(rest.size()));
        }
    }
    m_received.clear();
}

CommError SerialPortControl::applyLine(const LineSettings &line) {
    if (!m_port->setBaudRate(line.baudRate))
        return u"通信速度 %1 を設定できません（%2）。"_s.arg(line.baudRate)
            .arg(m_port->errorString());
    if (!m_port->setDataBits(QSerialPort::DataBits(line.dataBits))) {
        return u"データ ビット %1 を設定できません（%2）。"_s.arg(line.dataBits)
            .arg(m_port->errorString());
    }
    if (!m_port->setParity(qtParity(line.parity))) {
        return u"パリティ %1 を設定できません（%2）。"_s.arg(parityName(line.parity),
                                                             m_port->errorString());
    }
    const bool twoStopBits = line.stopBits == LineSettings::StopBits::Two;
    if (!m_port->setStopBits(twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop)) {
        return u"ストップ ビット %1 を設定できません（%2）。"_s.arg(twoStopBits ? 2 : 1)
            .arg(m_port->errorString());
    }
    return {};
}

CommError SerialPortControl::applyHandshaking(int handshaking) {
    static constexpr std::array<QSerialPort::FlowControl, 4> flow{
        QSerialPort::NoFlowControl, QSerialPort::SoftwareControl, QSerialPort::HardwareControl,
        QSerialPort::HardwareControl};
    if (!m_port->setFlowControl(flow[handshaking]))
        return u"フロー制御を設定できません（%1）。"_s.arg(m_port->errorString());

    // QSerialPort has no mode with both RTS/CTS and XON/XOFF: the XON/XOFF flags are set here for
    // every mode, so that leaving mode 3 clears them as well.
    const int fd = int(m_port->handle());
    termios line{};
    if (::tcgetattr(fd, &line) == 0) {
        if ((handshaking & 1) != 0)
            line.c_iflag |= IXON | IXOFF;
        else
            line.c_iflag &= ~tcflag_t(IXON | IXOFF);
        if (::tcsetattr(fd, TCSANOW, &line) == 0)
            return {};
    }
    return u"フロー制御を設定できません（%1）。"_s.arg(systemText(errno));
}

void SerialPortControl::applyLineSignals() {
    // A device without modem lines (a pseudo-terminal) refuses both; that is no error here.
    m_port->setDataTerminalReady(m_dtrEnable);
    m_port->setRequestToSend(m_rtsEnable);
}

void SerialPortControl::startLinePoll() {
    const int fd = int(m_port->handle());
    m_modemLinesKnown = ::ioctl(fd, TIOCMGET, &m_modemLines) == 0;
    serial_icounter_struct counts{};
    m_errorCountsKnown = ::ioctl(fd, TIOCGICOUNT, &counts) == 0;
    m_errorCounts = {counts.brk, counts.frame, counts.overrun, counts.buf_overrun, counts.parity};
    m_linePoll.start(m_modemLinesKnown || m_errorCountsKnown ? linePollMs : presencePollMs);
}

void SerialPortControl::pollLine() {
    // The device is looked at here too, so that a loss that the read and the write paths did not
    // report (a device that closed underneath, a line that hung up) still ends the opening.
    if (!portOpen()) {
        closedUnderneath();
        return;
    }
    const int fd = int(m_port->handle());
    if (hungUp(fd)) {
        // What was read before the line went is shown first.
        if (takeArrivedBytes(Gather::No); portOpen())
            lose(hangUpText);
        return;
    }
    // A query that worked at the opening and fails now has lost the device, unless the failure
    // passes (a USB adapter's control transfer that timed out): then the next poll asks again.
    const auto lostBy = [this](int error) {
        if (error == EINTR || error == EAGAIN || error == ETIMEDOUT || error == EPIPE)
            return false;
        lose(u"回線の状態を読めません（%1）。"_s.arg(systemText(error)));
        return true;
    };
    QList<int> codes;
    if (m_modemLinesKnown) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            codes << modemLineEvents(m_modemLines, lines);
            m_modemLines = lines;
        } else if (lostBy(errno)) {
            return;
        }
    }
    if (m_errorCountsKnown) {
        serial_icounter_struct counts{};
        if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
            const LineErrorCounts now{counts.brk, counts.frame, counts.overrun, counts.buf_overrun,
                                      counts.parity};
            codes << lineErrorEvents(m_errorCounts, now);
            m_errorCounts = now;
        } else if (lostBy(errno)) {
            return;
        }
    }

    // The new state is stored before any handler runs, so that a handler that runs the event
    // loop does not see the same change reported twice; one that closes the port ends the list.
    for (const int code : std::as_const(codes)) {
        if (!portOpen())
            break;
        raise(code);
    }
}

void SerialPortControl::takeArrivedBytes(Gather gather) {
    m_gathering.stop();
    if (!portOpen())
        return;
    // QSerialPort has read the pieces that came since the last time. What else the device holds
    // is read now, until it has nothing left, so that a flood costs one turn of the event loop
    // per burst rather than one per piece. A read that ends or fails stops here: QSerialPort's
    // own next read of the device finds the same and reports it.
    QByteArray arrived = m_port->readAll();
    const int fd = int(m_port->handle());
    bool drained = false;
    while (arrived.size() < ReceiveBuffer::maxCount) {
        const qsizetype had = arrived.size();
        const qsizetype room = std::min<qsizetype>(readPieceSize, ReceiveBuffer::maxCount - had);
        arrived.resize(had + room);
        const ssize_t n = ::read(fd, arrived.data() + had, size_t(room));
        // A raw line with nothing left reads as empty, not as EAGAIN.
        drained = n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        arrived.resize(had + std::max<ssize_t>(n, 0));
        if (n <= 0)
            break;
    }
    gatherFor(gather == Gather::Allowed && drained ? arrived.size() : 0);
    if (arrived.isEmpty())
        return;
    m_received.append(arrived);
    // One event per arrival: bytes already reported are not reported again, the handler drains.
    if (m_rThreshold > 0)
        raise(CommEventCode::Receive);
}

// After a read that found the device empty: how long what comes gathers before it is handed on,
// from the rate at which the pieces came. No wait while frames go out, so that what the board
// sends meanwhile is shown in its place among them, nor once the pieces come fast enough to
// gather too much too soon.
void SerialPortControl::gatherFor(qint64 arrived) {
    const qint64 sinceNs = m_sinceHandedOn.isValid() ? m_sinceHandedOn.nsecsElapsed() : 0;
    m_sinceHandedOn.start();
    const bool streaming = arrived > 0 && m_transmit.isEmpty() && m_untold.isEmpty() && !m_closing;
    const qint64 gatherMs =
        streaming ? std::min(gatherLimitMs, std::min(sinceNs, gatherLimitMs * 1000000) *
                                                gatherBytes / arrived / 1000000)
                  : 0;
    if (gatherMs >= 1)
        m_gathering.start(int(gatherMs));
}

void SerialPortControl::sendQueued() {
    if (!portOpen())
        return;
    m_heldBack = false;
    const TransmitQueue::Progress progress = m_transmit.writeTo(
        [this](const char *data, qint64 length, bool startsFrame) {
            return writeToDevice(data, length, startsFrame);
        },
        [this](const QByteArray &frame) { noteStarted(frame); });
    if (progress == TransmitQueue::Progress::Failed) {
        const int fd = int(m_port->handle());
        lose(hungUp(fd) ? hangUpText
                        : u"送信に失敗しました（%1）。"_s.arg(systemText(m_writeError)));
        return;
    }
    const bool waiting = progress == TransmitQueue::Progress::Waiting;
    m_writable->setEnabled(waiting && !m_heldBack);
    if (waiting && m_heldBack)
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
            m_heldBack = true;
            return 0;
        }
    }
    const ssize_t written = ::write(int(m_port->handle()), data, size_t(length));
    if (written >= 0) {
        m_handedSinceEmpty += written;
        return written;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    m_writeError = errno;
    return -1;
}

int SerialPortControl::bytesInDevice() const {
    // A pseudo-terminal keeps no output queue of its own and reports none.
    int queued = -1;
    if (::ioctl(int(m_port->handle()), TIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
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
    if (m_tellPosted)
        return;
    m_tellPosted = true;
    QTimer::singleShot(0, this, &SerialPortControl::tellStarted);
}

void SerialPortControl::tellStarted() {
    m_tellPosted = false;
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

// An opening that neither a close of ours nor a loss has ended, whatever the device did
// underneath: it still has its write notifier, which both of them take away.
bool SerialPortControl::openingLive() const {
    return m_writable != nullptr;
}

void SerialPortControl::deviceFailed(QSerialPort::SerialPortError error) {
    if (!openingLive())
        return;
    if (const std::optional<QString> reason = lossReason(*m_port, error)) {
        // What QSerialPort read before the device went is still shown.
        takeArrivedBytes(Gather::No);
        lose(*reason);
    }
}

void SerialPortControl::closedUnderneath() {
    if (openingLive() && !m_port->isOpen())
        lose(u"デバイスが閉じられました（%1）。"_s.arg(m_port->errorString()));
}

void SerialPortControl::lose(const QString &reason) {
    // However many paths see it, an opening is lost once.
    if (!openingLive())
        return;
    const bool cut = m_transmit.frontStarted();
    qsizetype unstarted = m_transmit.frames() - (cut ? 1 : 0);
    // The frame that output() is handing on, if it has not started, is refused, not dropped.
    if (m_offering && unstarted > 0)
        --unstarted;
    const QString dropped = droppedText(unstarted, cut);
    m_lossReason = dropped.isEmpty() ? reason : reason + u' ' + dropped;
    qCWarning(lcSerial).noquote() << u"%1: 通信ポートが切断されました: %2"_s.arg(m_port->portName(),
                                                                                 m_lossReason);
    // Closing at the first failure stops the device's notifiers, which would otherwise report
    // the same hang-up again at every turn of the event loop.
    closePort();
    QTimer::singleShot(0, this, [this, reason = m_lossReason] {
        tellStarted();
        Q_EMIT portLost(reason);
    });
}
