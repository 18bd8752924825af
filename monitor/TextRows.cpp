/*
 * Wraps text into rows and converts between text positions and viewport points. Callers set the
 * font, then call layOut() before asking about rows, since the queries read the last layout
 * without refreshing it. During a layout WrapLayout calls back into shapeLine for the lines it
 * wants shaped, and each result is stored in m_shaped, where rows find it by index. Queries then
 * branch on shapedLineOf: a row without a shaped line is measured by m_layout, any other by its
 * QTextLayout, with ShapedLine translating positions around the composition.
 */
#include "monitor/TextRows.h"

#include "monitor/Composition.h"
#include "monitor/PaneMetrics.h"
#include "monitor/TextBoxModel.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using namespace PaneMetrics;

// Until setFont() supplies real advances, every character measures zero.
TextRows::TextRows(const TextBoxModel &model, const Composition &composition)
    : m_model(model)
    , m_composition(composition)
    , m_advances([](char32_t) { return qreal(0); }) {}

void TextRows::setFont(const QFont &font) {
    m_font = font;
    // The row metrics and cached advances come from this font, while shapeLine hands QTextLayout
    // the font exactly as it was set.
    const QFont drawn = unkernedFont(font);
    const QFontMetricsF metrics(drawn);
    // At least 1, because hitTest divides by it.
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_advances = CharAdvances(measureWith(drawn));
    m_dirty = true;
    // These layouts were shaped in the previous font, so a line with the same text must not reuse
    // them.
    m_shapedByText.clear();
}

void TextRows::layOut(qreal width) {
    // The caret matters to the layout only while there is a composition; otherwise -1 stands in,
    // so that plain caret moves cause no new layout.
    const qsizetype composingAt = m_composition.isEmpty() ? -1 : m_model.caret();
    const bool dirty = m_dirty || m_compositionRevision != m_composition.revision();
    if (!dirty && m_revision == m_model.revision() && width == m_width &&
        composingAt == m_composingAt)
        return;
    const WrapLayout::Shaper shaper = [this, width](qsizetype start, qsizetype end) {
        return shapeLine(start, end, width);
    };
    // While the program only appends and trims, the text lines between the two ends keep their
    // rows.
    const bool endsOnly = !dirty && width == m_width && composingAt < 0 && m_composingAt < 0 &&
                          m_model.otherChanges() == m_layoutOtherChanges;
    // The model's counters run on, so the differences give what happened since the last layout: a
    // cut count of 130 against a remembered 100 means 30 characters went. When layoutEnds returns
    // false, everything is laid out anew.
    if (!endsOnly || !m_layout.layoutEnds(m_model.text(), m_model.cutAtFront() - m_layoutCut,
                                          m_model.appendedAtEnd() - m_layoutAppended, shaper)) {
        // Kept layouts have their rows broken at the old width, so they are of no use at a new
        // one.
        if (width != m_width)
            m_shapedByText.clear();
        // Must be emptied before the full layout, whose shaper calls fill it again from index 0.
        m_shaped.clear();
        m_layout.layout(m_model.text(), width, shaper, composingAt);
        // Only the layouts of lines that are still there are kept for the next time.
        m_shapedByText = std::exchange(m_nextShapedByText, {});
    }
    m_composingAt = composingAt;
    m_width = width;
    m_revision = m_model.revision();
    m_compositionRevision = m_composition.revision();
    m_layoutCut = m_model.cutAtFront();
    m_layoutAppended = m_model.appendedAtEnd();
    m_layoutOtherChanges = m_model.otherChanges();
    m_dirty = false;
    ++m_layoutCount;
}

// Text lines of anything but the monitor's ASCII, and the line that holds a composition, are
// laid out by QTextLayout; the monitor's own lines keep the fast path of cached advances.
QList<qsizetype> TextRows::shapeLine(qsizetype start, qsizetype end, qreal width) {
    const QString line = m_model.text().mid(start, end - start);
    const qsizetype caret = m_model.caret();
    // Both ends count, so a composition at the very start or end of the line belongs to it.
    const bool composing = !m_composition.isEmpty() && caret >= start && caret <= end;
    ShapedLine shaped{nullptr, start};
    if (composing) {
        shaped.preeditAt = caret - start;
        shaped.preeditLength = m_composition.text().size();
    } else {
        shaped.layout = m_shapedByText.value(line);
    }
    if (!shaped.layout) {
        shaped.layout = std::make_shared<QTextLayout>(line, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        shaped.layout->setTextOption(option);
        shaped.layout->setCacheEnabled(true);
        if (composing) {
            shaped.layout->setPreeditArea(int(shaped.preeditAt), m_composition.text());
            QList<QTextLayout::FormatRange> formats = m_composition.formats();
            // The formats count from the composition's start, the layout from the line's: with the
            // composition at 5, a range starting at 2 moves to 7.
            for (QTextLayout::FormatRange &range : formats)
                range.start += int(shaped.preeditAt);
            shaped.layout->setFormats(formats);
        }
        shaped.layout->beginLayout();
        for (int row = 0;; ++row) {
            QTextLine textLine = shaped.layout->createLine();
            if (!textLine.isValid())
                break;
            textLine.setLineWidth(width);
            // Rows are spaced by the pane's line height, not by the height QTextLayout would give
            // each one, so shaped and plain rows share one grid.
            textLine.setPosition(QPointF(0, row * m_lineHeight));
        }
        shaped.layout->endLayout();
    }
    // A reused layout is entered again too, or it would be lost when this table replaces the old
    // one. A composing line stays out, since its layout holds more than its text.
    if (!composing)
        m_nextShapedByText.insert(line, shaped.layout);

    // Lengths count the text's own characters, without the composition. With six characters, a
    // composition of 4 at 3 and rows of 5 in the layout, the rows report 3 and 3.
    QList<qsizetype> lengths;
    for (int row = 0; row < shaped.layout->lineCount(); ++row) {
        const QTextLine textLine = shaped.layout->lineAt(row);
        lengths << shaped.fromLayout(textLine.textStart() + textLine.textLength()) -
                       shaped.fromLayout(textLine.textStart());
    }
    m_shaped.append(std::move(shaped));
    return lengths;
}

const ShapedLine *TextRows::shapedLineOf(qsizetype row) const {
    const qint32 index = m_layout.line(row).shapedLine;
    return index < 0 ? nullptr : &m_shaped[index];
}

qreal TextRows::xOf(qsizetype row, qsizetype position) const {
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped)
        return m_layout.x(m_model.text(), row, position);
    const VisualLine &line = m_layout.line(row);
    const QTextLine textLine = shaped->layout->lineAt(line.shapedRow);
    return textLine.cursorToX(int(shaped->toLayout(std::clamp(position, line.start, line.end()))));
}

