#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The status label's writer: every status message goes through show(), which restarts the
// 3000 ms count, so the label is emptied 3000 ms after the latest message, not the first.
//
// A message may carry a detail, the whole story behind a caption that the narrow label cuts
// short; it stands as long as the message does and is emptied with it.
class StatusTimer final : public QObject {
    Q_OBJECT

public:
    static constexpr int clearAfterMs = 3000;

    using Writer = std::function<void(const QString &message, const QString &detail)>;

    // Tests give a shorter interval to see the order of events without waiting for it.
    explicit StatusTimer(Writer writeLabel, QObject *parent = nullptr,
                         int clearAfter = clearAfterMs);

    void show(const QString &message, const QString &detail = {});
    bool isArmed() const { return m_timer.isActive(); }

private:
    void tick();

    Writer m_writeLabel;
    int m_clearAfter;
    QTimer m_timer;
};
