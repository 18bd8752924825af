#include "serial/SerialPortControl.h"

#include "serial/PortAccess.h"
#include "serial/SerialLog.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often the modem lines and error counters are looked at while the port is open.
constexpr int linePollMs = 25;
// How often a frame held back for a device that has enough to send asks again.
constexpr int transmitHoldMs = 10;
// How far ahead of the line the device is given frames, in milliseconds of the line's time.
constexpr int deviceLeadMs = 250;
// A close waits for the frames still to send no longer than they need, and never longer than this.
constexpr int closeWaitLimitMs = 2000;
// The most one read of the device takes: a pseudo-terminal or a USB adapter hands over at most a
// few kilobytes at a time.
constexpr qsizetype readPieceSize = 16384;
// What the close allows beyond the line's time: the device's own buffers, the system's latency.
constexpr int closeWaitMarginMs = 100;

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

// Why the device would not open, as far as the system shows it: gone, not permitted, or held by
// another program. QSerialPort gives "not permitted" for a busy device and a taken lock file too.
QString openRefusalText(int port, const PortDevice &device, const QSerialPort &serial) {
    const QSerialPort::SerialPortError error = serial.error();
    QString why =
        refusalCause(PortAccess().inspect(device.path), error == QSerialPort::PermissionError);
    if (why.isEmpty()) {
        why = error == QSerialPort::DeviceNotFoundError ? u"デバイスが見つかりません。"_s
                                                        : u"デバイスを開けません。"_s;
    }
    return u"Com%1（%2）を開けません。%3（%4）"_s.arg(port).arg(device.path, why,
                                                                serial.errorString());
}

bool hungUp(int fd) {
    pollfd line{fd, POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

const QString hangUpText =
    u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;

// Why an error of the open device means that the device is gone, or nothing when it does not.
std::optional<QString> lossReason(const QSerialPort &serial, QSerialPort::SerialPortError error) {
    if (!serial.isOpen())
        return std::nullopt;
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

} // namespace

SerialPortControl::SerialPortControl(std::shared_ptr<const PortDirectory> directory,
                                     QObject *parent)
    : CommControl(parent)
    , m_directory(std::move(directory))
    , m_port(new QSerialPort(this))
    , m_settings(u"9600,n,8,1"_s) {
    m_linePoll.setInterval(linePollMs);
    connect(&m_linePoll, &QTimer::timeout, this, &SerialPortControl::pollLine);
    m_transmitHold.setInterval(transmitHoldMs);
    connect(&m_transmitHold, &QTimer::timeout, this, &SerialPortControl::sendQueued);
    connect(m_port, &QSerialPort::readyRead, this, &SerialPortControl::takeArrivedBytes);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (const std::optional<QString> reason = lossReason(*m_port, error))
            lose(*reason);
    });
}

