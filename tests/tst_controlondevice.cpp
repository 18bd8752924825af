#include "serial/SerialPortControl.h"
#include "support/FakeDevice.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <sys/ioctl.h>

using namespace Qt::Literals::StringLiterals;

using Codes = QList<int>;
using Rooms = QList<qsizetype>;

Q_DECLARE_METATYPE(LineErrorCounts)

namespace {

constexpr int waitMs = 5000;

const QString hangUpText = u"回線が切れました"_s;

} // namespace

// The serial control's own behaviour on a device that the test plays: what goes out, what it
// tells of it, and how it ends an opening, without a terminal of the machine.
class tst_ControlOnDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void framesGoOutWholeAndInOrder_data();
    void framesGoOutWholeAndInOrder();
    void aFrameThatStartsLateIsToldWhenItStarts();
    void aFullQueueRefusesTheFrameWithEvent1010_data();
    void aFullQueueRefusesTheFrameWithEvent1010();
    void aHangUpIsOneLoss_data();
    void aHangUpIsOneLoss();
    void lineChangesGiveTheirEvents_data();
    void lineChangesGiveTheirEvents();
    void closeHandsARestToTheBackground_data();
    void closeHandsARestToTheBackground();
    void aCloseBeforeTheLookForOthersSendsNothing();

private:
    void open() {
        QCOMPARE(m_control->setPortOpen(true), CommError());
        QVERIFY(m_device);
        QTRY_VERIFY(!m_control->checkingHolders());
    }

    QPointer<FakeDevice> m_device;
    std::unique_ptr<SerialPortControl> m_control;
};

void tst_ControlOnDevice::init() {
    PortDevice device;
    device.path = u"/fake/ttyF0"_s;
    m_control = std::make_unique<SerialPortControl>(
        std::make_shared<FixedPortDirectory>(QList<PortDevice>{device}), PortAccess(),
        FakeDevice::opener(m_device));
}

void tst_ControlOnDevice::cleanup() {
    m_control.reset();
}

void tst_ControlOnDevice::framesGoOutWholeAndInOrder_data() {
    // How much room the device makes each time the far end reads.
    QTest::addColumn<qsizetype>("firstRoom");
    QTest::addColumn<Rooms>("rooms");
    QTest::newRow("the device takes everything at once") << qsizetype(1 << 20) << Rooms{};
    QTest::newRow("the device takes 3 bytes at a time") << qsizetype(3) << Rooms(20, 3);
    QTest::newRow("the device is full, then takes a frame and a half")
        << qsizetype(0) << Rooms{9, 0, 40};
}

// A device that takes part of a frame gets its rest before any other frame: the board never
// reads two frames woven together.
void tst_ControlOnDevice::framesGoOutWholeAndInOrder() {
    QFETCH(qsizetype, firstRoom);
    QFETCH(Rooms, rooms);
    open();
    m_device->setRoom(firstRoom);
    const QList<QByteArray> frames{"*IDN?\r", "OUTPUT BYTE0,7\r", "OUTPUT BYTE1,255\r"};
    for (const QByteArray &frame : frames)
        QCOMPARE(m_control->output(frame), CommError());
    for (const qsizetype room : std::as_const(rooms)) {
        m_device->setRoom(room);
        QCoreApplication::processEvents();
    }
    QCOMPARE(m_device->record()->taken, frames.join());
    QVERIFY(m_control->portOpen());
}

