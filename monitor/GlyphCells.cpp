#include "monitor/GlyphCells.h"

#include "monitor/WrapLayout.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <cmath>

void GlyphCells::clear() {
    m_made = false;
    m_usable = false;
    m_cells = {};
}

bool GlyphCells::prepare(const QRawFont &face, const std::array<quint32, 0x80> &glyphs,
                         const CharAdvances &advances, int lineHeight, int ascent,
                         const QColor &text, const QColor &background) {
    if (m_made && text == m_text && background == m_background)
        return m_usable;
    clear();
    m_made = true;
    m_text = text;
    m_background = background;
    // A cell copied over its neighbours must hide nothing behind it: the background is opaque,
    // and the cells stand at whole pixels, the blank's and the controls' room included.
    if (!face.isValid() || background.alpha() != 255)
        return false;
    for (char16_t c = 0x20; c < 0x80; ++c) {
        const qreal advance = advances.of(c);
        if (advance < 1 || advance != std::floor(advance))
            return false;
    }
    const QRgb blank = background.rgba();
    for (char16_t c = 0x21; c < 0x7f; ++c) {
        const int width = int(advances.of(c));
        // The glyph is drawn with a row's room all around its cell, to see that its ink stays
        // inside.
        const QRect cell(lineHeight, lineHeight, width, lineHeight);
        QImage drawn(width + 2 * lineHeight, 3 * lineHeight, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(background);
        QGlyphRun run;
        run.setRawFont(face);
        run.setGlyphIndexes({glyphs[c]});
        run.setPositions({QPointF(cell.left(), cell.top() + ascent)});
        {
            QPainter painter(&drawn);
            painter.setPen(text);
            painter.drawGlyphRun(QPointF(), run);
        }
        for (int y = 0; y < drawn.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            for (int x = 0; x < drawn.width(); ++x) {
                if (line[x] != blank && !cell.contains(x, y))
                    return false;
            }
        }
        m_cells[c] = drawn.copy(cell).convertToFormat(QImage::Format_RGB32);
    }
    m_usable = true;
    return true;
}
