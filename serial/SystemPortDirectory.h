#pragma once

#include "serial/PortDirectory.h"
#include "serial/SimulatedBoards.h"

// The serial devices that the machine reports, USB adapters first, then the simulated boards
// registered in simulatedBoardsFolder, so that a simulated board changes no real device's number.
class SystemPortDirectory final : public PortDirectory {
public:
    explicit SystemPortDirectory(QString simulatedBoardsFolder = simulatedboards::defaultFolder())
        : m_simulatedBoardsFolder(std::move(simulatedBoardsFolder)) {}
    QList<PortDevice> devices() const override;

private:
    QString m_simulatedBoardsFolder;
};

// Puts USB adapters (ttyUSB*, ttyACM*) before all other devices and each group in natural order
// of the device names, so that ttyS2 comes before ttyS10. Devices that compare equal keep their
// order.
QList<PortDevice> orderPortDevices(QList<PortDevice> devices);
