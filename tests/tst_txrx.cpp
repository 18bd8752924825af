/*
 * Checks how TxRx turns command lines into serial frames and received bytes into monitor text,
 * with a fake device and a fake pane in place of hardware and window. A test builds a Fixture,
 * which chooses both delimiters, opens the control and waits until frames may go out. A send
 * passes from SendCommand through the control to the device, and frameStarted brings the frame
 * back for the "S: " log entry. Received bytes pass from the device to the control, and
 * ReceivePending writes them after "R: ". Both directions share one pane, so its text also proves
 * their order.
 */
#include "serial/SerialPortControl.h"
#include "serial/TxRx.h"
#include "support/FakeDevice.h"
#include "support/FakeMonitorPane.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The values are the list indexes handed to Combo81_Click and delimiterPair, so they must keep the
// order of TxRx::delimiterEntries.
enum Delimiter { CrLf = 0, Lf = 1, Cr = 2, Eot = 3 };

// Compared in full with the refusal that follows a loss of the line, so a change of wording in the
// control fails that test.
const QString hangUpText =
    u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;

// The module as the main window leaves it after start-up, on the serial control open on a fake
// device, whose late frames it hears of, as the settings window connects them.
struct Fixture {
    // Index 0 of Combo81_Click sets the receive delimiter and index 1 the send delimiter. A
    // failure here ends the whole run through qFatal, since nothing after it could be judged.
    explicit Fixture(int rx = Cr, int tx = Cr) {
        txRx.Combo81_Click(0, rx);
        txRx.Combo81_Click(1, tx);
        if (const CommError refusal = comm.setPortOpen(true))
            qFatal("the fake device did not open: %s", qPrintable(*refusal));
        // Frames go out once the look for other programs on the device has found none.
        if (!QTest::qWaitFor([this] { return !comm.checkingHolders(); }))
            qFatal("the look for other programs on the fake device did not end");
        // Taken only after the opening, because device is null until the opener has made one.
        record = device->record();
        // The lambda uses txRx through this fixture. Members are destroyed in reverse order, so
        // comm, declared last, goes first and its connection ends while txRx and pane still exist.
        QObject::connect(&comm, &CommControl::frameStarted, &comm,
                         [this](const QByteArray &frame) { txRx.FrameStarted(frame); });
    }

    // The board sends; the receive event's handler reads what waits.
    void receive(const QByteArray &bytes) {
        // On a timeout the QTRY macro leaves this function only: the failure is recorded,
        // ReceivePending is skipped and the calling test runs on.
        device->arrive(bytes);
        // Pieces that come close together may gather a while before the control takes them.
        QTRY_COMPARE(device->untaken(), 0);
        txRx.ReceivePending(comm);
    }
    // The far end reads what the device took; the frames that start in the room it makes are
    // told from the event loop.
    QByteArray farEndReads() {
        const QByteArray read = device->farEndReads();
        QTest::qWait(5);
        return read;
    }
    // Reads the shared record and not the device, so the bytes taken can still be compared after a
    // hang-up, whatever has become of the device object.
    QByteArray wire() const { return record->taken; }

    FakeMonitorPane pane;
    TxRx txRx{pane};
    QPointer<FakeDevice> device;
    std::shared_ptr<const FakeDevice::Record> record;
    // Must stand after device, which the opener is given while comm is being constructed.
    SerialPortControl comm{
        std::make_shared<FixedPortDirectory>(QList<PortDevice>{{u"/fake/ttyF0"_s, {}, {}, {}}}),
        PortAccess(), FakeDevice::opener(device)};
};

} // namespace

class TxRxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delimiterEntries() {
        QCOMPARE(TxRx::delimiterEntries(), (QStringList{u"&H0D(CR)+&H0A(LF)"_s, u"&H0A(LF)"_s,
                                                        u"&H0D(CR)"_s, u"&H04(EOT)"_s}));
        // A delimiter of one byte has 0 as its second value. The end byte is the last one in use:
        // 10 for the pair 13, 10 but 4 for the pair 4, 0.
        QCOMPARE(TxRx::delimiterPair(CrLf), (DelimiterPair{13, 10}));
        QCOMPARE(TxRx::delimiterPair(CrLf).endByte(), 10);
        QCOMPARE(TxRx::delimiterPair(Lf), (DelimiterPair{10, 0}));
        QCOMPARE(TxRx::delimiterPair(Cr), (DelimiterPair{13, 0}));
        QCOMPARE(TxRx::delimiterPair(Eot), (DelimiterPair{4, 0}));
        QCOMPARE(TxRx::delimiterPair(Eot).endByte(), 4);
    }

    // The monitor column shows the frame after "S: ", with control bytes and bytes from 0x80 up as
    // two hexadecimal digits in angle brackets, then a line break of the monitor's own.
    void framing_data() {
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("monitor");

        QTest::newRow("CR") << int(Cr) << u"*RST"_s << QByteArray("*RST\r") << u"S: *RST<0D>\r\n"_s;
        QTest::newRow("CR LF") << int(CrLf) << u"*IDN?"_s << QByteArray("*IDN?\r\n")
                               << u"S: *IDN?<0D><0A>\r\n"_s;
        QTest::newRow("LF") << int(Lf) << u"*CLS"_s << QByteArray("*CLS\n") << u"S: *CLS<0A>\r\n"_s;
        QTest::newRow("EOT") << int(Eot) << u"*TRG"_s << QByteArray("*TRG\x04")
                             << u"S: *TRG<04>\r\n"_s;
        QTest::newRow("empty line sends the delimiter alone")
            << int(Cr) << QString() << QByteArray("\r") << u"S: <0D>\r\n"_s;
        QTest::newRow("blanks and commas as typed")
            << int(Cr) << u" :OUTPUT BYTE0, 1 2 "_s << QByteArray(" :OUTPUT BYTE0, 1 2 \r")
            << u"S:  :OUTPUT BYTE0, 1 2 <0D>\r\n"_s;
        QTest::newRow("half-width katakana is one byte")
            << int(Cr) << u"ｱｲ"_s << QByteArray("\xB1\xB2\r") << u"S: <B1><B2><0D>\r\n"_s;
        QTest::newRow("backslash and tilde stay ASCII")
            << int(Cr) << u"\\~"_s << QByteArray("\\~\r") << u"S: \\~<0D>\r\n"_s;
        QTest::newRow("DEL is no control character here")
            << int(Cr) << u"A\x7f"_s << QByteArray("A\x7f\r") << u"S: A\x7f<0D>\r\n"_s;
        // A frame may hold 303 bytes with its delimiter: 302 + 1 for CR here, 301 + 2 for CR LF in
        // the next row. One character more is refused, as refusedLines shows.
        QTest::newRow("302 characters fill the buffer with CR")
            << int(Cr) << QString(302, u'A') << QByteArray(302, 'A') + '\r'
            << u"S: "_s + QString(302, u'A') + u"<0D>\r\n"_s;
        QTest::newRow("301 characters fill the buffer with CR LF")
            << int(CrLf) << QString(301, u'A') << QByteArray(301, 'A') + "\r\n"
            << u"S: "_s + QString(301, u'A') + u"<0D><0A>\r\n"_s;
    }

    // The device has room, so the frame is on the wire and in the monitor when SendCommand
    // returns, and no wait is needed before the comparisons.
    void framing() {
        QFETCH(int, delimiter);
        QFETCH(QString, line);
        QFETCH(QByteArray, frame);
        Fixture f(Cr, delimiter);
        QCOMPARE(f.txRx.SendCommand(f.comm, line).has_value(), false);
        QCOMPARE(f.wire(), frame);
        QTEST(f.pane.text(), "monitor");
    }

    // The says column holds only a fragment that tells the kinds of refusal apart: too long, two
    // bytes wide, not in the code page, or a control character.
    void refusedLines_data() {
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("says");

        QTest::newRow("303 characters with CR")
            << int(Cr) << QString(303, u'A') << u"送信バッファ"_s;
        QTest::newRow("302 characters with CR LF")
            << int(CrLf) << QString(302, u'A') << u"送信バッファ"_s;
        QTest::newRow("kanji takes two bytes") << int(Cr) << u":OUTPUT 漢"_s << u"2 バイト文字"_s;
        QTest::newRow("full-width letter takes two bytes")
            << int(Cr) << u"Ａ"_s << u"2 バイト文字"_s;
        QTest::newRow("cent sign is not in the code page")
            << int(Cr) << u"1¢"_s << u"コード ページ 932 にない"_s;
        QTest::newRow("emoji is not in the code page")
            << int(Cr) << u"*RST😀"_s << u"コード ページ 932 にない"_s;
        QTest::newRow("lone surrogate")
            << int(Cr) << QString(QChar(0xD800)) << u"コード ページ 932 にない"_s;
        QTest::newRow("byte order mark")
            << int(Cr) << u"1\uFEFF"_s << u"コード ページ 932 にない"_s;
        // A control character would put a second command, or a delimiter, on the line.
        QTest::newRow("CR LF inside the line")
            << int(Cr) << u":OUTPUT BYTE0,1\r\n*RST"_s << u"制御文字"_s;
        // The _s literal takes its length from the array, so the NUL really is the fifth character
        // and does not end the string early.
        QTest::newRow("NUL") << int(Cr) << u"*RST\0"_s << u"制御文字"_s;
        // A control character is refused even where it equals the chosen delimiter, since the
        // board would see an end of command inside the line.
        QTest::newRow("EOT") << int(Eot) << u"*RST\x04"_s << u"制御文字"_s;
        QTest::newRow("tab") << int(Cr) << u"*SRE\t1"_s << u"制御文字"_s;
        QTest::newRow("unit separator") << int(Cr) << u"\x1f"_s << u"制御文字"_s;
    }

    void refusedLines() {
        QFETCH(int, delimiter);
        QFETCH(QString, line);
        QFETCH(QString, says);
        Fixture f(Cr, delimiter);
        // Leaves a received line open, so that the checks below can show that a refused send
        // neither closes it nor writes into the monitor.
        f.receive("AB");
        const QString before = f.pane.text();

        const std::optional<SendRefusal> refusal = f.txRx.SendCommand(f.comm, line);
        QVERIFY(refusal);
        QCOMPARE(refusal->reason, SendRefusal::Reason::Unframeable);
        QVERIFY2(refusal->text.contains(says), qPrintable(refusal->text));
        QVERIFY(f.wire().isEmpty());
        QCOMPARE(f.pane.text(), before);
        QVERIFY(f.txRx.RxLineOpen());
    }

    void refusalNamesTheCharacter_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("names");
        QTest::newRow("kanji") << u"ab漢"_s << u"「漢」(U+6F22, 3 文字目)"_s;
        // The emoji is two UTF-16 units, D83D and DE00, yet it is named as the single code point
        // 1F600. Positions count from 1.
        QTest::newRow("emoji") << u"😀"_s << u"「😀」(U+1F600, 1 文字目)"_s;
        // Characters that show nothing are named by their code point alone.
        QTest::newRow("byte order mark") << u"*RST\uFEFF"_s << u"U+FEFF (5 文字目)"_s;
        QTest::newRow("carriage return") << u"1\r"_s << u"U+000D (2 文字目)"_s;
    }

    void refusalNamesTheCharacter() {
        QFETCH(QString, line);
        QFETCH(QString, names);
        Fixture f;
        const std::optional<SendRefusal> refusal = f.txRx.SendCommand(f.comm, line);
        QVERIFY(refusal);
        QVERIFY2(refusal->text.contains(names), qPrintable(refusal->text));
    }

    // A hang-up that the write finds: the frame is refused with the loss's reason.
    void refusedWriteLogsNothing() {
        Fixture f;
        f.device->hangUp(false);
        // Has to be set before the send that logs the warning. It is also a check, as Qt Test
        // fails a test whose expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"通信ポートが切断されました"_s));
        const std::optional<SendRefusal> refusal = f.txRx.SendCommand(f.comm, u"*RST"_s);
        QVERIFY(refusal);
        QCOMPARE(refusal->reason, SendRefusal::Reason::PortFailed);
        QCOMPARE(refusal->text, hangUpText);
        QVERIFY(f.pane.text().isEmpty());
    }

    // A full queue refuses the frame whole, as one the control has no room for, the port still
    // open; the refused frame never shows as sent, the frames taken do as they start.
    void aFullQueueRefusesTheFrame() {
        Fixture f;
        // With no room no frame can start, so all that are taken stay in the queue and the pane
        // stays empty until room is made below.
        f.device->setRoom(0);
        const QString line = QString(250, u'7');
        int taken = 0;
        std::optional<SendRefusal> refusal;
        // The assignment inside the condition keeps the refusal for the checks after the loop. The
        // limit of 100 ends the loop should the queue never fill.
        while (taken < 100 && !(refusal = f.txRx.SendCommand(f.comm, line)))
            ++taken;
        QVERIFY(refusal);
        QCOMPARE(refusal->reason, SendRefusal::Reason::QueueFull);
        QVERIFY(taken > 0);
        QVERIFY(f.pane.text().isEmpty());
        // Room for far more than the queue can hold here: at most 100 frames of 251 bytes, or
        // 25100 bytes. Each taken frame then starts and adds one "S: ", which the line of sevens
        // cannot contain itself.
        f.device->setRoom(1 << 20);
        QTRY_COMPARE(f.pane.text().count(u"S: "_s), taken);
        QCOMPARE(f.wire(), (line.toLatin1() + '\r').repeated(taken));
    }

    // Each chunk is one arrival followed by one ReceivePending. A row of the monitor ends only at
    // the delimiter's end byte, and lineOpen tells whether one is still unfinished.
    void receive_data() {
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("monitor");
        QTest::addColumn<bool>("lineOpen");

        using Chunks = QList<QByteArray>;
        QTest::newRow("CR ends the line")
            << int(Cr) << Chunks{"OK\r"} << u"R: OK<0D>\r\n"_s << false;
        // The LF comes after the line has ended at CR, so it opens the next line and shows as its
        // first character.
        QTest::newRow("CR delimiter, device sends CR LF")
            << int(Cr) << Chunks{"OK\r\n", "OK\r"} << u"R: OK<0D>\r\nR: <0A>OK<0D>\r\n"_s << false;
        // For CR LF the end byte is LF alone: the CR after A is shown and passed over, and the LF
        // after B ends the line without a CR before it.
        QTest::newRow("CR LF: a lone CR does not end the line")
            << int(CrLf) << Chunks{"A\rB\n"} << u"R: A<0D>B<0A>\r\n"_s << false;
        QTest::newRow("CR LF: ends at LF with CR before it")
            << int(CrLf) << Chunks{"OK\r\n"} << u"R: OK<0D><0A>\r\n"_s << false;
        QTest::newRow("end byte with no line open stands alone")
            << int(Cr) << Chunks{"\r"} << u"R: <0D>\r\n"_s << false;
        QTest::newRow("two end bytes")
            << int(Lf) << Chunks{"\n\n"} << u"R: <0A>\r\nR: <0A>\r\n"_s << false;
        QTest::newRow("line left open")
            << int(Lf) << Chunks{"x\ny"} << u"R: x<0A>\r\nR: y"_s << true;
        QTest::newRow("EOT") << int(Eot) << Chunks{"abc\x04"} << u"R: abc<04>\r\n"_s << false;
        // The length 7 is given because the data begins with a zero byte, at which a plain literal
        // would end. Blank, tilde and 0x7F appear as they are, the others in hexadecimal.
        QTest::newRow("control and high bytes")
            << int(Cr) << Chunks{QByteArray("\x00\x1f\x20\x7e\x7f\x80\xff", 7)}
            << u"R: <00><1F> ~\x7f<80><FF>"_s << true;
        QTest::newRow("a line over several events")
            << int(Cr) << Chunks{"O", "K", "\r"} << u"R: OK<0D>\r\n"_s << false;
    }

    void receive() {
        QFETCH(int, delimiter);
        QFETCH(QList<QByteArray>, chunks);
        Fixture f(delimiter);
        for (const QByteArray &chunk : chunks)
            f.receive(chunk);
        QTEST(f.pane.text(), "monitor");
        QTEST(f.txRx.RxLineOpen(), "lineOpen");
        // Nothing may be left in the control, even where the line is still open: the unfinished
        // part is already in the monitor.
        QCOMPARE(f.comm.inBufferCount(), 0);
    }

    // The send entry is written straight behind "R: AB" and ends the row on screen, but the
    // received line stays open, so C follows without a new "R: ".
    void openLineAcrossASend() {
        Fixture f;
        f.receive("AB");
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*RST"_s));
        f.receive("C\r");
        QCOMPARE(f.pane.text(), u"R: ABS: *RST<0D>\r\nC<0D>\r\n"_s);
    }

    // A frame that waits for the board shows as sent when it goes out: after what was received
    // meanwhile, and inside a received line that is still open, as a send at once would be.
    void aFrameThatWaitsIsLoggedWhenItStarts() {
        Fixture f;
        // The first frame has 6 bytes and gets 4 of them out, which is enough to count as started
        // and be logged. The second waits behind its last 2 bytes.
        f.device->setRoom(4);
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*IDN?"_s));
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*RST"_s));
        QCOMPARE(f.pane.text(), u"S: *IDN?<0D>\r\n"_s);
        f.receive("AB");
        // Reading 4 bytes makes room for 4 more: the "?" and CR left of the first frame, then
        // "*R". With these the second frame starts, and only now is it logged.
        QCOMPARE(f.farEndReads(), "*IDN");
        QCOMPARE(f.pane.text(), u"S: *IDN?<0D>\r\nR: ABS: *RST<0D>\r\n"_s);
        f.receive("C\r");
        QCOMPARE(f.pane.text(), u"S: *IDN?<0D>\r\nR: ABS: *RST<0D>\r\nC<0D>\r\n"_s);
        QCOMPARE(f.farEndReads(), "?\r*R");
        QCOMPARE(f.farEndReads(), "ST\r");
    }

    // The first frame stays in the log although only 4 of its 6 bytes went out, because it had
    // started. The two behind it never start, so they leave no trace in the monitor or on the
    // wire.
    void framesDroppedAtALossAreNeverLogged() {
        Fixture f;
        f.device->setRoom(4);
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*IDN?"_s));
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*RST"_s));
        QVERIFY(!f.txRx.SendCommand(f.comm, u"*CLS"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"通信ポートが切断されました"_s));
        f.device->hangUp(true);
        QTest::qWait(20);
        QCOMPARE(f.pane.text(), u"S: *IDN?<0D>\r\n"_s);
        QCOMPARE(f.wire(), "*IDN");
    }

    // LF is an ordinary character while CR is the delimiter. After the change the roles are
    // swapped within the same line: the CR after C is only shown, and the LF ends it.
    void changingTheReceiveDelimiterKeepsTheLineOpen() {
        Fixture f(Cr);
        f.receive("AB\n");
        f.txRx.Combo81_Click(0, Lf);
        QVERIFY(f.txRx.RxLineOpen());
        f.receive("C\r\n");
        QCOMPARE(f.pane.text(), u"R: AB<0A>C<0D><0A>\r\n"_s);
    }

    // The delimiter is read when a line is framed, so A keeps its CR and B goes out with EOT.
    void sendDelimiterAppliesFromTheNextSend() {
        Fixture f(Cr, Cr);
        QVERIFY(!f.txRx.SendCommand(f.comm, u"A"_s));
        f.txRx.Combo81_Click(1, Eot);
        QVERIFY(!f.txRx.SendCommand(f.comm, u"B"_s));
        QCOMPARE(f.wire(), "A\rB\x04");
    }
};

QTEST_GUILESS_MAIN(TxRxTest)
#include "tst_txrx.moc"
