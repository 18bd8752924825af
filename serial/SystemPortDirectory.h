#pragma once

#include "serial/PortDirectory.h"
#include "serial/SimulatedBoards.h"

#include <QStringList>

#include <functional>
#include <memory>

// The serial devices that the machine's device database reports, in its order.
QList<PortDevice> machinePortDevices();

// Where the machine's port list comes from.
struct PortSources {
    QString simulatedBoardsFolder = simulatedboards::defaultFolder();
    // A change in these folders may mean that a device came, went or changed: its node in /dev; a
    // simulated board's pseudo-terminal, which goes from /dev/pts when the board ends, also when
    // it could not deregister; the device manager's entry, written after the node, which completes
    // an adapter's description.
    QStringList deviceFolders{QStringLiteral("/dev"), QStringLiteral("/dev/pts"),
                              QStringLiteral("/run/udev/data")};
    // The machine's serial devices, in any order.
    std::function<QList<PortDevice>()> machineDevices = machinePortDevices;
};

// The serial devices that the machine reports, USB adapters first, then the simulated boards
// registered in simulatedBoardsFolder, so that a simulated board changes no real device's number.
// The list is read on a thread of its own, first at readAhead() or at the first ask, whichever
// comes first, and again after each change in the watched folders, so that asking for it never
// waits for the machine's device database; only an ask before the first reading is done waits for
// it. Nothing is read at the making: the reading's hundreds of files in /sys would compete with
// whatever the owner does next, such as showing its window. Made on a thread with an event loop,
// where the folders are watched; asked on any thread.
class SystemPortDirectory final : public PortDirectory {
public:
    explicit SystemPortDirectory(QString simulatedBoardsFolder = simulatedboards::defaultFolder());
    explicit SystemPortDirectory(PortSources sources);
    ~SystemPortDirectory() override;
    QList<PortDevice> devices() const override;
    void readAhead() const override;

private:
    class Reading;
    std::unique_ptr<Reading> m_reading;
};

// Puts USB adapters (ttyUSB*, ttyACM*) before all other devices and each group in natural order
// of the device names, so that ttyS2 comes before ttyS10. Devices that compare equal keep their
// order.
QList<PortDevice> orderPortDevices(QList<PortDevice> devices);
