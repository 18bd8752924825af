// Receive-path benchmark of the real main window, on a virtual X display or offscreen:
//   xvfb-run -a build/marvex_bench            (or QT_QPA_PLATFORM=offscreen build/marvex_bench)
// prints start-up time beside a bare Qt window's, resident memory, receive throughput through a
// pseudo-terminal and the real serial layer (MB per CPU-second) beside a plain Qt reader's, also
// with a screen reader listening, the CPU a steady stream costs, and event-loop lateness under a
// flood, each beside its target. The board's side of the line is a child process, so its CPU is
// not counted; every row's pane is checked against the monitor procedures' reference at its end.
#include "app/FormMarvex.h"
#include "app/ProgramSetup.h"
#include "monitor/MonitorWidget.h"
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/AccessibilityListener.h"
#include "support/FakeDevice.h"
#include "support/MonitorReference.h"
#include "support/PseudoTerminal.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype megabyte = 1024 * 1024;
// A pseudo-terminal hands over at most about this much per read.
constexpr qsizetype chunkSize = 4096;
// The end of every run's traffic: bytes the mixes never hold, then the run's number, so that
// their display form at the end of the pane says that everything of this run has been shown.
QByteArray endMark(int run) {
    return QByteArray(8, '\x7f') + QByteArray::number(run);
}

// CPU of the whole process, all its threads, from getrusage.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 residentKilobytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

enum class Mix { TextLines, EndlessLine };

// Text lines ended by CR (the receive delimiter at start-up) with some control bytes and bytes
// above 127; or printable bytes in which the delimiter never comes.
QByteArray traffic(Mix mix, qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes;
    bytes.reserve(size);
    qsizetype lineLeft = 0;
    while (bytes.size() < size) {
        const quint32 dice = random.bounded(100);
        if (mix == Mix::EndlessLine) {
            bytes.append(
                char(dice < 3 ? 0x80 + random.bounded(0x80) : 0x20 + random.bounded(0x5f)));
            continue;
        }
        if (lineLeft == 0) {
            bytes.append('\r');
            lineLeft = 20 + random.bounded(50);
            continue;
        }
        --lineLeft;
        if (dice < 2)
            bytes.append(char(1 + random.bounded(12)));
        else if (dice < 5)
            bytes.append(char(0x80 + random.bounded(0x80)));
        else
            bytes.append(char(0x20 + random.bounded(0x5f)));
    }
    return bytes;
}

// The board: a child process that writes `bytes` to the line once it is told to go, and ends.
// With a rate it writes them in pieces of `pieceSize` at that many bytes a second, otherwise as
// fast as the line takes them. It uses only calls that are safe in the child of a process with
// threads.
struct Board {
    pid_t pid = -1;
    int go = -1;
};

Board startBoard(int fd, const QByteArray &bytes, qsizetype pieceSize, double bytesPerSecond) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child != 0) {
        ::close(pipeEnds[0]);
        return {child, pipeEnds[1]};
    }
    // A board whose program ends goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char signal = 0;
    while (::read(pipeEnds[0], &signal, 1) < 0 && errno == EINTR) {
    }
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long pieceNs = bytesPerSecond > 0 ? long(double(pieceSize) * 1e9 / bytesPerSecond) : 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (pieceNs > 0) {
            next.tv_nsec += pieceNs;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        const qsizetype end = std::min(bytes.size(), at + pieceSize);
        while (at < end) {
            const ssize_t n = ::write(fd, bytes.constData() + at, size_t(end - at));
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                _exit(1);
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        }
    }
    _exit(0);
}

// The CPU of the process and the wall time from the board's start until `shown` holds.
struct Spent {
    double cpu = 0;
    double wall = 0;
};

