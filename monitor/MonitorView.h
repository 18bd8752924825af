#pragma once

#include "monitor/MonitorPane.h"
#include "monitor/WrapLayout.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

// The monitor pane: a multi-line text box with a vertical scroll bar that stays fast under a
// flood of appends. The text lives in one string; an edit only marks the view dirty. The rows are
// laid out when the view is painted, at most once a frame, and only those on screen are painted.
// The operator can place the caret, select, copy, cut, paste and type as in any text box.
class MonitorView : public QAbstractScrollArea, public MonitorPane {
    Q_OBJECT

public:
    explicit MonitorView(QWidget *parent = nullptr);

    qsizetype length() const override { return m_text.size(); }
    QString text() const override { return m_text; }
    // Like a text box, a new text puts the caret before its first character.
    void setText(const QString &text) override;
    void setSelStart(qsizetype position) override;
    void setSelText(const QString &text) override;

    // The selection runs from the anchor to the caret, in either direction.
    qsizetype anchorPosition() const { return m_anchor; }
    qsizetype caretPosition() const { return m_caret; }
    QString selectedText() const;

    // The rows as they are shown, laid out first if the text or the width changed.
    const WrapLayout &rows() const;
    // The first row on screen, once the scroll bar has followed the last edit.
    qsizetype firstVisibleRow();
    qsizetype visibleRowCount() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // A caret position as the screen shows it: where a row was wrapped, the caret can stand at
    // the end of the upper row or at the start of the lower one.
    struct Caret {
        qsizetype position = 0;
        bool atRowEnd = false;
    };

    void replaceSelection(QStringView inserted);
    void moveCaret(Caret caret, bool extendSelection);
    void deleteAround(bool forward);
    bool handleEditKey(QKeyEvent *event);
    bool handleMotionKey(QKeyEvent *event);
    void copySelection() const;

    void contentChanged();
    void scheduleRepaint();
    void layoutRows() const;
    void ensureLayout();
    void updateMetrics();
    void restartBlink();

    qsizetype caretRow() const;
    QRect caretRect() const;
    Caret hitTest(const QPoint &point) const;
    Caret rowEnd(qsizetype row) const;
    Caret rowPosition(qsizetype row, qreal x) const;
    qsizetype wordStartBefore(qsizetype position) const;
    qsizetype wordStartAfter(qsizetype position) const;

    void paintRow(QPainter &painter, qsizetype row, int y) const;

    QString m_text;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_caretAtRowEnd = false;
    // The column kept while the caret goes up and down; negative when none is kept.
    qreal m_goalX = -1;
    QString m_preedit;

    CharAdvances m_advances;
    int m_lineHeight = 1;
    int m_ascent = 0;
    // The rows are a cache of the text at the viewport's width.
    mutable WrapLayout m_layout{m_advances};
    mutable qreal m_layoutWidth = -1;
    mutable bool m_layoutDirty = true;
    bool m_scrollToCaret = false;
    bool m_repaintPending = false;
    // Paints come at most once a frame, however fast the text changes.
    QElapsedTimer m_sinceLastPaint;
    QTimer m_repaintTimer;
    bool m_painting = false;

    bool m_selectingWithMouse = false;
    bool m_caretBlinkOn = true;
    QTimer m_blinkTimer;
};
