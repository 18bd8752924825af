#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Speaks a text at once, wherever the focus is: a screen reader speaks a notification as soon
// as it is shown. Nothing is drawn: the notification has `owner` as its parent, which does not
// list it among its children, and the latest text as its name. While no reader listens, say()
// only keeps the text.
class Announcement final : public QObject {
    Q_OBJECT

public:
    explicit Announcement(QWidget *owner);

    void say(const QString &text);
    const QString &text() const { return m_text; }
    QWidget *owner() const;

private:
    QString m_text;
};
