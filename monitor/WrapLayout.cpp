#include "monitor/WrapLayout.h"

#include "monitor/TextBoxModel.h"

#include <algorithm>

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

void WrapLayout::layout(QStringView text, qreal width, const Shaper &shaper,
                        qsizetype alwaysShapedAt) {
    m_lines.clear();
    m_shapedLines = 0;
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        bool plain = true;
        for (; end < text.size() && text[end] != u'\r' && text[end] != u'\n'; ++end)
            plain &= text[end].unicode() - 0x20u < 0x60u;
        if (shaper && (!plain || (alwaysShapedAt >= start && alwaysShapedAt <= end)))
            shapeTextLine(start, end, shaper);
        else
            layoutTextLine(text, start, end, width);
        if (end == text.size())
            break;
        // CR LF is one line break; a CR or an LF on its own is one too.
        start =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
}

void WrapLayout::layoutTextLine(QStringView text, qsizetype start, qsizetype end, qreal width) {
    qsizetype rowStart = start;
    qsizetype afterBlank = -1;
    qreal x = 0;
    qsizetype i = start;
    while (i < end) {
        const char32_t c = codePoint(text, i);
        const qreal advance = m_advances.of(c);
        if (x + advance > width && i > rowStart && !TextBoxModel::isBlank(c)) {
            const qsizetype wrapAt = afterBlank > rowStart ? afterBlank : i;
            m_lines.append({rowStart, wrapAt - rowStart, true});
            rowStart = wrapAt;
            afterBlank = -1;
            x = span(text, rowStart, i);
            continue;
        }
        x += advance;
        i += charLength(text, i);
        if (TextBoxModel::isBlank(c))
            afterBlank = i;
    }
    m_lines.append({rowStart, end - rowStart, false});
}

void WrapLayout::shapeTextLine(qsizetype start, qsizetype end, const Shaper &shaper) {
    const QList<qsizetype> lengths = shaper(start, end);
    const qint32 rows = std::max<qint32>(1, qint32(lengths.size()));
    qsizetype rowStart = start;
    for (qint32 row = 0; row < rows; ++row) {
        const bool last = row + 1 == rows;
        const qsizetype length = last ? end - rowStart : lengths[row];
        m_lines.append({rowStart, length, !last, m_shapedLines, row});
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

qsizetype WrapLayout::lineOf(qsizetype position) const {
    const auto after =
        std::upper_bound(m_lines.cbegin(), m_lines.cend(), position,
                         [](qsizetype p, const VisualLine &l) { return p < l.start; });
    return std::max<qsizetype>(0, after - m_lines.cbegin() - 1);
}

qreal WrapLayout::x(QStringView text, qsizetype line, qsizetype position) const {
    const VisualLine &row = m_lines[line];
    return span(text, row.start, std::clamp(position, row.start, row.end()));
}

qsizetype WrapLayout::positionAt(QStringView text, qsizetype line, qreal x) const {
    const VisualLine &row = m_lines[line];
    qreal left = 0;
    for (qsizetype i = row.start; i < row.end(); i += charLength(text, i)) {
        const qreal advance = m_advances.of(codePoint(text, i));
        if (x < left + advance / 2)
            return i;
        left += advance;
    }
    return row.end();
}
