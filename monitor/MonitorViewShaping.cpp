/*
 * Builds QTextLayouts for the text lines that need shaping and answers questions of place and
 * painting from them. The layout pass calls shapeLine(), which returns the row lengths and stores
 * the result in m_shaped; rows find it again by index. xOf() and positionIn() use the cached
 * advances for rows that have none. Text positions and layout positions differ by the line's start
 * and by a composition inside it, so toLayout() and fromLayout() stand at each crossing.
 */
#include "monitor/MonitorView.h"

#include "monitor/MonitorViewMetrics.h"

#include <QPainter>
#include <QPalette>
#include <QTextOption>

#include <algorithm>

using namespace MonitorViewMetrics;

// Text lines of anything but the monitor's ASCII, and the line that holds a composition, are
// laid out by QTextLayout; the monitor's own lines keep the fast path of cached advances.

QList<qsizetype> MonitorView::shapeLine(qsizetype start, qsizetype end, qreal width) const {
    const QString line = m_model.text().mid(start, end - start);
    const qsizetype caret = m_model.caret();
    // The end counts too: a composition may stand behind the line's last character.
    const bool composing = !m_preedit.text.isEmpty() && caret >= start && caret <= end;
    ShapedLine shaped{nullptr, start};
    if (composing) {
        shaped.preeditAt = caret - start;
        shaped.preeditLength = m_preedit.text.size();
    } else {
        // Null when the text was not kept. Lines with equal text share one layout; a composing
        // line stays out, since its layout also holds the composition.
        shaped.layout = m_shapedByText.value(line);
    }
    if (!shaped.layout) {
        shaped.layout = std::make_shared<QTextLayout>(line, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        shaped.layout->setTextOption(option);
        shaped.layout->setCacheEnabled(true);
        if (composing) {
            shaped.layout->setPreeditArea(int(shaped.preeditAt), m_preedit.text);
            QList<QTextLayout::FormatRange> formats = m_preedit.formats;
            // The formats count from the composition's start: with the composition at 5, a range
            // at 0 moves to 5.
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
            // Rows are stacked at the pane's own row height, which paintShapedRow() relies on to
            // find one of them.
            textLine.setPosition(QPointF(0, row * m_lineHeight));
        }
        shaped.layout->endLayout();
    }
    if (!composing)
        m_nextShapedByText.insert(line, shaped.layout);

    QList<qsizetype> lengths;
    for (int row = 0; row < shaped.layout->lineCount(); ++row) {
        const QTextLine textLine = shaped.layout->lineAt(row);
        // Both ends are converted so that the composition is not counted. Ten characters with a
        // composition of four in one row fill 14 places in the layout but give a length of 10.
        lengths << shaped.fromLayout(textLine.textStart() + textLine.textLength()) -
                       shaped.fromLayout(textLine.textStart());
    }
    m_shaped.append(std::move(shaped));
    return lengths;
}

// Null means a plain row. The pointer leads into m_shaped and must not be kept across a new
// layout.
const MonitorView::ShapedLine *MonitorView::shapedLineOf(qsizetype row) const {
    const qint32 index = m_layout.line(row).shapedLine;
    return index < 0 ? nullptr : &m_shaped[index];
}

qreal MonitorView::xOf(qsizetype row, qsizetype position) const {
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped)
        return m_layout.x(m_model.text(), row, position);
    const VisualLine &line = m_layout.line(row);
    const QTextLine textLine = shaped->layout->lineAt(line.shapedRow);
    return textLine.cursorToX(int(shaped->toLayout(std::clamp(position, line.start, line.end()))));
}

qsizetype MonitorView::positionIn(qsizetype row, qreal x) const {
    const ShapedLine *shaped = shapedLineOf(row);
    if (!shaped)
        return m_layout.positionAt(m_model.text(), row, x);
    const VisualLine &line = m_layout.line(row);
    const QTextLine textLine = shaped->layout->lineAt(line.shapedRow);
    // Held to the row, so that a hit beside it cannot give a position of a neighbouring row.
    return std::clamp(shaped->fromLayout(textLine.xToCursor(x)), line.start, line.end());
}

// Needs a shaped row: paintRow() checks that before it calls.
void MonitorView::paintShapedRow(QPainter &painter, qsizetype row, int y,
                                 const RowPicture &picture) const {
    const ShapedLine &shaped = *shapedLineOf(row);
    const VisualLine &line = m_layout.line(row);
    QList<QTextLayout::FormatRange> selections;
    if (picture.selectionEnd > picture.selectionStart) {
        QTextLayout::FormatRange selection;
        selection.start = int(shaped.toLayout(line.start + picture.selectionStart));
        // Taken between two converted ends, so a composition inside the selection is covered as
        // well.
        selection.length =
            int(shaped.toLayout(line.start + picture.selectionEnd)) - selection.start;
        selection.format.setBackground(palette().color(QPalette::Highlight));
        selection.format.setForeground(palette().color(QPalette::HighlightedText));
        selections << selection;
    }
    painter.save();
    painter.setClipRect(QRect(0, y, viewport()->width(), m_lineHeight));
    painter.setPen(palette().color(QPalette::Text));
    // The whole layout is drawn, moved up until the wanted row lies at y, and the clip hides the
    // others. With rows 20 high, the row with shapedRow 2 at y 102 puts the layout's top at 62.
    shaped.layout->draw(&painter, QPointF(textMargin, y - line.shapedRow * m_lineHeight),
                        selections);
    if (picture.selectsBreak) {
        // The line break is not part of the layout, so its blank's width is filled here.
        const qreal right = textMargin + xOf(row, line.end());
        painter.fillRect(QRectF(right, y, m_advances.of(U' '), m_lineHeight),
                         palette().color(QPalette::Highlight));
    }
    painter.restore();
}
