/*
 * Each message or amended detail restarts one timer, whose tick empties the label and forgets the
 * message.
 */
#include "serial/StatusTimer.h"

StatusTimer::StatusTimer(Writer writeLabel, QObject *parent, int clearAfter)
    : QObject(parent)
    , m_writeLabel(std::move(writeLabel))
    , m_clearAfter(clearAfter) {
    // A coarse timer may fire up to 5 % early; the label stands for the full 3000 ms.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StatusTimer::tick);
}

void StatusTimer::show(const QString &message, const QString &detail) {
    restart();
    // Kept because amend() must pass the message again along with its new detail.
    m_message = message;
    m_writeLabel(message, detail);
    if (m_announce && !message.isEmpty())
        m_announce(message);
}

void StatusTimer::amend(const QString &detail) {
    if (!m_message.isEmpty())
        restart();
    m_writeLabel(m_message, detail);
}

void StatusTimer::restart() {
    m_timer.stop();
    m_timer.setInterval(m_clearAfter);
    m_timer.start();
}

void StatusTimer::tick() {
    // The timer is not single-shot: without this stop it would fire again every interval and
    // isArmed() would stay true.
    m_timer.stop();
    m_message.clear();
    m_writeLabel({}, {});
}
