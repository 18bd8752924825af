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
    m_timer.stop();
    m_timer.setInterval(m_clearAfter);
    m_timer.start();
    m_writeLabel(message, detail);
}

void StatusTimer::tick() {
    m_timer.stop();
    m_writeLabel({}, {});
}
