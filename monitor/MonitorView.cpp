#include "monitor/MonitorView.h"

#include "monitor/LineBreaks.h"
#include "ui/Fonts.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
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

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\u3000';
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
    m_text = withPaneLineBreaks(text);
    m_anchor = m_caret = 0;
    m_caretAtRowEnd = false;
    m_goalX = -1;
    contentChanged();
}

void MonitorView::setSelStart(qsizetype position) {
    m_anchor = m_caret = std::clamp<qsizetype>(position, 0, m_text.size());
    m_caretAtRowEnd = false;
    m_goalX = -1;
    m_scrollToCaret = true;
    scheduleRepaint();
}

void MonitorView::setSelText(const QString &text) {
    if (hasCarriageReturn(text))
        replaceSelection(withPaneLineBreaks(text));
    else
        replaceSelection(text);
}

QString MonitorView::selectedText() const {
    const qsizetype start = std::min(m_anchor, m_caret);
    return m_text.mid(start, std::max(m_anchor, m_caret) - start);
}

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

// Editing.

void MonitorView::replaceSelection(QStringView inserted) {
    const qsizetype start = std::min(m_anchor, m_caret);
    const qsizetype end = std::max(m_anchor, m_caret);
    // The monitor's own appends land at the end: a plain append, amortised constant.
    if (start == end && end == m_text.size())
        m_text.append(inserted);
    else
        m_text.replace(start, end - start, inserted.data(), inserted.size());
    m_anchor = m_caret = start + inserted.size();
    m_caretAtRowEnd = false;
    m_goalX = -1;
    contentChanged();
}

void MonitorView::moveCaret(Caret caret, bool extendSelection) {
    m_caret = std::clamp<qsizetype>(caret.position, 0, m_text.size());
    if (!extendSelection)
        m_anchor = m_caret;
    m_caretAtRowEnd = caret.atRowEnd;
    m_scrollToCaret = true;
    restartBlink();
    scheduleRepaint();
}

void MonitorView::deleteAround(bool forward) {
    if (m_anchor == m_caret) {
        if (forward && m_caret < m_text.size()) {
            m_anchor = m_caret + WrapLayout::charLength(m_text, m_caret);
        } else if (!forward && m_caret > 0) {
            m_anchor = m_caret - 1;
            if (m_anchor > 0 && m_text[m_anchor].isLowSurrogate() &&
                m_text[m_anchor - 1].isHighSurrogate())
                --m_anchor;
        }
    }
    replaceSelection(QString());
}

void MonitorView::copySelection() const {
    if (m_anchor != m_caret)
        QGuiApplication::clipboard()->setText(selectedText());
}

qsizetype MonitorView::wordStartBefore(qsizetype position) const {
    while (position > 0 && isBlank(m_text[position - 1]))
        --position;
    while (position > 0 && !isBlank(m_text[position - 1]))
        --position;
    return position;
}

qsizetype MonitorView::wordStartAfter(qsizetype position) const {
    while (position < m_text.size() && !isBlank(m_text[position]))
        ++position;
    while (position < m_text.size() && isBlank(m_text[position]))
        ++position;
    return position;
}

// Layout and scrolling.

void MonitorView::contentChanged() {
    m_layoutDirty = true;
    m_scrollToCaret = true;
    scheduleRepaint();
}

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
    if (m_layoutDirty || width != m_layoutWidth) {
        m_layout.layout(m_text, width);
        m_layoutWidth = width;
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
        const int row = int(caretRow());
        if (row < bar->value())
            bar->setValue(row);
        else if (row >= bar->value() + shown)
            bar->setValue(row - shown + 1);
    }
}

void MonitorView::scrollContentsBy(int, int) {
    // Inside a paint the rows are about to be painted from the new first row anyway.
    if (!m_painting)
        viewport()->update();
}

qsizetype MonitorView::caretRow() const {
    const qsizetype row = m_layout.lineOf(m_caret);
    if (m_caretAtRowEnd && row > 0 && m_layout.line(row - 1).wrapped &&
        m_layout.line(row).start == m_caret)
        return row - 1;
    return row;
}

QRect MonitorView::caretRect() const {
    layoutRows();
    const qsizetype row = caretRow();
    const int x = textMargin + int(m_layout.x(m_text, row, m_caret));
    const int y = textMargin + int(row - verticalScrollBar()->value()) * m_lineHeight;
    return QRect(x - 1, y, 3, m_lineHeight);
}

MonitorView::Caret MonitorView::rowEnd(qsizetype row) const {
    const VisualLine &line = m_layout.line(row);
    return {line.end(), line.wrapped};
}