template <typename Shown>
Spent measured(int fd, const QByteArray &bytes, qsizetype pieceSize, double bytesPerSecond,
               Shown shown) {
    // The fork is made before the clocks start: copying the process's page tables is no part
    // of receiving.
    const Board board = startBoard(fd, bytes, pieceSize, bytesPerSecond);
    QElapsedTimer wall;
    wall.start();
    const double start = cpuSeconds();
    const char go = 1;
    if (::write(board.go, &go, 1) != 1)
        return {};
    while (!shown() && wall.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Spent spent{cpuSeconds() - start, double(wall.nsecsElapsed()) / 1e9};
    ::close(board.go);
    int status = 0;
    waitpid(board.pid, &status, 0);
    return spent;
}

// Lets the pane paint what came last (it paints at most once a frame), so that the next run
// starts from a window at rest.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(70, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window on a pseudo-terminal through the real serial layer, port open, and the
// monitor procedures' reference of what its pane must show.
struct PtyLine {
    PtyLine()
        : form(CommControlSource{
              pty.directory(),
              [](std::shared_ptr<const PortDirectory> directory) -> std::unique_ptr<CommControl> {
                  return std::make_unique<SerialPortControl>(std::move(directory));
              }}) {
        form.show();
        form.comPort().cmdOK_Click();
        open = form.comPort().ComPortOpen();
        settle();
    }

    // The board sends `traffic` and an end mark; runs until the pane shows them all. The
    // reference follows afterwards, outside what is measured.
    Spent receive(const QByteArray &traffic, qsizetype pieceSize = chunkSize,
                  double bytesPerSecond = 0) {
        const QByteArray bytes = traffic + endMark(++m_runs);
        const MonitorWidget &pane = *form.Text2();
        const QString markShown = QString::fromLatin1(endMark(m_runs));
        const Spent spent = measured(pty.masterFd(), bytes, pieceSize, bytesPerSecond,
                                     [&] { return pane.text().endsWith(markShown); });
        for (const char byte : bytes)
            reference.receivedByte(quint8(byte), form.txRx().RxDelimiter().endByte());
        return spent;
    }

    void startReference() { reference.start(form.Text2()->text(), form.txRx().RxLineOpen()); }
    bool showsTheReference() const { return form.Text2()->text() == reference.text(); }

    PseudoTerminal pty;
    FormMarvex form;
    bool open = false;
    MonitorReference reference;

private:
    int m_runs = 0;
};

// The limit: QSerialPort::readAll in a loop on the same kind of line, nothing shown.
struct PlainReader {
    PlainReader() {
        port.setPortName(pty.slavePath());
        open = port.open(QIODevice::ReadWrite);
        QObject::connect(&port, &QSerialPort::readyRead, &port,
                         [this] { received += port.readAll().size(); });
    }

    Spent receive(const QByteArray &bytes, qsizetype pieceSize = chunkSize,
                  double bytesPerSecond = 0) {
        received = 0;
        return measured(pty.masterFd(), bytes, pieceSize, bytesPerSecond,
                        [&] { return received >= bytes.size(); });
    }

    PseudoTerminal pty;
    QSerialPort port;
    bool open = false;
    qsizetype received = 0;
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// MB per CPU-second of one run of `bytes` through `line`.
template <typename Line> double floodRate(Line &line, const QByteArray &bytes) {
    const Spent spent = line.receive(bytes);
    settle();
    return double(bytes.size()) / megabyte / spent.cpu;
}

struct Rates {
    double small = 0;
    double large = 0;
};

// The rates of the plain reader and of the window on each mix.
struct FloodRates {
    Rates reader;
    Rates textLines;
    Rates endlessLine;
};

// Runs of 1 MB and of 16 MB take turns, and in each turn the plain reader and the window on
// both mixes run one after the other on the same traffic, so that a slow spell of the machine
// hits them all alike.
FloodRates floodRates(PlainReader &reader, PtyLine &textLines, PtyLine &endlessLine) {
    std::array<QList<double>, 3> small;
    std::array<QList<double>, 3> large;
    const auto turn = [&](qsizetype size, quint32 seed, std::array<QList<double>, 3> &rates) {
        const QByteArray text = traffic(Mix::TextLines, size, seed);
        rates[0] << floodRate(reader, text);
        rates[1] << floodRate(textLines, text);
        rates[2] << floodRate(endlessLine, traffic(Mix::EndlessLine, size, seed));
    };
    for (int round = 0; round < 5; ++round) {
        for (int run = 0; run < 3; ++run)
            turn(megabyte, 2 + round * 3 + run, small);
        turn(16 * megabyte, 100 + round, large);
    }
    const auto rates = [&](int row) { return Rates{median(small[row]), median(large[row])}; };
    return {rates(0), rates(1), rates(2)};
}

const char *mixName(Mix mix) {
    return mix == Mix::TextLines ? "text lines" : "one endless line";
}

// A screen reader that comes and goes between runs on the same window: the one listening on the
// accessibility bus, for which the platform's accessibility is switched on and off, or else a
// listener in the program that takes every event and keeps the text as the events tell it.
class ScreenReader {
public:
    ScreenReader(const MonitorWidget &pane, bool onTheBus)
        : m_pane(pane)
        , m_onTheBus(onTheBus) {}

    void arrive() {
        if (m_onTheBus) {
            setPlatformAccessibilityActive(true);
            return;
        }
        m_listener.emplace(&m_pane);
        m_listener->setKnownText(m_pane.text());
    }
    // Once the pane has told its last change.
    void leave() {
        if (m_onTheBus) {
            setPlatformAccessibilityActive(false);
            return;
        }
        m_textEvents += m_listener->count(QAccessible::TextInserted) +
                        m_listener->count(QAccessible::TextRemoved);
        m_followed =
            m_followed && m_listener->removalsMatched() && m_listener->knownText() == m_pane.text();
        m_listener.reset();
    }

    // What the listener in the program heard; a reader on the bus says it itself.
    QString heard() const {
        if (m_onTheBus)
            return u"events over the bus"_s;
        return u"%1 text events, the reader's text %2"_s.arg(m_textEvents)
            .arg(m_followed ? u"as the pane's"_s : u"DIFFERS from the pane's"_s);
    }

private:
    const MonitorWidget &m_pane;
    bool m_onTheBus;
    std::optional<AccessibilityListener> m_listener;
    int m_textEvents = 0;
    bool m_followed = true;
};

// The CPU of a run until the pane shows all of it and the frame after its last byte has painted
// it and told the reader of it.
double shownAndTold(PtyLine &line, const QByteArray &bytes) {
    const Spent spent = line.receive(bytes);
    const double start = cpuSeconds();
    settle();
    return spent.cpu + (cpuSeconds() - start);
}

struct Turns {
    double ratio = 0;
    // The middle half of the turns' ratios lies between these.
    double lowQuarter = 0;
    double highQuarter = 0;
    double with = 0;
    double without = 0;
};

// Floods run in pairs, once with the reader and once without it, and each pair's flood runs once
// untimed first, so that neither of the two is the first run of new traffic. Two pairs make a
// turn, one begun with the reader and one without it, so that coming first or second weighs on
// both alike, and a slow spell of the machine hits both alike too. The median of the turns' CPU
// ratios (with the reader against without, both pairs together), and of the runs' rates.
Turns readerTurns(PtyLine &line, ScreenReader &reader, Mix mix, qsizetype size, int turns,
                  quint32 seed) {
    QList<double> ratios;
    QList<double> with;
    QList<double> without;
    for (int turn = 0; turn < turns; ++turn) {
        double cpu[2] = {};
        for (int pair = 0; pair < 2; ++pair) {
            const QByteArray bytes = traffic(mix, size, seed + quint32(turn * 2 + pair));
            shownAndTold(line, bytes);
            for (int run = 0; run < 2; ++run) {
                const bool listening = (pair + run) % 2 == 1;
                if (listening)
                    reader.arrive();
                const double spent = shownAndTold(line, bytes);
                if (listening)
                    reader.leave();
                cpu[listening] += spent;
                (listening ? with : without) << double(size) / megabyte / spent;
            }
        }
        ratios << cpu[1] / cpu[0];
    }
    std::sort(ratios.begin(), ratios.end());
    return {median(ratios), ratios.value(turns / 4), ratios.value(turns * 3 / 4), median(with),
            median(without)};
}

// A screen reader listening against none, on the same window and the same floods.
void printScreenReaderRows(bool onTheBus) {
    constexpr int smallTurns = 12;
    constexpr int largeTurns = 5;
    std::printf(
        "With a screen reader listening (%s), against none, on the same window: %d turns of "
        "1 MB and %d of 16 MB, each two pairs of runs with and without it on one flood, one "
        "pair begun with it, one without; each run until the frame after its last byte; "
        "the median of the turns' CPU ratios\n(target: at most 1.2 times the CPU)\n",
        onTheBus ? "the one on the accessibility bus, which takes every text and caret "
                   "event"
                 : "a listener in the program with the platform's accessibility on, "
                   "which takes every event",
        smallTurns, largeTurns);
    for (const Mix mix : {Mix::TextLines, Mix::EndlessLine}) {
        PtyLine line;
        if (!line.open) {
            std::printf("  the port on the pseudo-terminal did not open\n");
            return;
        }
        ScreenReader reader(*line.form.Text2(), onTheBus);
        line.receive(traffic(mix, 64 * 1024, 1));
        settle();
        line.startReference();
        // The reader's first arrivals (the pane's accessible made, its first events) are not
        // counted.
        readerTurns(line, reader, mix, megabyte, 1, 200);
        const Turns small = readerTurns(line, reader, mix, megabyte, smallTurns, 300);
        const Turns large = readerTurns(line, reader, mix, 16 * megabyte, largeTurns, 400);
        std::printf("  %-17s 1 MB: %5.1f MB/CPU-s (%5.1f without), CPU %.2f times (middle half "
                    "%.2f-%.2f)   16 MB: %5.1f (%5.1f without), CPU %.2f times (%.2f-%.2f)   %s   "
                    "text %s\n",
                    mixName(mix), small.with, small.without, small.ratio, small.lowQuarter,
                    small.highQuarter, large.with, large.without, large.ratio, large.lowQuarter,
                    large.highQuarter, qPrintable(reader.heard()),
                    line.showsTheReference() ? "as the procedures give"
                                             : "DIFFERS from the procedures");
    }
}

void printThroughput() {
    std::printf("Receive throughput through a pseudo-terminal into the real pane, pane at its "
                "steady state, median of 15 runs of 1 MB and of 5 runs of 16 MB\n(target: at "
                "least 50 MB per CPU-second and a third of the plain reader's; 16 MB within 10 %% "
                "of 1 MB)\n");
    // With a screen reader on the accessibility bus the platform's bridge is active once it has
    // connected, which the first question starts; it is switched off until the reader's turns.
    const bool onTheBus = qEnvironmentVariable("MARVEX_BENCH_SCREEN_READER") == u"bus"_s;
    if (onTheBus) {
        QAccessible::isActive();
        QEventLoop connecting;
        QTimer::singleShot(500, &connecting, &QEventLoop::quit);
        connecting.exec();
        if (!QAccessible::isActive()) {
            std::printf("  the accessibility bridge did not connect to the accessibility bus\n");
            return;
        }
        setPlatformAccessibilityActive(false);
    }

    PlainReader reader;
    if (!reader.open) {
        std::printf("  the plain reader could not open its pseudo-terminal\n");
        return;
    }
    reader.receive(traffic(Mix::TextLines, megabyte, 1));
    PtyLine textLines;
    PtyLine endlessLine;
    for (const auto &[line, mix] :
         {std::pair{&textLines, Mix::TextLines}, std::pair{&endlessLine, Mix::EndlessLine}}) {
        if (!line->open) {
            std::printf("  the port on the pseudo-terminal did not open\n");
            return;
        }
        line->receive(traffic(mix, 64 * 1024, 1));
        settle();
        line->startReference();
    }
    const FloodRates rates = floodRates(reader, textLines, endlessLine);
    const Rates &limit = rates.reader;
    std::printf("  %-30s  1 MB: %6.1f MB/CPU-s   16 MB: %6.1f MB/CPU-s   (the limit)\n",
                "plain Qt reader, nothing shown", limit.small, limit.large);
    for (const auto &[line, mix, row] :
         {std::tuple{&textLines, Mix::TextLines, rates.textLines},
          std::tuple{&endlessLine, Mix::EndlessLine, rates.endlessLine}}) {
        std::printf("  %-30s  1 MB: %6.1f MB/CPU-s   16 MB: %6.1f MB/CPU-s   (16 MB is %+.1f %%, "
                    "%.2f of the limit)   text %s\n",
                    mixName(mix), row.small, row.large, (row.large / row.small - 1) * 100,
                    row.large / limit.large,
                    line->showsTheReference() ? "as the procedures give"
                                              : "DIFFERS from the procedures");
    }
    printScreenReaderRows(onTheBus);
}

// A board that streams at a steady rate: the CPU the program spends on it, against the wall
// time. The board's pieces come as a real board's would, one read each.
void printSteady() {
    std::printf("CPU of one core while a board streams text lines, the window shown, median of 3 "
                "runs\n(target: at most 1 %% at 3,840 bytes/s in 16-byte pieces, 3 %% at 100 kB/s "
                "and 8 %% at 1 MB/s in 64-byte pieces)\n");
    struct Row {
        const char *name;
        double bytesPerSecond;
        qsizetype pieceSize;
        double seconds;
        double target;
    };
    const Row rows[] = {{"3,840 bytes/s (38400 baud), 16-byte pieces", 3840, 16, 8, 1},
                        {"100 kB/s, 64-byte pieces", 100000, 64, 4, 3},
                        {"1 MB/s (a USB board), 64-byte pieces", 1000000, 64, 4, 8}};
    // A program that cannot keep up holds the board back: the rate it reached is shown too.
    double reached = 0;
    const auto load = [&reached](auto &line, const QByteArray &bytes, const Row &row) {
        const Spent spent = line.receive(bytes, row.pieceSize, row.bytesPerSecond);
        reached = double(bytes.size()) / spent.wall;
        return spent.cpu / spent.wall * 100;
    };
    for (const Row &row : rows) {
        const auto size = qsizetype(row.bytesPerSecond * row.seconds);
        PtyLine line;
        PlainReader plain;
        line.receive(traffic(Mix::TextLines, 16 * 1024, 7));
        settle();
        line.startReference();
        QList<double> shown;
        QList<double> plainLoads;
        QList<double> reachedRates;
        for (int run = 0; run < 3; ++run) {
            const QByteArray bytes = traffic(Mix::TextLines, size, 20 + run);
            shown << load(line, bytes, row);
            reachedRates << reached;
            settle();
            plainLoads << load(plain, bytes, row);
        }
        std::printf(
            "  %-45s %5.2f %% of a core   (target %.0f %%; a plain Qt reader %5.2f %%; "
            "%.0f kB/s reached)   text %s\n",
            row.name, median(shown), row.target, median(plainLoads), median(reachedRates) / 1000,
            line.showsTheReference() ? "as the procedures give" : "DIFFERS from the procedures");
    }
    PtyLine line;
    const double start = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("  %-45s %5.2f %% of a core\n", "idle, port open",
                (cpuSeconds() - start) / 3 * 100);
}

// The main window on the serial control over a fake device, for the memory row.
struct FakeLine {
    FakeLine()
        : form(CommControlSource{std::make_shared<FixedPortDirectory>(
                                     QList<PortDevice>{{u"/fake/ttyF0"_s, {}, {}, {}}}),
                                 [this](std::shared_ptr<const PortDirectory> directory) {
                                     return std::make_unique<SerialPortControl>(
                                         std::move(directory), PortAccess(),
                                         FakeDevice::opener(device));
                                 }}) {
        form.show();
        form.comPort().cmdOK_Click();
        form.comPort().ComPortOpen();
        QApplication::processEvents();
    }

    void feed(const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
            device->arrive(bytes.mid(at, chunkSize));
            QApplication::processEvents();
        }
    }

    QPointer<FakeDevice> device;
    FormMarvex form;
};

void printMemory() {
    const qint64 before = residentKilobytes();
    FakeLine line;
    const qint64 started = residentKilobytes();
    line.feed(traffic(Mix::TextLines, 16 * megabyte, 3));
    const qint64 after = residentKilobytes();
    std::printf("Resident memory (target: after 16 MB no more than a few MB over start-up)\n");
    std::printf("  before the window: %lld kB   after start-up: %lld kB   after 16 MB: %lld kB   "
                "(%+lld kB)\n",
                qlonglong(before), qlonglong(started), qlonglong(after),
                qlonglong(after - started));
}

// A flood through a real pseudo-terminal and the real serial layer while a 10 ms timer
// measures how late the event loop serves it.
void printLateness() {
    constexpr int floodSeconds = 10;
    PtyLine line;
    if (!line.open) {
        std::printf("Event-loop lateness: the port on a pseudo-terminal did not open\n");
        return;
    }

    const QByteArray bytes = traffic(Mix::TextLines, 4 * megabyte, 4);
    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    const int master = line.pty.masterFd();
    std::thread writer([&] {
        qsizetype at = 0;
        while (!stop) {
            // The device's end does not block; wait until the line takes more.
            pollfd writable{master, POLLOUT, 0};
            if (::poll(&writable, 1, 100) <= 0)
                continue;
            const ssize_t n = ::write(master, bytes.constData() + at,
                                      size_t(std::min<qsizetype>(chunkSize, bytes.size() - at)));
            if (n > 0) {
                written += n;
                at = (at + n) % bytes.size();
            }
        }
    });

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 10);
        last = now;
    });
    tick.start();
    last = clock.elapsed();
    QEventLoop loop;
    QTimer::singleShot(floodSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    writer.join();

    std::printf(
        "Event-loop lateness under a flood through a pseudo-terminal (target: under 50 ms)\n");
    std::printf("  worst lateness of a 10 ms timer over %d s: %lld ms   (%.1f MB written)\n",
                floodSeconds, qlonglong(worst), double(written) / megabyte);
}

