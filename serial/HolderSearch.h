#pragma once

#include "serial/PortAccess.h"

#include <QObject>

#include <map>
#include <thread>

// Looks for the programs that have devices open on a thread of its own: reading every process's
// open files under /proc takes seconds on a busy machine, and the window must not wait for it.
// The result comes back on the thread that owns the search, from its event loop.
//
// One search serves everyone who asks, the port list and the openings alike: a new request joins
// the devices of the walk still running, which gives way to one walk over all of them. A walk
// that gives way ends on its own thread, within one file, and is never waited for here.
class HolderSearch final : public QObject {
    Q_OBJECT

public:
    explicit HolderSearch(PortAccess access = PortAccess(), QObject *parent = nullptr);
    // Stops the walks still running; each gives up within one file.
    ~HolderSearch() override;

    // Looks at the devices of `states` (as PortAccess::inspect() gave them), and at those of the
    // walk still running.
    void start(QList<PortState> states);
    // No one waits for the device at `path` any more: a walk left with no device that anyone
    // waits for is stopped.
    void forget(const QString &path);

Q_SIGNALS:
    // Every device of the walk, by its path, with the holders known: those asked for by others
    // too, so that each takes the paths it asked for.
    void finished(const QList<PortState> &states);

private:
    void walkEnded(quint64 walk, const QList<PortState> &states);

    PortAccess m_access;
    // The devices of the latest walk, while it runs.
    QList<PortState> m_wanted;
    quint64 m_latest = 0;
    // Last, so that every walk is stopped and joined before anything it reaches goes.
    std::map<quint64, std::jthread> m_walks;
};
