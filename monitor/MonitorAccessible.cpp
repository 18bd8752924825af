#include "monitor/MonitorAccessible.h"

#include "monitor/MonitorView.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

// The pane's name comes from its frame and its description from its tool tip, as a text box's
// do; its text and caret from the model the pane edits.
class MonitorAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit MonitorAccessible(MonitorView *view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return model().text();
        return QAccessibleWidget::text(kind);
    }

    // Text.

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        const bool exists = selectionIndex == 0 && model().hasSelection();
        *startOffset = exists ? int(model().selectionStart()) : 0;
        *endOffset = exists ? int(model().selectionEnd()) : 0;
    }
    int selectionCount() const override { return model().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        view()->select(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            view()->select(model().caret(), model().caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->select(startOffset, endOffset);
    }

    int cursorPosition() const override { return int(model().caret()); }
    void setCursorPosition(int position) override { view()->select(position, position); }

    QString text(int startOffset, int endOffset) const override {
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, model().length());
        const qsizetype end = std::clamp<qsizetype>(endOffset, start, model().length());
        return model().text().mid(start, end - start);
    }
    int characterCount() const override { return int(model().length()); }

    QRect characterRect(int offset) const override {
        const QRect rect = view()->characterRect(offset);
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return int(view()->positionAt(local));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        view()->scrollToRange(startIndex, endIndex);
    }
    // One font and one colour for the whole text.
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // Editable text: edits on the operator's behalf, undone like the operator's.

    void deleteText(int startOffset, int endOffset) override {
        view()->replace(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override {
        view()->replace(offset, offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override {
        view()->replace(startOffset, endOffset, text);
    }

private:
    MonitorView *view() const { return static_cast<MonitorView *>(widget()); }
    const TextBoxModel &model() const { return view()->model(); }
};

QAccessibleInterface *createMonitorAccessible(const QString &className, QObject *object) {
    auto *view = qobject_cast<MonitorView *>(object);
    if (view && className == QLatin1StringView(MonitorView::staticMetaObject.className()))
        return new MonitorAccessible(view);
    return nullptr;
}

} // namespace

void installMonitorAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&createMonitorAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
