#include "monitor/MonitorView.h"

#include "monitor/MonitorViewMetrics.h"
#include "ui/OpaqueScrollBar.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace MonitorViewMetrics;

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
    qreal left = xOf(row, position);
    qreal right = left + m_advances.of(U' ');
    if (position < line.end()) {
        // Right-to-left text runs the other way.
        right = shapedLineOf(row) ? xOf(row, m_model.nextPosition(position))
                                  : left + m_advances.of(WrapLayout::codePoint(text, position));
        if (right < left)
            std::swap(left, right);
    }
    left += textMargin;
    right += textMargin;
    const int y = textMargin + int(row - verticalScrollBar()->value()) * m_lineHeight;
    return QRect(int(left), y, std::max(1, int(std::lround(right)) - int(left)), m_lineHeight);
}

qsizetype MonitorView::positionAt(const QPoint &point) const {
    return hitTest(point).position;
}

void MonitorView::scrollToRange(qsizetype start, qsizetype end) {
    ensureLayout();
    scrollToRows(m_layout.lineOf(start), m_layout.lineOf(end));
}

// Layout and scrolling.

// A frame due sooner than the one already planned brings it forward.
void MonitorView::scheduleRepaint(int interval) {
    const qint64 since = m_sinceLastPaint.isValid() ? m_sinceLastPaint.elapsed() : interval;
    const int due = int(std::max<qint64>(0, interval - since));
    if (m_repaintPending && m_repaintTimer.remainingTime() <= due)
        return;
    m_repaintPending = true;
    m_repaintTimer.start(due);
}

void MonitorView::updateMetrics() {
    const QFont drawn = unkernedFont(font());
    const QFontMetricsF metrics(drawn);
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_advances = CharAdvances(measureWith(drawn));
    m_plainFace = QRawFont::fromFont(drawn);
    QString printable;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        printable += QChar(c);
    const QList<quint32> glyphs = m_plainFace.glyphIndexesForString(printable);
    if (glyphs.size() != printable.size() || glyphs.contains(0u))
        m_plainFace = QRawFont();
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        m_plainGlyphs[0x20 + i] = glyphs[i];
    m_layoutDirty = true;
    m_shapedByText.clear();
    // The same text looks different now: every row is painted again.
    forgetShownRows();
    scheduleRepaint(frameInterval);
}

void MonitorView::layoutRows() const {
    const qreal width = std::max(1, viewport()->width() - 2 * textMargin);
    const qsizetype composingAt = m_preedit.text.isEmpty() ? -1 : m_model.caret();
    if (m_layoutDirty || m_layoutRevision != m_model.revision() || width != m_layoutWidth ||
        composingAt != m_layoutComposingAt) {
        // The scroll bar's value still counts rows of the layout about to be replaced, unless
        // that layout was never scrolled to.
        if (!m_relaidOut && m_layout.lineCount() > 0) {
            const qsizetype top =
                std::min<qsizetype>(verticalScrollBar()->value(), m_layout.lineCount() - 1);
            m_topBeforeLayout = m_layoutCut + m_layout.line(top).start;
        }
        const WrapLayout::Shaper shaper = [this, width](qsizetype start, qsizetype end) {
            return shapeLine(start, end, width);
        };
        // While the program only appends and trims, the text lines between the two ends keep
        // their rows.
        const bool endsOnly = !m_layoutDirty && width == m_layoutWidth && composingAt < 0 &&
                              m_layoutComposingAt < 0 &&
                              m_model.otherChanges() == m_layoutOtherChanges;
        if (!endsOnly || !m_layout.layoutEnds(m_model.text(), m_model.cutAtFront() - m_layoutCut,
                                              m_model.appendedAtEnd() - m_layoutAppended, shaper)) {
            if (width != m_layoutWidth)
                m_shapedByText.clear();
            m_shaped.clear();
            m_layout.layout(m_model.text(), width, shaper, composingAt);
            // Only the layouts of lines that are still there are kept for the next time.
            m_shapedByText = std::exchange(m_nextShapedByText, {});
        }
        m_layoutComposingAt = composingAt;
        m_layoutWidth = width;
        m_layoutRevision = m_model.revision();
        m_layoutCut = m_model.cutAtFront();
        m_layoutAppended = m_model.appendedAtEnd();
        m_layoutOtherChanges = m_model.otherChanges();
        m_layoutDirty = false;
        m_relaidOut = true;
    }
}

