#include "monitor/MonitorView.h"

#include "monitor/MonitorAccessible.h"
#include "monitor/TextChange.h"
#include "ui/Fonts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Space between the frame and the text, as in a text box.
constexpr int textMargin = 2;
// About one frame of a 60 Hz screen.
constexpr int frameInterval = 16;

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// A control character has no glyph; it takes the room of a blank.
CharAdvances::Measure measureWith(const QFont &font) {
    return [metrics = QFontMetricsF(font)](char32_t c) {
        if (isControl(c))
            return metrics.horizontalAdvance(u' ');
        return metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    };
}

// Drawn with the advances the layout counts with.
QFont unkernedFont(QFont font) {
    font.setKerning(false);
    return font;
}

} // namespace

MonitorView::MonitorView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_advances(measureWith(unkernedFont(font()))) {
    installMonitorAccessibleFactory();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    setToolTip(u"ログ表示ウィンドウ"_s);
    setFont(gothicFont(12));
    updateMetrics();

    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] { viewport()->update(); });
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_caretBlinkOn = !m_caretBlinkOn;
        viewport()->update(caretRect());
    });
}

// The pane as the monitor procedures write it.

void MonitorView::setText(const QString &text) {
    m_model.setText(text);
    programWrote();
}

void MonitorView::setSelStart(qsizetype position) {
    m_model.setCaret(position);
    programWrote();
}

void MonitorView::setSelText(const QString &text) {
    m_model.replaceSelection(text);
    programWrote();
}

// The operator's selection and edits.

void MonitorView::select(qsizetype anchor, qsizetype caret) {
    m_model.select(anchor, caret);
    operatorEdited();
}

void MonitorView::replace(qsizetype start, qsizetype end, const QString &text) {
    m_model.replace(start, end, text);
    operatorEdited();
}

void MonitorView::moveCaret(Caret caret, bool extendSelection) {
    m_model.moveCaret(caret.position, extendSelection);
    m_caretAtRowEnd = caret.atRowEnd;
    m_scrollToCaret = true;
    restartBlink();
    scheduleRepaint();
}

void MonitorView::operatorEdited() {
    moveCaret({m_model.caret(), false}, true);
    m_goalX = -1;
}

void MonitorView::cut() {
    if (!m_model.hasSelection())
        return;
    copy();
    m_model.deleteSelection();
    operatorEdited();
}

// Other programs expect LF line breaks on the clipboard.
void MonitorView::copy() const {
    if (m_model.hasSelection())
        QGuiApplication::clipboard()->setText(m_model.copyText());
}

void MonitorView::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    m_model.paste(pasted);
    operatorEdited();
}

// The edit menu.

QMenu *MonitorView::createStandardContextMenu() {
    auto *menu = new QMenu(this);
    const bool selected = m_model.hasSelection();
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    // Qt's own texts of a text box's menu, so that they read as in the entry fields' menus in
    // the language Qt was given at start.
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled,
                         auto &&slot) {
        QString label = QCoreApplication::translate("QLineEdit", text);
        if (shortcuts && key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add("&Undo", QKeySequence::Undo, m_model.canUndo(), [this] {
        m_model.undo();
        operatorEdited();
    });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] {
        m_model.deleteSelection();
        operatorEdited();
    });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, m_model.length() > 0 && !m_model.allSelected(),
        [this] {
            m_model.selectAll();
            operatorEdited();
        });
    return menu;
}

void MonitorView::showContextMenu(const QPoint &globalPosition) {
    // The Menu key reaches the pane after the platform has opened the menu for it.
    if (QApplication::activePopupWidget())
        return;
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MonitorView::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Mouse)
        showContextMenu(event->globalPos());
    else
        showContextMenu(keyboardMenuPosition());
    event->accept();
}

// Below the caret, or at the pane's edge when the caret is scrolled out of view.
QPoint MonitorView::keyboardMenuPosition() const {
    const QPoint below = caretRect().bottomLeft();
    const QRect area = viewport()->rect();
    return viewport()->mapToGlobal(QPoint(std::clamp(below.x(), area.left(), area.right()),
                                          std::clamp(below.y(), area.top(), area.bottom())));
}

// Rows and positions.

