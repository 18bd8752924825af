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
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The real main window on the real serial layer, with the simulated board as one of its ports.
struct Bench {
    explicit Bench(const QStringList &options = {})
        : board(options)
        , directory(board.directory())
        , form(CommControlSource{
              directory,
              [this](
                  std::shared_ptr<const PortDirectory> directory) -> std::unique_ptr<CommControl> {
                  return std::make_unique<SerialPortControl>(
                      std::move(directory),
                      PortAccess(PortUser::thisProcess(), proc.path(), {locks.path()}));
              }}) {
        form.show();
    }

    // "PORT設定", what `look` does in the dialog, then "ｷｬﾝｾﾙ".
    void showSettings(const std::function<void(ComPortDialog &)> &look) {
        QTimer::singleShot(0, &form, [this, look] {
            ComPortDialog *dialog = form.comPortDialog();
            if (!dialog || !dialog->isVisible())
                return;
            look(*dialog);
            MainWindowHarness::pressCancel(*dialog);
        });
        QTest::mouseClick(form.Command3(), Qt::LeftButton);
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

    // The window's port list has read the device at path: the list follows the machine on a
    // thread of its own, as soon as it is told of a change.
    bool lists(const QString &path) const {
        const QList<PortDevice> devices = directory->devices();
        return std::any_of(devices.begin(), devices.end(),
                           [&path](const PortDevice &device) { return device.path == path; });
    }

    SimulatedBoardProcess board;
    std::shared_ptr<const PortDirectory> directory;
    // Not the machine's lock folder, where another program's lock of a pseudo-terminal of the
    // same number may stand, nor its /proc, whose look for other programs on the device takes
    // seconds on a busy machine: a lock folder and a /proc of the test's own.
    QTemporaryDir locks;
    QTemporaryDir proc;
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

    // The program's defaults, no delimiter touched: open, *IDN?, a setting read back, an
    // out-of-range parameter seen in *ESR?; one "R: " line for each answer.
    void theWindowTalksToTheSimulatedBoard() {
        Bench bench;
        FormMarvex &form = bench.form;
        const QString toolTip = bench.openPort();
        QVERIFY2(toolTip.contains(u"シミュレートされた Marvex ボード"_s), qPrintable(toolTip));
        QVERIFY2(toolTip.contains(bench.board.slavePath()), qPrintable(toolTip));
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);

        bench.send({u"*IDN?"_s});
        QString expected =
            u"S: *IDN?<0D>\r\nR: "_s + QString::fromLatin1(BoardModel::identity) + u"<0D>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);
        const QString identity = form.Text2()->text().section(u"R: "_s, 1).section(u'<', 0, 0);
        QCOMPARE(identity.split(u',').size(), 4);

        bench.send({u":OUTPUT"_s, u"BYTE0"_s}, u"17"_s);
        bench.send({u":OUTPUT?"_s, u"BYTE0"_s, u"HEX"_s});
        expected += u"S: :OUTPUT BYTE0,17<0D>\r\nS: :OUTPUT? BYTE0,HEX<0D>\r\nR: 11<0D>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);

        bench.send({u":OUTPUT"_s, u"BYTE0"_s}, u"999"_s);
        bench.send({u"*ESR?"_s});
        // Power-on and execution error.
        expected += u"S: :OUTPUT BYTE0,999<0D>\r\nS: *ESR?<0D>\r\nR: 144<0D>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), expected, 5000);
        QTest::qWait(100);
        QCOMPARE(form.Text2()->text(), expected);
    }

