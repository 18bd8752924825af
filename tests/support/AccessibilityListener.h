#pragma once

#include <QAccessible>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Switches the platform's accessibility on or off, as a screen reader's arrival or leaving does:
// QAccessible::isActive() follows it. With a screen reader on the accessibility bus, switching it
// on again sends the events to that reader once more.
void setPlatformAccessibilityActive(bool active);

// Plays a screen reader: turns the platform's accessibility on, as a screen reader's arrival
// does, and takes every event that Qt would send to it. Of one followed object it counts the
// events by kind and keeps its text as a reader that follows the text events knows it, and its
// name and description as a reader that caches them knows them: read once, read again only after
// a change event. Of every object it hears the focus, as a reader speaks it: the object that
// takes the focus, unless it has it already. One listener at a time.
class AccessibilityListener {
public:
    explicit AccessibilityListener(const QObject *followed);
    ~AccessibilityListener();
    AccessibilityListener(const AccessibilityListener &) = delete;
    AccessibilityListener &operator=(const AccessibilityListener &) = delete;

    int count(QAccessible::Event type) const { return m_counts.value(type); }
    void clearCounts() { m_counts.clear(); }

    // The text as the reader knows it; it knows `text` to start with.
    void setKnownText(const QString &text) { m_known = text; }
    const QString &knownText() const { return m_known; }
    int knownCaret() const { return m_caret; }
    // Every removal took away what the reader knew to be there.
    bool removalsMatched() const { return m_removalsMatched; }
    // The name the reader knew each time the object was shown, which is what it speaks.
    const QStringList &shownNames() const { return m_shownNames; }
    // The name the reader knew of each object, in any window, that took the focus from another.
    const QStringList &focusedNames() const { return m_focusedNames; }
    // The description the reader knew each time the followed object took the focus.
    const QStringList &focusedDescriptions() const { return m_focusedDescriptions; }
    // Called with each removal and insertion: its kind, where and what.
    using TextChangeHandler = std::function<void(QAccessible::Event, int, const QString &)>;
    void onTextChange(TextChangeHandler handler) { m_onTextChange = std::move(handler); }

private:
    static void handle(QAccessibleEvent *event);
    void take(QAccessibleEvent *event);
    bool hearFocus(QAccessibleEvent *event);

    const QObject *m_followed;
    QAccessible::UpdateHandler m_previous = nullptr;
    QHash<QAccessible::Event, int> m_counts;
    QString m_known;
    int m_caret = -1;
    bool m_removalsMatched = true;
    std::optional<QString> m_cachedName;
    std::optional<QString> m_cachedDescription;
    QStringList m_shownNames;
    QAccessible::Id m_focus = 0;
    QStringList m_focusedNames;
    QStringList m_focusedDescriptions;
    TextChangeHandler m_onTextChange;
};
