// Receive-path benchmark of the real main window under the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/marvex_bench
// prints receive throughput (MB per CPU-second), also with a screen reader listening, event-loop
// lateness under a flood through a pseudo-terminal, resident memory and start-up time, each
// beside its target.
#include "app/FormMarvex.h"
#include "monitor/MonitorView.h"
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/frmComPort.h"
#include "support/AccessibilityListener.h"
#include "support/FakeCommControl.h"
#include "support/PseudoTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype megabyte = 1024 * 1024;
// A pseudo-terminal hands over at most about this much per read.
constexpr qsizetype chunkSize = 4096;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

// The main window on a fake control that hands over `chunkSize` bytes per receive event, as a
// pseudo-terminal or USB adapter does, with the event loop run between events.
struct FakeLine {
    FakeLine()
        : form(CommControlSource{std::make_shared<FixedPortDirectory>(QList<PortDevice>{}),
                                 [this](std::shared_ptr<const PortDirectory>) {
                                     auto made = std::make_unique<FakeCommControl>();
                                     comm = made.get();
                                     return std::unique_ptr<CommControl>(std::move(made));
                                 }}) {
        form.show();
        form.comPort().cmdOK_Click();
        form.comPort().ComPortOpen();
        QApplication::processEvents();
    }

    void feed(const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
            comm->receive(bytes.mid(at, chunkSize));
            QApplication::processEvents();
        }
    }

    // Runs the event loop until the pane has painted what came last (it paints at most once a
    // frame), so that the next run starts from a window at rest.
    void showLast() {
        QEventLoop loop;
        QTimer::singleShot(40, &loop, &QEventLoop::quit);
        loop.exec();
    }

    FakeCommControl *comm = nullptr;
    FormMarvex form;
};

// Times `size` bytes into a window that is at its steady state.
double throughput(FakeLine &line, Mix mix, qsizetype size, quint32 seed) {
    const QByteArray bytes = traffic(mix, size, seed);
    const double start = cpuSeconds();
    line.feed(bytes);
    const double spent = cpuSeconds() - start;
    line.showLast();
    return double(size) / megabyte / spent;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printThroughput() {
    std::printf("Receive throughput into the real pane, pane at its steady state, median of 15 "
                "runs of 1 MB and of 5 runs of 16 MB\n(target: at least 10 MB per CPU-second; 16 "
                "MB within 10 %% of 1 MB; with a screen reader listening at most twice the CPU)\n");
    struct Row {
        Mix mix;
        const char *name;
        // A screen reader takes every accessibility event of the pane.
        bool listening;
    };
    const Row rows[] = {{Mix::TextLines, "text lines", false},
                        {Mix::EndlessLine, "one endless line", false},
                        {Mix::TextLines, "text lines, reader listening", true},
                        {Mix::EndlessLine, "endless line, reader listening", true}};
    // A screen reader on the accessibility bus makes the platform's bridge active once it has
    // connected; every row then pays for the events it is sent, and the rows with a listener in
    // the program (which would take the events off the bus) are left out.
    // The first question brings the bridge up.
    QAccessible::isActive();
    QEventLoop connecting;
    QTimer::singleShot(500, &connecting, &QEventLoop::quit);
    connecting.exec();
    const bool screenReader = QAccessible::isActive();
    if (screenReader)
        std::printf("  (a screen reader is listening on the accessibility bus)\n");
    QHash<Mix, double> quiet;
    for (const Row &row : rows) {
        if (row.listening && screenReader)
            continue;
        FakeLine line;
        std::optional<AccessibilityListener> reader;
        if (row.listening)
            reader.emplace(line.form.Text2());
        line.feed(traffic(row.mix, 64 * 1024, 1));
        line.showLast();
        // Runs of both sizes take turns, so that a slow spell of the machine hits both alike.
        QList<double> small;
        QList<double> large;
        for (int round = 0; round < 5; ++round) {
            for (int run = 0; run < 3; ++run)
                small << throughput(line, row.mix, megabyte, 2 + round * 3 + run);
            large << throughput(line, row.mix, 16 * megabyte, 100 + round);
        }
        const double smallRate = median(small);
        const double largeRate = median(large);
        std::printf("  %-30s  1 MB: %6.1f MB/CPU-s   16 MB: %6.1f MB/CPU-s   (16 MB is %+.1f %%)",
                    row.name, smallRate, largeRate, (largeRate / smallRate - 1) * 100);
        if (row.listening) {
            std::printf(
                "   CPU %.2f times without, %d text events", quiet.value(row.mix) / smallRate,
                reader->count(QAccessible::TextInserted) + reader->count(QAccessible::TextRemoved));
        } else {
            quiet.insert(row.mix, smallRate);
        }
        std::printf("\n");
    }
}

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
    PseudoTerminal pty;
    if (!pty.isValid()) {
        std::printf("Event-loop lateness: no pseudo-terminal available\n");
        return;
    }
    FormMarvex form(CommControlSource{
        std::make_shared<FixedPortDirectory>(QList<PortDevice>{{pty.slavePath(), {}, {}, {}}}),
        [](std::shared_ptr<const PortDirectory> directory) -> std::unique_ptr<CommControl> {
            return std::make_unique<SerialPortControl>(std::move(directory));
        }});
    form.show();
    form.comPort().cmdOK_Click();
    if (!form.comPort().ComPortOpen()) {
        std::printf("Event-loop lateness: the port did not open\n");
        return;
    }

    const QByteArray bytes = traffic(Mix::TextLines, 4 * megabyte, 4);
    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    const int master = pty.masterFd();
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

int startupChild() {
    FormMarvex form;
    form.show();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

void printStartup(const QString &self) {
    constexpr int runs = 5;
    QList<qint64> times;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(self, {u"--startup-child"_s});
        if (!child.waitForReadyRead(30000))
            break;
        times << clock.elapsed();
        child.waitForFinished();
    }
    std::sort(times.begin(), times.end());
    std::printf("Start-up, process start to the window shown (offscreen), median of %d: %lld ms\n",
                int(times.size()), qlonglong(times.isEmpty() ? -1 : times[times.size() / 2]));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QStringList sections = app.arguments().mid(1);
    if (sections.contains(u"--startup-child"_s))
        return startupChild();
    if (sections.isEmpty())
        sections = {u"startup"_s, u"memory"_s, u"throughput"_s, u"lateness"_s};

    // Memory first, before the other runs have grown the heap.
    if (sections.contains(u"startup"_s))
        printStartup(app.applicationFilePath());
    if (sections.contains(u"memory"_s))
        printMemory();
    if (sections.contains(u"throughput"_s))
        printThroughput();
    if (sections.contains(u"lateness"_s))
        printLateness();
    return 0;
}
