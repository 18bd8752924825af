#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The status label's writer: every status message goes through show(), which restarts the
// 3000 ms count, so the label is emptied 3000 ms after the latest message, not the first.
//
// A message may carry a detail, the whole story behind a caption that the narrow label cuts
// short; it stands as long as the message does and is emptied with it. Each message is announced
// once, as it is shown.
class StatusTimer final : public QObject {
    Q_OBJECT

public:
    static constexpr int clearAfterMs = 3000;

    using Writer = std::function<void(const QString &message, const QString &detail)>;
    using Announcer = std::function<void(const QString &message)>;

    // Tests give a shorter interval to see the order of events without waiting for it.
    explicit StatusTimer(Writer writeLabel, QObject *parent = nullptr,
                         int clearAfter = clearAfterMs);

    void setAnnouncer(Announcer announce) { m_announce = std::move(announce); }

    void show(const QString &message, const QString &detail = {});
    // A detail that became known after its message was shown: it stands with the message that
    // stands, which is not shown anew, for the whole interval again; once the label is empty it
    // stands alone until the next message.
    void amend(const QString &detail);
    bool isArmed() const { return m_timer.isActive(); }

private:
    void restart();
    void tick();

    Writer m_writeLabel;
    Announcer m_announce;
    int m_clearAfter;
    QString m_message;
    QTimer m_timer;
};
