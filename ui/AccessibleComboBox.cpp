#include "ui/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// The entry the operator picks with the list closed takes the focus, as an entry of the open list
// does when he passes over it: a screen reader speaks the entry alone, the list being the place
// it already was. Nothing else reaches a reader when the value changes (it ignores a list's
// selection without a selection interface to ask), so an entry the program selects is not
// spoken: only the operator's pick activates. A pick in the open list is the entry that already
// had the focus there: nothing more is told of it.
class PickedEntrySpeech final : public QObject {
public:
    explicit PickedEntrySpeech(QComboBox *combo)
        : QObject(combo)
        , m_combo(combo) {
        combo->installEventFilter(this);
        connect(combo, &QComboBox::activated, this, &PickedEntrySpeech::picked);
        // The open list is made on first asking, and its making tells readers of it: asked for
        // while a reader meets the list, it would meet the list again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_view = m_combo->view();
                m_view->installEventFilter(this);
            },
            Qt::QueuedConnection);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_view) {
            if (event->type() == QEvent::Show)
                m_inOpenList = true;
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel) {
            m_inOpenList = false;
            keepViewAtCurrentEntry();
        }
        return false;
    }

private:
    // A first letter searches the open list from its current entry, which the list first sets to
    // its own selected one: that step would reach a reader as the focus on the entry it already
    // held, spoken before the entry found.
    void keepViewAtCurrentEntry() {
        if (!m_view)
            return;
        QItemSelectionModel *selection = m_combo->view()->selectionModel();
        const QModelIndex current = m_combo->model()->index(
            m_combo->currentIndex(), m_combo->modelColumn(), m_combo->rootModelIndex());
        const QSignalBlocker quiet(selection);
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    void picked(int index) {
        if (m_inOpenList || !m_combo->hasFocus() || !QAccessible::isActive())
            return;
        QAccessibleEvent focus(m_combo->view(), QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }

    QComboBox *m_combo;
    // Only compared with, also while the view is being destroyed.
    QPointer<QObject> m_view;
    bool m_inOpenList = false;
};

// The selected entry is also the list's text, read-only: a screen reader without a selection
// interface to ask (Qt 6.4 has none) speaks a list's value from its text.
class AccessibleComboBox final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleComboBox(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
        // Made when a screen reader first meets the list, before the operator can pick in it.
        new PickedEntrySpeech(combo);
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return combo()->currentText();
        if (kind == QAccessible::Accelerator)
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = isValid() && combo()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &actionName) override {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    // Text.

    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString current = combo()->currentText();
        const int start = std::clamp(startOffset, 0, int(current.size()));
        const int end = std::clamp(endOffset, start, int(current.size()));
        return current.mid(start, end - start);
    }
    int characterCount() const override { return int(combo()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *createComboBoxAccessible(const QString &className, QObject *object) {
    auto *combo = qobject_cast<QComboBox *>(object);
    if (combo && !combo->isEditable() && className == QLatin1StringView("QComboBox"))
        return new AccessibleComboBox(combo);
    return nullptr;
}

} // namespace

void installComboBoxAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&createComboBoxAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
