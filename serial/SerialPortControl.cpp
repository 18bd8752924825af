#include "serial/SerialPortControl.h"

#include "serial/PortAccess.h"

#include <QList>
#include <QSerialPort>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often the modem lines and error counters are looked at while the port is open.
constexpr int linePollMs = 25;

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

// Why an error of the open device means that the device is gone, or nothing when it does not.
std::optional<QString> lossReason(const QSerialPort &serial, QSerialPort::SerialPortError error) {
    if (!serial.isOpen())
        return std::nullopt;
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return std::nullopt;
    // A hung-up line reads as end of file, and the error text then belongs to an older call.
    pollfd line{int(serial.handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0)
        return u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;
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
    connect(m_port, &QSerialPort::readyRead, this, &SerialPortControl::takeArrivedBytes);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (const std::optional<QString> reason = lossReason(*m_port, error))
            lose(*reason);
    });
}

SerialPortControl::~SerialPortControl() {
    closePort();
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
    // What the device has not taken yet goes now; a device that is gone reports its loss.
    m_port->flush();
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
    // QSerialPort keeps what the device does not take at once and writes it, in order, as the
    // device drains; flushing hands the bytes to the device now rather than at the next event.
    const qint64 written = m_port->write(bytes);
    if (written == bytes.size())
        m_port->flush();
    if (!portOpen())
        return u"送信できません。%1"_s.arg(m_lossReason);
    if (written != bytes.size())
        return u"送信できません（%1）。"_s.arg(m_port->errorString());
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
    startLinePoll();
    return {};
}

void SerialPortControl::closePort() {
    m_linePoll.stop();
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
    const QByteArray arrived = m_port->readAll();
    if (arrived.isEmpty())
        return;
    m_received.append(arrived);
    // One event per arrival: bytes already reported are not reported again, the handler drains.
    if (m_rThreshold > 0)
        raise(CommEventCode::Receive);
}

void SerialPortControl::raise(int code) {
    m_commEvent = code;
    Q_EMIT OnComm();
}

void SerialPortControl::lose(const QString &reason) {
    // Closing at the first failure stops the device's notifiers, which would otherwise report
    // the same hang-up again at every turn of the event loop.
    closePort();
    m_lossReason = reason;
    QTimer::singleShot(0, this, [this, reason] { Q_EMIT portLost(reason); });
}
