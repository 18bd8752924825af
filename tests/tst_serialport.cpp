#include "serial/SerialPortControl.h"
#include "serial/SettingsString.h"
#include "serial/SystemPortDirectory.h"
#include "serial/device/DeviceRelease.h"
#include "support/LineFrames.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(LineSettings)

namespace QTest {
template <> inline char *toString(const CommError &error) {
    return qstrdup(error ? error->toUtf8().constData() : "(accepted)");
}
} // namespace QTest

namespace {

constexpr int waitMs = 5000;

QByteArray allByteValues() {
    QByteArray bytes(256, '\0');
    for (int value = 0; value < 256; ++value)
        bytes[value] = char(value);
    return bytes;
}

// Neighbours differ and the sequence does not repeat every 256 bytes, so a lost, doubled or
// swapped block shows.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Sends frames until the control refuses one; returns those it took.
QList<QByteArray> sendUntilFull(CommControl &control, int limit = 400) {
    QList<QByteArray> taken;
    for (int number = 0; number < limit; ++number) {
        if (control.output(frame(number)))
            break;
        taken << frame(number);
    }
    return taken;
}

// The far end of the line, reading in a thread of its own while the test's thread is busy: as
// fast as the bytes come, or `chunk` bytes after every `pause`. A pseudo-terminal gives the
// sender room back about a kilobyte at a time, so a slow reader shows the control the line
// taking something only now and then.
class FarEndReader {
public:
    explicit FarEndReader(int master, qsizetype chunk = 4096,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : m_thread([this, master, chunk, pause] {
            QByteArray buffer(chunk, '\0');
            while (!m_stop) {
                std::this_thread::sleep_for(pause);
                pollfd line{master, POLLIN, 0};
                if (::poll(&line, 1, 5) <= 0)
                    continue;
                const ssize_t got = ::read(master, buffer.data(), size_t(chunk));
                if (got > 0)
                    m_received.append(buffer.constData(), got);
            }
        }) {}
    ~FarEndReader() { stop(); }

    QByteArray stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    std::atomic<bool> m_stop = false;
    QByteArray m_received;
    std::thread m_thread;
};

// How many of `frames` stand whole at the start of `wire`, and whether the next one is there in
// part. The wire must be the start of the frames sent, in order.
struct WireFrames {
    qsizetype whole = 0;
    bool cut = false;
};

WireFrames splitWire(const QList<QByteArray> &frames, const QByteArray &wire) {
    WireFrames split;
    qsizetype offset = 0;
    while (split.whole < frames.size() && offset + frames[split.whole].size() <= wire.size())
        offset += frames[split.whole++].size();
    split.cut = offset != wire.size();
    return split;
}

// Whether the frames told as started late are, in order, among the first `sent` of `frames`: a
// frame that started inside output() is told by its return, all the others by frameStarted.
bool toldInOrder(const QSignalSpy &started, const QList<QByteArray> &frames, qsizetype sent) {
    qsizetype next = 0;
    for (const QList<QVariant> &arguments : started) {
        const QByteArray told = arguments.constFirst().toByteArray();
        while (next < sent && frames[next] != told)
            ++next;
        if (next++ == sent)
            return false;
    }
    return true;
}

// Everything the far end gets until the line has been quiet for a while.
QByteArray drainWire(PseudoTerminal &line) {
    QByteArray wire;
    for (QByteArray read; !(read = line.readAll(300, 1)).isEmpty();)
        wire += read;
    return wire;
}

// The close's report of the rest of a frame in flight, with its byte count.
const QRegularExpression restInReport(u"残りの? (\\d+) バイト"_s);

// A directory that the test changes while the control holds it.
class ChangingDirectory final : public PortDirectory {
public:
    QList<PortDevice> devices() const override { return list; }
    QList<PortDevice> list;
};

// Opens the control on the pseudo-terminal the way the settings window leaves it, and waits
// until it has found no other program on the line.
CommError openOn(SerialPortControl &control) {
    control.setInputMode(1);
    control.setRThreshold(1);
    control.setRTSEnable(true);
    control.setDTREnable(true);
    const CommError refusal = control.setPortOpen(true);
    if (!QTest::qWaitFor([&control] { return !control.checkingHolders(); }))
        return u"the look at the line's other programs did not end"_s;
    return refusal;
}

} // namespace

class tst_SerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void startValues();
    void openAndClose();
    void openIsExclusive();
    void refusedOpen_data();
    void refusedOpen();
    void portNumber();
    void directoryReadAtOpen();

    void settings_data();
    void settings();
    void refusedOpenBySettings();
    void refusedSettingsLeaveTheLine();
    void handshaking();

    void outputArrivesExactly_data();
    void outputArrivesExactly();
    void slowReaderGetsWholeFrames();
    void closeSendsWhatWaits();
    void aCloseReturnsAtOnce();
    void closeGivesUpOnALineThatStopped();
    void closeWaitsForAFrameTheLineStillTakes_data();
    void closeWaitsForAFrameTheLineStillTakes();
    void aFrameTheBoardNeverTakesIsCutAfterTheBound();
    void aHangUpDuringTheReleaseSaysWhatItDropped();
    void openWaitsForTheDeviceToBeLetGo();
    void aHangUpEndsTheBackgroundWrite();
    void aReleaseThatCannotStartSaysWhatItDropped();

