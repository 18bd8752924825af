#pragma once

#include "serial/PortDirectory.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// marvex-board-sim as a child process with the options given, registered in a folder of the
// test's own, so that only the boards the test starts are found. A board started beside another
// registers in the other's folder, so that both are found.
class SimulatedBoardProcess {
public:
    explicit SimulatedBoardProcess(const QStringList &options = {},
                                   const SimulatedBoardProcess *beside = nullptr);
    ~SimulatedBoardProcess();

    // The simulator's program, for a test that runs it by itself.
    static QString program();

    // False when the simulator did not come up with its registration.
    bool isRunning() const { return !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    QString folder() const { return m_runtimeFolder; }
    // The machine's devices, then the boards registered in the test's folder.
    std::shared_ptr<const PortDirectory> directory() const;
    // The port number the directory gives the board, 0 if none.
    int portNumber() const;

    // Waits for the simulator to end by itself.
    bool waitForExit(int timeoutMs);
    // Ends the simulator, which hangs up its line.
    void stop();

private:
    QTemporaryDir m_folder;
    QString m_runtimeFolder;
    QProcess m_process;
    QString m_slavePath;
};
