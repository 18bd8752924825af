#pragma once

#include "simulator/BoardModel.h"
#include "simulator/InputFramer.h"
#include "simulator/SimulatorOptions.h"
#include "simulator/Transcript.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>

// The simulated board on the master side of a pseudo-terminal that it creates; a program opens
// the slave as it opens a serial device. The board does not keep the slave open itself: while
// no program has it open the line is hung up, the board waits and drops what it would send.
class PtyBoard {
public:
    // The transcript is the caller's and outlives the board.
    PtyBoard(SimulatorOptions options, Transcript &transcript);
    ~PtyBoard();
    PtyBoard(const PtyBoard &) = delete;
    PtyBoard &operator=(const PtyBoard &) = delete;

    // Creates the pseudo-terminal, raw; false with the reason in error.
    bool open(QString &error);
    QString slavePath() const { return m_slavePath; }

    // Serves the line until stop is set or the board hangs up.
    void run(const std::atomic<bool> &stop);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        QByteArray bytes;
    };

    // Reads at most `most` bytes and answers what they complete; returns how many it read.
    qsizetype readLine(qsizetype most, Clock::time_point now);
    void answer(const QByteArray &bytes);
    // False when the far end left no room for the bytes.
    bool queue(const QByteArray &bytes);
    // The lines of --stream that are due; when the next one is.
    Clock::time_point streamLines(Clock::time_point now);
    QByteArray noise();
    void writeLine();
    void lineOpened();
    void lineHungUp();

    SimulatorOptions m_options;
    Transcript &m_transcript;
    BoardModel m_model;
    InputFramer m_framer;
    std::mt19937 m_noise;
    int m_master = -1;
    QString m_slavePath;
    std::deque<Pending> m_delayed;
    QByteArray m_outgoing;
    bool m_lineOpen = false;
    Clock::duration m_streamPeriod{};
    Clock::time_point m_nextStreamLine;
    int m_streamed = 0;
};