// A frame is told when its first byte goes to the device, not when it is taken, and in order.
void tst_ControlOnDevice::aFrameThatStartsLateIsToldWhenItStarts() {
    open();
    QList<QPair<QByteArray, qsizetype>> told;
    connect(m_control.get(), &CommControl::frameStarted, this, [&](const QByteArray &frame) {
        told.append({frame, m_device->record()->taken.size()});
    });

    CommControl::FrameStart start = CommControl::FrameStart::Later;
    QCOMPARE(m_control->output("A1\r", start), CommError());
    QCOMPARE(start, CommControl::FrameStart::Now);

    m_device->setRoom(0);
    QCOMPARE(m_control->output("B22\r", start), CommError());
    QCOMPARE(start, CommControl::FrameStart::Later);
    QCOMPARE(m_control->output("C333\r", start), CommError());
    QCOMPARE(start, CommControl::FrameStart::Later);
    QTest::qWait(50);
    QVERIFY(told.isEmpty());

    // B's first byte and only that goes: B is told, C is not.
    m_device->setRoom(1);
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, waitMs);
    QCOMPARE(told.first().first, "B22\r");
    QCOMPARE(told.first().second, qsizetype(4));
    QTest::qWait(50);
    QCOMPARE(told.size(), 1);

    m_device->setRoom(100);
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, waitMs);
    QCOMPARE(told.last().first, "C333\r");
    QCOMPARE(told.last().second, qsizetype(12));
    QCOMPARE(m_device->record()->taken, "A1\rB22\rC333\r");
}

void tst_ControlOnDevice::aFullQueueRefusesTheFrameWithEvent1010_data() {
    // How much of the first frame the device takes before it takes nothing more.
    QTest::addColumn<qsizetype>("room");
    // How many frames the queue takes before it refuses one.
    QTest::addColumn<int>("fit");
    QTest::newRow("the device takes nothing") << qsizetype(0) << 7;
    // What the device took of the frame in flight is room for another frame.
    QTest::newRow("the device took part of the first frame") << qsizetype(100) << 8;
}

// A queue that is full refuses a frame whole and leaves the port open; event 1010 follows from
// the event loop, once, and the frames taken before still go out, whole and in order.
void tst_ControlOnDevice::aFullQueueRefusesTheFrameWithEvent1010() {
    QFETCH(qsizetype, room);
    QFETCH(int, fit);
    open();
    m_device->setRoom(room);
    QSignalSpy events(m_control.get(), &CommControl::OnComm);
    // Frames of 265 bytes, each its own, so that a frame cut, doubled or out of place shows.
    const auto frameOf = [](int number) {
        return QByteArray::number(number).rightJustified(264, '0') + '\r';
    };
    QList<QByteArray> taken;
    CommError refusal;
    for (int number = 0; number < 100 && !refusal; ++number) {
        refusal = m_control->output(frameOf(number));
        if (!refusal)
            taken << frameOf(number);
    }
    QVERIFY(refusal.has_value());
    QCOMPARE(taken.size(), fit);
    QVERIFY2(refusal->contains(u"送信バッファの 2048 バイト"_s), qPrintable(*refusal));
    QVERIFY(m_control->portOpen());
    QCOMPARE(events.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, waitMs);
    QCOMPARE(m_control->commEvent(), CommEventCode::TxFull);
    QTest::qWait(50);
    QCOMPARE(events.count(), 1);

    QSignalSpy started(m_control.get(), &CommControl::frameStarted);
    m_device->setRoom(1 << 20);
    // The frames that waited are told as they start, the last one too.
    const auto lastTold = [&started] {
        return started.isEmpty() ? QByteArray() : started.constLast().constFirst().toByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastTold(), taken.constLast(), waitMs);
    const QByteArray wire = taken.join();
    QCOMPARE(m_device->record()->taken, wire);
    // With nothing ahead of it, the next frame starts within the call.
    CommControl::FrameStart start = CommControl::FrameStart::Later;
    QCOMPARE(m_control->output("*IDN?\r", start), CommError());
    QCOMPARE(start, CommControl::FrameStart::Now);
    QCOMPARE(m_device->record()->taken, wire + "*IDN?\r");
}

enum class HangUpSeen { ByTheRead, ByTheNextOutput, ByTheLineWatch };
Q_DECLARE_METATYPE(HangUpSeen)

void tst_ControlOnDevice::aHangUpIsOneLoss_data() {
    QTest::addColumn<HangUpSeen>("seen");
    QTest::addColumn<bool>("frameInFlight");
    QTest::addColumn<QString>("dropped");
    QTest::newRow("seen by the read") << HangUpSeen::ByTheRead << false << QString();
    QTest::newRow("found by the next output") << HangUpSeen::ByTheNextOutput << false << QString();
    QTest::newRow("seen by the line watch") << HangUpSeen::ByTheLineWatch << false << QString();
    QTest::newRow("while a frame is in flight")
        << HangUpSeen::ByTheRead << true
        << u"送信を待っていたコマンド 1 件は送っていません。 送信中だったコマンド 1 件は一部しか"_s;
}