    void receive_data();
    void receive();
    void receiveEventOncePerArrival();
    void bufferKeepsOrderAcrossArrivals();
    void whatCameBeforeIsShownFirst_data();
    void whatCameBeforeIsShownFirst();
    void whatCameBeforeAHangUpIsShown();
    void inBufferCountIsCapped();

    void lostLine_data();
    void lostLine();
    void framesAreToldInTheOrderTheyStart();
    void aLossSaysWhatItDropped();

    void deviceOrder_data();
    void deviceOrder();

    void parseSettings_data();
    void parseSettings();

private:
    // Lock files go to a folder of the test's own, not to the machine's.
    PortAccess privateLocks() const {
        return PortAccess(PortUser::thisProcess(), u"/proc"_s, {m_locks.path()});
    }

    QTemporaryDir m_locks;
    std::unique_ptr<PseudoTerminal> m_line;
};

void tst_SerialPort::init() {
    m_line = std::make_unique<PseudoTerminal>();
    QVERIFY(m_line->isValid());
}

void tst_SerialPort::startValues() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QVERIFY(!control.portOpen());
    QCOMPARE(control.commPort(), 1);
    QCOMPARE(control.settings(), u"9600,n,8,1"_s);
    QCOMPARE(control.handshaking(), 0);
    QCOMPARE(control.inputMode(), 0);
    QCOMPARE(control.inBufferCount(), 0);
    QVERIFY(control.output("x").has_value());
}

void tst_SerialPort::openAndClose() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QSignalSpy events(&control, &CommControl::OnComm);
    // RTS and DTR cannot be set on a pseudo-terminal: that refuses neither them nor the opening.
    QCOMPARE(openOn(control), CommError());
    QVERIFY(control.portOpen());
    QCOMPARE(control.setPortOpen(true), CommError());
    QVERIFY(control.portOpen());
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(!control.portOpen());
    QCOMPARE(control.setPortOpen(false), CommError());

    // Closing gives the device back: it opens again, and works.
    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(control.output("again"), CommError());
    QCOMPARE(m_line->readAll(waitMs, 5), "again");
    QCOMPARE(events.count(), 0);
}

void tst_SerialPort::openIsExclusive() {
    SerialPortControl first(m_line->directory(), privateLocks());
    SerialPortControl second(m_line->directory(), privateLocks());
    QCOMPARE(first.setPortOpen(true), CommError());

    // The refusal names the program that holds the device: this one, through the first control.
    const CommError refusal = second.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->startsWith(u"Com1（%1）を開けません。"_s.arg(m_line->slavePath())),
             qPrintable(*refusal));
    QVERIFY2(
        refusal->contains(u"このプログラム自身（PID %1）がこのポートをすでに開いています"_s.arg(
            QCoreApplication::applicationPid())),
        qPrintable(*refusal));
    QVERIFY(!second.portOpen());
    QVERIFY(first.portOpen());

    QCOMPARE(first.setPortOpen(false), CommError());
    QCOMPARE(second.setPortOpen(true), CommError());
}

void tst_SerialPort::refusedOpen_data() {
    QTest::addColumn<QList<PortDevice>>("devices");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no device behind the port")
        << QList<PortDevice>{} << u"Com1 に対応するシリアル デバイスがありません。"_s;
    QTest::newRow("device path that does not exist")
        << QList<PortDevice>{{u"/dev/marvex-no-such-device"_s, {}, {}, {}}}
        << u"/dev/marvex-no-such-device"_s;
}

void tst_SerialPort::refusedOpen() {
    QFETCH(QList<PortDevice>, devices);
    QFETCH(QString, expected);
    SerialPortControl control(std::make_shared<FixedPortDirectory>(devices), privateLocks());
    QSignalSpy lost(&control, &CommControl::portLost);

    const CommError refusal = control.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(expected), qPrintable(*refusal));
    QVERIFY(!control.portOpen());
    QVERIFY(control.output("x").has_value());
    QTest::qWait(50);
    QCOMPARE(lost.count(), 0);
}

void tst_SerialPort::portNumber() {
    auto directory = std::make_shared<FixedPortDirectory>(QList<PortDevice>{
        {m_line->slavePath(), {}, {}, {}}, {u"/dev/marvex-second"_s, {}, {}, {}}});
    SerialPortControl control(directory, privateLocks());

    QCOMPARE(control.setCommPort(2), CommError());
    QCOMPARE(control.commPort(), 2);
    QCOMPARE(control.setCommPort(3),
             CommError(u"Com3 に対応するシリアル デバイスがありません。"_s));
    QCOMPARE(control.commPort(), 2);
    QVERIFY(control.setCommPort(0).has_value());

    QCOMPARE(control.setCommPort(1), CommError());
    QCOMPARE(control.setPortOpen(true), CommError());
    QVERIFY(control.setCommPort(2).has_value());
    QCOMPARE(control.commPort(), 1);
}

