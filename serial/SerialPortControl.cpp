#include "serial/SerialPortControl.h"

#include "serial/CommEventText.h"
#include "serial/OpenRefusal.h"
#include "serial/SerialLog.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QString noDeviceText(int port) {
    return u"Com%1 に対応するシリアル デバイスがありません。"_s.arg(port);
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

// Runs `call` from the event loop of the control's thread, if the control is still there then;
// from any thread.
template <typename Call> void later(const QPointer<SerialPortControl> &control, Call call) {
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [control, call] {
                if (control)
                    call(*control);
            },
            Qt::QueuedConnection);
    }
}

} // namespace

SerialPortControl::SerialPortControl(std::shared_ptr<const PortDirectory> directory,
                                     PortAccess access, QObject *parent)
    : SerialPortControl(std::move(directory), std::move(access), &SerialDevice::open, parent) {}

SerialPortControl::SerialPortControl(std::shared_ptr<const PortDirectory> directory,
                                     PortAccess access, Device::Opener opener, QObject *parent)
    : CommControl(parent)
    , m_directory(std::move(directory))
    , m_access(std::move(access))
    , m_opener(std::move(opener))
    , m_settings(u"9600,n,8,1"_s) {
    connect(&m_output, &DeviceOutput::started, this, &SerialPortControl::noteStarted);
    connect(&m_output, &DeviceOutput::failed, this, [this] { writeFailed(Offered::None); });
    connect(&m_holderSearch, &HolderSearch::finished, this, &SerialPortControl::holdersFound);
    m_tell.setSingleShot(true);
    m_tell.setInterval(0);
    connect(&m_tell, &QTimer::timeout, this, &SerialPortControl::tellStarted);
    connect(&m_lineWatch, &LineWatch::lineEvent, this, [this](int code) {
        if (portOpen())
            raise(code);
    });
    connect(&m_lineWatch, &LineWatch::hungUp, this, [this] {
        // What was read before the line went is shown first.
        if (takeArrivedBytes(Take::All); portOpen())
            lose(hangUpText);
    });
    connect(&m_lineWatch, &LineWatch::failed, this, [this](int error) {
        lose(u"回線の状態を読めません（%1）。"_s.arg(systemText(error)));
    });
}

