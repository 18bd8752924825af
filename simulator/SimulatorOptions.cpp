/*
 * Declares the simulator's command line and turns the parsed result into a SimulatorOptions.
 * addSimulatorOptions() has to run before the caller lets the parser process the arguments, and
 * readSimulatorOptions() after that, on the same parser. Reading starts from the struct's defaults
 * and replaces those that the command line names. The first value it refuses ends it with a
 * message in error and no options at all.
 */
#include "simulator/SimulatorOptions.h"

#include <QCommandLineParser>

#include <random>

using namespace Qt::Literals::StringLiterals;

void addSimulatorOptions(QCommandLineParser &parser) {
    parser.setApplicationDescription(
        u"A simulated Marvex output board on a pseudo-terminal of its own. It answers the "
        "board's command set (:OUTPUT, :MEMORY, :PLAY, :STATUS:EXTERNAL, :ABORT and the IEEE "
        "488.2 common commands), with an error queue that :SYSTem:ERRor? reads, and registers "
        "itself, so that MarvexSampleProgram lists it in \"PORT設定\" after the machine's own "
        "serial devices. Its answers are its own model where the real board's are not known. "
        "See man marvex-board-sim."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry with a third string takes a value; one without is a plain switch. The names are
    // looked up again as strings in readSimulatorOptions(), so a renamed option must change in
    // both places.
    parser.addOptions({
        {u"stop-reading"_s, u"Stop reading the line <seconds> after the start (0: never read)."_s,
         u"seconds"_s},
        {u"read-rate"_s, u"Read at most <bytes> bytes a second."_s, u"bytes"_s},
        {u"stream"_s, u"Send <lines> lines a second of its own while the line is open."_s,
         u"lines"_s},
        {u"noise"_s, u"Send random control bytes and bytes above 127 before every answer and "
                     "line (never CR, LF or EOT)."_s},
        {u"seed"_s, u"Start the noise's generator at <n> (0 to 4294967295), to repeat a run."_s,
         u"n"_s},
        {u"answer-delay"_s, u"Answer each query <ms> milliseconds late."_s, u"ms"_s},
        {u"hang-up-after"_s, u"Hang up the line <seconds> after the start and end."_s,
         u"seconds"_s},
        {u"terminator"_s,
         u"End answers with CR (the default, as MarvexSampleProgram receives at its start), "
         "CRLF, LF or EOT."_s,
         u"delimiter"_s},
        {u"log"_s,
         u"Append a transcript to <file>: what the board received and answered, each line "
         "with its time."_s,
         u"file"_s},
        {u"with-program"_s, u"Start MarvexSampleProgram with the board present; end with it."_s},
        {u"no-register"_s, u"Do not register the board for MarvexSampleProgram to find."_s},
        {u"verbose"_s, u"Write the transcript to standard error as well."_s},
    });
}

namespace {

// An option that is not given counts as success and leaves value alone, so the caller's default
// stands. The upper bound of 1e9 still fits an int, which matters for the two values the caller
// converts.
bool readNumber(const QCommandLineParser &parser, const QString &name, double lowest, double &value,
                QString &error) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double read = parser.value(name).toDouble(&ok);
    if (!ok || read < lowest || read > 1e9) {
        error = u"--%1: not a number of at least %2: %3"_s.arg(name).arg(lowest).arg(
            parser.value(name));
        return false;
    }
    value = read;
    return true;
}

} // namespace

std::optional<SimulatorOptions> readSimulatorOptions(const QCommandLineParser &parser,
                                                     QString &error) {
    SimulatorOptions options;
    double readRate = 0;
    double answerDelay = 0;
    // The chain stops at the first failure, so error holds the message for that option. Zero is
    // allowed for the two times because "never" is a negative number there; the least stream rate,
    // 0.01, is one line every 100 seconds.
    if (!readNumber(parser, u"stop-reading"_s, 0, options.stopReadingAfter, error) ||
        !readNumber(parser, u"hang-up-after"_s, 0, options.hangUpAfter, error) ||
        !readNumber(parser, u"read-rate"_s, 1, readRate, error) ||
        !readNumber(parser, u"stream"_s, 0.01, options.streamRate, error) ||
        !readNumber(parser, u"answer-delay"_s, 0, answerDelay, error))
        return std::nullopt;
    // Fractions are cut off: a rate of 2.5 becomes 2. The lowest rate accepted is 1, because
    // anything below it would become 0, which means no limit.
    options.readRate = int(readRate);
    options.answerDelayMs = int(answerDelay);
    if (parser.isSet(u"terminator"_s)) {
        // Upper-cased first, so "crlf" works as well as "CRLF"; the error message shows the
        // upper-case form too.
        const QString name = parser.value(u"terminator"_s).toUpper();
        if (name == u"CRLF"_s)
            options.terminator = "\r\n";
        else if (name == u"LF"_s)
            options.terminator = "\n";
        else if (name == u"CR"_s)
            options.terminator = "\r";
        else if (name == u"EOT"_s)
            options.terminator = "\x04";
        else {
            error = u"--terminator: CRLF, LF, CR or EOT, not %1"_s.arg(name);
            return std::nullopt;
        }
    }
    options.noise = parser.isSet(u"noise"_s);
    if (parser.isSet(u"seed"_s)) {
        bool ok = false;
        // toUInt() clears ok for a negative number, a fraction or anything above 32 bits, so such
        // a seed is refused rather than wrapped.
        options.noiseSeed = parser.value(u"seed"_s).toUInt(&ok);
        if (!ok) {
            error = u"--seed: a whole number from 0 to 4294967295, not %1"_s.arg(
                parser.value(u"seed"_s));
            return std::nullopt;
        }
    } else {
        options.noiseSeed = std::random_device()();
    }
    if (parser.isSet(u"log"_s)) {
        options.logPath = parser.value(u"log"_s);
        // An empty logPath means no log, so an empty name given on purpose would otherwise turn
        // logging off without a word.
        if (options.logPath.isEmpty()) {
            error = u"--log: no file named"_s;
            return std::nullopt;
        }
    }
    options.registerBoard = !parser.isSet(u"no-register"_s);
    options.withProgram = parser.isSet(u"with-program"_s);
    options.verbose = parser.isSet(u"verbose"_s);
    // Stray words are checked last, so a bad option value is reported before them.
    if (!parser.positionalArguments().isEmpty()) {
        error = u"no arguments are taken: %1"_s.arg(parser.positionalArguments().join(u' '));
        return std::nullopt;
    }
    return options;
}
