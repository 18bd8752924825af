#include "monitor/MonitorWidget.h"

#include "monitor/EditMenu.h"
#include "monitor/MonitorAccessible.h"
#include "monitor/PaneMetrics.h"
#include "monitor/ReceivedLineSpeech.h"
#include "ui/Fonts.h"
#include "ui/OpaqueScrollBar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <utility>

using namespace PaneMetrics;

using namespace Qt::Literals::StringLiterals;

namespace {

// How often a drag held past the edge scrolls a row.
constexpr int autoScrollInterval = 50;

// The pane's frames. What the operator does (typing, selecting, scrolling, the caret) is painted
// at most once a frame of a 60 Hz screen; what the program writes (a board's stream) at most 20
// times a second: enough to follow a stream, and a stream's frames, which each paint new rows and
// hand them to the X server, cost a slow board's line about a point of a core. This is the one
// place where received bytes wait to be shown: however they come, one frame shows all that came
// meanwhile.
constexpr int operatorFrameMs = 16;
constexpr int programFrameMs = 50;

} // namespace

MonitorWidget::MonitorWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_scrollBar(new OpaqueScrollBar(Qt::Vertical, this))
    , m_view(*m_scrollBar, m_rows)
    , m_painter(*viewport(), m_model, m_rows, m_composition)
    , m_caret([this] { scheduleFrame(operatorFrameMs); })
    , m_told(*this, m_model) {
    installMonitorAccessibleFactory();
    m_lineSpeech = new ReceivedLineSpeech(this);
    setVerticalScrollBar(m_scrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setToolTip(u"ログ表示ウィンドウ"_s);
    setFont(gothicFont(12));

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &MonitorWidget::paintFrame);
    m_announcementTimer.setSingleShot(true);
    connect(&m_announcementTimer, &QTimer::timeout, this, &MonitorWidget::announceChanges);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &MonitorWidget::autoScroll);
}

// The pane as the monitor procedures write it.

void MonitorWidget::programWrote() {
    m_caret.setAtRowEnd(false);
    m_caret.forgetColumn();
    scheduleFrame(programFrameMs);
    // Screen readers hear of the program's writes with the frame that shows them.
    m_announceWithFrame = true;
}

// A screen reader drops the text a program inserts into a text that has the focus, so the line is
// told as a notification. Nothing is looked up while no reader listens or the focus is elsewhere:
// the operator listens by moving into the pane.
void MonitorWidget::receivedLineEnded() {
    // The focus first: asking the platform whether a reader listens costs more.
    if (!hasFocus() || !QAccessible::isActive())
        return;
    static constexpr QStringView lineBreak = u"\r\n";
    const QString &text = m_model.text();
    const qsizetype end = text.lastIndexOf(lineBreak);
    if (end < 0)
        return;
    const qsizetype start = end == 0 ? 0 : text.lastIndexOf(lineBreak, end - 1);
    const qsizetype first = start < 0 || end == 0 ? 0 : start + lineBreak.size();
    m_lineSpeech->lineEnded(text.mid(first, end - first));
}

// The operator's selection and edits.

void MonitorWidget::select(qsizetype anchor, qsizetype caret) {
    m_model.select(anchor, caret);
    operatorEdited();
}

void MonitorWidget::replace(qsizetype start, qsizetype end, const QString &text) {
    m_model.replace(start, end, text);
    operatorEdited();
}

void MonitorWidget::moveCaret(RowCaret caret, bool extendSelection) {
    m_model.moveCaret(caret.position, extendSelection);
    m_caret.setAtRowEnd(caret.atRowEnd);
    m_view.showCaret();
    caretMoved(extendSelection);
}

void MonitorWidget::caretMoved(bool selectionChanged) {
    expectWrites();
    if (selectionChanged && !m_selectingWithMouse)
        updatePrimarySelection();
    m_caret.restartBlink(hasFocus());
    scheduleFrame(operatorFrameMs);
    scheduleAnnouncement();
}

void MonitorWidget::operatorEdited() {
    moveCaret({m_model.caret(), false}, true);
    m_caret.forgetColumn();
}

void MonitorWidget::undo() {
    m_model.undo();
    operatorEdited();
}

void MonitorWidget::redo() {
    m_model.redo();
    operatorEdited();
}