SerialPortControl::~SerialPortControl() {
    closePort(Release::Owed);
    // Nobody is left to tell the frames that would start from now on: they are not sent.
    if (m_lateStarts)
        m_lateStarts->forget();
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
        m_output.setLine(line);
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
    // What the board sent before the close is still shown.
    if (takeArrivedBytes(Take::All); portOpen())
        closePort(Release::Owed);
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
    const bool nothingAhead = m_output.isEmpty() && m_untold.isEmpty();
    // What the board sent before this frame starts is shown before it.
    if (nothingAhead) {
        takeArrivedBytes(Take::All);
        if (!portOpen())
            return closedText();
    }
    if (!m_output.push(bytes)) {
        // Told once, by the event: the refusal says what the event's detail says.
        QTimer::singleShot(0, this, [this] {
            if (portOpen())
                raise(CommEventCode::TxFull);
        });
        return commEventDetail(CommEventCode::TxFull);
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

    Device::Opening opening =
        m_opener(m_access, device->path, {m_line, m_handshaking, m_rtsEnable, m_dtrEnable});
    if (opening.removedStale) {
        qCInfo(lcSerial).noquote()
            << u"古いロックファイルを消しました: "_s + lockText(*opening.removedStale);
    }
    if (!opening.device) {
        OpenRefusal refusal;
        refusal.port = m_commPort;
        refusal.path = device->path;
        refusal.step = opening.failedAt;
        refusal.error = opening.error;
        refusal.lineRefusal = opening.lineRefusal;
        if (opening.failedAt == Device::Step::Lock) {
            refusal.state.path = device->path;
            refusal.state.exists = true;
            refusal.state.lock = opening.lock;
            refusal.state.holdersKnown = true;
            return openRefusalText(refusal);
        }
        refusal.state = m_access.inspect(device->path);
        if (refusal.holdersWanted()) {
            m_pendingRefusal =
                PendingRefusal{m_commPort, device->path, opening.failedAt, opening.error};
            m_holderSearch.start({refusal.state});
        } else {
            refusal.state.holdersKnown = true;
        }
        return openRefusalText(refusal);
    }

    m_device = std::move(opening.device);
    // A child too, so that it can be found, and goes with the control whichever way it is let go.
    m_device->setParent(this);
    connect(m_device.get(), &Device::arrived, this, [this] { takeArrivedBytes(Take::OneRead); });
    m_received.clear();
    m_lossReason.clear();
    m_lineWatch.start(*m_device);
    // The output is attached once no one else is found on the line.
    m_checkingHolders = true;
    PortState state;
    state.path = device->path;
    state.exists = true;
    m_holderSearch.start({state});
    return {};
}

void SerialPortControl::holdersFound(const QList<PortState> &states) {
    const QString path =
        portOpen() ? m_device->path() : (m_pendingRefusal ? m_pendingRefusal->path : QString());
    const auto found =
        std::find_if(states.cbegin(), states.cend(), [&path](const PortState &state) {
            return state.path == path && state.holdersKnown;
        });
    if (path.isEmpty() || found == states.cend())
        return;
    if (portOpen())
        checkHolders(*found);
    else
        explainRefusal(*found);
}

void SerialPortControl::explainRefusal(const PortState &state) {
    const PendingRefusal pending = *std::exchange(m_pendingRefusal, std::nullopt);
    OpenRefusal refusal;
    refusal.port = pending.port;
    refusal.path = state.path;
    refusal.step = pending.step;
    refusal.error = pending.error;
    refusal.state = state;
    Q_EMIT refusalExplained(openRefusalText(refusal));
}

void SerialPortControl::checkHolders(const PortState &state) {
    if (!m_checkingHolders)
        return;
    m_checkingHolders = false;
    // This process's own descriptors are no other program.
    QList<PortHolder> others;
    for (const PortHolder &holder : state.holders) {
        if (holder.pid != QCoreApplication::applicationPid())
            others << holder;
    }
    if (others.isEmpty()) {
        m_output.attach(*m_device, m_line);
        sendQueued();
        return;
    }
    const QString reason = sharedDeviceText(m_commPort, m_device->path(), others,
                                            droppedText(m_output.frames(), false));
    qCWarning(lcSerial).noquote() << reason;
    closePort(Release::Nothing);
    Q_EMIT openingWithdrawn(reason);
}

void SerialPortControl::closePort(Release release) {
    // Nothing went out before the look at the line's other programs ended, and nothing goes out
    // after it: the frames taken meanwhile are dropped and told as the close's report.
    if (std::exchange(m_checkingHolders, false)) {
        m_holderSearch.forget(m_device->path());
        if (release == Release::Owed) {
            if (const QString dropped = droppedText(m_output.frames(), false); !dropped.isEmpty())
                later(this,
                      [dropped](SerialPortControl &self) { Q_EMIT self.unsentAtClose(dropped); });
        }
        release = Release::Nothing;
    }
    m_lineWatch.stop();
    TransmitQueue owed = m_output.detach();
    if (m_device) {
        // A device that holds bytes still to send would hold the window at its last close too.
        if (release == Release::Owed && (!owed.isEmpty() || m_device->bytesToSend() > 0)) {
            const QPointer<SerialPortControl> control(this);
            if (!m_lateStarts) {
                m_lateStarts = std::make_shared<DeviceRelease::Starts>([control] {
                    later(control, [](SerialPortControl &self) { self.tellLateStarts(); });
                });
            }
            m_device->releaseInBackground({std::move(owed), m_line, m_device->path(),
                                           m_releaseStallLimit, m_lateStarts,
                                           [control](const QString &report) {
                                               later(control, [report](SerialPortControl &self) {
                                                   Q_EMIT self.unsentAtClose(report);
                                               });
                                           }});
        } else {
            m_device->close();
        }
        dropDevice();
    }
    m_received.clear();
}

void SerialPortControl::tellLateStarts() {
    // Frames that started before the close are ahead of these.
    tellStarted();
    for (const QByteArray &frame : m_lateStarts->take())
        Q_EMIT frameStarted(frame);
}

// The device may be closed from inside one of its own signals: the object goes from the event
// loop, its descriptor already closed or handed on.
void SerialPortControl::dropDevice() {
    m_device.release()->deleteLater();
}

// The receive path's first step: what the device read goes into the receive buffer as it is, and
// one receive event tells of it. The monitor's pane paces what it shows itself.
void SerialPortControl::takeArrivedBytes(Take take) {
    if (!portOpen())
        return;
    bool took = false;
    do {
        const QByteArray arrived = m_device->takeArrived();
        if (arrived.isEmpty())
            break;
        m_received.append(arrived);
        took = true;
    } while (take == Take::All && m_received.waiting() < ReceiveBuffer::maxCount);
    // One event per arrival: bytes already reported are not reported again, the handler drains.
    if (took && m_rThreshold > 0)
        raise(CommEventCode::Receive);
    if (portOpen() && m_device->readFailure())
        readFailed();
}

void SerialPortControl::sendQueued(Offered offered) {
    if (!m_output.send())
        writeFailed(offered);
}

void SerialPortControl::writeFailed(Offered offered) {
    if (!portOpen())
        return;
    lose(m_device->hungUp()
             ? hangUpText
             : u"送信に失敗しました（%1）。"_s.arg(systemText(m_device->writeError())),
         offered);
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
    const bool cut = m_output.frontStarted();
    qsizetype unstarted = m_output.frames() - (cut ? 1 : 0);
    // The frame that output() is handing on, if it has not started, is refused, not dropped.
    if (offered == Offered::Frame && unstarted > 0)
        --unstarted;
    const QString dropped = droppedText(unstarted, cut);
    m_lossReason = dropped.isEmpty() ? reason : reason + u' ' + dropped;
    qCWarning(lcSerial).noquote() << u"%1: 通信ポートが切断されました: %2"_s.arg(m_device->path(),
                                                                                 m_lossReason);
    // Closing at the first failure stops the device's notifiers, which would otherwise report
    // the same hang-up again at every turn of the event loop.
    closePort(Release::Nothing);
    QTimer::singleShot(0, this, [this, reason = m_lossReason] {
        tellStarted();
        Q_EMIT portLost(reason);
    });
}
