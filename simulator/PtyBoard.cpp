#include "simulator/PtyBoard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the board holds for a far end that does not read; past it answers are lost.
constexpr qsizetype outgoingLimit = 64 * 1024;
constexpr qsizetype readChunk = 4096;
// How often the board looks again while it waits on a timer or a hung-up line.
constexpr int tickMs = 10;
// A board held up (a stopped process, a loaded machine) streams on from now rather than making
// up for more than this in one burst.
constexpr auto streamCatchUp = std::chrono::milliseconds(100);

// Bytes written to the line that the board has not read yet.
int waitingBytes(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// Control bytes and bytes above 127, but none of the delimiters: noise shows in the monitor
// without cutting or ending a line.
const QByteArray &noiseAlphabet() {
    static const QByteArray alphabet = [] {
        QByteArray bytes;
        for (int byte = 0; byte < 256; ++byte) {
            const bool control = byte < 0x20 || byte == 0x7f;
            if ((control || byte >= 0x80) && byte != '\r' && byte != '\n' && byte != 0x04)
                bytes += char(byte);
        }
        return bytes;
    }();
    return alphabet;
}

} // namespace

PtyBoard::PtyBoard(SimulatorOptions options, Transcript &transcript)
    : m_options(std::move(options))
    , m_transcript(transcript)
    , m_noise(m_options.noiseSeed) {
    if (m_options.streamRate > 0)
        m_streamPeriod = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / m_options.streamRate));
}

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
    Clock::time_point lastRefill = start;
    double readBudget = 0;

    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        if (m_options.hangUpAfter >= 0 && now >= at(m_options.hangUpAfter)) {
            m_transcript.note("hanging up " + m_slavePath.toLocal8Bit());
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
            answer(m_delayed.front().bytes);
            m_delayed.pop_front();
        }
        int waitMs = m_options.readRate > 0 || !m_delayed.empty() || m_options.hangUpAfter >= 0 ||
                             m_options.stopReadingAfter >= 0
                         ? tickMs
                         : 250;
        if (m_lineOpen && m_streamPeriod > Clock::duration::zero()) {
            const auto untilNext =
                std::chrono::ceil<std::chrono::milliseconds>(streamLines(now) - Clock::now());
            waitMs = std::clamp(int(untilNext.count()), 0, waitMs);
        }

        pollfd line{m_master, 0, 0};
        if (reading && readMost > 0)
            line.events |= POLLIN;
        if (!m_outgoing.isEmpty())
            line.events |= POLLOUT;
        if (::poll(&line, 1, waitMs) < 0)
            continue;
        if (line.revents & POLLHUP) {
            // What the far end wrote before it closed went on the line before the close: a board
            // that reads takes it, at its pace, before it counts the line closed, rather than at
            // the next opening as if it were new.
            if (reading && waitingBytes(m_master) > 0) {
                if (!m_lineOpen)
                    lineOpened();
                if (readMost > 0)
                    readBudget -= double(readLine(readMost, Clock::now()));
                else
                    ::poll(nullptr, 0, tickMs);
                continue;
            }
            lineHungUp();
            ::poll(nullptr, 0, tickMs);
            continue;
        }
        if (!m_lineOpen)
            lineOpened();
        if (line.revents & POLLIN) {
            readBudget -= double(readLine(readMost, Clock::now()));
        }
        if (line.revents & POLLOUT)
            writeLine();
    }
}

PtyBoard::Clock::time_point PtyBoard::streamLines(Clock::time_point now) {
    if (now - m_nextStreamLine > streamCatchUp)
        m_nextStreamLine = now;
    for (; m_nextStreamLine <= now; m_nextStreamLine += m_streamPeriod) {
        const QByteArray line = noise() + "STREAM " +
                                QByteArray::number(m_streamed).rightJustified(6, '0') +
                                m_options.terminator;
        // Lines the far end leaves no room for are not sent; they are no answers, so no error.
        if (!queue(line)) {
            m_nextStreamLine = now + m_streamPeriod;
            break;
        }
        ++m_streamed;
    }
    return m_nextStreamLine;
}

QByteArray PtyBoard::noise() {
    if (!m_options.noise)
        return {};
    const QByteArray &alphabet = noiseAlphabet();
    QByteArray bytes(qsizetype(1 + m_noise() % 8), Qt::Uninitialized);
    for (char &byte : bytes)
        byte = alphabet[qsizetype(m_noise() % quint32(alphabet.size()))];
    return bytes;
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
        m_transcript.received(message);
        const QByteArray answered = m_model.execute(message);
        if (answered.isEmpty())
            continue;
        const QByteArray line = noise() + answered + m_options.terminator;
        if (m_options.answerDelayMs > 0)
            m_delayed.push_back({now + std::chrono::milliseconds(m_options.answerDelayMs), line});
        else
            answer(line);
    }
    for (int overruns = m_framer.takeOverruns(); overruns > 0; --overruns) {
        m_transcript.note("a line longer than the input buffer was dropped");
        m_model.report(BoardModel::InputBufferOverrun);
    }
    return got;
}

void PtyBoard::answer(const QByteArray &bytes) {
    if (queue(bytes)) {
        m_transcript.answered(bytes);
        return;
    }
    m_transcript.note("an answer was lost: the far end does not read");
    m_model.report(BoardModel::QueryInterrupted);
}

bool PtyBoard::queue(const QByteArray &bytes) {
    if (m_outgoing.size() + bytes.size() > outgoingLimit)
        return false;
    m_outgoing += bytes;
    return true;
}

void PtyBoard::writeLine() {
    const ssize_t written = ::write(m_master, m_outgoing.constData(), size_t(m_outgoing.size()));
    if (written > 0)
        m_outgoing.remove(0, written);
}

void PtyBoard::lineOpened() {
    m_lineOpen = true;
    m_nextStreamLine = Clock::now();
    m_transcript.note("line opened by the far end");
}

void PtyBoard::lineHungUp() {
    if (m_lineOpen)
        m_transcript.note("line closed by the far end");
    m_lineOpen = false;
    m_outgoing.clear();
    m_delayed.clear();
    m_framer.restart();
}