void MonitorWidget::selectAll() {
    m_model.selectAll();
    m_caret.setAtRowEnd(false);
    m_caret.forgetColumn();
    caretMoved(true);
}

void MonitorWidget::cut() {
    if (!m_model.hasSelection())
        return;
    copy();
    m_model.deleteSelection();
    operatorEdited();
}

// Other programs expect LF line breaks on the clipboard.
void MonitorWidget::copy() const {
    if (m_model.hasSelection())
        QGuiApplication::clipboard()->setText(m_model.copyText());
}

void MonitorWidget::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    m_model.paste(pasted);
    operatorEdited();
}

void MonitorWidget::deleteSelection() {
    m_model.deleteSelection();
    operatorEdited();
}

// Rows and positions.

void MonitorWidget::layOutRows() const {
    m_rows.layOut(std::max(1, viewport()->width() - 2 * textMargin));
}

void MonitorWidget::settleView() {
    layOutRows();
    m_view.settle(m_rows.caretRow(m_caret.atRowEnd()), visibleRowCount());
}

const WrapLayout &MonitorWidget::rows() const {
    layOutRows();
    return m_rows.layout();
}

qsizetype MonitorWidget::firstVisibleRow() {
    settleView();
    return m_view.firstRow();
}

qsizetype MonitorWidget::visibleRowCount() const {
    return std::max(1, (viewport()->height() - 2 * textMargin) / m_rows.lineHeight());
}

QRect MonitorWidget::characterRect(qsizetype position) const {
    layOutRows();
    return m_rows.characterRect(position, m_view.firstRow());
}

qsizetype MonitorWidget::positionAt(const QPoint &point) const {
    layOutRows();
    return m_rows.hitTest(point, m_view.firstRow()).position;
}

void MonitorWidget::scrollToRange(qsizetype start, qsizetype end) {
    settleView();
    m_view.scrollToRows(m_rows.rowOf(start), m_rows.rowOf(end), visibleRowCount());
}

QRect MonitorWidget::caretRect() const {
    layOutRows();
    return m_rows.caretRect(m_caret.atRowEnd(), m_view.firstRow());
}

CaretMark MonitorWidget::caretMark() const {
    if (!hasFocus())
        return {};
    const auto [row, x] = m_rows.caretPlace(m_caret.atRowEnd());
    return {row, x, m_caret.isBlinkOn() && m_composition.cursorShown()};
}

// Frames.

void MonitorWidget::scheduleFrame(int interval) {
    const qint64 since = m_sinceLastFrame.isValid() ? m_sinceLastFrame.elapsed() : interval;
    const int due = int(std::max<qint64>(0, interval - since));
    if (m_framePending && m_frameTimer.remainingTime() <= due)
        return;
    m_framePending = true;
    m_frameTimer.start(due);
}

// Once a frame: the rows are laid out, the view settles on them, and the painter paints what
// changed.
void MonitorWidget::paintFrame() {
    m_framePending = false;
    expectWrites();
    m_frameTimer.stop();
    m_sinceLastFrame.start();
    m_inFrame = true;
    settleView();
    m_inFrame = false;
    if (std::exchange(m_announceWithFrame, false))
        announceChanges();
    if (!viewport()->isVisible()) {
        m_painter.forgetShownRows();
        return;
    }
    m_painter.paintChanges(m_view.firstRow(), visibleRowCount() + 1, caretMark());
}

void MonitorWidget::paintEvent(QPaintEvent *event) {
    layOutRows();
    QPainter painter(viewport());
    m_painter.paint(painter, event->region(), m_view.firstRow(), visibleRowCount() + 1,
                    caretMark());
}

void MonitorWidget::scrollContentsBy(int, int) {
    // The next frame moves the rows that stay in view and paints those that come into it; a
    // frame that scrolls does so itself.
    if (!m_inFrame)
        scheduleFrame(operatorFrameMs);
}

void MonitorWidget::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    scheduleFrame(operatorFrameMs);
}

void MonitorWidget::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_rows.setFont(font());
        m_painter.setFont(font());
        scheduleFrame(operatorFrameMs);
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void MonitorWidget::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    m_readerEchoesInsertions = event->reason() == Qt::TabFocusReason;
    m_caret.restartBlink(hasFocus());
    viewport()->update();
}

