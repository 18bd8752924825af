#pragma once

#include <QList>
#include <QString>

#include <memory>

// One serial device of the machine, as it stands behind a port number.
struct PortDevice {
    QString path; // e.g. "/dev/ttyUSB0"
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// The machine's serial devices in port-number order: "Com1" is the first entry.
class PortDirectory {
public:
    virtual ~PortDirectory() = default;
    virtual QList<PortDevice> devices() const = 0;
    // Starts reading the list for the asks to come, where reading it takes a while; a list that
    // is asked for first is read then.
    virtual void readAhead() const {}
};

// A fixed list, for tests and for a machine whose devices are given by hand.
class FixedPortDirectory final : public PortDirectory {
public:
    explicit FixedPortDirectory(QList<PortDevice> devices)
        : m_devices(std::move(devices)) {}
    QList<PortDevice> devices() const override { return m_devices; }

private:
    QList<PortDevice> m_devices;
};

// The device that stands behind port number n (1-based), or nullptr.
inline const PortDevice *deviceForPort(const QList<PortDevice> &devices, int port) {
    return port >= 1 && port <= devices.size() ? &devices[port - 1] : nullptr;
}