const WrapLayout &MonitorView::rows() const {
    layoutRows();
    return m_layout;
}

qsizetype MonitorView::firstVisibleRow() {
    ensureLayout();
    return verticalScrollBar()->value();
}

qsizetype MonitorView::visibleRowCount() const {
    return std::max(1, (viewport()->height() - 2 * textMargin) / m_lineHeight);
}

QRect MonitorView::characterRect(qsizetype position) const {
    layoutRows();
    const QString &text = m_model.text();
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype row = m_layout.lineOf(position);
    const VisualLine &line = m_layout.line(row);
    const qreal left = textMargin + m_layout.x(text, row, position);
    const qreal width = position < line.end() ? m_advances.of(WrapLayout::codePoint(text, position))
                                              : m_advances.of(U' ');
    const int y = textMargin + int(row - verticalScrollBar()->value()) * m_lineHeight;
    return QRect(int(left), y, std::max(1, int(std::lround(left + width)) - int(left)),
                 m_lineHeight);
}

qsizetype MonitorView::positionAt(const QPoint &point) const {
    return hitTest(point).position;
}

void MonitorView::scrollToRange(qsizetype start, qsizetype end) {
    ensureLayout();
    scrollToRows(m_layout.lineOf(start), m_layout.lineOf(end));
}

// Layout and scrolling.

void MonitorView::scheduleRepaint() {
    if (m_repaintPending)
        return;
    m_repaintPending = true;
    const qint64 since = m_sinceLastPaint.isValid() ? m_sinceLastPaint.elapsed() : frameInterval;
    if (since >= frameInterval)
        viewport()->update();
    else
        m_repaintTimer.start(int(frameInterval - since));
}

void MonitorView::updateMetrics() {
    const QFont drawn = unkernedFont(font());
    const QFontMetricsF metrics(drawn);
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_advances = CharAdvances(measureWith(drawn));
    m_layoutDirty = true;
    scheduleRepaint();
}

void MonitorView::layoutRows() const {
    const qreal width = std::max(1, viewport()->width() - 2 * textMargin);
    if (m_layoutDirty || m_layoutRevision != m_model.revision() || width != m_layoutWidth) {
        m_layout.layout(m_model.text(), width);
        m_layoutWidth = width;
        m_layoutRevision = m_model.revision();
        m_layoutDirty = false;
    }
}

void MonitorView::ensureLayout() {
    layoutRows();
    QScrollBar *bar = verticalScrollBar();
    const int shown = int(visibleRowCount());
    bar->setRange(0, std::max(0, int(m_layout.lineCount()) - shown));
    bar->setPageStep(shown);
    bar->setSingleStep(1);
    if (m_scrollToCaret) {
        m_scrollToCaret = false;
        const qsizetype row = caretRow();
        scrollToRows(row, row);
    }
}

// As little scrolling as brings the first row into view, and the last one as far as it fits.
void MonitorView::scrollToRows(qsizetype first, qsizetype last) {
    QScrollBar *bar = verticalScrollBar();
    const qsizetype shown = visibleRowCount();
    qsizetype top = bar->value();
    if (last >= top + shown)
        top = last - shown + 1;
    if (first < top)
        top = first;
    bar->setValue(int(top));
}

void MonitorView::scrollContentsBy(int, int) {
    // Inside a paint the rows are about to be painted from the new first row anyway.
    if (!m_painting)
        viewport()->update();
}

qsizetype MonitorView::caretRow() const {
    const qsizetype caret = m_model.caret();
    const qsizetype row = m_layout.lineOf(caret);
    if (m_caretAtRowEnd && row > 0 && m_layout.line(row - 1).wrapped &&
        m_layout.line(row).start == caret)
        return row - 1;
    return row;
}

QRect MonitorView::caretRect() const {
    layoutRows();
    const qsizetype row = caretRow();
    const int x = textMargin + int(m_layout.x(m_model.text(), row, m_model.caret()));
    const int y = textMargin + int(row - verticalScrollBar()->value()) * m_lineHeight;
    return QRect(x - 1, y, 3, m_lineHeight);
}

MonitorView::Caret MonitorView::rowEnd(qsizetype row) const {
    const VisualLine &line = m_layout.line(row);
    return {line.end(), line.wrapped};
}