void tst_SerialPort::directoryReadAtOpen() {
    auto directory = std::make_shared<ChangingDirectory>();
    directory->list = {{m_line->slavePath(), {}, {}, {}}};
    SerialPortControl control(directory, privateLocks());
    QCOMPARE(control.setCommPort(1), CommError());

    directory->list.clear();
    QCOMPARE(control.setPortOpen(true),
             CommError(u"Com1 に対応するシリアル デバイスがありません。"_s));
    QVERIFY(!control.portOpen());

    directory->list = {{m_line->slavePath(), {}, {}, {}}};
    QCOMPARE(control.setPortOpen(true), CommError());
}

void tst_SerialPort::settings_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");

    for (const bool open : {false, true}) {
        const char *state = open ? "open" : "closed";
        QTest::addRow("%s: speed and stop bits", state) << open << u"19200,n,8,2"_s << true;
        QTest::addRow("%s: upper-case parity kept as written", state)
            << open << u"38400,N,8,1"_s << true;
        QTest::addRow("%s: malformed", state) << open << u"9600,x,8,1"_s << false;
        QTest::addRow("%s: three fields", state) << open << u"9600,n,8"_s << false;
        QTest::addRow("%s: 1.5 stop bits", state) << open << u"9600,n,8,1.5"_s << false;
        QTest::addRow("%s: 4 data bits", state) << open << u"9600,n,4,1"_s << false;
    }
    // The device decides only when it is asked: a pseudo-terminal has no parity.
    QTest::newRow("closed: even parity") << false << u"9600,e,8,1"_s << true;
    QTest::newRow("open: even parity") << true << u"9600,e,8,1"_s << false;
}

void tst_SerialPort::settings() {
    QFETCH(bool, open);
    QFETCH(QString, settings);
    QFETCH(bool, accepted);
    SerialPortControl control(m_line->directory(), privateLocks());
    if (open)
        QCOMPARE(control.setPortOpen(true), CommError());

    const CommError refusal = control.setSettings(settings);
    QCOMPARE(!refusal.has_value(), accepted);
    if (refusal)
        QVERIFY(!refusal->isEmpty());
    QCOMPARE(control.settings(), accepted ? settings : u"9600,n,8,1"_s);
    QCOMPARE(control.portOpen(), open);
    if (open)
        QCOMPARE(m_line->baudRate(), accepted ? settings.section(u',', 0, 0).toInt() : 9600);
}

void tst_SerialPort::refusedOpenBySettings() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setSettings(u"9600,e,8,1"_s), CommError());

    const CommError refusal = control.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(u"パリティ"), qPrintable(*refusal));
    QVERIFY(!control.portOpen());

    QCOMPARE(control.setSettings(u"9600,n,8,1"_s), CommError());
    QCOMPARE(control.setPortOpen(true), CommError());
}

void tst_SerialPort::refusedSettingsLeaveTheLine() {
    // The speed goes to the device before the parity is refused; the line must not keep it.
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setSettings(u"19200,n,8,1"_s), CommError());
    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(m_line->baudRate(), 19200);

    QVERIFY(control.setSettings(u"38400,e,8,1"_s).has_value());
    QCOMPARE(m_line->baudRate(), 19200);
    QCOMPARE(control.settings(), u"19200,n,8,1"_s);
    QCOMPARE(control.output("still"), CommError());
    QCOMPARE(m_line->readAll(waitMs, 5), "still");
}

void tst_SerialPort::handshaking() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QVERIFY(control.setHandshaking(4).has_value());
    QVERIFY(control.setHandshaking(-1).has_value());
    QCOMPARE(control.handshaking(), 0);

    QCOMPARE(control.setHandshaking(3), CommError());
    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(control.setHandshaking(0), CommError());
    QCOMPARE(control.handshaking(), 0);
}

void tst_SerialPort::outputArrivesExactly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("every byte value") << allByteValues();
    QTest::newRow("a frame as large as the transmit queue")
        << pattern(TransmitQueue::defaultCapacity);
}

void tst_SerialPort::outputArrivesExactly() {
    QFETCH(QByteArray, bytes);
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());

    QCOMPARE(control.output(bytes), CommError());
    const QByteArray arrived = m_line->readAll(30000, bytes.size());
    QCOMPARE(arrived.size(), bytes.size());
    QVERIFY(arrived == bytes);
}

void tst_SerialPort::slowReaderGetsWholeFrames() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy events(&control, &CommControl::OnComm);

    // The far end reads nothing: the device fills, then the queue.
    const QList<QByteArray> taken = sendUntilFull(control);
    QVERIFY(taken.size() < 400);
    const QByteArray refused = frame(int(taken.size()));
    QVERIFY(control.output(refused).has_value());
    QVERIFY(control.portOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), waitMs);
    QCOMPARE(control.commEvent(), CommEventCode::TxFull);

    // Once it reads, it gets every frame taken, whole and in order, and none of the refused.
    const QByteArray expected = taken.join();
    QByteArray wire = m_line->readAll(waitMs, expected.size());
    QCOMPARE(wire.size(), expected.size());
    QVERIFY(wire == expected);
    QVERIFY(control.portOpen());

    // The next frame goes out at once.
    QCOMPARE(control.output("*IDN?\r"), CommError());
    QCOMPARE(m_line->readAll(waitMs, 6), QByteArray("*IDN?\r"));
}

