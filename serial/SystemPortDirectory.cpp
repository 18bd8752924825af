#include "serial/SystemPortDirectory.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Returns the index just past the digits that begin at `from`, or `from` itself when there are
// none.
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
            // Leading zeros carry no value, but the last digit stays, so that "0" and "00" both
            // leave one digit.
            while (i + 1 < iEnd && a[i] == u'0')
                ++i;
            while (j + 1 < jEnd && b[j] == u'0')
                ++j;
            // Without leading zeros the longer run is the larger number: in ttyS2 and ttyS10, 1
            // digit against 2 puts ttyS2 first.
            if (iEnd - i != jEnd - j)
                return iEnd - i < jEnd - j ? -1 : 1;
            // At equal length the character order is the numeric order, so no conversion can
            // overflow.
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
    // One name has run out, so the one with nothing left comes first: "ttyS" before "ttyS0".
    const qsizetype aLeft = a.size() - i;
    const qsizetype bLeft = b.size() - j;
    return aLeft == bLeft ? 0 : (aLeft < bLeft ? -1 : 1);
}

QStringView deviceName(const PortDevice &device) {
    const QStringView path = device.path;
    // Without a slash lastIndexOf() gives -1, and the whole path is the name. The view points into
    // the device's path and must not outlive it.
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

QList<PortDevice> machinePortDevices() {
    QList<PortDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        devices.append(
            {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    }
    return devices;
}

// The folders watched on the owner's thread; the list read on a thread of its own and handed over
// under the mutex.
class SystemPortDirectory::Reading {
public:
    explicit Reading(PortSources sources)
        : m_sources(std::move(sources))
        , m_boardsParent(QFileInfo(m_sources.simulatedBoardsFolder).absolutePath()) {
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher,
                         [this](const QString &folder) { changed(folder); });
        // Watched before the first reading, so that no change after it goes unseen.
        for (const QString &folder : m_sources.deviceFolders)
            watch(folder);
        watch(m_boardsParent);
        watch(m_sources.simulatedBoardsFolder);
    }

    ~Reading() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void begin() {
        const std::lock_guard lock(m_mutex);
        beginLocked();
    }

    QList<PortDevice> devices() {
        std::unique_lock lock(m_mutex);
        beginLocked();
        m_readDone.wait(lock, [this] { return m_read; });
        return m_devices;
    }

private:
    // At most one reading in this time: the several changes of one plug-in (the node, its owner
    // and mode, the device manager's entry) make few readings, a change after a quiet time is read
    // at once.
    static constexpr std::chrono::milliseconds pauseAfterReading{50};

    // Under the mutex. The list is stale from the start, so the thread reads it at once.
    void beginLocked() {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }

    void watch(const QString &folder) {
        if (QFileInfo(folder).isDir() && !m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
    }

    void changed(const QString &folder) {
        // The boards' folder is made when the first board starts, and may go and come again.
        if (folder == m_boardsParent) {
            if (m_watcher.directories().contains(m_sources.simulatedBoardsFolder))
                return;
            watch(m_sources.simulatedBoardsFolder);
        }
        {
            const std::lock_guard lock(m_mutex);
            m_stale = true;
        }
        m_wake.notify_one();
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stale || m_stopping; });
            if (m_stopping)
                return;
            m_stale = false;
            lock.unlock();
            QList<PortDevice> devices = orderPortDevices(m_sources.machineDevices()) +
                                        simulatedboards::find(m_sources.simulatedBoardsFolder);
            lock.lock();
            m_devices = std::move(devices);
            m_read = true;
            m_readDone.notify_all();
            m_wake.wait_for(lock, pauseAfterReading, [this] { return m_stopping; });
        }
    }

    const PortSources m_sources;
    const QString m_boardsParent;
    QFileSystemWatcher m_watcher;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_readDone;
    bool m_stale = true;
    bool m_stopping = false;
    bool m_read = false;
    QList<PortDevice> m_devices;
    std::thread m_thread;
};

SystemPortDirectory::SystemPortDirectory(QString simulatedBoardsFolder)
    : SystemPortDirectory(PortSources{.simulatedBoardsFolder = std::move(simulatedBoardsFolder)}) {}

SystemPortDirectory::SystemPortDirectory(PortSources sources)
    : m_reading(std::make_unique<Reading>(std::move(sources))) {}

SystemPortDirectory::~SystemPortDirectory() = default;

QList<PortDevice> SystemPortDirectory::devices() const {
    return m_reading->devices();
}

void SystemPortDirectory::readAhead() const {
    m_reading->begin();
}