SerialPortControl::~SerialPortControl() {
    setPortOpen(false);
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
    if (open)
        return this->open();
    drainForClose();
    closePort();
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

CommError SerialPortControl::output(const QByteArray &bytes) {
    if (!portOpen())
        return u"ポートが開いていません。"_s;
    if (!m_transmit.push(bytes)) {
        QTimer::singleShot(0, this, [this] {
            if (portOpen())
                raise(CommEventCode::TxFull);
        });
        return u"送信バッファがいっぱいです。"_s;
    }
    sendQueued();
    if (!portOpen())
        return u"送信できません。%1"_s.arg(m_lossReason);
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
    if (!device)
        return noDeviceText(m_commPort);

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
    if (!m_port->open(QIODevice::ReadWrite))
        return openRefusalText(m_commPort, *device, *m_port);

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

void SerialPortControl::drainForClose() {
    m_unsentAtClose.clear();
    if (!portOpen())
        return;
    const int fd = int(m_port->handle());
    const qint64 waitLimitMs = std::min<qint64>(
        msToSend(m_transmit.bytes() + std::max(bytesInDevice(), 0)) + closeWaitMarginMs,
        closeWaitLimitMs);
    const QDeadlineTimer deadline(waitLimitMs);
    // From here on a frame starts only if the line can send it before the close gives up.
    m_closeDeadline = deadline;
    for (;;) {
        sendQueued();
        if (!portOpen()) {
            m_unsentAtClose = u"送信を待っていたコマンドは送れませんでした: "_s + m_lossReason;
            return;
        }
        if (m_transmit.isEmpty() && bytesInDevice() <= 0)
            return;
        if (deadline.hasExpired())
            break;
        // Once only frames that cannot finish in time wait, and the device has sent the rest,
        // they are dropped whole.
        if (m_heldBack && bytesInDevice() <= 0 && !m_transmit.frontStarted())
            break;
        const int waitMs = int(std::min<qint64>(deadline.remainingTime(), transmitHoldMs));
        pollfd line{fd, short(m_heldBack || m_transmit.isEmpty() ? 0 : POLLOUT), 0};
        ::poll(&line, 1, waitMs);
    }

    // What is still here goes whole frames at a time; only a frame the device has begun is cut.
    const bool cut = m_transmit.frontStarted();
    const qsizetype unsentBytes = m_transmit.bytes();
    const qsizetype dropped = m_transmit.dropUnstarted();
    const int inDevice = bytesInDevice();
    if (inDevice > 0)
        ::tcflush(fd, TCOFLUSH);
    QStringList report;
    if (dropped > 0)
        report << u"送信を待っていたコマンド %1 件を送らずにポートを閉じました。"_s.arg(dropped);
    if (cut)
        report << u"送信中のコマンド 1 件は途中までしか送れませんでした。"_s;
    if (inDevice > 0) {
        report << u"デバイスがまだ送っていなかった %1 バイトを破棄しました（コマンドが途中で切れた"
                  u"おそれがあります）。"_s.arg(inDevice);
    }
    m_unsentAtClose = report.join(u' ');
    qCWarning(lcSerial).noquote() << u"%1: %2（%3 バイトの送信が %4 ms で終わりませんでした）"_s
                                         .arg(m_port->portName(), m_unsentAtClose)
                                         .arg(unsentBytes + std::max(inDevice, 0))
                                         .arg(waitLimitMs);
}

void SerialPortControl::closePort() {
    m_linePoll.stop();
    m_transmitHold.stop();
    m_heldBack = false;
    m_closeDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_writable.reset();
    m_transmit.clear();
    if (m_port->isOpen()) {
        // On a device that is gone, restoring its settings fails once more: the same loss.
        const QSignalBlocker blocker(m_port);
        m_port->close();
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
    if (m_modemLinesKnown || m_errorCountsKnown)
        m_linePoll.start();
}

void SerialPortControl::pollLine() {
    const int fd = int(m_port->handle());
    QList<int> codes;
    if (m_modemLinesKnown) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            codes << modemLineEvents(m_modemLines, lines);
            m_modemLines = lines;
        } else {
            m_modemLinesKnown = false;
        }
    }
    if (m_errorCountsKnown) {
        serial_icounter_struct counts{};
        if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
            const LineErrorCounts now{counts.brk, counts.frame, counts.overrun, counts.buf_overrun,
                                      counts.parity};
            codes << lineErrorEvents(m_errorCounts, now);
            m_errorCounts = now;
        } else {
            m_errorCountsKnown = false;
        }
    }
    if (!m_modemLinesKnown && !m_errorCountsKnown)
        m_linePoll.stop();

    // The new state is stored before any handler runs, so that a handler that runs the event
    // loop does not see the same change reported twice; one that closes the port ends the list.
    for (const int code : std::as_const(codes)) {
        if (!portOpen())
            break;
        raise(code);
    }
}

void SerialPortControl::takeArrivedBytes() {
    // QSerialPort has read the first piece. What else the device holds is read now, until it
    // has nothing left, so that a flood costs one turn of the event loop per burst rather than
    // one per piece. A read that ends or fails stops here: QSerialPort's own next read of the
    // device finds the same and reports it.
    QByteArray arrived = m_port->readAll();
    const int fd = int(m_port->handle());
    while (arrived.size() < ReceiveBuffer::maxCount) {
        const qsizetype had = arrived.size();
        const qsizetype room = std::min<qsizetype>(readPieceSize, ReceiveBuffer::maxCount - had);
        arrived.resize(had + room);
        const ssize_t n = ::read(fd, arrived.data() + had, size_t(room));
        arrived.resize(had + std::max<ssize_t>(n, 0));
        if (n <= 0)
            break;
    }
    if (arrived.isEmpty())
        return;
    m_received.append(arrived);
    // One event per arrival: bytes already reported are not reported again, the handler drains.
    if (m_rThreshold > 0)
        raise(CommEventCode::Receive);
}

void SerialPortControl::sendQueued() {
    if (!portOpen())
        return;
    m_heldBack = false;
    const TransmitQueue::Progress progress =
        m_transmit.writeTo([this](const char *data, qint64 length, bool startsFrame) {
            return writeToDevice(data, length, startsFrame);
        });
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
        const qint64 lead = std::max<qint64>(lineBytesPerSecond() * deviceLeadMs / 1000, 64);
        const bool tooLate = !m_closeDeadline.isForever() &&
                             msToSend(inDevice + length) > m_closeDeadline.remainingTime();
        if (inDevice >= lead || tooLate) {
            m_heldBack = true;
            return 0;
        }
    }
    const ssize_t written = ::write(int(m_port->handle()), data, size_t(length));
    if (written >= 0)
        return written;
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

void SerialPortControl::raise(int code) {
    m_commEvent = code;
    Q_EMIT OnComm();
}

void SerialPortControl::lose(const QString &reason) {
    qCWarning(lcSerial).noquote() << u"%1: 通信ポートが切断されました: %2"_s.arg(m_port->portName(),
                                                                                 reason);
    // Closing at the first failure stops the device's notifiers, which would otherwise report
    // the same hang-up again at every turn of the event loop.
    closePort();
    m_lossReason = reason;
    QTimer::singleShot(0, this, [this, reason] { Q_EMIT portLost(reason); });
}
