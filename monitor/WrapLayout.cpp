/*
 * Splits a text into the rows shown at a given width and answers which row and which x a position
 * has, and the reverse. Each text line is either wrapped here by adding up character advances or
 * handed to the shaper, which returns its row lengths. layout() starts afresh, while layoutEnds()
 * keeps the middle rows after a cut at the front and an append at the end. The text itself is not
 * stored, so the queries must be given the text that was last laid out.
 */
#include "monitor/WrapLayout.h"

#include "monitor/TextBoxModel.h"

#include <algorithm>

// The table is filled through m_measure because the parameter has been moved from by then.
// Characters outside it are measured on first use and remembered by other().
CharAdvances::CharAdvances(Measure measure)
    : m_measure(std::move(measure)) {
    for (char32_t c = 0; c < m_ascii.size(); ++c)
        m_ascii[c] = m_measure(c);
}

qreal CharAdvances::other(char32_t c) const {
    const auto found = m_others.constFind(c);
    if (found != m_others.constEnd())
        return *found;
    const qreal advance = m_measure(c);
    m_others.insert(c, advance);
    return advance;
}

// A surrogate without its partner counts as one character of length 1, so a walk by this length
// always advances.
qsizetype WrapLayout::charLength(QStringView text, qsizetype index) {
    if (text[index].isHighSurrogate() && index + 1 < text.size() &&
        text[index + 1].isLowSurrogate())
        return 2;
    return 1;
}

char32_t WrapLayout::codePoint(QStringView text, qsizetype index) {
    if (charLength(text, index) == 2)
        return QChar::surrogateToUcs4(text[index], text[index + 1]);
    return text[index].unicode();
}

// The text line that holds alwaysShapedAt goes to the shaper even if it is plain; -1 names no
// line.
void WrapLayout::layout(QStringView text, qreal width, const Shaper &shaper,
                        qsizetype alwaysShapedAt) {
    m_lines.clear();
    m_shapedLines = 0;
    m_width = width;
    m_textLength = text.size();
    appendLines(m_lines, text, 0, toTheEnd, shaper, alwaysShapedAt, true);
}

// Expects the text last laid out, less cut characters at the front and with appended ones at the
// end. It returns false before touching m_lines, so the old rows stay whole and the caller can use
// layout() instead.
bool WrapLayout::layoutEnds(QStringView text, qsizetype cut, qsizetype appended,
                            const Shaper &shaper) {
    const qsizetype count = m_lines.size();
    if (count == 0 || m_shapedLines > 0 || cut < 0 || appended < 0 ||
        text.size() != m_textLength - cut + appended)
        return false;
    const auto textLineStart = [this](qsizetype row) {
        while (row > 0 && m_lines[row - 1].wrapped)
            --row;
        return row;
    };
    // The rows kept at the front start with the first text line that starts after the cut.
    qsizetype keptFrom = 0;
    // With rows starting at 0, 3 and 6 and a cut of 4, lineOf gives row 1 and row 2 is the first
    // one kept. The rest of row 1 is laid out again as the text up to 6 - 4 = 2.
    if (cut > 0) {
        keptFrom = lineOf(cut) + 1;
        while (keptFrom < count && m_lines[keptFrom - 1].wrapped)
            ++keptFrom;
        if (keptFrom == count)
            return false;
    }
    // The last text line grows. Where it is the empty line after a CR at the old end, an LF
    // appended may join that CR, so the line before it is laid out again too.
    qsizetype keptUpTo = count;
    if (appended > 0) {
        keptUpTo = textLineStart(count - 1);
        const qsizetype start = m_lines[keptUpTo].start;
        // For "a\r" growing by "\nb", the last row starts at 2 and the CR stands at 1, so the row
        // of "a" is redone and the pair counts as one break.
        if (start == m_textLength && start > 0) {
            if (start - 1 < cut)
                return false;
            if (text[start - 1 - cut] == u'\r')
                keptUpTo = textLineStart(keptUpTo - 1);
        }
        // The stretches to lay out again at the front and the back would overlap, leaving no row
        // to keep between them.
        if (keptUpTo < keptFrom)
            return false;
    }

    QList<VisualLine> front;
    if (keptFrom > 0 &&
        !appendLines(front, text, 0, m_lines[keptFrom].start - cut, shaper, -1, false))
        return false;
    QList<VisualLine> back;
    if (keptUpTo < count &&
        !appendLines(back, text, m_lines[keptUpTo].start - cut, toTheEnd, shaper, -1, false))
        return false;
    // The tail goes first because keptUpTo is an index into the old list, which removing the front
    // would shift.
    m_lines.resize(keptUpTo);
    m_lines.remove(0, keptFrom);
    // Only the kept rows are shifted; front and back were already laid out in positions of the new
    // text.
    if (cut > 0) {
        for (VisualLine &row : m_lines)
            row.start -= cut;
    }
    m_lines = front + m_lines + back;
    m_textLength = text.size();
    return true;
}

