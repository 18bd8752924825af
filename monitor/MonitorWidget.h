#pragma once

#include "monitor/AccessibleChanges.h"
#include "monitor/Composition.h"
#include "monitor/MonitorPane.h"
#include "monitor/PrimarySelection.h"
#include "monitor/RowPainter.h"
#include "monitor/ScreenCaret.h"
#include "monitor/TextBoxModel.h"
#include "monitor/TextRows.h"
#include "monitor/ViewPosition.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

class OpaqueScrollBar;
class QMenu;
class ReceivedLineSpeech;

// The monitor pane's widget (`Text2`): a multi-line text box with a vertical scroll bar that
// stays fast under a flood of appends. It puts the pane's parts together and takes the events:
// the text, caret and selection in a TextBoxModel, which the program writes through MonitorPane;
// the rows (TextRows), where the view stands (ViewPosition), the painted rows (RowPainter), the
// input method's composition, the caret's blinking (ScreenCaret), the edit menu (EditMenu) and
// what screen readers are told (AccessibleChanges). An edit only marks a frame due: at most once
// a frame the rows are laid out, the view settles and the painter paints what changed; screen
// readers are told of the changes once a frame too.
// The operator can place the caret, select, copy, cut, paste, type, undo and redo as in any text
// box, from the keyboard, the mouse (with the X11 habits) or the edit menu.
class MonitorWidget : public QAbstractScrollArea, public MonitorPane {
    Q_OBJECT

public:
    explicit MonitorWidget(QWidget *parent = nullptr);

    // The program writes through MonitorPane; none of its writes can be undone.

    const TextBoxModel &model() const { return m_model; }
    qsizetype anchorPosition() const { return m_model.anchor(); }
    qsizetype caretPosition() const { return m_model.caret(); }
    QString selectedText() const { return m_model.selectedText(); }

    // A selection and an edit made on the operator's behalf, as by an assistive tool.
    void select(qsizetype anchor, qsizetype caret);
    void replace(qsizetype start, qsizetype end, const QString &text);

    // The operator's edits, from the keys and the edit menu. Neither selecting all nor copying
    // moves the view, as in Qt's text boxes: the operator can take what he reads while the
    // traffic keeps the caret at the end.
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void deleteSelection();
    void selectAll();

    // Where the operator's selections go and middle clicks paste from; the platform's at first.
    void setPrimarySelection(PrimarySelection &selection) { m_primary = &selection; }

    // The edit menu of a text box; its entries follow the pane's state. The caller owns it.
    QMenu *createStandardContextMenu();

    // The rows as they are shown, laid out first if the text or the width changed.
    const WrapLayout &rows() const;
    // The first row on screen, once the scroll bar has followed the last edit.
    qsizetype firstVisibleRow();
    qsizetype visibleRowCount() const;
    // Where the character at position is drawn, in the viewport's coordinates; a line break
    // and the end of the text take the room of a blank.
    QRect characterRect(qsizetype position) const;
    // The caret position nearest to a point of the viewport.
    qsizetype positionAt(const QPoint &point) const;
    // Scrolls the rows from start to end into view, as many of them as fit.
    void scrollToRange(qsizetype start, qsizetype end);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Speaks the received lines as they end while the focus is in the pane.
    ReceivedLineSpeech &lineSpeech() const { return *m_lineSpeech; }
    void receivedLineEnded() override;

Q_SIGNALS:
    // The text, the selection or the undo history changed; sent at most once a frame.
    void editStateChanged();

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
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void moveCaret(RowCaret caret, bool extendSelection);
    // The caret or the selection changed where the view stands.
    void caretMoved(bool selectionChanged);
    void operatorEdited();
    // The first of a run of the program's writes: the caret goes to where the program put it,
    // a frame and an announcement are due. The run lasts until one of these is undone (a
    // frame, an announcement, a move of the operator's), which expects writes again.
    void programWrote() override;
    bool handleEditKey(QKeyEvent *event);
    bool handleMotionKey(QKeyEvent *event);
    void pastePrimary(const QPoint &point);
    void updatePrimarySelection();
    void selectLineAt(const QPoint &point);
    void autoScroll();
    void showContextMenu(const QPoint &globalPosition);
    QPoint keyboardMenuPosition() const;
    // A click elsewhere ends the composition: the input method commits it, or it is dropped.
    void commitComposition();

    // Lays the rows out at the viewport's width, if anything changed since.
    void layOutRows() const;
    // The rows laid out, and the view settled on them.
    void settleView();
    QRect caretRect() const;
    CaretMark caretMark() const;
    // A frame due sooner than the one already planned brings it forward.
    void scheduleFrame(int interval);
    void paintFrame();
    void scheduleAnnouncement();
    void announceChanges();
    void tellHeldBackChanges();

    Composition m_composition;
    // The rows are a cache of the text at the viewport's width, laid out for const queries too.
    mutable TextRows m_rows{m_model, m_composition};
    // The pane's vertical scroll bar, which the pane owns.
    OpaqueScrollBar *m_scrollBar;
    ViewPosition m_view;
    RowPainter m_painter;
    ScreenCaret m_caret;

    bool m_framePending = false;
    bool m_inFrame = false;
    // Frames come at most once a frame interval, however fast the text changes.
    QElapsedTimer m_sinceLastFrame;
    QTimer m_frameTimer;

    // Screen readers are told once a frame, whether the pane is shown or not: of what the
    // operator does at the operator's pace, of the program's writes with the frame that shows
    // them.
    QTimer m_announcementTimer;
    bool m_announceWithFrame = false;
    AccessibleChanges m_told;
    ReceivedLineSpeech *m_lineSpeech = nullptr;
    // Orca takes every insertion into a focused text after a Tab for a completion of the Tab and
    // speaks it, a frame's piece at a time. Until the operator's next key or click the pane's
    // changes are held back from screen readers, and its lines spoken as everywhere else.
    bool m_readerEchoesInsertions = false;

    PrimarySelection *m_primary = &PrimarySelection::platform();
    bool m_selectingWithMouse = false;
    // A press soon after a double click, near it, is a triple click.
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;
    // While a drag is held past the top or the bottom the view keeps scrolling.
    QTimer m_autoScrollTimer;
    QPoint m_dragPoint;
};
