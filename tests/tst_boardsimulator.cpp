#include "app/FormMarvex.h"
#include "composer/CommandRowView.h"
#include "monitor/MonitorWidget.h"
#include "serial/ComPortDialog.h"
#include "serial/SerialPortControl.h"
#include "serial/frmComPort.h"
#include "simulator/BoardModel.h"
#include "support/MainWindowHarness.h"
#include "support/RowProbe.h"
#include "support/SimulatedBoardProcess.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The real main window on the real serial layer, with the simulated board as one of its ports.
struct Bench {
    explicit Bench(const QStringList &options = {})
        : board(options)
        , form(CommControlSource{
              board.directory(),
              [this](
                  std::shared_ptr<const PortDirectory> directory) -> std::unique_ptr<CommControl> {
                  return std::make_unique<SerialPortControl>(
                      std::move(directory),
                      PortAccess(PortUser::thisProcess(), u"/proc"_s, {locks.path()}));
              }}) {
        form.show();
    }

    // "PORT設定" with the simulated board's port and OK, then "PORT開"; returns the tool tip
    // that the port list showed for the board.
    QString openPort() {
        QString toolTip;
        QTimer::singleShot(0, &form, [this, &toolTip] {
            ComPortDialog *dialog = form.comPortDialog();
            if (!dialog || !dialog->isVisible())
                return;
            dialog->cboPort()->setCurrentIndex(board.portNumber() - 1);
            toolTip = dialog->cboPort()->toolTip();
            MainWindowHarness::pressOK(*dialog);
        });
        QTest::mouseClick(form.Command3(), Qt::LeftButton);
        QTest::mouseClick(form.Command4(), Qt::LeftButton);
        return toolTip;
    }

    // Composes the command from the picks and the text of the data field, and sends it.
    void send(const QStringList &picks, const QString &data = {}) {
        QVERIFY(rowprobe::follow(form.row(), picks));
        if (!data.isEmpty())
            form.rowView().field(3)->setText(data);
        QTest::mouseClick(form.Command2(), Qt::LeftButton);
    }

    SimulatedBoardProcess board;
    // Not the machine's lock folder, where another program's lock of a pseudo-terminal of the
    // same number may stand.
    QTemporaryDir locks;
    FormMarvex form;
};