void tst_SerialPort::closeSendsWhatWaits() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy unsent(&control, &CommControl::unsentAtClose);
    QSignalSpy started(&control, &CommControl::frameStarted);
    const QList<QByteArray> taken = sendUntilFull(control);

    // The far end starts reading as the port closes: every frame goes out, and the starts of
    // those that waited are told, after the close too.
    FarEndReader reader(m_line->masterFd());
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(!control.portOpen());
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), waitMs));
    // The kernel hands the last bytes to the far end a little after the device took them. The
    // reader stops first: two readers at once would take the bytes in turns.
    QByteArray wire = reader.stop();
    wire += drainWire(*m_line);
    const QByteArray expected = taken.join();
    QCOMPARE(wire.size(), expected.size());
    QCOMPARE(wire, expected);
    // The last frame waited in the queue at the close: its start was told after it.
    const auto lastTold = [&started] {
        return started.isEmpty() ? QByteArray() : started.constLast().constFirst().toByteArray();
    };
    QTRY_COMPARE(lastTold(), taken.constLast());
    QVERIFY(toldInOrder(started, taken, taken.size()));
    QCOMPARE(unsent.count(), 0);

    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(control.output("*RST\r"), CommError());
    QCOMPARE(m_line->readAll(waitMs, 5), QByteArray("*RST\r"));
}

// The close neither waits for the line nor runs the event loop; the device stays held until
// what the line owes has gone out.
void tst_SerialPort::aCloseReturnsAtOnce() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    fillLine(control);
    bool turned = false;
    QTimer::singleShot(0, this, [&] { turned = true; });
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(!turned);
    QVERIFY(!control.portOpen());
    QVERIFY(DeviceRelease::isReleasing(m_line->slavePath()));
    const CommError again = control.setPortOpen(true);
    QVERIFY(again.has_value());
    QVERIFY2(again->contains(u"まだ閉じている途中"_s), qPrintable(*again));

    drainWire(*m_line);
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), waitMs));
    QCOMPARE(control.setPortOpen(true), CommError());
}

void tst_SerialPort::closeGivesUpOnALineThatStopped() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setSettings(u"19200,n,8,1"_s), CommError());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy unsent(&control, &CommControl::unsentAtClose);
    QSignalSpy started(&control, &CommControl::frameStarted);
    const QList<QByteArray> taken = fillLine(control);

    // Nobody reads: the frames not started by the close's bound are dropped, and the report
    // says so.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"送らずにポートを閉じました"_s));
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(!control.portOpen());
    QVERIFY(unsent.wait(waitMs));
    const QString report = unsent.constLast().constFirst().toString();
    QVERIFY2(report.contains(u"送らずにポートを閉じました"_s), qPrintable(report));

    // Once the far end reads again it gets whole frames in order, the one in flight at the close
    // completed; nothing of ours follows. Exactly those were told as started; the frames after
    // them were dropped, as the report says.
    const QByteArray wire = drainWire(*m_line);
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), waitMs));
    QVERIFY(taken.join().startsWith(wire));
    const WireFrames split = splitWire(taken, wire);
    QVERIFY2(!split.cut, qPrintable(report));
    const qsizetype dropped = taken.size() - split.whole;
    QVERIFY2(report.contains(u"コマンド %1 件を送らずに"_s.arg(dropped)), qPrintable(report));
    QTest::qWait(50);
    QVERIFY(toldInOrder(started, taken, split.whole));
    // A pseudo-terminal reports no bytes held in the device: the only count is of the rest
    // that the close handed on, which is less than a frame.
    const QRegularExpressionMatch rest = restInReport.match(report);
    if (rest.hasMatch())
        QVERIFY(rest.captured(1).toInt() < taken.first().size());
    QVERIFY2(!QString(report).remove(restInReport).contains(u"バイト"_s), qPrintable(report));
    // What a stopped device still holds goes out at the line's settings, not at those it had
    // before the control opened it.
    QCOMPARE(m_line->baudRate(), 19200);

    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(control.output("*RST\r"), CommError());
    QCOMPARE(m_line->readAll(waitMs, 5), QByteArray("*RST\r"));
}

void tst_SerialPort::closeWaitsForAFrameTheLineStillTakes_data() {
    QTest::addColumn<int>("chunk");
    // The pseudo-terminal gives room back often enough for the release to see the line take
    // bytes.
    QTest::newRow("96 bytes every 100 ms") << 96;
    // It gives room back only every several seconds: the release waits for it.
    QTest::newRow("5 bytes every 100 ms") << 5;
}

void tst_SerialPort::closeWaitsForAFrameTheLineStillTakes() {
    QFETCH(int, chunk);
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy unsent(&control, &CommControl::unsentAtClose);
    const QList<QByteArray> taken = fillLine(control);

    // The far end reads again, slowly, from the close on.
    FarEndReader reader(m_line->masterFd(), chunk, std::chrono::milliseconds(100));
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), 40000));
    qInfo("the device was let go after %lld ms", closing.elapsed());
    QByteArray wire = reader.stop();
    wire += drainWire(*m_line);
    QTest::qWait(50);
    const QString report =
        unsent.isEmpty() ? QString() : unsent.constLast().constFirst().toString();

    QVERIFY(taken.join().startsWith(wire));
    const WireFrames split = splitWire(taken, wire);
    QVERIFY2(!split.cut, qPrintable(report));
    const qsizetype dropped = taken.size() - split.whole;
    QCOMPARE(report.contains(u"コマンド %1 件を送らずに"_s.arg(dropped)), dropped > 0);
}

