/*
 * Runs the simulator program as a child process for a test. The constructor blocks until the
 * program has printed its device path and that path turns up in the registry folder; only then is
 * the slave path set, so it stays empty after a start that failed at any step. The directory and
 * the port number are looked up in that same folder, and destruction ends the child through
 * stop().
 */
#include "support/SimulatedBoardProcess.h"

#include "serial/SimulatedBoards.h"
#include "serial/SystemPortDirectory.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

SimulatedBoardProcess::SimulatedBoardProcess(const QStringList &options,
                                             const SimulatedBoardProcess *beside)
    : m_runtimeFolder(beside ? beside->folder() : m_folder.path()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The simulator registers in $XDG_RUNTIME_DIR/marvex-board-sim.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeFolder);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), options);
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(5000))
        return;
    const QString path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    const QString registry = m_runtimeFolder + QStringLiteral("/marvex-board-sim");
    // The path may be printed before the registration can be found, so the folder is polled every
    // 10 ms for up to five seconds.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        for (const PortDevice &board : simulatedboards::find(registry)) {
            if (board.path == path) {
                m_slavePath = path;
                return;
            }
        }
        QThread::msleep(10);
    }
}

QString SimulatedBoardProcess::program() {
    return QStringLiteral(MARVEX_BOARD_SIM);
}

SimulatedBoardProcess::~SimulatedBoardProcess() {
    stop();
}

void SimulatedBoardProcess::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        // A polite end first, a forced one after five seconds; the last wait collects the killed
        // child.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::shared_ptr<const PortDirectory> SimulatedBoardProcess::directory() const {
    return std::make_shared<SystemPortDirectory>(m_runtimeFolder +
                                                 QStringLiteral("/marvex-board-sim"));
}

int SimulatedBoardProcess::portNumber() const {
    const QList<PortDevice> devices = directory()->devices();
    for (int i = 0; i < devices.size(); ++i) {
        // Ports count from 1: the device at index 2 is port 3, which leaves 0 for none.
        if (devices[i].path == m_slavePath)
            return i + 1;
    }
    return 0;
}

bool SimulatedBoardProcess::waitForExit(int timeoutMs) {
    return m_process.waitForFinished(timeoutMs);
}
