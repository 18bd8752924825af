#pragma once

#include <QMetaObject>

class OpaqueScrollBar;
class TextRows;

// Where the view stands: which rows are shown, kept on the pane's scroll bar. The view follows
// the end of the text as long as the operator leaves it there; once he scrolls away from the end
// it keeps showing the same text, also when the trim cuts rows above it, until he scrolls back to
// the end or the caret is brought into view.
class ViewPosition {
public:
    // Hears of the operator's scrolls on the bar.
    ViewPosition(OpaqueScrollBar &bar, const TextRows &rows);
    ~ViewPosition();
    ViewPosition(const ViewPosition &) = delete;
    ViewPosition &operator=(const ViewPosition &) = delete;

    qsizetype firstRow() const;
    bool followsEnd() const { return m_followEnd; }

    // After the rows were laid out: the scroll bar's range for `shownRows` on screen, and the
    // first row, at the caret's row while the view follows the end or was asked to show the
    // caret, otherwise where the text it showed now stands.
    void settle(qsizetype caretRow, qsizetype shownRows);
    // The operator moved the caret: the next settle shows it, and the view follows the end
    // again if that is where the caret took it.
    void showCaret() { m_showCaret = true; }
    // Typing brings the view back to the caret and then to the end of the text with each append.
    void followEndAgain() {
        m_followEnd = true;
        m_showCaret = false;
    }
    // As little scrolling as brings the first row into view, and the last one as far as it fits.
    void scrollToRows(qsizetype first, qsizetype last, qsizetype shownRows);
    // A scroll of the operator's, by rows: a page key, a drag held past the edge.
    void scrollBy(qsizetype rows);

private:
    // The scroll bar's value changed: a scroll of the operator's unless a settle made it.
    void scrolledTo(int firstRow);
    void rememberTop();

    OpaqueScrollBar &m_bar;
    const TextRows &m_rows;
    bool m_followEnd = true;
    bool m_showCaret = false;
    bool m_settling = false;
    // Where the first row shown stands in the text, counted from the first character ever
    // written, and the layout whose rows the scroll bar counted then.
    qsizetype m_top = 0;
    quint64 m_topLayout = 0;
    QMetaObject::Connection m_scrolled;
};
