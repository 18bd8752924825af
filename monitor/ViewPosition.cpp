#include "monitor/ViewPosition.h"

#include "monitor/TextRows.h"
#include "ui/OpaqueScrollBar.h"

#include <QScopedValueRollback>

#include <algorithm>

ViewPosition::ViewPosition(OpaqueScrollBar &bar, const TextRows &rows)
    : m_bar(bar)
    , m_rows(rows)
    , m_scrolled(QObject::connect(&bar, &QScrollBar::valueChanged, &bar,
                                  [this](int firstRow) { scrolledTo(firstRow); })) {}

ViewPosition::~ViewPosition() {
    QObject::disconnect(m_scrolled);
}

qsizetype ViewPosition::firstRow() const {
    return m_bar.value();
}

// The view follows the caret while it follows the end of the text, and after the operator moved
// the caret; otherwise it keeps the text it showed, also when the trim took rows above it.
void ViewPosition::settle(qsizetype caretRow, qsizetype shownRows) {
    const QScopedValueRollback settling(m_settling, true);
    const OpaqueScrollBar::Settling barSettling(m_bar);
    m_bar.setRange(0, std::max(0, int(m_rows.count()) - int(shownRows)));
    m_bar.setPageStep(int(shownRows));
    m_bar.setSingleStep(1);
    if (m_followEnd || m_showCaret) {
        scrollToRows(caretRow, caretRow, shownRows);
        if (m_showCaret)
            m_followEnd = m_bar.value() == m_bar.maximum();
    } else if (m_topLayout != m_rows.layoutCount()) {
        m_bar.setValue(int(m_rows.rowOf(std::max<qsizetype>(0, m_top - m_rows.cutAtFront()))));
    }
    m_showCaret = false;
    rememberTop();
}

void ViewPosition::scrollToRows(qsizetype first, qsizetype last, qsizetype shownRows) {
    qsizetype top = m_bar.value();
    if (last >= top + shownRows)
        top = last - shownRows + 1;
    if (first < top)
        top = first;
    m_bar.setValue(int(top));
}

void ViewPosition::scrollBy(qsizetype rows) {
    m_bar.setValue(m_bar.value() + int(rows));
}

// The wheel, the scroll bar, a page key, a drag past the edge. The row the operator chose counts
// in the rows laid out last.
void ViewPosition::scrolledTo(int firstRow) {
    if (m_settling)
        return;
    m_followEnd = firstRow == m_bar.maximum();
    rememberTop();
}

void ViewPosition::rememberTop() {
    m_topLayout = m_rows.layoutCount();
    const qsizetype rows = m_rows.count();
    if (rows > 0)
        m_top =
            m_rows.cutAtFront() + m_rows.line(std::min<qsizetype>(m_bar.value(), rows - 1)).start;
}
