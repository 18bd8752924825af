#include "monitor/RowPainter.h"

#include "monitor/Composition.h"
#include "monitor/PaneMetrics.h"
#include "monitor/TextBoxModel.h"
#include "monitor/TextRows.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace PaneMetrics;

RowPainter::RowPainter(QWidget &viewport, const TextBoxModel &model, const TextRows &rows,
                       const Composition &composition)
    : m_viewport(viewport)
    , m_model(model)
    , m_rows(rows)
    , m_composition(composition) {}

void RowPainter::setFont(const QFont &font) {
    m_plainFace = QRawFont::fromFont(unkernedFont(font));
    QString printable;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        printable += QChar(c);
    const QList<quint32> glyphs = m_plainFace.glyphIndexesForString(printable);
    if (glyphs.size() != printable.size() || glyphs.contains(0u))
        m_plainFace = QRawFont();
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        m_plainGlyphs[0x20 + i] = glyphs[i];
    m_cells.clear();
    // The same text looks different now: every row is painted again.
    forgetShownRows();
}

// The rows that stayed in view but moved are scrolled with their pixels; only the rows whose
// picture changed are painted.
void RowPainter::paintChanges(qsizetype firstRow, qsizetype slots, const CaretMark &caret) {
    const int lineHeight = m_rows.lineHeight();
    QList<RowPicture> wanted;
    wanted.reserve(slots);
    for (qsizetype slot = 0; slot < slots; ++slot)
        wanted << rowPicture(firstRow + slot, caret);
    m_shown.resize(slots);

    // The rows moved by the shift that keeps the most of them where they belong.
    const auto kept = [&](qsizetype shift) {
        qsizetype count = 0;
        for (qsizetype slot = std::max<qsizetype>(0, -shift); slot < std::min(slots, slots - shift);
             ++slot)
            count += m_shown[slot + shift] == wanted[slot];
        return count;
    };
    qsizetype shift = 0;
    qsizetype mostKept = kept(0);
    for (qsizetype candidate = 1 - slots; candidate < slots; ++candidate) {
        if (const qsizetype count = kept(candidate); count > mostKept) {
            mostKept = count;
            shift = candidate;
        }
    }
    if (shift != 0) {
        const QRect rows(0, textMargin, m_viewport.width(), m_viewport.height() - textMargin);
        m_viewport.scroll(0, int(-shift * lineHeight), rows);
        QList<std::optional<RowPicture>> moved(slots);
        for (qsizetype slot = 0; slot < slots; ++slot) {
            if (slot + shift >= 0 && slot + shift < slots)
                moved[slot] = std::move(m_shown[slot + shift]);
        }
        m_shown = std::move(moved);
    }
    for (qsizetype slot = 0; slot < slots; ++slot) {
        if (m_shown[slot] == wanted[slot])
            continue;
        QRect changed = slotRect(slot);
        // A row that only grew at its end is painted from a blank's room before its old end on,
        // which takes in whatever the new glyphs draw to the left of their places.
        if (m_shown[slot] && grewAtEnd(*m_shown[slot], wanted[slot]) &&
            !m_rows.shapedLineOf(firstRow + slot)) {
            const qsizetype row = firstRow + slot;
            const qreal oldEnd = m_rows.layout().x(
                m_model.text(), row, m_rows.line(row).start + m_shown[slot]->text.size());
            changed.setLeft(int(std::floor(textMargin + oldEnd - m_rows.advances().of(U' '))));
            m_shown[slot] = std::move(wanted[slot]);
        }
        m_viewport.update(changed);
    }
}

bool RowPainter::grewAtEnd(const RowPicture &shown, const RowPicture &wanted) {
    const auto plain = [](const RowPicture &picture) {
        return picture.selectionStart == picture.selectionEnd && !picture.selectsBreak &&
               picture.caretX < 0 && picture.preedit.isEmpty();
    };
    return plain(shown) && plain(wanted) && wanted.text.size() > shown.text.size() &&
           wanted.text.startsWith(shown.text);
}