// Lays out whole text lines from the line start at from until the next one would begin at or after
// to. A text that is empty or ends in a line break still gets a last, empty row, so the caret has
// a row there.
bool WrapLayout::appendLines(QList<VisualLine> &rows, QStringView text, qsizetype from,
                             qsizetype to, const Shaper &shaper, qsizetype alwaysShapedAt,
                             bool mayShape) {
    qsizetype start = from;
    while (true) {
        qsizetype end = start;
        bool plain = true;
        // The subtraction is unsigned, so characters below 0x20, such as a tab, wrap to huge
        // values and are not plain; 0x20 to 0x7F are.
        for (; end < text.size() && text[end] != u'\r' && text[end] != u'\n'; ++end)
            plain &= text[end].unicode() - 0x20u < 0x60u;
        if (shaper && (!plain || (alwaysShapedAt >= start && alwaysShapedAt <= end))) {
            if (!mayShape)
                return false;
            shapeTextLine(rows, start, end, shaper);
        } else {
            layoutTextLine(rows, text, start, end);
        }
        if (end == text.size())
            return true;
        // CR LF is one line break; a CR or an LF on its own is one too.
        start =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
        if (to != toTheEnd && start >= to)
            return true;
    }
}

void WrapLayout::layoutTextLine(QList<VisualLine> &rows, QStringView text, qsizetype start,
                                qsizetype end) const {
    const qreal width = m_width;
    qsizetype rowStart = start;
    qsizetype afterBlank = -1;
    qreal x = 0;
    qsizetype i = start;
    while (i < end) {
        const char32_t c = codePoint(text, i);
        const qreal advance = m_advances.of(c);
        // A blank never starts a wrap but hangs over the edge, and a row takes at least one
        // character however narrow the width, or the loop would not end.
        if (x + advance > width && i > rowStart && !TextBoxModel::isBlank(c)) {
            const qsizetype wrapAt = afterBlank > rowStart ? afterBlank : i;
            rows.append({rowStart, wrapAt - rowStart, true});
            rowStart = wrapAt;
            afterBlank = -1;
            // The characters after the last blank move down with the wrap. At width 5 with
            // advances of 1, "ab cdef" overflows at index 5, wraps at 3 and goes on with x = 2 for
            // "cd"; the same character is then tried again.
            x = span(text, rowStart, i);
            continue;
        }
        x += advance;
        i += charLength(text, i);
        if (TextBoxModel::isBlank(c))
            afterBlank = i;
    }
    rows.append({rowStart, end - rowStart, false});
}

void WrapLayout::shapeTextLine(QList<VisualLine> &rows, qsizetype start, qsizetype end,
                               const Shaper &shaper) {
    const QList<qsizetype> lengths = shaper(start, end);
    // An empty answer from the shaper still gives one row with the whole line.
    const qint32 count = std::max<qint32>(1, qint32(lengths.size()));
    qsizetype rowStart = start;
    for (qint32 row = 0; row < count; ++row) {
        const bool last = row + 1 == count;
        // The last row takes what is left up to end, whatever length the shaper gave for it.
        const qsizetype length = last ? end - rowStart : lengths[row];
        rows.append({rowStart, length, !last, m_shapedLines, row});
        rowStart += length;
    }
    ++m_shapedLines;
}

qreal WrapLayout::span(QStringView text, qsizetype from, qsizetype to) const {
    qreal width = 0;
    for (qsizetype i = from; i < to; i += charLength(text, i))
        width += m_advances.of(codePoint(text, i));
    return width;
}

// Finds the first row that starts after position and steps back one. A position where a row wraps
// therefore belongs to the lower row: with starts 0, 3 and 6, position 3 is in row 1.
qsizetype WrapLayout::lineOf(qsizetype position) const {
    const auto after =
        std::upper_bound(m_lines.cbegin(), m_lines.cend(), position,
                         [](qsizetype p, const VisualLine &l) { return p < l.start; });
    return std::max<qsizetype>(0, after - m_lines.cbegin() - 1);
}

// A position outside the row is clamped to its nearer edge.
qreal WrapLayout::x(QStringView text, qsizetype line, qsizetype position) const {
    const VisualLine &row = m_lines[line];
    return span(text, row.start, std::clamp(position, row.start, row.end()));
}

qsizetype WrapLayout::positionAt(QStringView text, qsizetype line, qreal x) const {
    const VisualLine &row = m_lines[line];
    qreal left = 0;
    for (qsizetype i = row.start; i < row.end(); i += charLength(text, i)) {
        const qreal advance = m_advances.of(codePoint(text, i));
        // The middle of a character decides: with an advance of 10, x = 4 gives the position
        // before it and x = 6 the one after.
        if (x < left + advance / 2)
            return i;
        left += advance;
    }
    return row.end();
}