// Shows the main window as the program starts it, or a bare Qt window with the same faces, and
// says so once the window is shown: the X server has exposed it and its first paint has gone
// out, which Qt does while it handles the expose.
int startupChild(bool bare) {
    std::optional<ProgramSetup> setup;
    std::optional<FormMarvex> form;
    QWidget window;
    QWidget *shown = &window;
    if (bare) {
        auto *layout = new QVBoxLayout(&window);
        // The faces the main window shows; Qt's style draws the titles of its frames in bold.
        for (const QFont &font :
             {gothicFont(9), gothicFont(9.75), gothicFont(12), gothicFont(14.25), pGothicFont(9),
              pGothicFont(9, true), pGothicFont(14.25, true)}) {
            auto *label = new QLabel(u"送受信モニタ ｺﾏﾝﾄﾞ R: OK<0D>"_s, &window);
            label->setFont(font);
            layout->addWidget(label);
        }
    } else {
        setup.emplace();
        shown = &form.emplace();
    }
    shown->show();
    while (!shown->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// Milliseconds from the start of a child to its window shown; negative if it never says so.
double msToShown(const QString &self, const QString &mode) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(self, {u"--startup-child"_s, mode});
    if (!child.waitForReadyRead(30000))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    child.waitForFinished();
    return ms;
}

void printStartup(const QString &self) {
    constexpr int runs = 15;
    QList<double> bare;
    QList<double> program;
    // Turn about, so that a slow spell of the machine hits both alike.
    for (int run = 0; run < runs; ++run) {
        bare << msToShown(self, u"bare"_s);
        program << msToShown(self, u"window"_s);
    }
    std::printf("Start-up, process start to the window shown, median of %d (target: within 10 ms "
                "of a bare Qt window with the same faces)\n",
                runs);
    if (std::min(*std::min_element(bare.cbegin(), bare.cend()),
                 *std::min_element(program.cbegin(), program.cend())) < 0) {
        std::printf("  a window did not show\n");
        return;
    }
    std::printf("  the main window: %.1f ms   a bare Qt window: %.1f ms   (%+.1f ms)\n",
                median(program), median(bare), median(program) - median(bare));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Each row as soon as it is measured, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList sections = app.arguments().mid(1);
    if (sections.value(0) == u"--startup-child"_s)
        return startupChild(sections.value(1) == u"bare"_s);
    if (sections.isEmpty())
        sections = {u"startup"_s, u"memory"_s, u"throughput"_s, u"steady"_s, u"lateness"_s};

    // Memory first, before the other runs have grown the heap.
    if (sections.contains(u"startup"_s))
        printStartup(app.applicationFilePath());
    if (sections.contains(u"memory"_s))
        printMemory();
    if (sections.contains(u"throughput"_s))
        printThroughput();
    if (sections.contains(u"steady"_s))
        printSteady();
    if (sections.contains(u"lateness"_s))
        printLateness();
    return 0;
}
