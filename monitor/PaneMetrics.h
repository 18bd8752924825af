#pragma once

#include "monitor/WrapLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

// How the monitor pane's parts measure and place text.
namespace PaneMetrics {

// Space between the frame and the text, as in a text box.
inline constexpr int textMargin = 2;

inline bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// A control character has no glyph; it takes the room of a blank.
inline CharAdvances::Measure measureWith(const QFont &font) {
    return [metrics = QFontMetricsF(font)](char32_t c) {
        if (isControl(c))
            return metrics.horizontalAdvance(u' ');
        // A lone ASCII character needs no shaping: its glyph's advance is what shaping gives, at
        // a small part of the cost (the pane measures all of them whenever its font is set).
        if (c < 0x80)
            return metrics.horizontalAdvance(QChar(c));
        return metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    };
}

// Drawn with the advances the layout counts with.
inline QFont unkernedFont(QFont font) {
    font.setKerning(false);
    return font;
}

} // namespace PaneMetrics