MonitorView::Caret MonitorView::rowPosition(qsizetype row, qreal x) const {
    const qsizetype position = m_layout.positionAt(m_model.text(), row, x);
    const VisualLine &line = m_layout.line(row);
    return {position, line.wrapped && position == line.end()};
}

MonitorView::Caret MonitorView::hitTest(const QPoint &point) const {
    layoutRows();
    const qsizetype row = std::clamp<qsizetype>(verticalScrollBar()->value() +
                                                    (point.y() - textMargin) / m_lineHeight -
                                                    (point.y() < textMargin ? 1 : 0),
                                                0, m_layout.lineCount() - 1);
    return rowPosition(row, point.x() - textMargin);
}

// Screen readers hear of the text, the caret and the selection once a frame: a flood of appends
// then costs them one removal, one insertion and one caret move a frame, not one per byte.
void MonitorView::announceChanges() {
    const bool listening = QAccessible::isActive();
    if (m_announcedRevision != m_model.revision()) {
        if (listening) {
            const TextChange change = textChange(m_announcedText, m_model.text());
            if (!change.removed.isEmpty()) {
                QAccessibleTextRemoveEvent removed(this, int(change.removedAt), change.removed);
                QAccessible::updateAccessibility(&removed);
            }
            if (!change.inserted.isEmpty()) {
                QAccessibleTextInsertEvent inserted(this, int(change.insertedAt), change.inserted);
                QAccessible::updateAccessibility(&inserted);
            }
        }
        m_announcedText = m_model.text();
        m_announcedRevision = m_model.revision();
    }
    if (m_announcedCaret != m_model.caret()) {
        m_announcedCaret = m_model.caret();
        if (listening) {
            QAccessibleTextCursorEvent moved(this, int(m_announcedCaret));
            QAccessible::updateAccessibility(&moved);
        }
    }
    if (m_announcedSelectionStart != m_model.selectionStart() ||
        m_announcedSelectionEnd != m_model.selectionEnd()) {
        const bool wasSelected = m_announcedSelectionStart != m_announcedSelectionEnd;
        m_announcedSelectionStart = m_model.selectionStart();
        m_announcedSelectionEnd = m_model.selectionEnd();
        if (listening && (wasSelected || m_model.hasSelection())) {
            QAccessibleTextSelectionEvent selection(this, int(m_announcedSelectionStart),
                                                    int(m_announcedSelectionEnd));
            QAccessible::updateAccessibility(&selection);
        }
    }
}

// Painting.

void MonitorView::paintEvent(QPaintEvent *event) {
    // A paint of part of the view, such as the caret's blink, leaves a pending repaint pending.
    if (event->rect().contains(viewport()->rect())) {
        m_repaintPending = false;
        m_repaintTimer.stop();
        m_sinceLastPaint.start();
    }
    m_painting = true;
    ensureLayout();
    m_painting = false;
    announceChanges();

    QPainter painter(viewport());
    painter.setFont(unkernedFont(font()));
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype last = std::min(m_layout.lineCount(), first + visibleRowCount() + 1);
    const QRect area = event->rect();
    for (qsizetype row = first; row < last; ++row) {
        const int y = textMargin + int(row - first) * m_lineHeight;
        if (y + m_lineHeight > area.top() && y < area.bottom() + 1)
            paintRow(painter, row, y);
    }

    if (!hasFocus())
        return;
    const QRect caret = caretRect();
    if (!m_preedit.isEmpty()) {
        const QFontMetricsF metrics(painter.font());
        const QRectF box(caret.x() + 1, caret.y(), metrics.horizontalAdvance(m_preedit),
                         m_lineHeight);
        painter.fillRect(box, palette().color(QPalette::Base));
        QFont underlined = painter.font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(QPointF(box.left(), box.top() + m_ascent), m_preedit);
    } else if (m_caretBlinkOn) {
        painter.fillRect(caret.x() + 1, caret.y(), 1, caret.height(),
                         palette().color(QPalette::ButtonText));
    }
}

