/*
 * Toggles the blink state on a timer and reports each toggle through the callback.
 */
#include "monitor/ScreenCaret.h"

#include <QGuiApplication>
#include <QStyleHints>

ScreenCaret::ScreenCaret(std::function<void()> blinked)
    : m_blinked(std::move(blinked)) {
    QObject::connect(&m_blinkTimer, &QTimer::timeout, &m_blinkTimer, [this] {
        m_blinkOn = !m_blinkOn;
        m_blinked();
    });
}

void ScreenCaret::restartBlink(bool focused) {
    m_blinkOn = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time of 1000 ms toggles every 500; zero leaves the caret steadily shown.
    if (focused && flashTime > 0)
        m_blinkTimer.start(flashTime / 2);
    else
        m_blinkTimer.stop();
}
