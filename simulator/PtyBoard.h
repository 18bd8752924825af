#pragma once

#include "simulator/BoardModel.h"
#include "simulator/InputFramer.h"
#include "simulator/SimulatorOptions.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>

// The simulated board on the master side of a pseudo-terminal that it creates; a program opens
// the slave as it opens a serial device. The board does not keep the slave open itself: while
// no program has it open the line is hung up, the board waits and drops what it would send.
class PtyBoard {
public:
    explicit PtyBoard(SimulatorOptions options);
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
    void queue(const QByteArray &bytes);
    void writeLine();
    void lineHungUp();

    SimulatorOptions m_options;
    BoardModel m_model;
    InputFramer m_framer;
    int m_master = -1;
    QString m_slavePath;
    std::deque<Pending> m_delayed;
    QByteArray m_outgoing;
    bool m_lineOpen = false;
};