void tst_SerialPort::aFrameTheBoardNeverTakesIsCutAfterTheBound() {
    SerialPortControl control(m_line->directory(), privateLocks());
    control.setReleaseStallLimit(std::chrono::milliseconds(300));
    QCOMPARE(openOn(control), CommError());
    const QList<QByteArray> taken = fillLine(control);

    QSignalSpy unsent(&control, &CommControl::unsentAtClose);
    const QString givenUp = u"デバイスが 0\\.\\d 秒のあいだ何も受け取らなかったため、送信中だった"
                            u"コマンドの残り (\\d+) バイトを破棄しました"_s;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"送らずにポートを閉じました"_s));
    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), waitMs));

    // The far end never read within the bound: the device is let go, and what the far end reads
    // afterwards ends with the head of the frame, exactly as long as the report said it lacks.
    const QByteArray wire = drainWire(*m_line);
    QVERIFY(taken.join().startsWith(wire));
    const WireFrames split = splitWire(taken, wire);
    QTRY_COMPARE(unsent.count(), 1);
    const QString report = unsent.constFirst().constFirst().toString();
    if (!split.cut)
        QSKIP("the line filled up at the end of a frame: no frame was in flight");
    const QRegularExpressionMatch told = QRegularExpression(givenUp).match(report);
    QVERIFY2(told.hasMatch(), qPrintable(report));
    qsizetype whole = 0;
    for (qsizetype i = 0; i < split.whole; ++i)
        whole += taken[i].size();
    QCOMPARE(wire.size() - whole + told.captured(1).toInt(), taken[split.whole].size());
    QCOMPARE(control.setPortOpen(true), CommError());
}

// The line hangs up while the release waits for it: what was dropped and cut is told, and it is
// no loss of an opening, which the close had ended already.
void tst_SerialPort::aHangUpDuringTheReleaseSaysWhatItDropped() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setSettings(u"38400,n,8,1"_s), CommError());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy lost(&control, &CommControl::portLost);
    QSignalSpy unsent(&control, &CommControl::unsentAtClose);
    const QList<QByteArray> taken = fillLine(control);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"送らずにポートを閉じました"_s));
    QCOMPARE(control.setPortOpen(false), CommError());
    // Past the bound for frames to start, the far end takes what had reached it, then hangs up.
    QTest::qWait(1200);
    QByteArray wire;
    QByteArray piece(4096, '\0');
    for (ssize_t got; (got = ::read(m_line->masterFd(), piece.data(), 4096)) > 0;)
        wire.append(piece.constData(), got);
    m_line->closeMaster();
    QVERIFY(DeviceRelease::finishAll(std::chrono::milliseconds(waitMs)));

    QTRY_VERIFY(!unsent.isEmpty());
    const QString report = unsent.constLast().constFirst().toString();
    const WireFrames split = splitWire(taken, wire);
    const qsizetype dropped = taken.size() - split.whole - (split.cut ? 1 : 0);
    QVERIFY(dropped > 0);
    QVERIFY2(report.contains(u"コマンド %1 件を送らずに"_s.arg(dropped)), qPrintable(report));
    // The release may still hand a started frame's rest on between the far end's last read and
    // its hang-up, so the report, not the wire read, says whether a rest was given up; if one was,
    // the hang-up is its reason.
    if (report.contains(u"途中で切れて"_s))
        QVERIFY2(report.contains(u"回線が切れたため"_s), qPrintable(report));
    QCOMPARE(lost.count(), 0);
}

void tst_SerialPort::openWaitsForTheDeviceToBeLetGo() {
    // A close still under way in the background holds the device: an opening says so rather
    // than open a second handle beside it.
    const QByteArray path = QFile::encodeName(m_line->slavePath());
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    std::promise<void> letGo;
    std::shared_future<void> mayClose = letGo.get_future().share();
    DeviceRelease::inBackground(fd, {}, [mayClose](int descriptor) {
        mayClose.wait();
        ::close(descriptor);
    });

    SerialPortControl control(m_line->directory(), privateLocks());
    const CommError refusal = control.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(u"まだ閉じている途中"_s), qPrintable(*refusal));
    QVERIFY(!control.portOpen());

    // The program's end waits for it no longer than it goes without progress, and says so.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"デバイス 1 件の解放が 0.1 秒のあいだ"
                                                          u"進まないため、待たずに終了します"_s));
    QVERIFY(!DeviceRelease::finishAll(std::chrono::milliseconds(100)));

    letGo.set_value();
    QVERIFY(DeviceRelease::finishAll(std::chrono::milliseconds(waitMs)));
    QVERIFY(DeviceRelease::waitFor(m_line->slavePath(), 0));
    QCOMPARE(control.setPortOpen(true), CommError());
}

