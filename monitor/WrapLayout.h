#pragma once

#include <QHash>
#include <QList>
#include <QStringView>

#include <array>
#include <functional>

// Advances of the pane's characters. ASCII is measured once up front; any other character on
// first use, then kept.
class CharAdvances {
public:
    using Measure = std::function<qreal(char32_t)>;

    explicit CharAdvances(Measure measure);

    qreal of(char32_t c) const { return c < m_ascii.size() ? m_ascii[c] : other(c); }

private:
    qreal other(char32_t c) const;

    Measure m_measure;
    std::array<qreal, 128> m_ascii{};
    mutable QHash<char32_t, qreal> m_others;
};

// One row on the screen: a piece of a text line. The text's line breaks (CR LF, or a CR or an LF
// on its own) belong to no row.
struct VisualLine {
    qsizetype start = 0;
    qsizetype length = 0;
    // The text line goes on in the next row, the row was wrapped.
    bool wrapped = false;
    // Rows of a shaped text line: which of the shaped lines, and which of its rows; -1 for a
    // row of plain ASCII.
    qint32 shapedLine = -1;
    qint32 shapedRow = 0;

    qsizetype end() const { return start + length; }
};

// Breaks text into rows no wider than a given width: after the last blank that fits, or
// before the first character that does not when the row has no blank. Blanks at a break may
// overhang the width, as they do in a text box. Every row holds at least one character.
// A text line that holds anything but the monitor's ASCII (the characters 32 to 127) can be left
// to a shaper, which lays it out as a whole and gives the lengths of its rows; so can the line
// around one chosen position.
class WrapLayout {
public:
    // The text line from start to end, shaped: the lengths of its rows, at least one.
    using Shaper = std::function<QList<qsizetype>(qsizetype start, qsizetype end)>;

    explicit WrapLayout(const CharAdvances &advances)
        : m_advances(advances) {}

    void layout(QStringView text, qreal width, const Shaper &shaper = {},
                qsizetype alwaysShapedAt = -1);
    // Lays the text out again at the same width after `cut` characters were dropped at its
    // front and `appended` were added at its end, nothing else having changed since the last
    // layout: only the text lines at the two ends are laid out again, the rows between them are
    // kept. False, the layout unchanged, where the ends cannot be told apart from the rest (they
    // share a text line) or a line there or before would go to the shaper: lay the whole text
    // out then.
    bool layoutEnds(QStringView text, qsizetype cut, qsizetype appended, const Shaper &shaper = {});

    qsizetype lineCount() const { return m_lines.size(); }
    const VisualLine &line(qsizetype index) const { return m_lines[index]; }
    // The row whose start is the last at or before position: the position where a row was
    // wrapped belongs to the row below, one between a CR and its LF to the row above.
    qsizetype lineOf(qsizetype position) const;
    // The distance from the row's left edge to the caret before position.
    qreal x(QStringView text, qsizetype line, qsizetype position) const;
    // The caret position in the row nearest to x; the row's end when x lies beyond it.
    qsizetype positionAt(QStringView text, qsizetype line, qreal x) const;

    // The length of the code point at index: 2 for a surrogate pair, else 1.
    static qsizetype charLength(QStringView text, qsizetype index);
    static char32_t codePoint(QStringView text, qsizetype index);

private:
    // The text lines from `from`, the start of one, up to `to`, the start of another, or to the
    // text's end, appended as rows. False where a line would be shaped and `mayShape` is not set.
    static constexpr qsizetype toTheEnd = -1;
    bool appendLines(QList<VisualLine> &rows, QStringView text, qsizetype from, qsizetype to,
                     const Shaper &shaper, qsizetype alwaysShapedAt, bool mayShape);
    void layoutTextLine(QList<VisualLine> &rows, QStringView text, qsizetype start,
                        qsizetype end) const;
    void shapeTextLine(QList<VisualLine> &rows, qsizetype start, qsizetype end,
                       const Shaper &shaper);
    qreal span(QStringView text, qsizetype from, qsizetype to) const;

    const CharAdvances &m_advances;
    QList<VisualLine> m_lines;
    qint32 m_shapedLines = 0;
    qreal m_width = 0;
    qsizetype m_textLength = 0;
};