void MonitorWidget::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    tellHeldBackChanges();
    m_caret.stopBlink();
    m_selectingWithMouse = false;
    viewport()->update();
}

// Screen readers hear of the text, the caret and the selection once a frame.

void MonitorWidget::scheduleAnnouncement() {
    if (!m_announcementTimer.isActive())
        m_announcementTimer.start(operatorFrameMs);
}

void MonitorWidget::announceChanges() {
    expectWrites();
    if (!m_readerEchoesInsertions)
        m_told.tell();
    Q_EMIT editStateChanged();
}

// Told before the operator's key or click acts, so that a reader follows it on the text as it is.
void MonitorWidget::tellHeldBackChanges() {
    if (!m_readerEchoesInsertions)
        return;
    m_readerEchoesInsertions = false;
    m_told.tell();
}

// The operator's keys.

void MonitorWidget::keyPressEvent(QKeyEvent *event) {
    tellHeldBackChanges();
    settleView();
    // The Menu key, and Shift+F10 as elsewhere, open the edit menu at the caret.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        showContextMenu(keyboardMenuPosition());
        event->accept();
        return;
    }
    if (handleEditKey(event) || handleMotionKey(event)) {
        event->accept();
        settleView();
        return;
    }
    event->ignore();
}

bool MonitorWidget::handleEditKey(QKeyEvent *event) {
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    bool typing = false;
    if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        m_model.undo();
    } else if (event == QKeySequence::Redo) {
        m_model.redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_model.insertLineBreak();
        typing = true;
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
        typing = true;
    }
    operatorEdited();
    if (typing)
        m_view.followEndAgain();
    return true;
}

bool MonitorWidget::handleMotionKey(QKeyEvent *event) {
    const QString &text = m_model.text();
    const qsizetype caret = m_model.caret();
    const qsizetype row = m_rows.caretRow(m_caret.atRowEnd());
    const qsizetype shown = visibleRowCount();
    const qreal goalX = m_caret.goalX() >= 0 ? m_caret.goalX() : m_rows.xOf(row, caret);
    const auto vertical = [&](qsizetype rows) {
        const qsizetype target = std::clamp<qsizetype>(row + rows, 0, m_rows.count() - 1);
        return m_rows.rowPosition(target, goalX);
    };
    const qsizetype selStart = m_model.selectionStart();
    const qsizetype selEnd = m_model.selectionEnd();

    struct Motion {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        RowCaret target;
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
         {m_rows.line(row).start, false}},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, m_rows.rowEnd(row)},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, {0, false}},
        {QKeySequence::MoveToEndOfDocument,
         QKeySequence::SelectEndOfDocument,
         {text.size(), false}},
    };
    for (const Motion &motion : motions) {
        const bool extend = event == motion.select;
        if (!extend && event != motion.move)
            continue;
        RowCaret target = motion.target;
        if (!extend && motion.collapseTo >= 0 && selStart != selEnd)
            target = {motion.collapseTo, false};
        const qsizetype page = motion.move == QKeySequence::MoveToNextPage       ? shown
                               : motion.move == QKeySequence::MoveToPreviousPage ? -shown
                                                                                 : 0;
        if (page != 0)
            m_view.scrollBy(page);
        moveCaret(target, extend);
        if (motion.keepsColumn)
            m_caret.keepColumn(goalX);
        else
            m_caret.forgetColumn();
        return true;
    }
    return false;
}

// The operator's mouse.

void MonitorWidget::mousePressEvent(QMouseEvent *event) {
    tellHeldBackChanges();
    const QPoint point = event->position().toPoint();
    commitComposition();
    if (event->button() == Qt::MiddleButton && m_primary->isAvailable()) {
        pastePrimary(point);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    settleView();
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance()) {
        m_sinceDoubleClick.invalidate();
        selectLineAt(point);
        return;
    }
    moveCaret(m_rows.hitTest(point, m_view.firstRow()),
              event->modifiers().testFlag(Qt::ShiftModifier));
    m_caret.forgetColumn();
    m_selectingWithMouse = true;
}

void MonitorWidget::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    settleView();
    m_dragPoint = event->position().toPoint();
    const bool pastTheEdge = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (!pastTheEdge) {
        m_autoScrollTimer.stop();
    } else if (!m_autoScrollTimer.isActive()) {
        m_autoScrollTimer.start(autoScrollInterval);
        autoScroll();
        return;
    }
    moveCaret(m_rows.hitTest(m_dragPoint, m_view.firstRow()), true);
    m_caret.forgetColumn();
}