void tst_SerialPort::aHangUpEndsTheBackgroundWrite() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    fillLine(control);
    // Expected before the release's thread starts: the test's log is not for two threads.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^%1: "_s.arg(
                                           QRegularExpression::escape(m_line->slavePath()))));
    QCOMPARE(control.setPortOpen(false), CommError());

    // The far end hangs up instead of reading: what waits is given up at once, not after the
    // release's stall limit, and logged.
    m_line->closeMaster();
    QVERIFY(DeviceRelease::finishAll(std::chrono::milliseconds(waitMs)));
}

void tst_SerialPort::aReleaseThatCannotStartSaysWhatItDropped() {
    // A descriptor that is no longer valid: nothing can go out, and neither the rest of the
    // frame in flight nor the frame after it is dropped silently.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(u"^/dev/ttyUSB9: 送信を待っていたコマンド 1 件を送らずに.*残り 4 "
                           u"バイトを破棄しました"_s));
    DeviceRelease::Owed owed;
    owed.frames.push("*255\r");
    owed.frames.push("*RST\r");
    owed.frames.writeTo(
        [](const char *, qint64, bool startsFrame) -> qint64 { return startsFrame ? 1 : 0; });
    QCOMPARE(owed.frames.startedRest(), "255\r");
    owed.device = u"/dev/ttyUSB9"_s;
    int closed = 0;
    DeviceRelease::inBackground(-1, owed, [&](int) { ++closed; });
    QCOMPARE(closed, 1);
    QVERIFY(DeviceRelease::finishAll(std::chrono::milliseconds(0)));
}

void tst_SerialPort::receive_data() {
    QTest::addColumn<int>("inputLen");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("one at a time: every byte value") << 1 << allByteValues();
    QTest::newRow("all at once: every byte value") << 0 << allByteValues();
    QTest::newRow("one at a time: many arrivals") << 1 << pattern(256 * 1024);
    QTest::newRow("in pieces of 100") << 100 << pattern(10000);
}

void tst_SerialPort::receive() {
    QFETCH(int, inputLen);
    QFETCH(QByteArray, bytes);
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());

    // Drains like the program's handler: as long as bytes wait, InputLen at a time.
    QByteArray received;
    int events = 0;
    bool pieceTooLong = false;
    connect(&control, &CommControl::OnComm, this, [&] {
        QCOMPARE(control.commEvent(), CommEventCode::Receive);
        ++events;
        control.setInputLen(inputLen);
        while (control.inBufferCount() != 0) {
            const QByteArray piece = control.input();
            pieceTooLong = pieceTooLong || (inputLen > 0 && piece.size() > inputLen);
            received += piece;
        }
    });

    QVERIFY(m_line->write(bytes, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), bytes.size(), 30000);
    QVERIFY(received == bytes);
    QVERIFY(!pieceTooLong);
    QVERIFY(events >= 1);
    QCOMPARE(control.inBufferCount(), 0);
    QVERIFY(control.input().isEmpty());
}

void tst_SerialPort::receiveEventOncePerArrival() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy events(&control, &CommControl::OnComm);

    // A handler that leaves the bytes waiting is not called again for them.
    QVERIFY(m_line->write("0123456789"));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 10, waitMs);
    QCOMPARE(events.count(), 1);
    QTest::qWait(100);
    QCOMPARE(events.count(), 1);

    QVERIFY(m_line->write("abcde"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 2, waitMs);
    QCOMPARE(control.inBufferCount(), 15);
    QCOMPARE(control.input(), "0123456789abcde");

    // With RThreshold 0 bytes wait without an event.
    QCOMPARE(control.setRThreshold(0), CommError());
    QVERIFY(m_line->write("quiet"));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 5, waitMs);
    QCOMPARE(events.count(), 2);
}

void tst_SerialPort::bufferKeepsOrderAcrossArrivals() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setPortOpen(true), CommError());
    const QByteArray bytes = pattern(9000);

    QVERIFY(m_line->write(bytes.first(3000)));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 3000, waitMs);
    control.setInputLen(1000);
    QCOMPARE(control.input(), bytes.first(1000));

    QVERIFY(m_line->write(bytes.sliced(3000, 3000)));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 5000, waitMs);
    QCOMPARE(control.input(), bytes.sliced(1000, 1000));

    QVERIFY(m_line->write(bytes.sliced(6000)));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 7000, waitMs);
    control.setInputLen(0);
    QCOMPARE(control.input(), bytes.sliced(2000));
    QCOMPARE(control.inBufferCount(), 0);
}

// What the device holds when a frame starts or the port closes, not yet reported, is still handed
// on first, so that the monitor shows it before the frame and nothing of it is lost at the close.
void tst_SerialPort::whatCameBeforeIsShownFirst_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("a frame starts") << false;
    QTest::newRow("the port closes") << true;
}

