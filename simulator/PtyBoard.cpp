#include "simulator/PtyBoard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the board holds for a far end that does not read; past it answers are lost.
constexpr qsizetype outgoingLimit = 64 * 1024;
constexpr qsizetype readChunk = 4096;
// How often the board looks again while it waits on a timer or a hung-up line.
constexpr int tickMs = 10;
const QByteArray noiseBytes("\x00\x01\x07\x1b\x7f\x80\xb1\xfe\xff", 9);

// Bytes as the program's monitor shows them: control bytes and bytes above 127 as <0D>.
QByteArray shown(const QByteArray &bytes) {
    QByteArray text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x80)
            text += c;
        else
            text += '<' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0') + '>';
    }
    return text;
}

} // namespace

PtyBoard::PtyBoard(SimulatorOptions options)
    : m_options(std::move(options)) {}

PtyBoard::~PtyBoard() {
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyBoard::open(QString &error) {
    termios raw{};
    ::cfmakeraw(&raw);
    int slave = -1;
    char name[PATH_MAX] = {};
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        error = QString::fromLocal8Bit(::strerror(errno));
        m_master = -1;
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Held open, the slave would show the board as a program that holds the device.
    ::close(slave);
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

void PtyBoard::run(const std::atomic<bool> &stop) {
    const Clock::time_point start = Clock::now();
    const auto at = [start](double seconds) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    const auto streamPeriod = m_options.streamRate > 0
                                  ? std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(1.0 / m_options.streamRate))
                                  : Clock::duration::zero();
    Clock::time_point nextStreamLine = start;
    Clock::time_point lastRefill = start;
    double readBudget = 0;
    int streamed = 0;

    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        if (m_options.hangUpAfter >= 0 && now >= at(m_options.hangUpAfter)) {
            if (m_options.verbose)
                std::fprintf(stderr, "hanging up %s\n", qPrintable(m_slavePath));
            ::close(m_master);
            m_master = -1;
            return;
        }
        const bool reading = m_options.stopReadingAfter < 0 || now < at(m_options.stopReadingAfter);
        qsizetype readMost = readChunk;
        if (m_options.readRate > 0) {
            readBudget = std::min<double>(
                readBudget +
                    m_options.readRate * std::chrono::duration<double>(now - lastRefill).count(),
                std::max(1, m_options.readRate / 10));
            lastRefill = now;
            readMost = std::min<qsizetype>(readChunk, qsizetype(readBudget));
        }
        while (!m_delayed.empty() && m_delayed.front().due <= now) {
            queue(m_delayed.front().bytes);
            m_delayed.pop_front();
        }
        if (m_lineOpen && streamPeriod > Clock::duration::zero() && now >= nextStreamLine) {
            queue((m_options.noise ? noiseBytes : QByteArray()) + "STREAM " +
                  QByteArray::number(streamed++).rightJustified(6, '0') + m_options.terminator);
            nextStreamLine = std::max(nextStreamLine + streamPeriod, now - streamPeriod);
        }

        pollfd line{m_master, 0, 0};
        if (reading && readMost > 0)
            line.events |= POLLIN;
        if (!m_outgoing.isEmpty())
            line.events |= POLLOUT;
        const bool timed = m_options.readRate > 0 || !m_delayed.empty() || streamPeriod.count() ||
                           m_options.hangUpAfter >= 0 || m_options.stopReadingAfter >= 0;
        if (::poll(&line, 1, timed ? tickMs : 250) < 0)
            continue;
        if (line.revents & POLLHUP) {
            lineHungUp();
            ::poll(nullptr, 0, tickMs);
            continue;
        }
        m_lineOpen = true;
        if (line.revents & POLLIN) {
            readBudget -= double(readLine(readMost, Clock::now()));
        }
        if (line.revents & POLLOUT)
            writeLine();
    }
}

qsizetype PtyBoard::readLine(qsizetype most, Clock::time_point now) {
    char bytes[readChunk];
    const ssize_t got = ::read(m_master, bytes, size_t(most));
    if (got < 0) {
        if (errno == EIO)
            lineHungUp();
        return 0;
    }
    for (const QByteArray &message : m_framer.feed(QByteArrayView(bytes, got))) {
        QByteArray answer = m_model.execute(message);
        if (m_options.verbose)
            std::fprintf(stderr, "< %s%s%s\n", shown(message).constData(),
                         answer.isEmpty() ? "" : "  > ", shown(answer).constData());
        if (answer.isEmpty())
            continue;
        answer = (m_options.noise ? noiseBytes : QByteArray()) + answer + m_options.terminator;
        if (m_options.answerDelayMs > 0)
            m_delayed.push_back({now + std::chrono::milliseconds(m_options.answerDelayMs), answer});
        else
            queue(answer);
    }
    for (int overruns = m_framer.takeOverruns(); overruns > 0; --overruns)
        m_model.report(BoardModel::InputBufferOverrun);
    return got;
}

void PtyBoard::queue(const QByteArray &bytes) {
    if (m_outgoing.size() + bytes.size() > outgoingLimit) {
        m_model.report(BoardModel::QueryInterrupted);
        return;
    }
    m_outgoing += bytes;
}

void PtyBoard::writeLine() {
    const ssize_t written = ::write(m_master, m_outgoing.constData(), size_t(m_outgoing.size()));
    if (written > 0)
        m_outgoing.remove(0, written);
}

void PtyBoard::lineHungUp() {
    if (m_lineOpen && m_options.verbose)
        std::fprintf(stderr, "line closed by the far end\n");
    m_lineOpen = false;
    m_outgoing.clear();
    m_delayed.clear();
}