MonitorView::Caret MonitorView::rowPosition(qsizetype row, qreal x) const {
    const qsizetype position = m_layout.positionAt(m_text, row, x);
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
    const VisualLine &line = m_layout.line(row);
    const qreal baseline = y + m_ascent;
    const qsizetype selStart = std::max(std::min(m_anchor, m_caret), line.start);
    const qsizetype selEnd = std::min(std::max(m_anchor, m_caret), line.end());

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
                                 QStringView(m_text).mid(runStart, upTo - runStart).toString());
        };
        for (qsizetype i = line.start; i < line.end();) {
            const char32_t c = WrapLayout::codePoint(m_text, i);
            const qsizetype size = WrapLayout::charLength(m_text, i);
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
    const bool selectsBreak = line.end() < m_text.size() && !line.wrapped &&
                              std::min(m_anchor, m_caret) <= line.end() &&
                              std::max(m_anchor, m_caret) > line.end();
    if (selStart >= selEnd && !selectsBreak)
        return;
    // The selected part again, in the selection's colours.
    const qreal left = textMargin + m_layout.x(m_text, row, selStart);
    qreal right = textMargin + m_layout.x(m_text, row, std::max(selStart, selEnd));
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
    if (handleEditKey(event) || handleMotionKey(event)) {
        event->accept();
        ensureLayout();
        return;
    }
    event->ignore();
}

bool MonitorView::handleEditKey(QKeyEvent *event) {
    if (event == QKeySequence::SelectAll) {
        m_anchor = 0;
        moveCaret({m_text.size(), false}, true);
    } else if (event == QKeySequence::Copy) {
        copySelection();
    } else if (event == QKeySequence::Cut) {
        copySelection();
        replaceSelection(QString());
    } else if (event == QKeySequence::Paste) {
        replaceSelection(withPaneLineBreaks(QGuiApplication::clipboard()->text()));
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        replaceSelection(u"\n"_s);
    } else if (event->key() == Qt::Key_Backspace) {
        deleteAround(false);
    } else if (event == QKeySequence::Delete) {
        deleteAround(true);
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
        replaceSelection(typed);
    }
    restartBlink();
    return true;
}

bool MonitorView::handleMotionKey(QKeyEvent *event) {
    const qsizetype row = caretRow();
    const qsizetype shown = visibleRowCount();
    const qreal goalX = m_goalX >= 0 ? m_goalX : m_layout.x(m_text, row, m_caret);
    const auto vertical = [&](qsizetype rows) {
        const qsizetype target = std::clamp<qsizetype>(row + rows, 0, m_layout.lineCount() - 1);
        return rowPosition(target, goalX);
    };
    const qsizetype selStart = std::min(m_anchor, m_caret);
    const qsizetype selEnd = std::max(m_anchor, m_caret);
    const qsizetype next =
        m_caret < m_text.size() ? m_caret + WrapLayout::charLength(m_text, m_caret) : m_caret;
    qsizetype previous = std::max<qsizetype>(0, m_caret - 1);
    if (previous > 0 && m_text[previous].isLowSurrogate() && m_text[previous - 1].isHighSurrogate())
        --previous;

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
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, {next, false}, false, selEnd},
        {QKeySequence::MoveToPreviousChar,
         QKeySequence::SelectPreviousChar,
         {previous, false},
         false,
         selStart},
        {QKeySequence::MoveToNextWord,
         QKeySequence::SelectNextWord,
         {wordStartAfter(m_caret), false}},
        {QKeySequence::MoveToPreviousWord,
         QKeySequence::SelectPreviousWord,
         {wordStartBefore(m_caret), false}},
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
         {m_text.size(), false}},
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
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            m_anchor = std::clamp<qsizetype>(m_caret + event->replacementStart(), 0, m_text.size());
            m_caret =
                std::clamp<qsizetype>(m_anchor + event->replacementLength(), 0, m_text.size());
        }
        replaceSelection(withPaneLineBreaks(event->commitString()));
    }
    m_preedit = event->preeditString();
    restartBlink();
    viewport()->update();
    event->accept();
}

QVariant MonitorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the text line around the caret.
    const qsizetype lineStart = m_caret > 0 ? m_text.lastIndexOf(u'\n', m_caret - 1) + 1 : 0;
    qsizetype lineEnd = m_text.indexOf(u'\n', m_caret);
    if (lineEnd < 0)
        lineEnd = m_text.size();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return caretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_text.mid(lineStart, lineEnd - lineStart);
    case Qt::ImCursorPosition:
        return int(m_caret - lineStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_anchor, lineStart, lineEnd) - lineStart);
    case Qt::ImCurrentSelection:
        return selectedText();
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
    const qsizetype position = hitTest(event->position().toPoint()).position;
    if (position >= m_text.size() || m_text[position] == u'\n')
        return;
    // A word is a run of non-blanks, or of blanks when the click falls on a blank.
    const bool blank = isBlank(m_text[position]);
    qsizetype start = position;
    while (start > 0 && m_text[start - 1] != u'\n' && isBlank(m_text[start - 1]) == blank)
        --start;
    qsizetype end = position;
    while (end < m_text.size() && m_text[end] != u'\n' && isBlank(m_text[end]) == blank)
        ++end;
    m_anchor = start;
    moveCaret({end, false}, true);
    m_selectingWithMouse = false;
}
