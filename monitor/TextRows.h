#pragma once

#include "monitor/WrapLayout.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <utility>

class Composition;
class TextBoxModel;

// A caret position as the screen shows it: where a row was wrapped, the caret can stand at the
// end of the upper row or at the start of the lower one.
struct RowCaret {
    qsizetype position = 0;
    bool atRowEnd = false;
};

// A text line laid out as a whole by QTextLayout, which shapes it as Qt's text boxes do:
// combining marks on their base, right-to-left runs in visual order, tabs to the tab stops.
// Its positions count the composition where the line holds it.
struct ShapedLine {
    std::shared_ptr<QTextLayout> layout;
    qsizetype start = 0;
    qsizetype preeditAt = -1;
    qsizetype preeditLength = 0;

    // The character at the caret stands after the composition.
    qsizetype toLayout(qsizetype position) const {
        const qsizetype inLine = position - start;
        return preeditAt >= 0 && inLine >= preeditAt ? inLine + preeditLength : inLine;
    }
    qsizetype fromLayout(qsizetype position) const {
        if (preeditAt < 0 || position <= preeditAt)
            return start + position;
        return start + std::max(preeditAt, position - preeditLength);
    }
};

// The rows of a text box's text at a width, with the composition at the caret: the text wrapped
// into rows, the lines that need it shaped, and text positions turned into points and back.
// The monitor's own lines are measured with cached advances; any other line, and the line that
// holds the composition, is shaped by QTextLayout. The rows are a cache: layOut() lays them out
// again only when the text, the composition, the font or the width changed, and while the
// program only appends and trims, only the text lines at the two ends.
//
// Points are in the coordinates of a viewport whose text starts at the margin, with `firstRow`
// the row at its top.
class TextRows {
public:
    TextRows(const TextBoxModel &model, const Composition &composition);

    // Measuring a font loads each character's glyph: the rows measure no font until given one.
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    int lineHeight() const { return m_lineHeight; }
    int ascent() const { return m_ascent; }
    const CharAdvances &advances() const { return m_advances; }

    void layOut(qreal width);
    // Counts the layouts, so that a view sees that its row numbers may count other rows now.
    quint64 layoutCount() const { return m_layoutCount; }
    // The characters cut at the front of the text, counted since the text was made, when it was
    // last laid out: a row's start plus this stays the same while the trim cuts rows above it.
    qsizetype cutAtFront() const { return m_layoutCut; }

    const WrapLayout &layout() const { return m_layout; }
    qsizetype count() const { return m_layout.lineCount(); }
    const VisualLine &line(qsizetype row) const { return m_layout.line(row); }
    qsizetype rowOf(qsizetype position) const { return m_layout.lineOf(position); }
    // The shaped line that the row belongs to; none for a row of the monitor's ASCII.
    const ShapedLine *shapedLineOf(qsizetype row) const;

    // The distance from the row's left edge to the caret before position, and the position
    // nearest to x in the row, whether the row is plain or shaped.
    qreal xOf(qsizetype row, qsizetype position) const;
    qsizetype positionIn(qsizetype row, qreal x) const;
    RowCaret rowEnd(qsizetype row) const;
    RowCaret rowPosition(qsizetype row, qreal x) const;

    // The row the caret stands in, and where in it: while the operator composes, at the
    // composition's cursor, in the row that shows it.
    qsizetype caretRow(bool atRowEnd) const;
    std::pair<qsizetype, qreal> caretPlace(bool atRowEnd) const;
    QRect caretRect(bool atRowEnd, qsizetype firstRow) const;
    // Where a click at point puts the caret.
    RowCaret hitTest(const QPoint &point, qsizetype firstRow) const;
    // Where the character at position is drawn; a line break and the end of the text take the
    // room of a blank.
    QRect characterRect(qsizetype position, qsizetype firstRow) const;

private:
    QList<qsizetype> shapeLine(qsizetype start, qsizetype end, qreal width);
    int rowTop(qsizetype row, qsizetype firstRow) const;

    const TextBoxModel &m_model;
    const Composition &m_composition;
    QFont m_font;
    int m_lineHeight = 1;
    int m_ascent = 0;
    CharAdvances m_advances;
    WrapLayout m_layout{m_advances};
    quint64 m_layoutCount = 0;
    bool m_dirty = true;
    qreal m_width = -1;
    quint64 m_revision = 0;
    quint64 m_compositionRevision = 0;
    qsizetype m_composingAt = -1;
    // The text's cut at the front, appended at the end and other changes when it was laid out.
    qsizetype m_layoutCut = 0;
    qsizetype m_layoutAppended = 0;
    quint64 m_layoutOtherChanges = 0;
    // The shaped lines of the layout, and their layouts by text for the next layout to reuse.
    QList<ShapedLine> m_shaped;
    QHash<QString, std::shared_ptr<QTextLayout>> m_shapedByText;
    QHash<QString, std::shared_ptr<QTextLayout>> m_nextShapedByText;
};
