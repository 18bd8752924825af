#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <limits>

class Announcement;
class QWidget;

// Speaks received lines, each once as it ends, at most one a second: a line that ends within a
// second of the last one spoken waits until the second is up, and a later line takes its place,
// so that a flood is heard as its latest line once a second and the lines between are skipped.
class ReceivedLineSpeech final : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 1000;
    // Milliseconds on a clock that never goes back; a steady clock unless a test gives one.
    using Clock = std::function<qint64()>;

    explicit ReceivedLineSpeech(QWidget *pane);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void lineEnded(const QString &line);
    // Speaks the line that waits once its second is up; the timer calls it when it is.
    void speakWaiting();
    bool isWaiting() const { return !m_waiting.isEmpty(); }
    Announcement &announcement() const { return *m_announcement; }

private:
    void speak(const QString &line, qint64 now);
    void waitFrom(qint64 now);

    Announcement *m_announcement;
    Clock m_clock;
    QTimer m_timer;
    QString m_waiting;
    qint64 m_lastSpoken = std::numeric_limits<qint64>::min() / 2;
};