    // Each showing of the settings dialog tells the boards as they are then: one started while
    // the program runs is named in its entry's tool tip, one that ended is named no more. The
    // entries and the operator's pick stay.
    void thePortListIsCurrentAtEachShowing() {
        Bench bench;
        const int first = bench.board.portNumber();
        const auto toolTipOf = [](const ComPortDialog &dialog, int port) {
            return dialog.cboPort()->itemData(port - 1, Qt::ToolTipRole).toString();
        };
        QStringList entries;
        bench.showSettings([&](ComPortDialog &dialog) {
            dialog.cboPort()->setCurrentIndex(first - 1);
            for (int i = 0; i < dialog.cboPort()->count(); ++i)
                entries << dialog.cboPort()->itemText(i);
        });
        QCOMPARE(entries.size(), 8);

        SimulatedBoardProcess second({}, &bench.board);
        QVERIFY(second.isRunning());
        const int secondPort = second.portNumber();
        if (secondPort > 8)
            QSKIP("this machine has so many serial devices that a second board is past Com8");
        QTRY_VERIFY(bench.lists(second.slavePath()));
        QString secondToolTip;
        QStringList entriesAgain;
        int picked = -1;
        bench.showSettings([&](ComPortDialog &dialog) {
            secondToolTip = toolTipOf(dialog, secondPort);
            picked = dialog.cboPort()->currentIndex();
            for (int i = 0; i < dialog.cboPort()->count(); ++i)
                entriesAgain << dialog.cboPort()->itemText(i);
        });
        QVERIFY2(secondToolTip.contains(second.slavePath()), qPrintable(secondToolTip));
        QVERIFY2(secondToolTip.contains(u"シミュレートされた Marvex ボード"_s),
                 qPrintable(secondToolTip));
        QCOMPARE(picked, first - 1);
        QCOMPARE(entriesAgain, entries);

        const QString firstPath = bench.board.slavePath();
        bench.board.stop();
        QTRY_VERIFY(!bench.lists(firstPath));
        QStringList toolTips;
        bench.showSettings([&](ComPortDialog &dialog) {
            for (int port = 1; port <= 8; ++port)
                toolTips << toolTipOf(dialog, port);
            picked = dialog.cboPort()->currentIndex();
        });
        QCOMPARE(toolTips.filter(firstPath).size(), 0);
        QCOMPARE(toolTips.filter(second.slavePath()).size(), 1);
        QCOMPARE(picked, first - 1);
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
        // The event comes from the event loop, after the press that the queue refused.
        for (int press = 0; press < 1000 && !events.contains(CommEventCode::TxFull); ++press) {
            QTest::mouseClick(form.Command2(), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        QVERIFY(events.contains(CommEventCode::TxFull));
        QCOMPARE(form.Label7()->text(), u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。 "_s);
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
        const QByteArray identity = QByteArray(BoardModel::identity) + "\r";
        QCOMPARE(line.read(identity.size(), 10000), identity);
    }

    // Each row: the simulator's options, what is sent, how long nothing may come, and what comes.
    void hardCasesOnTheLine_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("answers ended by CR, as the program receives at its start")
            << QStringList{} << "*OPC?\r\n"_ba << 0 << "1\r"_ba;
        QTest::newRow("answers ended by CR LF")
            << QStringList{u"--terminator"_s, u"CRLF"_s} << "*OPC?\r"_ba << 0 << "1\r\n"_ba;
        QTest::newRow("answers ended by LF")
            << QStringList{u"--terminator"_s, u"LF"_s} << "*OPC?\r\n"_ba << 0 << "1\n"_ba;
        QTest::newRow("answers ended by EOT")
            << QStringList{u"--terminator"_s, u"eot"_s} << "*OPC?\x04"_ba << 0 << "1\x04"_ba;
        QTest::newRow("an error told once, then no error")
            << QStringList{} << ":OUTPUT BYTE0,999\r:SYSTem:ERRor?\r:SYST:ERR?\r"_ba << 0
            << "-222,\"Data out of range\"\r0,\"No error\"\r"_ba;
        QTest::newRow("a late answer")
            << QStringList{u"--answer-delay"_s, u"1000"_s} << "*OPC?\r"_ba << 300 << "1\r"_ba;
        QTest::newRow("a slow reader reads all")
            << QStringList{u"--read-rate"_s, u"50"_s}
            << ":OUTPUT BYTE0,17\r\n:OUTPUT? BYTE0,HEX\n"_ba << 0 << "11\r"_ba;
        QTest::newRow("lines streamed on its own")
            << QStringList{u"--stream"_s, u"50"_s} << QByteArray() << 0
            << "STREAM 000000\rSTREAM 000001\rSTREAM 000002\r"_ba;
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
        QCOMPARE(line.read(received.size(), 10000).left(received.size()), received);
    }

    // The noise before each answer is random: control bytes and bytes above 127 but never a
    // delimiter, the same for the same seed.
    void noiseIsRandomAndRepeatable() {
        const auto answers = [](const QString &seed) {
            SimulatedBoardProcess board({u"--noise"_s, u"--seed"_s, seed});
            LineEnd line(board.slavePath());
            if (!board.isRunning() || !line.isOpen() || !line.write("*IDN?\r*IDN?\r*IDN?\r"))
                return QByteArray();
            QByteArray got;
            const QByteArray identity = QByteArray(BoardModel::identity) + '\r';
            const QDeadlineTimer deadline(10000);
            while (got.count(identity) < 3 && !deadline.hasExpired())
                got += line.read(1, 100);
            return got;
        };
        const QByteArray seven = answers(u"7"_s);
        QCOMPARE(seven.count(BoardModel::identity), 3);
        QCOMPARE(answers(u"7"_s), seven);
        QVERIFY(answers(u"8"_s) != seven);

        QByteArrayList noises = seven.split('\r');
        QCOMPARE(noises.takeLast(), QByteArray());
        QSet<QByteArray> different;
        for (QByteArray noise : std::as_const(noises)) {
            QVERIFY(noise.endsWith(BoardModel::identity));
            noise.chop(qstrlen(BoardModel::identity));
            QVERIFY(!noise.isEmpty());
            for (const char c : std::as_const(noise)) {
                const auto byte = static_cast<unsigned char>(c);
                QVERIFY2((byte < 0x20 || byte >= 0x7f) && c != '\n' && c != '\x04',
                         qPrintable(QString::number(byte)));
            }
            different.insert(noise);
        }
        QVERIFY(different.size() > 1);
    }

    // --log appends what the board received and answered, each line with its time.
    void theLogKeepsTheSession() {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"board.log"_s);
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier\n") == 8);
        }
        SimulatedBoardProcess board({u"--log"_s, path});
        QVERIFY(board.isRunning());
        {
            LineEnd line(board.slavePath());
            QVERIFY(line.write("*IDN?\r:BOGUS\r:SYST:ERR?\r"));
            const QByteArray answers =
                QByteArray(BoardModel::identity) + "\r-113,\"Undefined header\"\r";
            QCOMPARE(line.read(answers.size(), 10000), answers);
        }
        board.stop();
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(log.readAll());
        QVERIFY(text.startsWith(u"earlier\n"_s));
        const QString time = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"_s;
        QStringList exchange;
        for (const QString &entry : text.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
            const QRegularExpressionMatch match =
                QRegularExpression(u"^%1 ([<>#]) (.*)$"_s.arg(time)).match(entry);
            QVERIFY2(match.hasMatch(), qPrintable(entry));
            if (match.captured(1) != u"#"_s)
                exchange << match.captured(1) + u' ' + match.captured(2);
        }
        QCOMPARE(exchange,
                 (QStringList{
                     u"< *IDN?"_s, u"> "_s + QString::fromLatin1(BoardModel::identity) + u"<0D>"_s,
                     u"< :BOGUS"_s, u"< :SYST:ERR?"_s, u"> -113,\"Undefined header\"<0D>"_s}));
    }

