#include "serial/SystemPortDirectory.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

qsizetype digitRunEnd(QStringView text, qsizetype from) {
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// Runs of digits compare by their value, everything else character by character.
int naturalCompare(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const qsizetype iEnd = digitRunEnd(a, i);
            const qsizetype jEnd = digitRunEnd(b, j);
            while (i + 1 < iEnd && a[i] == u'0')
                ++i;
            while (j + 1 < jEnd && b[j] == u'0')
                ++j;
            if (iEnd - i != jEnd - j)
                return iEnd - i < jEnd - j ? -1 : 1;
            if (const int order = a.sliced(i, iEnd - i).compare(b.sliced(j, jEnd - j)))
                return order;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    const qsizetype aLeft = a.size() - i;
    const qsizetype bLeft = b.size() - j;
    return aLeft == bLeft ? 0 : (aLeft < bLeft ? -1 : 1);
}

QStringView deviceName(const PortDevice &device) {
    const QStringView path = device.path;
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

bool isUsbAdapter(QStringView name) {
    return name.startsWith(u"ttyUSB") || name.startsWith(u"ttyACM");
}

} // namespace

QList<PortDevice> orderPortDevices(QList<PortDevice> devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const PortDevice &a, const PortDevice &b) {
        const QStringView aName = deviceName(a);
        const QStringView bName = deviceName(b);
        const bool aUsb = isUsbAdapter(aName);
        if (aUsb != isUsbAdapter(bName))
            return aUsb;
        return naturalCompare(aName, bName) < 0;
    });
    return devices;
}

QList<PortDevice> SystemPortDirectory::devices() const {
    QList<PortDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        devices.append(
            {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    }
    return orderPortDevices(std::move(devices)) + simulatedboards::find(m_simulatedBoardsFolder);
}
