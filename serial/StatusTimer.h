#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The status label's writer: every status message goes through show(), which restarts the
// 3000 ms count, so the label is emptied 3000 ms after the latest message, not the first.
class StatusTimer final : public QObject {
    Q_OBJECT

public:
    static constexpr int clearAfterMs = 3000;

    explicit StatusTimer(std::function<void(const QString &)> writeLabel,
                         QObject *parent = nullptr);

    void show(const QString &message);
    bool isArmed() const { return m_timer.isActive(); }

private:
    void tick();

    std::function<void(const QString &)> m_writeLabel;
    QTimer m_timer;
};
