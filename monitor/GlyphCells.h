#pragma once

#include <QColor>
#include <QImage>

#include <array>

class CharAdvances;
class QRawFont;

// The monitor's printable ASCII drawn once each, in the text colour on the background, as the
// picture of the character's cell: its advance wide and a row high. Where every glyph's ink stays
// inside its cell and every advance is a whole number of pixels, copying these pictures side by
// side gives the very pixels that drawing the glyphs gives, at a fraction of the cost: the glyphs
// are blended with their colour once, not at every paint.
class GlyphCells {
public:
    // The face or its measures changed: the pictures are made again on their next use.
    void clear();
    // The pictures for these colours, made if they are not made yet; false where the face's
    // glyphs cannot be drawn this way.
    bool prepare(const QRawFont &face, const std::array<quint32, 0x80> &glyphs,
                 const CharAdvances &advances, int lineHeight, int ascent, const QColor &text,
                 const QColor &background);
    // The picture of a printable character other than the blank, once prepared.
    const QImage &operator[](char16_t c) const { return m_cells[c]; }

private:
    bool m_made = false;
    bool m_usable = false;
    QColor m_text;
    QColor m_background;
    std::array<QImage, 0x80> m_cells;
};
