/*
 * Runs the holder search on a worker thread with its own copies of the access object and the
 * states, then queues the result to the owner's thread.
 */
#include "serial/HolderSearch.h"

#include <QMetaObject>

HolderSearch::HolderSearch(PortAccess access, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access)) {}

HolderSearch::~HolderSearch() = default;

void HolderSearch::start(QList<PortState> states) {
    const quint64 generation = ++m_generation;
    // Replacing the thread stops and joins the search before, which waits for one file at most.
    m_thread = std::jthread([this, access = m_access, states = std::move(states),
                             generation](std::stop_token stop) mutable {
        access.findHolders(states, stop);
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, states = std::move(states), generation] {
                // A result may already be queued when a new search starts: generation 1 then meets
                // 2 and is dropped.
                if (generation != m_generation)
                    return;
                Q_EMIT finished(states);
            },
            Qt::QueuedConnection);
    });
}