    // What the far end wrote before it closed is on the line: a board that reads slowly takes all
    // of it before it counts the line closed, and the next opening brings none of it again.
    void whatWasOnTheLineAtACloseIsReadBeforeIt() {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"board.log"_s);
        SimulatedBoardProcess board({u"--read-rate"_s, u"200"_s, u"--log"_s, path});
        QVERIFY(board.isRunning());
        const QByteArray identity = QByteArray(BoardModel::identity) + "\r";
        {
            LineEnd line(board.slavePath());
            // Answered: the board has the line open.
            QVERIFY(line.write("*IDN?\r"));
            QCOMPARE(line.read(identity.size(), 10000), identity);
            QVERIFY(line.write(QByteArray("*CLS\r").repeated(20)));
        }
        // The board reads 200 bytes a second: the 100 bytes are taken within a second.
        QTest::qWait(1500);
        {
            LineEnd line(board.slavePath());
            QVERIFY(line.write("*IDN?\r"));
            QCOMPARE(line.read(identity.size(), 10000), identity);
        }
        board.stop();
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList entries;
        for (const QByteArray &entry : log.readAll().split('\n')) {
            // The time and the direction go; what was received and the line's closes stay.
            const QByteArray what = entry.mid(24);
            if (entry.mid(24, 2) == "< " || what == "# line closed by the far end")
                entries << QString::fromLatin1(what);
        }
        // The last close may come after the board was stopped.
        if (entries.endsWith(u"# line closed by the far end"_s))
            entries.removeLast();
        QStringList expected{u"< *IDN?"_s};
        for (int frame = 0; frame < 20; ++frame)
            expected << u"< *CLS"_s;
        expected << u"# line closed by the far end"_s << u"< *IDN?"_s;
        QCOMPARE(entries.join(u" | "_s), expected.join(u" | "_s));
    }

    // A log path that is not a plain file is refused at the start with the reason, and what
    // stands there is left as it is.
    void aLogThatIsNoPlainFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a symbolic link") << u"link"_s << u"symbolic link"_s;
        QTest::newRow("a named pipe nobody reads") << u"fifo"_s << u"not a plain file"_s;
        QTest::newRow("a folder") << u"folder"_s << u"folder"_s;
        QTest::newRow("in a folder that is missing") << u"missing"_s << u"No such file"_s;
    }

    void aLogThatIsNoPlainFileIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString target = folder.filePath(u"kept"_s);
        {
            QFile kept(target);
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept\n") == 5);
        }
        QString path = folder.filePath(u"board.log"_s);
        if (kind == u"link"_s)
            QVERIFY(QFile::link(target, path));
        else if (kind == u"fifo"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"folder"_s)
            QVERIFY(QDir().mkdir(path));
        else
            path = folder.filePath(u"missing/board.log"_s);
        QProcess board;
        // The system's reasons in English, whatever the user's language.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C"_s);
        board.setProcessEnvironment(environment);
        board.start(SimulatedBoardProcess::program(), {u"--no-register"_s, u"--log"_s, path});
        QVERIFY(board.waitForFinished(5000));
        QCOMPARE(board.exitCode(), 1);
        QCOMPARE(board.readAllStandardOutput(), QByteArray());
        const QString error = QString::fromLocal8Bit(board.readAllStandardError());
        QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), "kept\n"_ba);
    }
};

QTEST_MAIN(BoardSimulatorTest)
#include "tst_boardsimulator.moc"