// The view follows the caret while it follows the end of the text, and after the operator moved
// the caret; otherwise it keeps the text it showed, also when the trim took rows above it.
void MonitorView::ensureLayout() {
    layoutRows();
    QScrollBar *bar = verticalScrollBar();
    const QScopedValueRollback adjusting(m_adjustingScroll, true);
    const OpaqueScrollBar::Settling settling(*m_scrollBar);
    const int shown = int(visibleRowCount());
    bar->setRange(0, std::max(0, int(m_layout.lineCount()) - shown));
    bar->setPageStep(shown);
    bar->setSingleStep(1);
    if (m_followEnd || m_scrollToCaret) {
        const qsizetype row = caretRow();
        scrollToRows(row, row);
        if (m_scrollToCaret)
            m_followEnd = bar->value() == bar->maximum();
    } else if (m_relaidOut) {
        bar->setValue(
            int(m_layout.lineOf(std::max<qsizetype>(0, m_topBeforeLayout - m_layoutCut))));
    }
    m_scrollToCaret = false;
    m_relaidOut = false;
}

// A scroll of the operator's: the wheel, the scroll bar, a page key, a drag past the edge.
void MonitorView::scrolledTo(int firstRow) {
    if (m_adjustingScroll)
        return;
    m_followEnd = firstRow == verticalScrollBar()->maximum();
    // The row the operator chose counts in the rows laid out last: nothing to carry over.
    m_relaidOut = false;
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
    // The next frame moves the rows that stay in view and paints those that come into it; a
    // frame that scrolls does so itself.
    if (!m_inFrame)
        scheduleRepaint(frameInterval);
}

qsizetype MonitorView::caretRow() const {
    const qsizetype caret = m_model.caret();
    const qsizetype row = m_layout.lineOf(caret);
    if (m_caretAtRowEnd && row > 0 && m_layout.line(row - 1).wrapped &&
        m_layout.line(row).start == caret)
        return row - 1;
    return row;
}

// While the operator composes, the caret stands at the composition's cursor, in the row that
// shows it.
std::pair<qsizetype, qreal> MonitorView::caretPlace() const {
    const qsizetype row = caretRow();
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped || shaped->preeditAt < 0)
        return {row, xOf(row, m_model.caret())};
    const int inLayout = int(shaped->preeditAt + m_preedit.cursor);
    QTextLine textLine = shaped->layout->lineForTextPosition(inLayout);
    if (!textLine.isValid())
        textLine = shaped->layout->lineAt(shaped->layout->lineCount() - 1);
    const qsizetype firstRow = row - m_layout.line(row).shapedRow;
    return {firstRow + textLine.lineNumber(), textLine.cursorToX(inLayout)};
}

QRect MonitorView::caretRect() const {
    layoutRows();
    const auto [row, caretX] = caretPlace();
    const int x = textMargin + int(caretX);
    const int y = textMargin + int(row - verticalScrollBar()->value()) * m_lineHeight;
    return QRect(x - 1, y, 3, m_lineHeight);
}

MonitorView::Caret MonitorView::rowEnd(qsizetype row) const {
    const VisualLine &line = m_layout.line(row);
    return {line.end(), line.wrapped};
}