void tst_SerialPort::whatCameBeforeIsShownFirst() {
    QFETCH(bool, closing);
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QByteArray handedOn;
    connect(&control, &CommControl::OnComm, this, [&] {
        if (control.commEvent() == CommEventCode::Receive)
            handedOn += control.input();
    });
    QByteArray streamed;
    for (int piece = 0; piece < 20; ++piece) {
        const QByteArray bytes = "R: " + QByteArray::number(piece) + '\r';
        QVERIFY(m_line->write(bytes));
        streamed += bytes;
        QTRY_COMPARE_WITH_TIMEOUT(handedOn, streamed, waitMs);
    }
    // The last piece reaches the device while the window is busy, so the control has had no
    // chance to read it yet.
    QVERIFY(m_line->write("R: LAST\r"));
    QThread::msleep(100);
    if (closing) {
        QCOMPARE(control.setPortOpen(false), CommError());
    } else {
        CommControl::FrameStart start = CommControl::FrameStart::Later;
        QCOMPARE(control.output("MEAS?\r", start), CommError());
        QCOMPARE(start, CommControl::FrameStart::Now);
    }
    QCOMPARE(handedOn, streamed + "R: LAST\r");
}

// A hang-up throws away what the device holds, so nothing the board sent while the window was
// idle may wait there: a board that answers and then goes (an adapter pulled, a board that resets)
// still has its last answer shown. A few rounds, since a stream's pieces and the hang-up meet
// at any moment.
void tst_SerialPort::whatCameBeforeAHangUpIsShown() {
    for (int round = 0; round < 3; ++round) {
        PseudoTerminal line;
        QVERIFY(line.isValid());
        SerialPortControl control(line.directory(), privateLocks());
        QCOMPARE(openOn(control), CommError());
        QByteArray handedOn;
        connect(&control, &CommControl::OnComm, this, [&] {
            if (control.commEvent() == CommEventCode::Receive)
                handedOn += control.input();
        });
        QSignalSpy lost(&control, &CommControl::portLost);
        // A board that streams small pieces steadily, as a slow line delivers them.
        QByteArray streamed;
        for (int piece = 0; piece < 60; ++piece) {
            const QByteArray bytes = "R: " + QByteArray::number(piece) + '\r';
            QVERIFY(line.write(bytes));
            streamed += bytes;
            QTest::qWait(4);
        }
        QVERIFY(line.write("R: LAST\r"));
        streamed += "R: LAST\r";
        QTest::qWait(3);
        line.closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, waitMs);
        QCOMPARE(handedOn, streamed);
    }
}

void tst_SerialPort::inBufferCountIsCapped() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(control.setPortOpen(true), CommError());
    const QByteArray bytes = pattern(40000);

    QVERIFY(m_line->write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 32767, waitMs);
    QTest::qWait(50);
    QCOMPARE(control.inBufferCount(), 32767);
    QCOMPARE(control.input(), bytes);
}

void tst_SerialPort::lostLine_data() {
    QTest::addColumn<bool>("byWrite");
    QTest::newRow("found by the receive path") << false;
    QTest::newRow("found by Output") << true;
}

void tst_SerialPort::lostLine() {
    QFETCH(bool, byWrite);
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy lost(&control, &CommControl::portLost);
    QSignalSpy events(&control, &CommControl::OnComm);

    m_line->closeMaster();
    if (byWrite) {
        QVERIFY(control.output("lost").has_value());
        QVERIFY(!control.portOpen());
        // Reported from the event loop, not from inside the call.
        QCOMPARE(lost.count(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, waitMs);
    QVERIFY(!control.portOpen());
    QVERIFY(!lost.first().first().toString().isEmpty());

    QTest::qWait(200);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(events.count(), 0);
    // A send after the loss is refused with the loss's own reason.
    QCOMPARE(control.output("x"), CommError(lost.first().first().toString()));
    QCOMPARE(control.setPortOpen(false), CommError());
}

void tst_SerialPort::framesAreToldInTheOrderTheyStart() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    // The order in which the caller learns of the starts: "Now" at once, the others as told.
    QList<QByteArray> told;
    connect(&control, &CommControl::frameStarted, this,
            [&told](const QByteArray &started) { told << started; });
    const auto send = [&](const QByteArray &bytes) {
        CommControl::FrameStart start = CommControl::FrameStart::Later;
        QCOMPARE(control.output(bytes, start), CommError());
        if (start == CommControl::FrameStart::Now)
            told << bytes;
    };

    const QByteArray filler = m_line->fillLine();
    for (int number = 0; number < 3; ++number)
        send(frame(number));
    QTest::qWait(50);
    QVERIFY(told.isEmpty());

    // Room opens while no event is handled: the frames waiting start inside the next send,
    // which must not overtake them, nor may the send after it.
    char chunk[4096];
    QVERIFY(::read(m_line->masterFd(), chunk, sizeof chunk) > 0);
    send(frame(3));
    send(frame(4));
    QVERIFY(told.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 5, waitMs);
    QCOMPARE(told, (QList<QByteArray>{frame(0), frame(1), frame(2), frame(3), frame(4)}));

    // With nothing ahead of it, a frame starts at once.
    send(frame(5));
    QCOMPARE(told.size(), 6);
    const QByteArray wire = m_line->readAll(waitMs, filler.size() + 6 * frame(0).size());
    QVERIFY(wire.endsWith(told.join()));
}

void tst_SerialPort::aLossSaysWhatItDropped() {
    SerialPortControl control(m_line->directory(), privateLocks());
    QCOMPARE(openOn(control), CommError());
    QSignalSpy lost(&control, &CommControl::portLost);
    QSignalSpy started(&control, &CommControl::frameStarted);
    m_line->fillLine();
    for (int number = 0; number < 4; ++number)
        QCOMPARE(control.output(frame(number)), CommError());

    const QString dropped = u"送信を待っていたコマンド 4 件は送っていません。"_s;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(dropped)));
    m_line->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, waitMs);
    const QString reason = lost.first().first().toString();
    QVERIFY2(reason.endsWith(dropped), qPrintable(reason));
    QCOMPARE(started.count(), 0);
}

