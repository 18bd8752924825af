/*
 * Opens a pseudo terminal pair: the slave's path is offered as a serial device, and the test acts
 * as the far end through the master. Writing and reading on the master go in short slices with the
 * event loop running between them, so code under test on the same thread can respond. A descriptor
 * of -1 means closed or not opened, and ends those loops at once.
 */
#include "support/PseudoTerminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The longest the event loop is held up by one wait.
constexpr int sliceMs = 2;

// Waits a short slice for the master to become ready, then lets the event loop run.
void waitSlice(int master, short events) {
    pollfd line{master, events, 0};
    ::poll(&line, 1, sliceMs);
    QCoreApplication::processEvents();
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    // Raw mode keeps the terminal from echoing bytes and from translating CR and LF, so both ends
    // see exactly what was written.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[PATH_MAX] = {};
    // The slave stays open here too; on Linux, reading the master fails once no one has the slave
    // open.
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

std::shared_ptr<const PortDirectory> PseudoTerminal::directory() const {
    return std::make_shared<FixedPortDirectory>(
        QList<PortDevice>{{m_slavePath, u"疑似端末"_s, QString(), QString()}});
}

// True only when the kernel took every byte before the deadline; a partial write goes on from
// done. Empty input succeeds at once.
bool PseudoTerminal::write(const QByteArray &bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t written = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (written > 0) {
            done += written;
            continue;
        }
        // EAGAIN means that the line is full and EINTR that a signal came in between; both are
        // tried again, and other errors end the write.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        waitSlice(m_master, POLLOUT);
    }
    QCoreApplication::processEvents();
    return done == bytes.size();
}

QByteArray PseudoTerminal::readAll(int timeoutMs, qsizetype atLeast) {
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray received;
    char chunk[4096];
    while (m_master >= 0) {
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, got);
            continue;
        }
        // Checked only when nothing is left to read, so bytes beyond atLeast that are already
        // there come along. After the deadline the result may be shorter than atLeast.
        if (received.size() >= atLeast || deadline.hasExpired())
            break;
        waitSlice(m_master, POLLIN);
    }
    return received;
}

// Stuffs the line from the slave's side and returns the same bytes, so a test can compare them
// with what the far end reads. Non-blocking mode makes a full line refuse the write instead of
// hanging; the old flags are put back at the end.
QByteArray PseudoTerminal::fillLine() {
    const int flags = ::fcntl(m_slave, F_GETFL);
    ::fcntl(m_slave, F_SETFL, flags | O_NONBLOCK);
    const QByteArray chunk(4096, '#');
    qsizetype filled = 0;
    // The kernel takes more for a while after it first refuses, as it moves what it holds to the
    // far end's side.
    for (;;) {
        const qsizetype before = filled;
        ssize_t written = 0;
        while ((written = ::write(m_slave, chunk.constData(), size_t(chunk.size()))) > 0)
            filled += written;
        // Ends after a whole round without progress, which follows a 50 ms pause if an earlier
        // round wrote something.
        if (filled == before)
            break;
        ::poll(nullptr, 0, 50);
    }
    ::fcntl(m_slave, F_SETFL, flags);
    return QByteArray(filled, '#');
}

// Asks the slave, since line settings belong to the terminal and are shared by all who have it
// open. Gives 0 when they cannot be read or the speed is not in the table.
int PseudoTerminal::baudRate() const {
    static constexpr std::pair<speed_t, int> speeds[] = {
        {B300, 300},   {B600, 600},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},
        {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    termios line{};
    if (::tcgetattr(m_slave, &line) != 0)
        return 0;
    for (const auto &[code, baud] : speeds) {
        if (code == ::cfgetospeed(&line))
            return baud;
    }
    return 0;
}

void PseudoTerminal::closeMaster() {
    if (m_master >= 0)
        ::close(m_master);
    // Lets the destructor call this again, and stops write and readAll if the master is closed
    // from the event loop they run.
    m_master = -1;
}