// A raw end of the board's line, as a program that opens the slave has it.
class LineEnd {
public:
    explicit LineEnd(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios raw{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~LineEnd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Puts all bytes on the line, as fast as the board takes them.
    bool write(const QByteArray &bytes, int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        qsizetype done = 0;
        while (done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            pollfd line{m_fd, POLLOUT, 0};
            ::poll(&line, 1, 10);
        }
        return done == bytes.size();
    }
    // What came, once at least `atLeast` bytes have or `timeoutMs` has passed.
    QByteArray read(qsizetype atLeast, int timeoutMs) {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        while (got.size() < atLeast && !deadline.hasExpired()) {
            pollfd line{m_fd, POLLIN, 0};
            if (::poll(&line, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char bytes[4096];
            const ssize_t n = ::read(m_fd, bytes, sizeof bytes);
            if (n > 0)
                got.append(bytes, n);
        }
        return got;
    }

private:
    int m_fd = -1;
};

} // namespace

// The simulated board as the program meets it: a port of the settings dialog on a
// pseudo-terminal, the board's side played by marvex-board-sim, and its hard cases on demand.
class BoardSimulatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        SimulatedBoardProcess board;
        if (!board.isRunning())
            QSKIP("the simulated board did not start: no pseudo-terminal");
        QVERIFY2(board.portNumber() >= 1, "the port list does not show the simulated board");
        if (board.portNumber() > 8)
            QSKIP("this machine has so many serial devices that the board is past Com8");
    }

    // The Done means of the simulated board: open, *IDN?, a setting read back, an out-of-range
    // parameter seen in *ESR?.
    void theWindowTalksToTheSimulatedBoard() {
        Bench bench;
        FormMarvex &form = bench.form;
        const QString toolTip = bench.openPort();
        QVERIFY2(toolTip.contains(u"シミュレートされた Marvex ボード"_s), qPrintable(toolTip));
        QVERIFY2(toolTip.contains(bench.board.slavePath()), qPrintable(toolTip));
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        form.Combo81(0)->setCurrentIndex(0);
        form.Combo81(1)->setCurrentIndex(0);
        QCOMPARE(form.Combo81(0)->currentText(), u"&H0D(CR)+&H0A(LF)"_s);

        bench.send({u"*IDN?"_s});
        QString expected = u"S: *IDN?<0D><0A>\r\nR: "_s +
                           QString::fromLatin1(BoardModel::identity) + u"<0D><0A>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);
        const QString identity = form.Text2()->text().section(u"R: "_s, 1).section(u'<', 0, 0);
        QCOMPARE(identity.split(u',').size(), 4);

        bench.send({u":OUTPUT"_s, u"BYTE0"_s}, u"17"_s);
        bench.send({u":OUTPUT?"_s, u"BYTE0"_s, u"HEX"_s});
        expected += u"S: :OUTPUT BYTE0,17<0D><0A>\r\nS: :OUTPUT? BYTE0,HEX<0D><0A>\r\n"
                    u"R: 11<0D><0A>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);

        bench.send({u":OUTPUT"_s, u"BYTE0"_s}, u"999"_s);
        bench.send({u"*ESR?"_s});
        // Power-on and execution error.
        expected += u"S: :OUTPUT BYTE0,999<0D><0A>\r\nS: *ESR?<0D><0A>\r\nR: 144<0D><0A>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);
    }

    // A board that stopped reading: the line fills and the queue refuses a command with the
    // transmit-buffer-full event (1010); the port stays open.
    void aStalledBoardGivesBackPressure() {
        Bench bench({u"--stop-reading"_s, u"0"_s});
        FormMarvex &form = bench.form;
        bench.openPort();
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        CommControl &comm = form.comPort().MSComm1();
        QList<int> events;
        connect(&comm, &CommControl::OnComm, this, [&] { events.append(comm.commEvent()); });
        form.rowView().field(3)->setText(QString(250, u'5'));
        for (int press = 0; press < 1000 && !form.Label7()->text().startsWith(u"送信ﾊﾞｯﾌｧ"_s);
             ++press)
            QTest::mouseClick(form.Command2(), Qt::LeftButton);
        QCOMPARE(form.Label7()->text(), u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。 "_s);
        QTRY_VERIFY(events.contains(CommEventCode::TxFull));
        QVERIFY(form.Command5()->isEnabled());
        // The board goes, so that the window's close has no line to wait for.
        bench.board.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Command5()->isEnabled(), 5000);
    }

    // The board hangs up by itself: the port closes once, and the board is gone from the list.
    void aHangUpIsOneLoss() {
        Bench bench({u"--hang-up-after"_s, u"2"_s});
        FormMarvex &form = bench.form;
        bench.openPort();
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        QSignalSpy lost(&form.comPort().MSComm1(), &CommControl::portLost);
        QVERIFY(bench.board.waitForExit(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!form.Command5()->isEnabled(), 5000);
        QTest::qWait(300);
        QCOMPARE(lost.count(), 1);
        QVERIFY(form.Label7()->text().startsWith(u"通信ポートが切断されました"_s));
        for (const PortDevice &device : bench.board.directory()->devices())
            QVERIFY(device.path != bench.board.slavePath());
    }

    // A megabyte of every byte value, in lines of all lengths up to one far longer than the input
    // buffer: the board answers none of it and still answers what follows.
    void badInputLeavesTheBoardAnswering() {
        SimulatedBoardProcess board;
        QVERIFY(board.isRunning());
        LineEnd line(board.slavePath());
        QVERIFY(line.isOpen());
        QByteArray flood;
        for (int i = 0; i < (1 << 20); ++i)
            flood += char(i % 256);
        flood += QByteArray(1 << 20, 'A');
        QVERIFY(line.write(flood + "\r*IDN?\r"));
        const QByteArray identity = QByteArray(BoardModel::identity) + "\r\n";
        QCOMPARE(line.read(identity.size(), 10000), identity);
    }

    // Each row: the simulator's options, what is sent, how long nothing may come, and what comes.
    void hardCasesOnTheLine_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<QByteArray>("received");
        const QByteArray identity = BoardModel::identity;
        QTest::newRow("control bytes and bytes above 127")
            << QStringList{u"--noise"_s} << "*IDN?\r\n"_ba << 0
            << QByteArray("\x00\x01\x07\x1b\x7f\x80\xb1\xfe\xff", 9) + identity + "\r\n";
        QTest::newRow("answers ended by LF")
            << QStringList{u"--terminator"_s, u"LF"_s} << "*OPC?\r\n"_ba << 0 << "1\n"_ba;
        QTest::newRow("answers ended by EOT")
            << QStringList{u"--terminator"_s, u"eot"_s} << "*OPC?\x04"_ba << 0 << "1\x04"_ba;
        QTest::newRow("a late answer")
            << QStringList{u"--answer-delay"_s, u"1000"_s} << "*OPC?\r"_ba << 300 << "1\r\n"_ba;
        QTest::newRow("a slow reader reads all")
            << QStringList{u"--read-rate"_s, u"50"_s}
            << ":OUTPUT BYTE0,17\r\n:OUTPUT? BYTE0,HEX\n"_ba << 0 << "11\r\n"_ba;
        QTest::newRow("lines streamed on its own")
            << QStringList{u"--stream"_s, u"50"_s} << QByteArray() << 0
            << "STREAM 000000\r\nSTREAM 000001\r\nSTREAM 000002\r\n"_ba;
    }

    void hardCasesOnTheLine() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, sent);
        QFETCH(int, silentMs);
        QFETCH(QByteArray, received);
        SimulatedBoardProcess board(options);
        QVERIFY(board.isRunning());
        LineEnd line(board.slavePath());
        QVERIFY(line.isOpen());
        QVERIFY(line.write(sent));
        if (silentMs > 0)
            QCOMPARE(line.read(1, silentMs), QByteArray());
        QCOMPARE(line.read(received.size(), 10000).first(received.size()), received);
    }
};

QTEST_MAIN(BoardSimulatorTest)
#include "tst_boardsimulator.moc"
