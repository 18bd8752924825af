#pragma once

#include <QTimer>

#include <functional>

// The caret as the screen shows it, beyond its position in the text: at which end of a wrapped
// row it stands, the column it keeps while it goes up and down, and its blinking, which runs only
// while the pane has the focus.
class ScreenCaret {
public:
    // `blinked` is called at each change of the blink.
    explicit ScreenCaret(std::function<void()> blinked);

    bool atRowEnd() const { return m_atRowEnd; }
    void setAtRowEnd(bool atRowEnd) { m_atRowEnd = atRowEnd; }

    // The column kept while the caret goes up and down; negative when none is kept.
    qreal goalX() const { return m_goalX; }
    void keepColumn(qreal x) { m_goalX = x; }
    void forgetColumn() { m_goalX = -1; }

    bool isBlinkOn() const { return m_blinkOn; }
    // Shown at once, then blinking while the pane has the focus.
    void restartBlink(bool focused);
    void stopBlink() { m_blinkTimer.stop(); }

private:
    bool m_atRowEnd = false;
    qreal m_goalX = -1;
    bool m_blinkOn = true;
    QTimer m_blinkTimer;
    std::function<void()> m_blinked;
};