qsizetype TextRows::positionIn(qsizetype row, qreal x) const {
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped)
        return m_layout.positionAt(m_model.text(), row, x);
    const VisualLine &line = m_layout.line(row);
    const QTextLine textLine = shaped->layout->lineAt(line.shapedRow);
    // A point inside the composition maps to the caret's position, and the clamp keeps the result
    // within this row.
    return std::clamp(shaped->fromLayout(textLine.xToCursor(x)), line.start, line.end());
}

RowCaret TextRows::rowEnd(qsizetype row) const {
    const VisualLine &line = m_layout.line(row);
    return {line.end(), line.wrapped};
}

RowCaret TextRows::rowPosition(qsizetype row, qreal x) const {
    const qsizetype position = positionIn(row, x);
    const VisualLine &line = m_layout.line(row);
    // The end of a wrapped row is also the start of the next, so the flag records which of the two
    // was meant.
    return {position, line.wrapped && position == line.end()};
}

qsizetype TextRows::caretRow(bool atRowEnd) const {
    const qsizetype caret = m_model.caret();
    const qsizetype row = m_layout.lineOf(caret);
    // If row 0 wraps at 10 and row 1 starts there, a caret at 10 with the flag set belongs to row
    // 0. The other checks ignore a flag that no longer fits the caret's place.
    if (atRowEnd && row > 0 && m_layout.line(row - 1).wrapped && m_layout.line(row).start == caret)
        return row - 1;
    return row;
}

std::pair<qsizetype, qreal> TextRows::caretPlace(bool atRowEnd) const {
    const qsizetype row = caretRow(atRowEnd);
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped || shaped->preeditAt < 0)
        return {row, xOf(row, m_model.caret())};
    // The composition's own cursor may stand in a later row than the caret's text position, so the
    // row is looked up again in the layout.
    const int inLayout = int(shaped->preeditAt + m_composition.cursor());
    QTextLine textLine = shaped->layout->lineForTextPosition(inLayout);
    if (!textLine.isValid())
        textLine = shaped->layout->lineAt(shaped->layout->lineCount() - 1);
    // Row 12 with shapedRow 2 means the text line begins at row 10; a cursor in its line number 3
    // is then in row 13.
    const qsizetype firstRow = row - m_layout.line(row).shapedRow;
    return {firstRow + textLine.lineNumber(), textLine.cursorToX(inLayout)};
}

int TextRows::rowTop(qsizetype row, qsizetype firstRow) const {
    return textMargin + int(row - firstRow) * m_lineHeight;
}

QRect TextRows::caretRect(bool atRowEnd, qsizetype firstRow) const {
    const auto [row, caretX] = caretPlace(atRowEnd);
    const int x = textMargin + int(caretX);
    // Three pixels wide, one to each side of the caret's column.
    return QRect(x - 1, rowTop(row, firstRow), 3, m_lineHeight);
}

RowCaret TextRows::hitTest(const QPoint &point, qsizetype firstRow) const {
    // Integer division rounds toward zero, so 5 pixels above the text would still give firstRow;
    // the extra 1 makes it the row before. The clamp needs at least one row.
    const qsizetype row = std::clamp<qsizetype>(firstRow + (point.y() - textMargin) / m_lineHeight -
                                                    (point.y() < textMargin ? 1 : 0),
                                                0, m_layout.lineCount() - 1);
    return rowPosition(row, point.x() - textMargin);
}

QRect TextRows::characterRect(qsizetype position, qsizetype firstRow) const {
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
    // The left edge is cut down and the right one rounded: 10.7 to 18.6 becomes 10 to 19, 9 wide.
    // A character without advance still gets one pixel.
    return QRect(int(left), rowTop(row, firstRow), std::max(1, int(std::lround(right)) - int(left)),
                 m_lineHeight);
}
