/*
 * Lines go straight to the announcement or into a single waiting slot that a single-shot timer
 * empties. Both paths end in speak(), which starts the interval anew. The clock, not the timer,
 * decides whether it is up.
 */
#include "monitor/ReceivedLineSpeech.h"

#include "ui/Announcement.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

ReceivedLineSpeech::ReceivedLineSpeech(QWidget *pane)
    : QObject(pane)
    , m_announcement(new Announcement(pane))
    , m_clock([steady = std::make_shared<QElapsedTimer>()] {
        if (!steady->isValid())
            steady->start();
        return steady->elapsed();
    }) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReceivedLineSpeech::speakWaiting);
}

void ReceivedLineSpeech::lineEnded(const QString &line) {
    const qint64 now = m_clock();
    if (m_waiting.isEmpty() && now - m_lastSpoken >= intervalMs) {
        speak(line, now);
        return;
    }
    m_waiting = line;
    waitFrom(now);
}

void ReceivedLineSpeech::speakWaiting() {
    if (m_waiting.isEmpty())
        return;
    const qint64 now = m_clock();
    // Qt's coarse timers may fire slightly early, so the rest is waited out.
    if (now - m_lastSpoken < intervalMs) {
        waitFrom(now);
        return;
    }
    speak(std::exchange(m_waiting, QString()), now);
}

void ReceivedLineSpeech::speak(const QString &line, qint64 now) {
    m_lastSpoken = now;
    m_announcement->say(line);
}

void ReceivedLineSpeech::waitFrom(qint64 now) {
    // A running timer is left alone, or a flood would keep putting speech off. After speech at
    // 5000, a line at 5300 starts it with 700 ms.
    if (!m_timer.isActive())
        m_timer.start(int(std::max<qint64>(0, m_lastSpoken + intervalMs - now)));
}
