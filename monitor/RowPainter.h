#pragma once

#include "monitor/GlyphCells.h"

#include <QList>
#include <QRawFont>
#include <QString>

#include <array>
#include <optional>

class Composition;
class QFont;
class QPainter;
class QRect;
class QRegion;
class QWidget;
class TextBoxModel;
class TextRows;

// Where the caret is drawn, in row and x; in no row while the pane lacks the focus.
struct CaretMark {
    qsizetype row = -1;
    qreal x = -1;
    bool shown = false;
};

// Paints the rows of the viewport and keeps what each row slot shows. Once a frame it compares
// the screen with what it should show: rows that moved are scrolled with their pixels and only
// rows whose picture changed are painted again, so that a trickle of bytes repaints a piece of
// one row. The viewport paints every pixel itself, so nothing behind it (the frame around the
// pane, its title) is painted with it.
class RowPainter {
public:
    RowPainter(QWidget &viewport, const TextBoxModel &model, const TextRows &rows,
               const Composition &composition);

    // The glyphs of the monitor's ASCII in the face, and every row to be painted again.
    void setFont(const QFont &font);
    // What the slots show is unknown: the next frame paints every row.
    void forgetShownRows() { m_shown.clear(); }

    // Scrolls and marks for painting what changed from `firstRow` on, in `slots` row slots.
    void paintChanges(qsizetype firstRow, qsizetype slots, const CaretMark &caret);
    void paint(QPainter &painter, const QRegion &area, qsizetype firstRow, qsizetype slots,
               const CaretMark &caret);

private:
    // What a row of the screen shows: a row is painted again only when this changes.
    struct RowPicture {
        QString text;
        qsizetype selectionStart = 0;
        qsizetype selectionEnd = 0;
        bool selectsBreak = false;
        // Where the caret or the composition stands in the row; negative when it is elsewhere.
        qreal caretX = -1;
        bool caretShown = false;
        // The input method's text, in the rows of its line.
        QString preedit;
        quint64 preeditRevision = 0;

        friend bool operator==(const RowPicture &, const RowPicture &) = default;
    };

    static bool grewAtEnd(const RowPicture &shown, const RowPicture &wanted);
    RowPicture rowPicture(qsizetype row, const CaretMark &caret) const;
    QRect slotRect(qsizetype slot) const;
    void paintRow(QPainter &painter, qsizetype row, int y, const RowPicture &picture);
    void paintShapedRow(QPainter &painter, qsizetype row, int y, const RowPicture &picture) const;

    QWidget &m_viewport;
    const TextBoxModel &m_model;
    const TextRows &m_rows;
    const Composition &m_composition;
    // The glyphs of the monitor's ASCII in the pane's face, so that a plain row is drawn at the
    // places its layout gave without being shaped again; empty where the face lacks one of them.
    QRawFont m_plainFace;
    std::array<quint32, 0x80> m_plainGlyphs{};
    // Those glyphs as pictures of their cells in the text colour, for the plain rows' text.
    GlyphCells m_cells;
    // What each row slot of the viewport shows now, from the top; empty where it is not known.
    QList<std::optional<RowPicture>> m_shown;
};