void MonitorView::paintRow(QPainter &painter, qsizetype row, int y) const {
    const QString &text = m_model.text();
    const VisualLine &line = m_layout.line(row);
    const qreal baseline = y + m_ascent;
    const qsizetype selStart = std::max(m_model.selectionStart(), line.start);
    const qsizetype selEnd = std::min(m_model.selectionEnd(), line.end());

    // Printable ASCII goes out in runs; anything else one character at a time, at the place the
    // layout gave it, so that the caret and the glyphs always agree.
    const auto drawText = [&](const QColor &colour) {
        painter.setPen(colour);
        qreal x = textMargin;
        qsizetype runStart = line.start;
        qreal runX = x;
        const auto flush = [&](qsizetype upTo) {
            if (upTo > runStart)
                painter.drawText(QPointF(runX, baseline),
                                 QStringView(text).mid(runStart, upTo - runStart).toString());
        };
        for (qsizetype i = line.start; i < line.end();) {
            const char32_t c = WrapLayout::codePoint(text, i);
            const qsizetype size = WrapLayout::charLength(text, i);
            const qreal advance = m_advances.of(c);
            if (c < 0x20 || c >= 0x7f) {
                flush(i);
                if (!isControl(c))
                    painter.drawText(QPointF(x, baseline), QString::fromUcs4(&c, 1));
                runStart = i + size;
                runX = x + advance;
            }
            x += advance;
            i += size;
        }
        flush(line.end());
    };

    drawText(palette().color(QPalette::ButtonText));
    const bool selectsBreak = line.end() < text.size() && !line.wrapped &&
                              m_model.selectionStart() <= line.end() &&
                              m_model.selectionEnd() > line.end();
    if (selStart >= selEnd && !selectsBreak)
        return;
    // The selected part again, in the selection's colours.
    const qreal left = textMargin + m_layout.x(text, row, selStart);
    qreal right = textMargin + m_layout.x(text, row, std::max(selStart, selEnd));
    if (selectsBreak)
        right += m_advances.of(U' ');
    const QRectF box(left, y, right - left, m_lineHeight);
    painter.save();
    painter.setClipRect(box);
    painter.fillRect(box, palette().color(QPalette::Highlight));
    drawText(palette().color(QPalette::HighlightedText));
    painter.restore();
}

void MonitorView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    m_scrollToCaret = true;
    scheduleRepaint();
}

void MonitorView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
    else if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

// The caret blinks only while the pane has the focus.

void MonitorView::restartBlink() {
    m_caretBlinkOn = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flashTime > 0)
        m_blinkTimer.start(flashTime / 2);
    else
        m_blinkTimer.stop();
}

void MonitorView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void MonitorView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blinkTimer.stop();
    m_selectingWithMouse = false;
    viewport()->update();
}

// The operator's keys, mouse and input method.

void MonitorView::keyPressEvent(QKeyEvent *event) {
    ensureLayout();
    // The Menu key, and Shift+F10 as elsewhere, open the edit menu at the caret.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        showContextMenu(keyboardMenuPosition());
        event->accept();
        return;
    }
    if (handleEditKey(event) || handleMotionKey(event)) {
        event->accept();
        ensureLayout();
        return;
    }
    event->ignore();
}

bool MonitorView::handleEditKey(QKeyEvent *event) {
    if (event == QKeySequence::SelectAll) {
        m_model.selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        m_model.undo();
    } else if (event == QKeySequence::Redo) {
        m_model.redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_model.insertLineBreak();
    } else if (event == QKeySequence::DeleteStartOfWord) {
        m_model.deleteWordBackward();
    } else if (event == QKeySequence::DeleteEndOfWord) {
        m_model.deleteWordForward();
    } else if (event->key() == Qt::Key_Backspace) {
        m_model.deleteBackward();
    } else if (event == QKeySequence::Delete) {
        m_model.deleteForward();
    } else {
        // With Ctrl, Alt or Meta held a key is a command, never text.
        const QString typed = event->text();
        const bool command =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool printable = !command && !typed.isEmpty() &&
                               std::none_of(typed.cbegin(), typed.cend(),
                                            [](QChar c) { return isControl(c.unicode()); });
        if (!printable)
            return false;
        m_model.type(typed);
    }
    operatorEdited();
    return true;
}