RowPainter::RowPicture RowPainter::rowPicture(qsizetype row, const CaretMark &caret) const {
    RowPicture picture;
    if (row >= m_rows.count())
        return picture;
    const QString &text = m_model.text();
    const VisualLine &line = m_rows.line(row);
    picture.text = text.mid(line.start, line.length);
    picture.selectsBreak = line.end() < text.size() && !line.wrapped &&
                           m_model.selectionStart() <= line.end() &&
                           m_model.selectionEnd() > line.end();
    const qsizetype selStart = std::max(m_model.selectionStart(), line.start);
    const qsizetype selEnd = std::min(m_model.selectionEnd(), line.end());
    if (selStart < selEnd || picture.selectsBreak) {
        picture.selectionStart = selStart - line.start;
        picture.selectionEnd = selEnd - line.start;
    }
    if (caret.row >= 0 && caret.row == row) {
        picture.caretX = caret.x;
        picture.caretShown = caret.shown;
    }
    if (const ShapedLine *shaped = m_rows.shapedLineOf(row); shaped && shaped->preeditAt >= 0) {
        picture.preedit = m_composition.text();
        picture.preeditRevision = m_composition.revision();
    }
    return picture;
}

QRect RowPainter::slotRect(qsizetype slot) const {
    const int lineHeight = m_rows.lineHeight();
    return QRect(0, textMargin + int(slot) * lineHeight, m_viewport.width(), lineHeight) &
           m_viewport.rect();
}

void RowPainter::paint(QPainter &painter, const QRegion &area, qsizetype firstRow, qsizetype slots,
                       const CaretMark &caret) {
    const QPalette &palette = m_viewport.palette();
    const int lineHeight = m_rows.lineHeight();
    // The viewport is opaque: its background is painted here, not by the widgets behind it.
    painter.fillRect(area.boundingRect(), palette.color(QPalette::Base));
    painter.setFont(unkernedFont(m_rows.font()));
    m_shown.resize(slots);
    for (qsizetype slot = 0; slot < slots; ++slot) {
        const QRect rect = slotRect(slot);
        if (!area.intersects(rect))
            continue;
        const qsizetype row = firstRow + slot;
        RowPicture picture = rowPicture(row, caret);
        if (row < m_rows.count())
            paintRow(painter, row, textMargin + int(slot) * lineHeight, picture);
        // What a slot shows is known only where the whole of it was painted.
        if ((QRegion(rect) - area).isEmpty())
            m_shown[slot] = std::move(picture);
        else if (m_shown[slot] != picture)
            m_shown[slot].reset();
    }

    if (caret.row >= 0 && caret.shown) {
        const int x = textMargin + int(caret.x);
        const int y = textMargin + int(caret.row - firstRow) * lineHeight;
        painter.fillRect(x, y, 1, lineHeight, palette.color(QPalette::Text));
    }
}

