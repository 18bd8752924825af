#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

// How the simulated board behaves on its line: normally it reads every byte, answers at once
// and waits; the hard cases make it a board that is difficult on purpose.
struct SimulatorOptions {
    // Seconds after the start; a negative time never comes.
    double stopReadingAfter = -1;
    double hangUpAfter = -1;
    // Bytes a second it reads at most; 0 for as fast as they come.
    int readRate = 0;
    // Lines a second it sends on its own while the line is open; 0 for none.
    double streamRate = 0;
    // Control bytes and bytes above 127 before every answer and streamed line, drawn from a
    // generator started at noiseSeed: the same seed, the same noise.
    bool noise = false;
    quint32 noiseSeed = 0;
    int answerDelayMs = 0;
    // MarvexSampleProgram's receive delimiter at its start.
    QByteArray terminator = "\r";
    // A transcript of the session, appended to this file; empty for none.
    QString logPath;
    bool registerBoard = true;
    // Starts MarvexSampleProgram beside the board and ends with it.
    bool withProgram = false;
    bool verbose = false;
};

// Sets up the parser with the simulator's options and their help texts.
void addSimulatorOptions(QCommandLineParser &parser);
// The options the parser read, or nothing with the reason in error. Without --seed the noise
// seed is a new one for each run.
std::optional<SimulatorOptions> readSimulatorOptions(const QCommandLineParser &parser,
                                                     QString &error);