// A row at a time towards the pointer, the selection following it.
void MonitorWidget::autoScroll() {
    if (!m_selectingWithMouse) {
        m_autoScrollTimer.stop();
        return;
    }
    settleView();
    m_view.scrollBy(m_dragPoint.y() < 0 ? -1 : 1);
    moveCaret(m_rows.hitTest(m_dragPoint, m_view.firstRow()), true);
    m_caret.forgetColumn();
}

void MonitorWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selectingWithMouse)
        return;
    m_selectingWithMouse = false;
    m_autoScrollTimer.stop();
    updatePrimarySelection();
}

void MonitorWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    settleView();
    m_sinceDoubleClick.start();
    m_doubleClickPoint = event->position().toPoint();
    m_selectingWithMouse = false;
    // A word is a run of non-blanks, or of blanks when the click falls on a blank.
    const auto [start, end] =
        m_model.wordAt(m_rows.hitTest(m_doubleClickPoint, m_view.firstRow()).position);
    if (start == end)
        return;
    m_model.setCaret(start);
    moveCaret({end, false}, true);
}

// The text line under the point with the line break that ends it, as QPlainTextEdit's triple
// click takes it: pasted again, it is a whole line.
void MonitorWidget::selectLineAt(const QPoint &point) {
    const qsizetype position = m_rows.hitTest(point, m_view.firstRow()).position;
    const QString &text = m_model.text();
    qsizetype end = m_model.lineEnd(position);
    if (end < text.size())
        end += text.sliced(end).startsWith(u"\r\n") ? 2 : 1;
    m_model.setCaret(m_model.lineStart(position));
    moveCaret({end, false}, true);
    m_caret.forgetColumn();
    m_selectingWithMouse = false;
}

// Selecting with the mouse sets the PRIMARY selection when the button goes up; with the keys at
// each step.
void MonitorWidget::updatePrimarySelection() {
    if (m_model.hasSelection() && m_primary->isAvailable())
        m_primary->setText(m_model.copyText());
}

// A middle click puts the PRIMARY selection at the point, as the operator's paste.
void MonitorWidget::pastePrimary(const QPoint &point) {
    settleView();
    const QString pasted = m_primary->text();
    m_model.setCaret(m_rows.hitTest(point, m_view.firstRow()).position);
    if (!pasted.isEmpty())
        m_model.paste(pasted);
    operatorEdited();
}

// The input method.

void MonitorWidget::inputMethodEvent(QInputMethodEvent *event) {
    const QString committed = TextBoxModel::withCrLf(event->commitString());
    if (event->replacementLength() > 0) {
        const qsizetype start = m_model.caret() + event->replacementStart();
        m_model.replace(start, start + event->replacementLength(), committed);
        operatorEdited();
    } else if (!committed.isEmpty()) {
        m_model.type(committed);
        operatorEdited();
        m_view.followEndAgain();
    }
    m_composition.setFrom(*event);
    m_caret.restartBlink(hasFocus());
    scheduleFrame(operatorFrameMs);
    event->accept();
}

void MonitorWidget::commitComposition() {
    if (m_composition.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (m_composition.isEmpty())
        return;
    m_composition.clear();
    scheduleFrame(operatorFrameMs);
}

QVariant MonitorWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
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

// The edit menu.

QMenu *MonitorWidget::createStandardContextMenu() {
    return EditMenu::create(*this);
}

void MonitorWidget::showContextMenu(const QPoint &globalPosition) {
    // The Menu key reaches the pane after the platform has opened the menu for it.
    if (QApplication::activePopupWidget())
        return;
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MonitorWidget::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Mouse)
        showContextMenu(event->globalPos());
    else
        showContextMenu(keyboardMenuPosition());
    event->accept();
}

// Below the caret, or at the pane's edge when the caret is scrolled out of view.
QPoint MonitorWidget::keyboardMenuPosition() const {
    const QPoint below = caretRect().bottomLeft();
    const QRect area = viewport()->rect();
    return viewport()->mapToGlobal(QPoint(std::clamp(below.x(), area.left(), area.right()),
                                          std::clamp(below.y(), area.top(), area.bottom())));
}
