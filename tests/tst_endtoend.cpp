#include "app/FormMarvex.h"
#include "composer/CommandRowView.h"
#include "monitor/MonitorWidget.h"
#include "serial/ComPortDialog.h"
#include "serial/SerialPortControl.h"
#include "serial/TransmitQueue.h"
#include "serial/device/DeviceRelease.h"
#include "serial/device/SerialDevice.h"
#include "serial/frmComPort.h"
#include "support/MainWindowHarness.h"
#include "support/PseudoTerminal.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// Where the loss of the device is seen first.
enum class LossPath { Read, Write, LinePoll };
Q_DECLARE_METATYPE(LossPath)

// The typical exchange on a pseudo-terminal standing in for the board, through the real serial
// layer and the real main window: the test plays the board at the other end of the line.
class EndToEndTest : public QObject {
    Q_OBJECT

    struct Bench {
        Bench()
            : form(CommControlSource{pty.directory(),
                                     [this](std::shared_ptr<const PortDirectory> directory)
                                         -> std::unique_ptr<CommControl> {
                                         return std::make_unique<SerialPortControl>(
                                             std::move(directory),
                                             PortAccess(PortUser::thisProcess(), u"/proc"_s,
                                                        {locks.path()}));
                                     }}) {
            form.show();
        }

        // "PORT設定" with OK, then "PORT開".
        void openPort() {
            QTimer::singleShot(0, &form, [this] {
                if (ComPortDialog *dialog = form.comPortDialog(); dialog && dialog->isVisible())
                    MainWindowHarness::pressOK(*dialog);
            });
            QTest::mouseClick(form.Command3(), Qt::LeftButton);
            QCOMPARE(form.Label7()->text(), u"ポート設定完了"_s);
            QCOMPARE(form.Label6()->text(), u"9600,N,8,1"_s);
            QTest::mouseClick(form.Command4(), Qt::LeftButton);
            QTRY_VERIFY(
                !static_cast<SerialPortControl &>(form.comPort().MSComm1()).checkingHolders());
        }

        // A command of 250 data characters; returns its frame.
        QByteArray setLongCommand() {
            form.rowView().field(3)->setText(QString(250, u'5'));
            return ":OUTPUT BYTE0," + QByteArray(250, '5') + '\r';
        }

        PseudoTerminal pty;
        // Not the machine's lock folder, where another program's lock of a pseudo-terminal of the
        // same number may stand, nor its /proc, whose look for other programs on the device takes
        // seconds on a busy machine: a lock folder and a /proc of the test's own.
        QTemporaryDir locks;
        QTemporaryDir proc;
        FormMarvex form;
    };

