/*
 * Receives Qt's accessibility events through a global update handler and turns them into what a
 * screen reader would know. The static handler passes each event to the one registered listener,
 * which first follows the focus for all objects and then drops events of objects other than the
 * followed one. What remains is counted and applied to the known text, the caret and the cached
 * name and description.
 */
#include "support/AccessibilityListener.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// The update handler is a plain function and carries no object, so it finds its listener here.
AccessibilityListener *listening = nullptr;

} // namespace

// QAccessible::isActive() follows the platform's accessibility, which a screen reader switches
// on; QAccessible::setActive() alone only tells the observers.
void setPlatformAccessibilityActive(bool active) {
    if (QPlatformAccessibility *platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(active);
}

// The pointer and the handler are in place before the platform is switched on, so events sent by
// the switch itself are heard. The destructor undoes this in reverse.
AccessibilityListener::AccessibilityListener(const QObject *followed)
    : m_followed(followed) {
    listening = this;
    m_previous = QAccessible::installUpdateHandler(&AccessibilityListener::handle);
    setPlatformAccessibilityActive(true);
}

AccessibilityListener::~AccessibilityListener() {
    setPlatformAccessibilityActive(false);
    QAccessible::installUpdateHandler(m_previous);
    listening = nullptr;
}

void AccessibilityListener::handle(QAccessibleEvent *event) {
    if (listening)
        listening->take(event);
}

// True only when the focus moved to another object than the last one heard; a repeated focus event
// for the same id adds no name.
bool AccessibilityListener::hearFocus(QAccessibleEvent *event) {
    QAccessibleInterface *focused = event->accessibleInterface();
    if (!focused)
        return false;
    const QAccessible::Id id = QAccessible::uniqueId(focused);
    if (id == m_focus)
        return false;
    m_focus = id;
    m_focusedNames.append(focused->text(QAccessible::Name));
    return true;
}

void AccessibilityListener::take(QAccessibleEvent *event) {
    // This has to run before the followed object is checked, or focus going elsewhere and back
    // would look like no change.
    const bool focusHeard = event->type() == QAccessible::Focus && hearFocus(event);
    if (event->object() != m_followed)
        return;
    ++m_counts[event->type()];
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        m_known.insert(inserted->changePosition(), inserted->textInserted());
        if (m_onTextChange)
            m_onTextChange(event->type(), inserted->changePosition(), inserted->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        const QString gone = removed->textRemoved();
        // Compared before the text is cut. With "hello" known, removing "ell" at 1 matches; at 2
        // the text there is "llo", and the flag goes false and stays so.
        if (QStringView(m_known).mid(removed->changePosition(), gone.size()) != gone)
            m_removalsMatched = false;
        m_known.remove(removed->changePosition(), gone.size());
        if (m_onTextChange)
            m_onTextChange(event->type(), removed->changePosition(), gone);
        break;
    }
    case QAccessible::NameChanged:
        // Only forgotten here; the new name is read at the next show, so a change without this
        // event leaves the old name in use.
        m_cachedName.reset();
        break;
    case QAccessible::DescriptionChanged:
        m_cachedDescription.reset();
        break;
    case QAccessible::Focus:
        // A child index below 0 means the object itself took the focus, not one of its children.
        if (focusHeard && event->child() < 0) {
            if (!m_cachedDescription)
                m_cachedDescription = event->accessibleInterface()->text(QAccessible::Description);
            m_focusedDescriptions.append(*m_cachedDescription);
        }
        break;
    case QAccessible::ObjectShow:
        if (!m_cachedName)
            m_cachedName =
                QAccessible::queryAccessibleInterface(event->object())->text(QAccessible::Name);
        m_shownNames.append(*m_cachedName);
        break;
    case QAccessible::TextCaretMoved:
        m_caret = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    default:
        break;
    }
}
