/*
 * Runs a simulated board on a pseudo-terminal until a signal asks it to stop. The options are read
 * first, then the signal handlers are set, the transcript and the board opened, and the board's
 * path printed on standard output for whoever started the simulator. The handlers share one flag
 * with the board's loop, and the end of a program started alongside sets that flag as well. Bad
 * options exit with 2, a failed start with 1.
 */
#include "serial/SimulatedBoards.h"
#include "simulator/BoardRegistration.h"
#include "simulator/PtyBoard.h"
#include "simulator/Transcript.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Written from the signal handler and handed to the board's loop; an atomic store keeps the
// handler to what a signal may interrupt.
std::atomic<bool> stopRequested = false;

void requestStop(int) {
    stopRequested = true;
}

// Starts MarvexSampleProgram from the simulator's own folder; its process id, or 0.
pid_t startProgram() {
    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationDirPath() + u"/MarvexSampleProgram"_s);
    char *arguments[] = {const_cast<char *>(program.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so anything but 0 means no process was made.
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ) != 0)
        return 0;
    return pid;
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
    // With the program started, its end ends the board too.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        ::sigaction(signal, &stop, nullptr);
    // A write to a pipe whose reader has gone then fails with an error instead of killing the
    // simulator.
    std::signal(SIGPIPE, SIG_IGN);

    Transcript transcript;
    transcript.setVerbose(options->verbose);
    if (!options->logPath.isEmpty() && !transcript.openLog(options->logPath, error)) {
        std::fprintf(stderr, "marvex-board-sim: --log: %s\n", qPrintable(error));
        return 1;
    }
    PtyBoard board(*options, transcript);
    if (!board.open(error)) {
        std::fprintf(stderr, "marvex-board-sim: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    QByteArray started = "marvex-board-sim " + QCoreApplication::applicationVersion().toLatin1() +
                         " on " + QFile::encodeName(board.slavePath());
    if (options->noise)
        started += ", noise seed " + QByteArray::number(options->noiseSeed);
    transcript.note(started);
    // A log that takes not even its first line (a file of the system's that only looks plain)
    // would keep nothing.
    if (!transcript.logWritten())
        return 1;
    BoardRegistration registration;
    // A failed registration is reported but does not stop the board, which stays reachable by its
    // path.
    if (options->registerBoard &&
        !registration.add(simulatedboards::defaultFolder(), board.slavePath(), error))
        std::fprintf(stderr, "marvex-board-sim: not registered: %s\n", qPrintable(error));
    std::printf("%s\n", qPrintable(board.slavePath()));
    // Standard output into a pipe is buffered in full; without the flush a reader would not get
    // the path while the board runs.
    std::fflush(stdout);
    // The SIGCHLD handler is already in place, so a program that ends at once has its end noticed
    // too.
    pid_t program = 0;
    if (options->withProgram && !(program = startProgram())) {
        std::fprintf(stderr, "marvex-board-sim: MarvexSampleProgram did not start\n");
        return 1;
    }
    board.run(stopRequested);
    int status = 0;
    // WNOHANG keeps a stop by SIGINT from waiting for a program that still runs: waitpid gives 0
    // and the result is 0. A program that exited with 3 makes this 3, one killed by a signal makes
    // it 1.
    if (program && ::waitpid(program, &status, WNOHANG) == program)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return 0;
}