MonitorView::Caret MonitorView::rowPosition(qsizetype row, qreal x) const {
    const qsizetype position = positionIn(row, x);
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

// Once a frame: the rows are laid out, the scroll bar follows, and the screen is compared with
// what it should show. The rows that stayed in view but moved are scrolled with their pixels; only
// the rows whose picture changed are painted.
void MonitorView::paintChanges() {
    m_repaintPending = false;
    expectWrites();
    m_repaintTimer.stop();
    m_sinceLastPaint.start();
    m_inFrame = true;
    ensureLayout();
    m_inFrame = false;
    if (!viewport()->isVisible()) {
        forgetShownRows();
        return;
    }

    const qsizetype first = verticalScrollBar()->value();
    const qsizetype slots = slotCount();
    QList<RowPicture> wanted;
    wanted.reserve(slots);
    for (qsizetype slot = 0; slot < slots; ++slot)
        wanted << rowPicture(first + slot);
    m_shown.resize(slots);

    // The rows moved by the shift that keeps the most of them where they belong.
    const auto kept = [&](qsizetype shift) {
        qsizetype count = 0;
        for (qsizetype slot = std::max<qsizetype>(0, -shift); slot < std::min(slots, slots - shift);
             ++slot)
            count += m_shown[slot + shift] == wanted[slot];
        return count;
    };
    qsizetype shift = 0;
    qsizetype mostKept = kept(0);
    for (qsizetype candidate = 1 - slots; candidate < slots; ++candidate) {
        if (const qsizetype count = kept(candidate); count > mostKept) {
            mostKept = count;
            shift = candidate;
        }
    }
    if (shift != 0) {
        const QRect rows(0, textMargin, viewport()->width(), viewport()->height() - textMargin);
        viewport()->scroll(0, int(-shift * m_lineHeight), rows);
        QList<std::optional<RowPicture>> moved(slots);
        for (qsizetype slot = 0; slot < slots; ++slot) {
            if (slot + shift >= 0 && slot + shift < slots)
                moved[slot] = std::move(m_shown[slot + shift]);
        }
        m_shown = std::move(moved);
    }
    for (qsizetype slot = 0; slot < slots; ++slot) {
        if (m_shown[slot] == wanted[slot])
            continue;
        QRect changed = slotRect(slot);
        // A row that only grew at its end is painted from a blank's room before its old end on,
        // which takes in whatever the new glyphs draw to the left of their places.
        if (m_shown[slot] && grewAtEnd(*m_shown[slot], wanted[slot]) &&
            !shapedLineOf(first + slot)) {
            const qsizetype row = first + slot;
            const qreal oldEnd = m_layout.x(m_model.text(), row,
                                            m_layout.line(row).start + m_shown[slot]->text.size());
            changed.setLeft(int(std::floor(textMargin + oldEnd - m_advances.of(U' '))));
            m_shown[slot] = std::move(wanted[slot]);
        }
        viewport()->update(changed);
    }
}

bool MonitorView::grewAtEnd(const RowPicture &shown, const RowPicture &wanted) {
    const auto plain = [](const RowPicture &picture) {
        return picture.selectionStart == picture.selectionEnd && !picture.selectsBreak &&
               picture.caretX < 0 && picture.preedit.isEmpty();
    };
    return plain(shown) && plain(wanted) && wanted.text.size() > shown.text.size() &&
           wanted.text.startsWith(shown.text);
}

MonitorView::RowPicture MonitorView::rowPicture(qsizetype row) const {
    RowPicture picture;
    if (row >= m_layout.lineCount())
        return picture;
    const QString &text = m_model.text();
    const VisualLine &line = m_layout.line(row);
    picture.text = text.mid(line.start, line.length);
    picture.selectsBreak = line.end() < text.size() && !line.wrapped &&
                           m_model.selectionStart() <= line.end() &&
                           m_model.selectionEnd() > line.end();
    const qsizetype selStart = std::max(m_model.selectionStart(), line.start);
    const qsizetype selEnd = std::min(m_model.selectionEnd(), line.end());
    if (selStart < selEnd || picture.selectsBreak) {
        picture.selectionStart = selStart - line.start;
        picture.selectionEnd = selEnd - line.start;
    }
    if (hasFocus()) {
        if (const auto [caretRow, caretX] = caretPlace(); caretRow == row) {
            picture.caretX = caretX;
            picture.caretShown = m_caretBlinkOn && m_preedit.cursorShown;
        }
    }
    if (const ShapedLine *shaped = shapedLineOf(row); shaped && shaped->preeditAt >= 0) {
        picture.preedit = m_preedit.text;
        picture.preeditRevision = m_preedit.revision;
    }
    return picture;
}

QRect MonitorView::slotRect(qsizetype slot) const {
    return QRect(0, textMargin + int(slot) * m_lineHeight, viewport()->width(), m_lineHeight) &
           viewport()->rect();
}

void MonitorView::paintEvent(QPaintEvent *event) {
    layoutRows();
    QPainter painter(viewport());
    // The viewport is opaque: its background is painted here, not by the widgets behind it.
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setFont(unkernedFont(font()));
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype slots = slotCount();
    m_shown.resize(slots);
    const QRegion &area = event->region();
    for (qsizetype slot = 0; slot < slots; ++slot) {
        const QRect rect = slotRect(slot);
        if (!area.intersects(rect))
            continue;
        const qsizetype row = first + slot;
        RowPicture picture = rowPicture(row);
        if (row < m_layout.lineCount())
            paintRow(painter, row, textMargin + int(slot) * m_lineHeight, picture);
        // What a slot shows is known only where the whole of it was painted.
        if ((QRegion(rect) - area).isEmpty())
            m_shown[slot] = std::move(picture);
        else if (m_shown[slot] != picture)
            m_shown[slot].reset();
    }

    if (!hasFocus())
        return;
    // The input method may hide the caret while it composes.
    if (m_caretBlinkOn && m_preedit.cursorShown) {
        const QRect caret = caretRect();
        painter.fillRect(caret.x() + 1, caret.y(), 1, caret.height(),
                         palette().color(QPalette::Text));
    }
}

void MonitorView::paintRow(QPainter &painter, qsizetype row, int y,
                           const RowPicture &picture) const {
    if (shapedLineOf(row)) {
        paintShapedRow(painter, row, y, picture);
        return;
    }
    const QString &text = m_model.text();
    const VisualLine &line = m_layout.line(row);
    const qreal baseline = y + m_ascent;
    const qsizetype selStart = line.start + picture.selectionStart;
    const qsizetype selEnd = line.start + picture.selectionEnd;

    // A plain row holds the monitor's ASCII: it goes out in runs between the DEL characters,
    // which have no glyph and take a blank's room, at the places the layout gave them.
    const auto drawText = [&](const QColor &colour) {
        painter.setPen(colour);
        if (m_plainFace.isValid()) {
            QList<quint32> glyphs;
            QList<QPointF> positions;
            glyphs.reserve(line.length);
            positions.reserve(line.length);
            qreal x = textMargin;
            for (qsizetype i = line.start; i < line.end(); ++i) {
                const char16_t c = text[i].unicode();
                if (!isControl(c)) {
                    glyphs << m_plainGlyphs[c];
                    positions << QPointF(x, baseline);
                }
                x += m_advances.of(c);
            }
            QGlyphRun run;
            run.setRawFont(m_plainFace);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(), run);
            return;
        }
        qreal x = textMargin;
        qsizetype runStart = line.start;
        qreal runX = x;
        const auto flush = [&](qsizetype upTo) {
            if (upTo > runStart)
                painter.drawText(QPointF(runX, baseline),
                                 QStringView(text).mid(runStart, upTo - runStart).toString());
        };
        for (qsizetype i = line.start; i < line.end(); ++i) {
            const qreal advance = m_advances.of(text[i].unicode());
            if (isControl(text[i].unicode())) {
                flush(i);
                runStart = i + 1;
                runX = x + advance;
            }
            x += advance;
        }
        flush(line.end());
    };

    drawText(palette().color(QPalette::Text));
    const bool selectsBreak = picture.selectsBreak;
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
    scheduleRepaint(frameInterval);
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
    m_readerEchoesInsertions = event->reason() == Qt::TabFocusReason;
    restartBlink();
    viewport()->update();
}

void MonitorView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blinkTimer.stop();
    m_selectingWithMouse = false;
    viewport()->update();
}
