// The port list as "PORT開" and the settings window's showing read it, on a machine where many
// programs hold many files:
//   build/marvex_portlist_bench [processes] [files each]
// starts that many processes (30 × 20000 unless given), loads the settings window's code on the
// machine's port list as the program does, then every 50 ms presses "PORT開" (on a control whose
// openings open nothing and are refused) or reads the list's tool tips again as the window's
// showing does, while a simulated board's registry entry comes and goes between them; it prints
// how long each held the window's thread and the worst lateness of a 1 ms timer, beside that
// lateness over as long a time without them (what the machine's load alone makes).
#include "FileHolders.h"
#include "serial/SerialPortControl.h"
#include "serial/SimulatedBoards.h"
#include "serial/StatusTimer.h"
#include "serial/SystemPortDirectory.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeMonitorPane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Each refused opening is logged; the figures are what is asked for.
    QLoggingCategory::setFilterRules(u"marvex.serial.warning=false"_s);
    const int processes = argc > 1 ? std::atoi(argv[1]) : 30;
    const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
    const FileHolders holders(processes, files);

    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    const QString entry = folder.filePath(simulatedboards::entryName(::getpid()));

    QElapsedTimer clock;
    clock.start();
    auto directory = std::make_shared<SystemPortDirectory>(folder.path());
    const qsizetype machineDevices = directory->devices().size();
    const qint64 firstMs = clock.elapsed();

    FakeMonitorPane pane;
    TxRx txRx(pane);
    StatusTimer status([](const QString &, const QString &) {});
    const Device::Opener refuse = [](const PortAccess &, const QString &, const Device::Line &) {
        Device::Opening refused;
        refused.error = ENOENT;
        return refused;
    };
    frmComPort form(std::make_unique<SerialPortControl>(directory, PortAccess(), refuse), directory,
                    status, txRx);

    constexpr int asks = 40;
    std::vector<qint64> openUs;
    std::vector<qint64> showUs;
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
        const int round = int(openUs.size() + showUs.size());
        QElapsedTimer held;
        held.start();
        if (round % 2 == 0) {
            form.ComPortOpen();
            openUs.push_back(held.nsecsElapsed() / 1000);
        } else {
            form.readDeviceToolTips();
            showUs.push_back(held.nsecsElapsed() / 1000);
        }
        // A change in the registry between them, as a board that starts or ends makes.
        if (round % 4 == 0)
            QFile(entry).open(QIODevice::WriteOnly);
        else if (round % 4 == 2)
            QFile::remove(entry);
        if (round + 1 == asks)
            app.quit();
    });
    ticker.start();
    asker.start();
    app.exec();

    const auto median = [](std::vector<qint64> us) {
        std::sort(us.begin(), us.end());
        return us[us.size() / 2] / 1000.0;
    };
    const auto worst = [](const std::vector<qint64> &us) {
        return *std::max_element(us.begin(), us.end()) / 1000.0;
    };
    std::printf("Port list, %d processes × %d open files, %lld devices of the machine (target: the "
                "window's thread never held over 16 ms)\n",
                processes, files, static_cast<long long>(machineDevices));
    std::printf("  first list after %lld ms\n", firstMs);
    std::printf("  %zu presses of \"PORT開\": median %.2f ms, worst %.2f ms\n", openUs.size(),
                median(openUs), worst(openUs));
    std::printf("  %zu showings of the settings window: median %.2f ms, worst %.2f ms\n",
                showUs.size(), median(showUs), worst(showUs));
    std::printf("  worst lateness of a 1 ms timer %lld ms (without them %lld ms)\n",
                worstLatenessMs, quietLatenessMs);

    return 0;
}
