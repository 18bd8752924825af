// The search for the programs that hold a device, on a machine where many programs hold many
// files:
//   build/marvex_holder_bench [processes] [files each]
// starts that many processes (1000 × 1000 unless given), one of them holding a pseudo-terminal,
// then loads the settings window's code on it as the program does, and prints how long the
// window's thread was held, the worst lateness of a 1 ms timer while the search ran, and when the
// holder was known; beside it, how long the search takes when run in one piece, and how long a
// new search started over one still running holds the window's thread.
#include "FileHolders.h"
#include "serial/HolderSearch.h"
#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeMonitorPane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int processes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 1000;

    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const FileHolders holders(processes, files, slave, processes / 2);
    ::close(slave);
    const QString path = QString::fromLocal8Bit(name);

    QElapsedTimer clock;
    clock.start();
    QList<PortState> states = PortAccess().inspect(QStringList{path});
    PortAccess().findHolders(states);
    const qint64 inOnePieceMs = clock.elapsed();

    FakeMonitorPane pane;
    TxRx txRx(pane);
    StatusTimer status([](const QString &, const QString &) {});
    clock.restart();
    const auto directory =
        std::make_shared<FixedPortDirectory>(QList<PortDevice>{{path, {}, {}, {}}});
    frmComPort form(std::make_unique<SerialPortControl>(directory), directory, status, txRx);
    const qint64 heldMs = clock.elapsed();

    qint64 worstLatenessMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app,
                     [&] { worstLatenessMs = std::max(worstLatenessMs, sinceTick.restart() - 1); });
    ticker.start();
    QEventLoop loop;
    QObject::connect(&form, &frmComPort::portToolTipsChanged, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 knownMs = clock.elapsed();
    const bool found = form.portToolTips.value(0).contains(u"使用中: "_s);

    // A new search over one that runs, as each press of "PORT開" on a held port starts one: the
    // one it replaces ends on its own thread.
    HolderSearch search;
    qint64 worstStartUs = 0;
    for (int press = 0; press < 10; ++press) {
        QElapsedTimer start;
        start.start();
        search.start(states);
        worstStartUs = std::max(worstStartUs, start.nsecsElapsed() / 1000);
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }

    std::printf("Holder search, %d processes × %d open files (target: the window's thread held no "
                "more than 50 ms)\n",
                processes, files);
    std::printf("  settings window loaded in %lld ms; worst lateness of a 1 ms timer during the "
                "search %lld ms; holder %s after %.1f s\n",
                heldMs, worstLatenessMs, found ? "known" : "NOT FOUND", knownMs / 1000.0);
    std::printf("  the same search in one piece, as the window used to wait for it: %.1f s\n",
                inOnePieceMs / 1000.0);
    std::printf("  a new search started over one still running: the window's thread held at most "
                "%lld µs\n",
                worstStartUs);

    ::close(master);
    return found ? 0 : 1;
}