bool MonitorView::handleMotionKey(QKeyEvent *event) {
    const QString &text = m_model.text();
    const qsizetype caret = m_model.caret();
    const qsizetype row = caretRow();
    const qsizetype shown = visibleRowCount();
    const qreal goalX = m_goalX >= 0 ? m_goalX : m_layout.x(text, row, caret);
    const auto vertical = [&](qsizetype rows) {
        const qsizetype target = std::clamp<qsizetype>(row + rows, 0, m_layout.lineCount() - 1);
        return rowPosition(target, goalX);
    };
    const qsizetype selStart = m_model.selectionStart();
    const qsizetype selEnd = m_model.selectionEnd();

    struct Motion {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Caret target;
        // Up and down keep the column that the caret left.
        bool keepsColumn = false;
        // Without shift, the arrows first collapse a selection to its edge.
        qsizetype collapseTo = -1;
    };
    const Motion motions[] = {
        {QKeySequence::MoveToNextChar,
         QKeySequence::SelectNextChar,
         {m_model.nextPosition(caret), false},
         false,
         selEnd},
        {QKeySequence::MoveToPreviousChar,
         QKeySequence::SelectPreviousChar,
         {m_model.previousPosition(caret), false},
         false,
         selStart},
        {QKeySequence::MoveToNextWord,
         QKeySequence::SelectNextWord,
         {m_model.nextWordStart(caret), false}},
        {QKeySequence::MoveToPreviousWord,
         QKeySequence::SelectPreviousWord,
         {m_model.previousWordStart(caret), false}},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, vertical(1), true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, vertical(-1), true},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, vertical(shown), true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, vertical(-shown),
         true},
        {QKeySequence::MoveToStartOfLine,
         QKeySequence::SelectStartOfLine,
         {m_layout.line(row).start, false}},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, rowEnd(row)},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, {0, false}},
        {QKeySequence::MoveToEndOfDocument,
         QKeySequence::SelectEndOfDocument,
         {text.size(), false}},
    };
    for (const Motion &motion : motions) {
        const bool extend = event == motion.select;
        if (!extend && event != motion.move)
            continue;
        Caret target = motion.target;
        if (!extend && motion.collapseTo >= 0 && selStart != selEnd)
            target = {motion.collapseTo, false};
        const qsizetype page = motion.move == QKeySequence::MoveToNextPage       ? shown
                               : motion.move == QKeySequence::MoveToPreviousPage ? -shown
                                                                                 : 0;
        if (page != 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(page));
        moveCaret(target, extend);
        m_goalX = motion.keepsColumn ? goalX : -1;
        return true;
    }
    return false;
}

void MonitorView::inputMethodEvent(QInputMethodEvent *event) {
    const QString committed = TextBoxModel::withCrLf(event->commitString());
    if (event->replacementLength() > 0) {
        const qsizetype start = m_model.caret() + event->replacementStart();
        m_model.replace(start, start + event->replacementLength(), committed);
        operatorEdited();
    } else if (!committed.isEmpty()) {
        m_model.type(committed);
        operatorEdited();
    }
    m_preedit = event->preeditString();
    restartBlink();
    viewport()->update();
    event->accept();
}

QVariant MonitorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the text line around the caret.
    const qsizetype caret = m_model.caret();
    const qsizetype lineStart = m_model.lineStart(caret);
    const qsizetype lineEnd = m_model.lineEnd(caret);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_model.text().mid(lineStart, lineEnd - lineStart);
    case Qt::ImCursorPosition:
        return int(std::clamp(caret, lineStart, lineEnd) - lineStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_model.anchor(), lineStart, lineEnd) - lineStart);
    case Qt::ImCurrentSelection:
        return m_model.selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void MonitorView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ensureLayout();
    moveCaret(hitTest(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
    m_goalX = -1;
    m_selectingWithMouse = true;
}

void MonitorView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    ensureLayout();
    const QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls a row at a time.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    moveCaret(hitTest(point), true);
    m_goalX = -1;
}

void MonitorView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_selectingWithMouse = false;
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    ensureLayout();
    // A word is a run of non-blanks, or of blanks when the click falls on a blank.
    const auto [start, end] = m_model.wordAt(hitTest(event->position().toPoint()).position);
    if (start == end)
        return;
    m_model.setCaret(start);
    moveCaret({end, false}, true);
    m_selectingWithMouse = false;
}
