/*
 * Gives each Announcement an accessible interface in the notification role and sends the events
 * that make a screen reader read it. The first Announcement built registers the factory through
 * which Qt obtains that interface. The interface keeps no copy of the text but reads it from the
 * Announcement, so say() stores the new text before it sends an event.
 */
#include "ui/Announcement.h"

#include <QAccessibleObject>
#include <QWidget>

namespace {

class AccessibleAnnouncement final : public QAccessibleObject {
public:
    explicit AccessibleAnnouncement(Announcement *announcement)
        : QAccessibleObject(announcement) {}

    QAccessible::Role role() const override { return QAccessible::Notification; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? announcement()->text() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }
    QRect rect() const override {
        const QWidget *owner = announcement()->owner();
        // Screen coordinates of the whole owner, since the notification has no geometry of its
        // own.
        return QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(announcement()->owner());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

private:
    Announcement *announcement() const { return static_cast<Announcement *>(object()); }
};

QAccessibleInterface *createAnnouncementAccessible(const QString &className, QObject *object) {
    auto *announcement = qobject_cast<Announcement *>(object);
    // Qt may ask again under base class names; only the exact class is answered, and null leaves
    // other objects to other factories.
    if (announcement && className == QLatin1StringView(Announcement::staticMetaObject.className()))
        return new AccessibleAnnouncement(announcement);
    return nullptr;
}

} // namespace

Announcement::Announcement(QWidget *owner)
    : QObject(owner) {
    static const bool installed = [] {
        QAccessible::installFactory(&createAnnouncementAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

QWidget *Announcement::owner() const {
    // The cast holds only while the parent is the widget given to the constructor; rect()
    // dereferences the result unchecked.
    return static_cast<QWidget *>(parent());
}

void Announcement::say(const QString &text) {
    // Compared before m_text is overwritten. Saying "A" twice sends both events at first, then
    // ObjectShow alone.
    const bool renamed = text != m_text;
    m_text = text;
    if (!QAccessible::isActive())
        return;
    // A screen reader speaks the name it holds of the notification; it holds the first one it
    // read until it is told of a new one.
    if (renamed) {
        QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