    // The monitor's line for a frame of printable characters and CR.
    static QString sentLine(const QByteArray &frame) {
        return u"S: "_s + QString::fromLatin1(frame.chopped(1)) + u"<0D>\r\n"_s;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!PseudoTerminal().isValid())
            QSKIP("this machine gives no pseudo-terminal");
    }

    void typicalExchange() {
        Bench bench;
        FormMarvex &form = bench.form;
        bench.openPort();
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        QVERIFY(form.Command2()->isEnabled());
        QCOMPARE(bench.pty.baudRate(), 9600);

        // The operator picks ":OUTPUT?" from the keyboard and sends it with CR LF.
        QComboBox *send = form.Combo81(1);
        send->setFocus();
        QTest::keyClick(send, Qt::Key_Home);
        QCOMPARE(send->currentText(), u"&H0D(CR)+&H0A(LF)"_s);
        QComboBox *header = form.rowView().combo(1);
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Down);
        QCOMPARE(form.rowView().preview()->text(), u":OUTPUT? BYTE0,DECIMAL"_s);
        QTest::mouseClick(form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(5000, 24), QByteArray(":OUTPUT? BYTE0,DECIMAL\r\n"));

        // The board answers with CR LF; the receive delimiter is still CR.
        QVERIFY(bench.pty.write("255\r\n\x01\xb1\xff!\r"));
        const QString answer = u"S: :OUTPUT? BYTE0,DECIMAL<0D><0A>\r\n"
                               u"R: 255<0D>\r\n"
                               u"R: <0A><01><B1><FF>!<0D>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), answer, 5000);

        QTest::mouseClick(form.Command5(), Qt::LeftButton);
        QCOMPARE(form.Label7()->text(), u"ポートクローズ完了"_s);
        QVERIFY(!form.Label6()->isEnabled());
        QCOMPARE(form.Text2()->text(), answer);
    }

    void typedDataGoesOutAsItStands() {
        Bench bench;
        bench.openPort();
        QLineEdit *data = bench.form.rowView().field(3);
        data->setFocus();
        data->selectAll();
        QTest::keyClicks(data, u" 1, 2 ~\\"_s);
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(5000, 23), QByteArray(":OUTPUT BYTE0, 1, 2 ~\\\r"));
    }

    // A board that stopped reading with the line full: the frames wait whole, with no "S: "
    // line, until the queue refuses one; once it reads, every frame taken goes out whole and in
    // order, and the monitor shows exactly those frames, each as it goes.
    void aBoardThatStopsReadingGetsOnlyWholeFrames() {
        Bench bench;
        bench.openPort();
        const QByteArray frame = bench.setLongCommand();
        const QByteArray filler = bench.pty.fillLine();

        for (int press = 0; press < 10; ++press)
            QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QTRY_COMPARE(bench.form.Label7()->text(), u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。 "_s);
        QVERIFY(bench.form.Command5()->isEnabled());
        QTest::qWait(50);
        QCOMPARE(bench.form.Text2()->text(), QString());

        QByteArray wire;
        for (QByteArray read; !(read = bench.pty.readAll(300, 1)).isEmpty();)
            wire += read;
        QVERIFY(wire.startsWith(filler));
        wire.remove(0, filler.size());
        const qsizetype taken = TransmitQueue::defaultCapacity / frame.size();
        QCOMPARE(wire.size(), taken * frame.size());
        QVERIFY(wire == frame.repeated(taken));
        QCOMPARE(bench.form.Text2()->text(), sentLine(frame).repeated(taken));

        // With nothing ahead of it, the next frame shows as sent within the press.
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.form.Text2()->text(), sentLine(frame).repeated(taken + 1));
        QCOMPARE(bench.pty.readAll(5000, frame.size()), frame);
    }

    // The line hangs up while frames wait for a board that stopped reading: they never show as
    // sent, and the status label's tool tip and standard error say how many were dropped.
    void framesDroppedAtAHangUpAreCounted() {
        Bench bench;
        bench.openPort();
        const QByteArray frame = bench.setLongCommand();
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        bench.pty.fillLine();
        const qsizetype taken = TransmitQueue::defaultCapacity / frame.size();
        for (int press = 0; press < taken; ++press)
            QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);

        const QString dropped = u"送信を待っていたコマンド %1 件は送っていません。"_s.arg(taken);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(dropped)));
        bench.pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.form.Command5()->isEnabled(), 5000);
        QVERIFY2(bench.form.Label7()->toolTip().endsWith(dropped),
                 qPrintable(bench.form.Label7()->toolTip()));
        QTest::qWait(50);
        QCOMPARE(bench.form.Text2()->text(), sentLine(frame));
    }

    // "PORT閉" into a board that stopped reading: the window is closed at once, with no event
    // handled inside the close; once the board reads again it gets whole frames in order, the
    // frame in flight at the close completed, exactly the frames that show as sent, and the status
    // label's tool tip counts what was dropped.
    void aCloseIntoAStoppedBoardCutsNoFrame() {
        Bench bench;
        FormMarvex &form = bench.form;
        bench.openPort();
        // Every press sends a command of its own, so that the wire and the monitor tell which.
        const auto frameOf = [](int press) {
            return ":OUTPUT BYTE0," + QByteArray::number(press).rightJustified(250, '0') + '\r';
        };
        const qsizetype frameSize = frameOf(0).size();
        // The board stopped reading: presses go on until the queue is full, however much the
        // pseudo-terminal takes first.
        qsizetype taken = 0;
        int presses = 0;
        // A refused press is told by the transmit-buffer-full event that follows it.
        int refused = 0;
        CommControl &comm = form.comPort().MSComm1();
        connect(&comm, &CommControl::OnComm, this,
                [&] { refused += comm.commEvent() == CommEventCode::TxFull ? 1 : 0; });
        while (presses < 70 || (presses < 1000 && taken == presses)) {
            form.rowView().field(3)->setText(QString::number(presses).rightJustified(250, u'0'));
            QTest::mouseClick(form.Command2(), Qt::LeftButton);
            ++presses;
            QCoreApplication::processEvents();
            taken = presses - refused;
        }
        QVERIFY(taken < presses);

        bool turned = false;
        QTimer::singleShot(0, &form, [&] { turned = true; });
        QElapsedTimer closing;
        closing.start();
        QTest::mouseClick(form.Command5(), Qt::LeftButton);
        qInfo("\"PORT閉\" took %lld ms", closing.elapsed());
        QVERIFY(!turned);
        QCOMPARE(form.Label7()->text(), u"ポートクローズ完了"_s);
        QVERIFY(form.Command4()->isEnabled());
        QVERIFY(!form.Command5()->isEnabled());
        // The frames that could not start in time are dropped; the tool tip says how many.
        QTRY_VERIFY_WITH_TIMEOUT(form.Label7()->toolTip().contains(u"送らずに"_s), 5000);

        // The board reads again: the frame in flight at the close comes whole, and the wire is
        // exactly the frames whose "S: " lines the monitor shows; those after them were dropped
        // unsent and show nowhere.
        QByteArray wire;
        for (QByteArray read; !(read = bench.pty.readAll(300, 1)).isEmpty();)
            wire += read;
        const qsizetype whole = wire.size() / frameSize;
        QCOMPARE(wire.size(), whole * frameSize);
        for (int press = 0; press < whole; ++press)
            QCOMPARE(wire.mid(press * frameSize, frameSize), frameOf(press));
        QTRY_VERIFY(form.Text2()->text().contains(sentLine(frameOf(int(whole) - 1))));
        const QString pane = form.Text2()->text();
        QVERIFY(pane.contains(sentLine(frameOf(int(whole) - 1))));
        QVERIFY(!pane.contains(sentLine(frameOf(int(whole)))));
        const QString report = form.Label7()->toolTip();
        const qsizetype dropped = taken - whole;
        QVERIFY(dropped > 0);
        QVERIFY2(report.contains(u"コマンド %1 件を送らずに"_s.arg(dropped)), qPrintable(report));

        // Opened again once the release has let the device go, the port sends the next press
        // whole.
        QVERIFY(DeviceRelease::waitFor(bench.pty.slavePath(), 5000));
        QTest::mouseClick(form.Command4(), Qt::LeftButton);
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        QTest::mouseClick(form.Command2(), Qt::LeftButton);
        QVERIFY(bench.pty.readAll(5000, frameSize).endsWith(frameOf(presses - 1)));
    }

    void aPastedLineBreakPutsNoSecondCommandOnTheLine() {
        Bench bench;
        bench.openPort();
        QLineEdit *data = bench.form.rowView().field(3);
        data->setFocus();
        data->selectAll();
        QGuiApplication::clipboard()->setText(u"1\r\n*RST"_s);
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(500, 1 << 16), QByteArray(":OUTPUT BYTE0,1\r"));
    }

    void floodArrivesWhole() {
        Bench bench;
        bench.openPort();
        QByteArray flood;
        QString expected;
        for (int line = 0; line < 2000; ++line) {
            const QByteArray text = QByteArray::number(line).rightJustified(6, '0');
            flood += text + '\r';
            expected += u"R: "_s + QString::fromLatin1(text) + u"<0D>\r\n"_s;
        }
        QVERIFY(bench.pty.write(flood, 20000));
        // The pane keeps the newest 9000 characters or so; its end is the end of the flood.
        QTRY_VERIFY_WITH_TIMEOUT(bench.form.Text2()->text().endsWith(u"R: 001999<0D>\r\n"_s),
                                 20000);
        const QString pane = bench.form.Text2()->text();
        QVERIFY(pane.size() <= 9004);
        QVERIFY(expected.endsWith(pane.mid(pane.indexOf(u'\n') + 1)));
    }

    void hangingUpTheLineClosesThePortOnce() {
        Bench bench;
        bench.openPort();
        QVERIFY(bench.pty.write("OK\r"));
        QTRY_COMPARE_WITH_TIMEOUT(bench.form.Text2()->text(), u"R: OK<0D>\r\n"_s, 5000);

        bench.pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.form.Command5()->isEnabled(), 5000);
        const QString message = bench.form.Label7()->text();
        QVERIFY(message.startsWith(u"通信ポートが切断されました"_s));
        QVERIFY(!bench.form.Command2()->isEnabled());
        QVERIFY(bench.form.Command3()->isEnabled());
        QVERIFY(bench.form.Command4()->isEnabled());
        QVERIFY(!bench.form.Label6()->isEnabled());
        QCOMPARE(bench.form.Text2()->text(), u"R: OK<0D>\r\n"_s);

        // No storm of messages follows, and the window keeps working.
        QTest::qWait(300);
        QCOMPARE(bench.form.Label7()->text(), message);
        QTest::mouseClick(bench.form.Command4(), Qt::LeftButton);
        QCOMPARE(bench.form.Label7()->text(), u"ポートオープン失敗"_s);
    }

    // However the device goes, the control raises exactly one loss and the window closes with
    // the loss's reason, whichever path sees it first.
    void everyWayTheDeviceGoesIsOneLoss_data() {
        QTest::addColumn<LossPath>("path");
        QTest::addColumn<QString>("reason");
        const QString hungUp = u"回線が切れました"_s;
        QTest::newRow("hang-up seen first by the read") << LossPath::Read << hungUp;
        QTest::newRow("hang-up seen first by a send") << LossPath::Write << hungUp;
        QTest::newRow("hang-up seen first by the line poll") << LossPath::LinePoll << hungUp;
    }

    void everyWayTheDeviceGoesIsOneLoss() {
        QFETCH(LossPath, path);
        QFETCH(QString, reason);
        Bench bench;
        bench.openPort();
        CommControl &comm = bench.form.comPort().MSComm1();
        QSignalSpy lost(&comm, &CommControl::portLost);
        auto *device = comm.findChild<SerialDevice *>();
        QVERIFY(device);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));

        switch (path) {
        case LossPath::Read:
            bench.pty.closeMaster();
            break;
        case LossPath::Write:
            bench.pty.closeMaster();
            QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
            break;
        case LossPath::LinePoll: {
            // The read path hears nothing of the hang-up.
            // The device goes with the loss: its signals are not switched on again.
            device->blockSignals(true);
            bench.pty.closeMaster();
            QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 5000);
            break;
        }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!bench.form.Command5()->isEnabled(), 5000);
        QTest::qWait(100);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!comm.portOpen());
        const QString message = bench.form.Label7()->text();
        QVERIFY2(message.startsWith(u"通信ポートが切断されました: "_s + reason),
                 qPrintable(message));
        QCOMPARE(bench.form.Label7()->toolTip(), message);
        QVERIFY(!bench.form.Command2()->isEnabled());
        QVERIFY(bench.form.Command4()->isEnabled());
        QVERIFY(!bench.form.Label6()->isEnabled());
    }

    void missingDeviceRefusesTheOpen() {
        Bench bench;
        bench.openPort();
        QTest::mouseClick(bench.form.Command5(), Qt::LeftButton);
        bench.pty.closeMaster();
        QTest::mouseClick(bench.form.Command4(), Qt::LeftButton);
        QCOMPARE(bench.form.Label7()->text(), u"ポートオープン失敗"_s);
        QVERIFY(!bench.form.Command2()->isEnabled());
        QVERIFY(bench.form.Command4()->isEnabled());
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
