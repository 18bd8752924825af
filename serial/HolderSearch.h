#pragma once

#include "serial/PortAccess.h"

#include <QObject>

#include <thread>

// Looks for the programs that have devices open on a thread of its own: reading every process's
// open files under /proc takes seconds on a busy machine, and the window must not wait for it.
// The result comes back on the thread that owns the search, from its event loop.
class HolderSearch final : public QObject {
    Q_OBJECT

public:
    explicit HolderSearch(PortAccess access = PortAccess(), QObject *parent = nullptr);
    // Stops a search still running; it gives up within one file.
    ~HolderSearch() override;

    // Looks at the devices of `states` (as PortAccess::inspect() gave them). A search still
    // running is given up: only the latest one reports.
    void start(QList<PortState> states);

Q_SIGNALS:
    // The states given to start(), with the holders known.
    void finished(const QList<PortState> &states);

private:
    PortAccess m_access;
    quint64 m_generation = 0;
    // Last, so that it is stopped and joined before anything it reaches goes.
    std::jthread m_thread;
};