// However the hang-up is found, and however many paths see it, the opening is lost once, the
// device closed here, and the frames it dropped named.
void tst_ControlOnDevice::aHangUpIsOneLoss() {
    QFETCH(HangUpSeen, seen);
    QFETCH(bool, frameInFlight);
    QFETCH(QString, dropped);
    open();
    QSignalSpy lost(m_control.get(), &CommControl::portLost);
    const std::shared_ptr<const FakeDevice::Record> record = m_device->record();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(hangUpText));
    if (frameInFlight) {
        m_device->setRoom(4);
        QCOMPARE(m_control->output("OUTPUT BYTE0,7\r"), CommError());
        QCOMPARE(m_control->output("*IDN?\r"), CommError());
    }

    switch (seen) {
    case HangUpSeen::ByTheRead:
        m_device->hangUp(true);
        break;
    case HangUpSeen::ByTheNextOutput: {
        m_device->hangUp(false);
        const CommError refusal = m_control->output("*IDN?\r");
        QVERIFY(refusal.has_value());
        QVERIFY2(refusal->startsWith(hangUpText), qPrintable(*refusal));
        break;
    }
    case HangUpSeen::ByTheLineWatch:
        m_device->hangUp(false);
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!m_control->portOpen());
    const QString reason = lost.first().first().toString();
    QVERIFY2(reason.startsWith(hangUpText), qPrintable(reason));
    QVERIFY2(reason.contains(dropped), qPrintable(reason));
    QVERIFY(record->closedHere);
    QVERIFY(!record->released);
    // The next output says why the port is closed.
    QCOMPARE(m_control->output("x"), CommError(reason));
}

void tst_ControlOnDevice::lineChangesGiveTheirEvents_data() {
    QTest::addColumn<int>("modemLines");
    QTest::addColumn<LineErrorCounts>("counts");
    QTest::addColumn<Codes>("codes");
    QTest::newRow("CTS and DSR come")
        << (TIOCM_CTS | TIOCM_DSR) << LineErrorCounts{}
        << Codes{CommEventCode::CtsChanged, CommEventCode::DsrChanged};
    QTest::newRow("a break and two parity errors")
        << 0 << LineErrorCounts{1, 0, 0, 0, 2}
        << Codes{CommEventCode::Break, CommEventCode::RxParity};
    QTest::newRow("CD comes with an overrun")
        << TIOCM_CAR << LineErrorCounts{0, 0, 1, 0, 0}
        << Codes{CommEventCode::CdChanged, CommEventCode::Overrun};
}

// The line's changes while the port is open are events, each once; once the port is closed the
// line is no longer heard.
void tst_ControlOnDevice::lineChangesGiveTheirEvents() {
    QFETCH(int, modemLines);
    QFETCH(LineErrorCounts, counts);
    QFETCH(Codes, codes);
    open();
    Codes seen;
    connect(m_control.get(), &CommControl::OnComm, this, [&] { seen << m_control->commEvent(); });
    m_device->setModemLines(modemLines);
    m_device->setErrorCounts(counts);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), codes.size(), waitMs);
    QTest::qWait(100);
    QCOMPARE(seen, codes);

    const QPointer<FakeDevice> device = m_device;
    QCOMPARE(m_control->setPortOpen(false), CommError());
    if (device)
        device->setModemLines(modemLines ^ TIOCM_CTS);
    QTest::qWait(100);
    QCOMPARE(seen, codes);
}

enum class CloseBy { SetPortOpen, Destroying };
Q_DECLARE_METATYPE(CloseBy)

void tst_ControlOnDevice::closeHandsARestToTheBackground_data() {
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<qsizetype>("room");
    QTest::newRow("the device takes everything") << CloseBy::SetPortOpen << qsizetype(1 << 20);
    QTest::newRow("the device stalls within a frame") << CloseBy::SetPortOpen << qsizetype(10);
    QTest::newRow("the device stalls as the control goes") << CloseBy::Destroying << qsizetype(10);
}

