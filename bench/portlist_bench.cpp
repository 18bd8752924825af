// The port list as "PORT開" and the settings window's showing ask for it, on a machine where many
// programs hold many files:
//   build/marvex_portlist_bench [processes] [files each]
// starts that many processes (30 × 20000 unless given), then asks the machine's port list for its
// devices every 50 ms while a simulated board's registry entry comes and goes between the asks,
// and prints how long each ask held the asking thread and the worst lateness of a 1 ms timer,
// beside that lateness over as long a time without asks (what the machine's load alone makes).
#include "serial/SimulatedBoards.h"
#include "serial/SystemPortDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Children that hold `files` open files each and wait to be killed; they go with the benchmark.
std::vector<pid_t> startHolders(int processes, int files) {
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(files) + 16);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            const int null = ::open("/dev/null", O_RDONLY);
            for (int f = 3; f < files; ++f)
                ::dup(null);
            for (;;)
                ::pause();
        }
        children.push_back(child);
    }
    return children;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int processes = argc > 1 ? std::atoi(argv[1]) : 30;
    const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
    const std::vector<pid_t> children = startHolders(processes, files);

    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    const QString entry = folder.filePath(simulatedboards::entryName(::getpid()));

    QElapsedTimer clock;
    clock.start();
    SystemPortDirectory directory(folder.path());
    const qsizetype machineDevices = directory.devices().size();
    const qint64 firstMs = clock.elapsed();

    constexpr int asks = 40;
    std::vector<qint64> askUs;
    qint64 worstLatenessMs = 0;
    qint64 quietLatenessMs = -1;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &app,
                     [&] { worstLatenessMs = std::max(worstLatenessMs, sinceTick.restart() - 1); });
    QTimer asker;
    asker.setInterval(50);
    int quietRounds = asks;
    QObject::connect(&asker, &QTimer::timeout, &app, [&] {
        if (quietRounds-- > 0)
            return;
        if (quietLatenessMs < 0) {
            quietLatenessMs = worstLatenessMs;
            worstLatenessMs = 0;
        }
        QElapsedTimer ask;
        ask.start();
        directory.devices();
        askUs.push_back(ask.nsecsElapsed() / 1000);
        // A change in the registry between the asks, as a board that starts or ends makes.
        if (askUs.size() % 2)
            QFile(entry).open(QIODevice::WriteOnly);
        else
            QFile::remove(entry);
        if (askUs.size() == asks)
            app.quit();
    });
    ticker.start();
    asker.start();
    app.exec();

    std::sort(askUs.begin(), askUs.end());
    std::printf("Port list, %d processes × %d open files, %lld devices of the machine (target: the "
                "window's thread never held over 16 ms)\n",
                processes, files, static_cast<long long>(machineDevices));
    std::printf("  first list after %lld ms\n", firstMs);
    std::printf("  %d asks: median %.2f ms, worst %.2f ms; worst lateness of a 1 ms timer %lld ms "
                "(without asks %lld ms)\n",
                asks, askUs[asks / 2] / 1000.0, askUs.back() / 1000.0, worstLatenessMs,
                quietLatenessMs);

    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    return 0;
}
