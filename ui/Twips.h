#pragma once

#include <QRect>

// Layout positions are kept in twips; one logical pixel is 15 twips.
constexpr int twipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}