// A close returns at once. What the device took stays taken; the rest of a frame in flight and
// the frames not started go with the device to the background release. The frames that start
// there are told as any other late start, and what did not go out reaches the control that is
// still there. A control that goes lets no further frame start.
void tst_ControlOnDevice::closeHandsARestToTheBackground() {
    QFETCH(CloseBy, closeBy);
    QFETCH(qsizetype, room);
    open();
    m_control->setReleaseStallLimit(std::chrono::milliseconds(1500));
    const std::shared_ptr<const FakeDevice::Record> record = m_device->record();
    m_device->setRoom(room);
    const QByteArray inFlight = QByteArray("OUTPUT BYTE0,") + QByteArray(40, '7') + '\r';
    QCOMPARE(m_control->output(inFlight), CommError());
    QCOMPARE(m_control->output("*IDN?\r"), CommError());
    QSignalSpy started(m_control.get(), &CommControl::frameStarted);
    const bool stalls = room < inFlight.size();

    if (closeBy == CloseBy::Destroying) {
        m_control.reset();
    } else {
        QCOMPARE(m_control->setPortOpen(false), CommError());
        QVERIFY(!m_control->portOpen());
    }

    if (!stalls) {
        QCOMPARE(record->taken, inFlight + "*IDN?\r");
        QVERIFY(record->closedHere);
        QVERIFY(!record->released);
        return;
    }
    QVERIFY(!record->closedHere);
    QVERIFY(record->released);
    DeviceRelease::Owed &owed = *std::const_pointer_cast<FakeDevice::Record>(record)->released;
    QCOMPARE(record->taken + owed.frames.startedRest(), inFlight);
    QCOMPARE(owed.frames.frames(), 2);
    QCOMPARE(owed.line, LineSettings());
    QCOMPARE(owed.device, u"/fake/ttyF0"_s);
    QCOMPARE(owed.stallLimit, std::chrono::milliseconds(1500));
    QVERIFY(owed.starts);
    if (closeBy == CloseBy::Destroying) {
        // Nobody is left to tell a start or to hear the report.
        QVERIFY(!owed.starts->mayStart());
        owed.unsent(u"given up"_s);
        QTest::qWait(50);
        return;
    }
    QVERIFY(owed.starts->mayStart());
    // The frame in flight started inside output(), which said so.
    QCOMPARE(started.count(), 0);
    owed.starts->add("*IDN?\r");
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
    QCOMPARE(started.constLast().constFirst().toByteArray(), "*IDN?\r");
    QSignalSpy unsent(m_control.get(), &CommControl::unsentAtClose);
    owed.unsent(u"given up"_s);
    QTRY_COMPARE_WITH_TIMEOUT(unsent.count(), 1, waitMs);
    QCOMPARE(unsent.first().first().toString(), u"given up"_s);
}

QTEST_GUILESS_MAIN(tst_ControlOnDevice)
// Until the look for other programs on the device has found none, no frame reaches the line; a
// close in that time drops the frames taken and says so, after the close.
void tst_ControlOnDevice::aCloseBeforeTheLookForOthersSendsNothing() {
    QCOMPARE(m_control->setPortOpen(true), CommError());
    QVERIFY(m_control->checkingHolders());
    const std::shared_ptr<const FakeDevice::Record> record = m_device->record();
    QCOMPARE(m_control->output("*IDN?\r"), CommError());
    QSignalSpy unsent(m_control.get(), &CommControl::unsentAtClose);

    QCOMPARE(m_control->setPortOpen(false), CommError());
    QVERIFY(unsent.isEmpty());
    QVERIFY(unsent.wait());
    QCOMPARE(unsent.constFirst().constFirst().toString(),
             u"送信を待っていたコマンド 1 件は送っていません。"_s);
    QCOMPARE(record->taken, QByteArray());
    QVERIFY(record->closedHere);
    QVERIFY(!record->released);
}

#include "tst_controlondevice.moc"