void tst_SerialPort::deviceOrder_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("USB adapters first, each group natural")
        << QStringList{u"ttyUSB1"_s, u"ttyACM0"_s, u"ttyS10"_s, u"ttyS2"_s, u"ttyS0"_s}
        << QStringList{u"ttyACM0"_s, u"ttyUSB1"_s, u"ttyS0"_s, u"ttyS2"_s, u"ttyS10"_s};
    QTest::newRow("numbers by value")
        << QStringList{u"ttyUSB10"_s, u"ttyUSB2"_s, u"ttyUSB0"_s, u"ttyUSB01"_s}
        << QStringList{u"ttyUSB0"_s, u"ttyUSB01"_s, u"ttyUSB2"_s, u"ttyUSB10"_s};
    QTest::newRow("other kinds after all USB adapters")
        << QStringList{u"rfcomm0"_s, u"ttyS0"_s, u"ttyAMA1"_s, u"ttyACM3"_s, u"ttyAMA0"_s}
        << QStringList{u"ttyACM3"_s, u"rfcomm0"_s, u"ttyAMA0"_s, u"ttyAMA1"_s, u"ttyS0"_s};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void tst_SerialPort::deviceOrder() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QList<PortDevice> devices;
    for (const QString &name : std::as_const(names))
        devices.append({u"/dev/"_s + name, name + u" の説明"_s, u"maker"_s, name});

    const QList<PortDevice> ordered = orderPortDevices(devices);
    QStringList orderedNames;
    for (const PortDevice &device : ordered) {
        QCOMPARE(device.path, u"/dev/"_s + device.serialNumber);
        QCOMPARE(device.description, device.serialNumber + u" の説明"_s);
        orderedNames << device.serialNumber;
    }
    QCOMPARE(orderedNames, expected);
}

void tst_SerialPort::parseSettings_data() {
    using Parity = LineSettings::Parity;
    using StopBits = LineSettings::StopBits;
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<LineSettings>("expected");

    QTest::newRow("start value") << u"9600,n,8,1"_s << true
                                 << LineSettings{9600, Parity::None, 8, StopBits::One};
    QTest::newRow("upper-case parity, two stop bits")
        << u"19200,E,8,2"_s << true << LineSettings{19200, Parity::Even, 8, StopBits::Two};
    QTest::newRow("one and a half stop bits")
        << u"9600,n,8,1.5"_s << true << LineSettings{9600, Parity::None, 8, StopBits::OneAndHalf};
    QTest::newRow("odd, seven data bits")
        << u"300,O,7,1"_s << true << LineSettings{300, Parity::Odd, 7, StopBits::One};
    QTest::newRow("mark") << u"1200,m,5,1"_s << true
                          << LineSettings{1200, Parity::Mark, 5, StopBits::One};
    QTest::newRow("space") << u"1200,S,4,2"_s << true
                           << LineSettings{1200, Parity::Space, 4, StopBits::Two};

    const LineSettings none;
    QTest::newRow("empty") << QString() << false << none;
    QTest::newRow("three fields") << u"9600,n,8"_s << false << none;
    QTest::newRow("five fields") << u"9600,n,8,1,1"_s << false << none;
    QTest::newRow("speed not a number") << u"fast,n,8,1"_s << false << none;
    QTest::newRow("speed with sign") << u"+9600,n,8,1"_s << false << none;
    QTest::newRow("speed zero") << u"0,n,8,1"_s << false << none;
    QTest::newRow("unknown parity") << u"9600,x,8,1"_s << false << none;
    QTest::newRow("parity word") << u"9600,None,8,1"_s << false << none;
    QTest::newRow("nine data bits") << u"9600,n,9,1"_s << false << none;
    QTest::newRow("three data bits") << u"9600,n,3,1"_s << false << none;
    QTest::newRow("three stop bits") << u"9600,n,8,3"_s << false << none;
    QTest::newRow("blank inside") << u"9600, n,8,1"_s << false << none;
}

void tst_SerialPort::parseSettings() {
    QFETCH(QString, settings);
    QFETCH(bool, valid);
    QFETCH(LineSettings, expected);

    const auto parsed = parseSettingsString(settings);
    if (valid) {
        QVERIFY(std::holds_alternative<LineSettings>(parsed));
        QCOMPARE(std::get<LineSettings>(parsed), expected);
    } else {
        QVERIFY(std::holds_alternative<QString>(parsed));
        QVERIFY(std::get<QString>(parsed).contains(settings));
    }
}

QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
