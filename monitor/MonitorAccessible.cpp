/*
 * Answers a screen reader's questions about the pane and carries out its requests. Text, caret and
 * selection are read from the widget's model at each call, with no copy kept here, while selecting
 * and editing go through the widget's select() and replace(). Line queries run through rowAt() and
 * rowText(), which use the widget's wrapped rows. Qt reaches the adapter through a factory, which
 * has to be installed before Qt first asks for the pane's interface.
 */
#include "monitor/MonitorAccessible.h"

#include "monitor/MonitorWidget.h"

#include <QAccessibleWidget>
#include <QMap>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pane's name comes from its frame and its description from its tool tip, as a text box's
// do; its text and caret from the model the pane edits.
class MonitorAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit MonitorAccessible(MonitorWidget *view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The casts matter: with several base classes each interface lies at its own address inside
    // the object, and the caller takes the void pointer for exactly the type it asked for.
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

    // The value is the whole text; name, description and the other kinds are left to the base
    // class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return model().text();
        return QAccessibleWidget::text(kind);
    }

    // Text.

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        // The pane has one selection at most, so index 0 is the only one that can exist; another
        // index, or an empty selection, gives 0 and 0.
        const bool exists = selectionIndex == 0 && model().hasSelection();
        *startOffset = exists ? int(model().selectionStart()) : 0;
        *endOffset = exists ? int(model().selectionEnd()) : 0;
    }
    int selectionCount() const override { return model().hasSelection() ? 1 : 0; }
    // With a single selection to hold, adding one replaces the one before it.
    void addSelection(int startOffset, int endOffset) override {
        view()->select(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        // Selecting from the caret to the caret empties the selection and leaves the caret where
        // it is.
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
        // Offsets come from another program and may be out of range or out of date. The end is
        // held between start and length, so a reversed range is empty: in a text of 10, 8 to 3
        // becomes 8 to 8.
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, model().length());
        const qsizetype end = std::clamp<qsizetype>(endOffset, start, model().length());
        return model().text().mid(start, end - start);
    }
    int characterCount() const override { return int(model().length()); }

    // The widget measures in viewport coordinates, but accessibility clients expect screen
    // coordinates, so the corner is mapped and the size kept.
    QRect characterRect(int offset) const override {
        const QRect rect = view()->characterRect(offset);
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // A point outside the viewport is over no character, which -1 says; without this test
        // positionAt() would be asked about places where no text is shown.
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return int(view()->positionAt(local));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        view()->scrollToRange(startIndex, endIndex);
    }
    // Lines are the rows as the pane shows them; words and sentences are found in the text.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override {
        // Qt's own version knows nothing of the pane's wrapping, so it serves the other boundaries
        // only.
        if (boundaryType != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset,
                                                              endOffset);
        // In the first row this asks for row -1, which rowText() answers with an empty string and
        // offsets of -1.
        return rowText(rowAt(offset) - 1, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override {
        if (boundaryType != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset,
                                                          endOffset);
        return rowText(rowAt(offset), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override {
        if (boundaryType != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset,
                                                             endOffset);
        // In the last row this asks for one row too many, which rowText() turns away in the same
        // manner.
        return rowText(rowAt(offset) + 1, startOffset, endOffset);
    }

    // One font and one pair of colours for the whole text, told as Qt's text boxes tell theirs.
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        const QFont font = view()->font();
        const QPalette &palette = view()->palette();
        // The alpha is left out; white reads rgb(255,255,255).
        const auto rgb = [](const QColor &colour) {
            return u"rgb(%1,%2,%3)"_s.arg(colour.red()).arg(colour.green()).arg(colour.blue());
        };
        QString family = font.family();
        // These characters have a meaning in the attribute string, so each gets a backslash: A,B
        // becomes A\,B. The backslash itself must come first, or the ones added for the other
        // characters would be doubled.
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, u'\\' + QString(special));
        // A weight above Normal counts as bold, so Medium is told as bold too. The map sorts by
        // key, which gives the result a fixed order, starting with background-color.
        QMap<QString, QString> attributes{
            {u"font-family"_s, u'"' + family + u'"'},
            {u"font-size"_s, u"%1pt"_s.arg(qRound(font.pointSizeF()))},
            {u"font-weight"_s, font.weight() > QFont::Normal ? u"bold"_s : u"normal"_s},
            {u"font-style"_s, font.italic() ? u"italic"_s : u"normal"_s},
            {u"text-line-through-type"_s, u"none"_s},
            {u"text-underline-style"_s, u"none"_s},
            {u"text-underline-type"_s, u"none"_s},
            {u"text-position"_s, u"baseline"_s},
            {u"text-align"_s, u"left"_s},
            {u"color"_s, rgb(palette.color(QPalette::Text))},
            {u"background-color"_s, rgb(palette.color(QPalette::Base))},
        };
        QString result;
        // Each pair is written as key:value; with the semicolon after the last one too.
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            result += it.key() + u':' + it.value() + u';';
        return result;
    }

    // Editable text: edits on the operator's behalf, undone like the operator's.

    void deleteText(int startOffset, int endOffset) override {
        view()->replace(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override {
        // An empty range at the offset makes the replacement a pure insertion.
        view()->replace(offset, offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override {
        view()->replace(startOffset, endOffset, text);
    }

private:
    // The cast needs no check, since the constructor accepts nothing but a MonitorWidget.
    MonitorWidget *view() const { return static_cast<MonitorWidget *>(widget()); }

    // The length itself is allowed, as the caret may stand after the last character; anything
    // beyond is brought back to it before the row is looked up.
    qsizetype rowAt(int offset) const {
        return view()->rows().lineOf(std::clamp<qsizetype>(offset, 0, model().length()));
    }
    // A row's characters without the line break after it; nothing before the first row or after
    // the last.
    QString rowText(qsizetype row, int *startOffset, int *endOffset) const {
        const WrapLayout &rows = view()->rows();
        // Callers pass the neighbour of a row unchecked and rely on this test, which has to come
        // before rows.line().
        if (row < 0 || row >= rows.lineCount()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        const VisualLine &line = rows.line(row);
        *startOffset = int(line.start);
        *endOffset = int(line.end());
        return model().text().mid(line.start, line.length);
    }
    const TextBoxModel &model() const { return view()->model(); }
};

// Qt also asks factories about objects of other classes. Null declines those and leaves them to
// other factories or Qt's own; an interface that is returned passes into Qt's ownership.
QAccessibleInterface *createMonitorAccessible(const QString &className, QObject *object) {
    auto *view = qobject_cast<MonitorWidget *>(object);
    if (view && className == QLatin1StringView(MonitorWidget::staticMetaObject.className()))
        return new MonitorAccessible(view);
    return nullptr;
}

} // namespace

void installMonitorAccessibleFactory() {
    // The initialiser of a function's static runs on the first call only, so later panes pass over
    // the installation.
    static const bool installed = [] {
        QAccessible::installFactory(&createMonitorAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
