#include "serial/SimulatedBoards.h"
#include "simulator/BoardRegistration.h"
#include "simulator/PtyBoard.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<bool> stopRequested = false;

void requestStop(int) {
    stopRequested = true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"marvex-board-sim"_s);
    QCoreApplication::setApplicationVersion(u"1.0"_s);
    QCommandLineParser parser;
    addSimulatorOptions(parser);
    parser.process(app);
    QString error;
    const std::optional<SimulatorOptions> options = readSimulatorOptions(parser, error);
    if (!options) {
        std::fprintf(stderr, "marvex-board-sim: %s\n", qPrintable(error));
        return 2;
    }

    // Ended by a signal, the board still removes its entry.
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    PtyBoard board(*options);
    if (!board.open(error)) {
        std::fprintf(stderr, "marvex-board-sim: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    BoardRegistration registration;
    if (options->registerBoard &&
        !registration.add(simulatedboards::defaultFolder(), board.slavePath(), error))
        std::fprintf(stderr, "marvex-board-sim: not registered: %s\n", qPrintable(error));
    std::printf("%s\n", qPrintable(board.slavePath()));
    std::fflush(stdout);
    board.run(stopRequested);
    return 0;
}
