#pragma once

#include "serial/PortDirectory.h"

// The serial devices that the machine reports, USB adapters first.
class SystemPortDirectory final : public PortDirectory {
public:
    QList<PortDevice> devices() const override;
};

// Puts USB adapters (ttyUSB*, ttyACM*) before all other devices and each group in natural order
// of the device names, so that ttyS2 comes before ttyS10. Devices that compare equal keep their
// order.
QList<PortDevice> orderPortDevices(QList<PortDevice> devices);