void RowPainter::paintRow(QPainter &painter, qsizetype row, int y, const RowPicture &picture) {
    if (m_rows.shapedLineOf(row)) {
        paintShapedRow(painter, row, y, picture);
        return;
    }
    const QPalette &palette = m_viewport.palette();
    const CharAdvances &advances = m_rows.advances();
    const QString &text = m_model.text();
    const VisualLine &line = m_rows.line(row);
    const qreal baseline = y + m_rows.ascent();
    const qsizetype selStart = line.start + picture.selectionStart;
    const qsizetype selEnd = line.start + picture.selectionEnd;

    // A plain row holds the monitor's ASCII: it goes out in runs between the DEL characters,
    // which have no glyph and take a blank's room, at the places the layout gave them. In the
    // text colour, on the background painted before, it is the cells of its characters.
    const auto drawCells = [&] {
        qreal x = textMargin;
        for (qsizetype i = line.start; i < line.end(); ++i) {
            const char16_t c = text[i].unicode();
            if (c != u' ' && !isControl(c))
                painter.drawImage(QPoint(int(x), y), m_cells[c]);
            x += advances.of(c);
        }
    };
    const auto drawText = [&](const QColor &colour) {
        painter.setPen(colour);
        if (m_plainFace.isValid()) {
            QList<quint32> glyphs;
            QList<QPointF> positions;
            glyphs.reserve(line.length);
            positions.reserve(line.length);
            qreal x = textMargin;
            for (qsizetype i = line.start; i < line.end(); ++i) {
                const char16_t c = text[i].unicode();
                if (!isControl(c)) {
                    glyphs << m_plainGlyphs[c];
                    positions << QPointF(x, baseline);
                }
                x += advances.of(c);
            }
            QGlyphRun run;
            run.setRawFont(m_plainFace);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(), run);
            return;
        }
        qreal x = textMargin;
        qsizetype runStart = line.start;
        qreal runX = x;
        const auto flush = [&](qsizetype upTo) {
            if (upTo > runStart)
                painter.drawText(QPointF(runX, baseline),
                                 QStringView(text).mid(runStart, upTo - runStart).toString());
        };
        for (qsizetype i = line.start; i < line.end(); ++i) {
            const qreal advance = advances.of(text[i].unicode());
            if (isControl(text[i].unicode())) {
                flush(i);
                runStart = i + 1;
                runX = x + advance;
            }
            x += advance;
        }
        flush(line.end());
    };

    // The cells are made for the first row with text, not for an empty pane, and hold device
    // pixels: on a screen that scales, the glyphs are drawn. They stay inside their slot; clipped
    // to it, a row is mostly clipped to one rectangle, on which Qt copies them without going
    // through the spans of the frame's region.
    const bool withCells =
        line.length > 0 && m_viewport.devicePixelRatioF() == 1 &&
        m_cells.prepare(m_plainFace, m_plainGlyphs, advances, m_rows.lineHeight(), m_rows.ascent(),
                        palette.color(QPalette::Text), palette.color(QPalette::Base));
    if (withCells) {
        painter.setClipRect(QRect(0, y, m_viewport.width(), m_rows.lineHeight()));
        drawCells();
        painter.setClipping(false);
    } else {
        drawText(palette.color(QPalette::Text));
    }
    const bool selectsBreak = picture.selectsBreak;
    if (selStart >= selEnd && !selectsBreak)
        return;
    // The selected part again, in the selection's colours.
    const qreal left = textMargin + m_rows.layout().x(text, row, selStart);
    qreal right = textMargin + m_rows.layout().x(text, row, std::max(selStart, selEnd));
    if (selectsBreak)
        right += advances.of(U' ');
    const QRectF box(left, y, right - left, m_rows.lineHeight());
    painter.save();
    painter.setClipRect(box);
    painter.fillRect(box, palette.color(QPalette::Highlight));
    drawText(palette.color(QPalette::HighlightedText));
    painter.restore();
}

void RowPainter::paintShapedRow(QPainter &painter, qsizetype row, int y,
                                const RowPicture &picture) const {
    const QPalette &palette = m_viewport.palette();
    const int lineHeight = m_rows.lineHeight();
    const ShapedLine &shaped = *m_rows.shapedLineOf(row);
    const VisualLine &line = m_rows.line(row);
    QList<QTextLayout::FormatRange> selections;
    if (picture.selectionEnd > picture.selectionStart) {
        QTextLayout::FormatRange selection;
        selection.start = int(shaped.toLayout(line.start + picture.selectionStart));
        selection.length =
            int(shaped.toLayout(line.start + picture.selectionEnd)) - selection.start;
        selection.format.setBackground(palette.color(QPalette::Highlight));
        selection.format.setForeground(palette.color(QPalette::HighlightedText));
        selections << selection;
    }
    painter.save();
    painter.setClipRect(QRect(0, y, m_viewport.width(), lineHeight));
    painter.setPen(palette.color(QPalette::Text));
    shaped.layout->draw(&painter, QPointF(textMargin, y - line.shapedRow * lineHeight), selections);
    if (picture.selectsBreak) {
        const qreal right = textMargin + m_rows.xOf(row, line.end());
        painter.fillRect(QRectF(right, y, m_rows.advances().of(U' '), lineHeight),
                         palette.color(QPalette::Highlight));
    }
    painter.restore();
}
