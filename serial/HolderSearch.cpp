#include "serial/HolderSearch.h"

#include <QMetaObject>

#include <algorithm>

HolderSearch::HolderSearch(PortAccess access, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access)) {}

HolderSearch::~HolderSearch() = default;

void HolderSearch::start(QList<PortState> states) {
    for (const PortState &running : std::as_const(m_wanted)) {
        if (std::none_of(states.cbegin(), states.cend(),
                         [&running](const PortState &asked) { return asked.path == running.path; }))
            states << running;
    }
    if (const auto running = m_walks.find(m_latest); running != m_walks.end())
        running->second.request_stop();
    // The walk writes into its list and the holders in it: the window keeps copies of its own,
    // not shares of the walk's, so that nothing is written on one thread while the other reads it.
    m_wanted = states;
    m_wanted.detach();
    for (PortState &state : m_wanted)
        state.holders.detach();
    const quint64 walk = ++m_latest;
    m_walks.emplace(walk, std::jthread([this, access = m_access, states = std::move(states),
                                        walk](std::stop_token stop) mutable {
                        access.findHolders(states, stop);
                        // Told even when stopped, so that the walk's thread is let go.
                        QMetaObject::invokeMethod(
                            this,
                            [this, walk, states = std::move(states)] { walkEnded(walk, states); },
                            Qt::QueuedConnection);
                    }));
}

void HolderSearch::forget(const QString &path) {
    m_wanted.removeIf([&path](const PortState &state) { return state.path == path; });
    if (!m_wanted.isEmpty())
        return;
    if (const auto running = m_walks.find(m_latest); running != m_walks.end())
        running->second.request_stop();
}

void HolderSearch::walkEnded(quint64 walk, const QList<PortState> &states) {
    // The walk's thread has nothing left to do but return.
    m_walks.erase(walk);
    if (walk != m_latest)
        return;
    m_wanted.clear();
    // A walk that no one waited for any more was stopped, and found nothing.
    const bool known = std::all_of(states.cbegin(), states.cend(),
                                   [](const PortState &state) { return state.holdersKnown; });
    if (known)
        Q_EMIT finished(states);
}
