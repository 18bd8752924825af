#pragma once

#include "monitor/MonitorPane.h"
#include "monitor/PrimarySelection.h"
#include "monitor/TextBoxModel.h"
#include "monitor/WrapLayout.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class OpaqueScrollBar;
class QMenu;
class ReceivedLineSpeech;

// The monitor pane: a multi-line text box with a vertical scroll bar that stays fast under a
// flood of appends. The text, caret and selection live in a TextBoxModel; an edit only marks the
// view dirty. At most once a frame the rows are laid out and compared with what the screen shows:
// rows that moved are scrolled with their pixels and only rows that changed are painted, so that
// a trickle of bytes repaints one row. The viewport paints every pixel itself, so nothing behind
// it (the frame around the pane, its title) is painted with it. The monitor's own lines are
// measured with cached advances; any other line is shaped by QTextLayout. Screen readers are told
// of the changes once a frame too, on a timer of their own.
// The operator can place the caret, select, copy, cut, paste, type, undo and redo as in any text
// box, from the keyboard, the mouse (with the X11 habits) or the edit menu. The view follows the
// end of the text until the operator scrolls away from it.
class MonitorView : public QAbstractScrollArea, public MonitorPane {
    Q_OBJECT

public:
    explicit MonitorView(QWidget *parent = nullptr);

    // The program writes through MonitorPane; none of its writes can be undone.

    const TextBoxModel &model() const { return m_model; }
    qsizetype anchorPosition() const { return m_model.anchor(); }
    qsizetype caretPosition() const { return m_model.caret(); }
    QString selectedText() const { return m_model.selectedText(); }

    // A selection and an edit made on the operator's behalf, as by an assistive tool.
    void select(qsizetype anchor, qsizetype caret);
    void replace(qsizetype start, qsizetype end, const QString &text);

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
    // A caret position as the screen shows it: where a row was wrapped, the caret can stand at
    // the end of the upper row or at the start of the lower one.
    struct Caret {
        qsizetype position = 0;
        bool atRowEnd = false;
    };

    void moveCaret(Caret caret, bool extendSelection);
    // The caret or the selection changed where the view stands.
    void caretMoved(bool selectionChanged);
    void operatorEdited();
    // Typing brings the view back to the caret and then to the end of the text with each append.
    void followEndAgain() {
        m_followEnd = true;
        m_scrollToCaret = false;
    }
    // The first of a run of the program's writes: the caret goes to where the program put it,
    // a frame and an announcement are due. The run lasts until one of these is undone (a
    // frame, an announcement, a move of the operator's), which expects writes again.
    void programWrote() override;
    bool handleEditKey(QKeyEvent *event);
    bool handleMotionKey(QKeyEvent *event);
    // Neither selecting all nor copying moves the view, as in Qt's text boxes: the operator can
    // take what he reads while the traffic keeps the caret at the end.
    void selectAll();
    void cut();
    void copy() const;
    void paste();
    void pastePrimary(const QPoint &point);
    void updatePrimarySelection();
    void selectLineAt(const QPoint &point);
    void autoScroll();
    void showContextMenu(const QPoint &globalPosition);
    QPoint keyboardMenuPosition() const;

    // What a row of the screen shows: a row is painted again only when this changes.
    struct RowPicture {
        QString text;
        qsizetype selectionStart = 0;
        qsizetype selectionEnd = 0;
        bool selectsBreak = false;
        // Where the caret or the preedit text stands in the row; negative when it is elsewhere.
        qreal caretX = -1;
        bool caretShown = false;
        // The input method's text, in the rows of its line.
        QString preedit;
        quint64 preeditRevision = 0;

        friend bool operator==(const RowPicture &, const RowPicture &) = default;
    };

    void scheduleRepaint(int interval);
    void paintChanges();
    static bool grewAtEnd(const RowPicture &shown, const RowPicture &wanted);
    RowPicture rowPicture(qsizetype row) const;
    QRect slotRect(qsizetype slot) const;
    qsizetype slotCount() const { return visibleRowCount() + 1; }
    void forgetShownRows() { m_shown.clear(); }
    void layoutRows() const;
    void ensureLayout();
    void scrollToRows(qsizetype first, qsizetype last);
    void updateMetrics();
    void restartBlink();
    void scheduleAnnouncement();
    void announceChanges();
    void announceTextChange();
    void scrolledTo(int firstRow);

    // The input method's composition, shown at the caret inside the text line, which it pushes
    // to the right: its text, its cursor and its formats, counted from its start.
    struct Preedit {
        QString text;
        qsizetype cursor = 0;
        bool cursorShown = true;
        QList<QTextLayout::FormatRange> formats;
        quint64 revision = 0;
    };
    // A text line laid out as a whole by QTextLayout, which shapes it as Qt's text boxes do:
    // combining marks on their base, right-to-left runs in visual order, tabs to the tab stops.
    // Its positions count the preedit where the line holds it.
    struct ShapedLine {
        std::shared_ptr<QTextLayout> layout;
        qsizetype start = 0;
        qsizetype preeditAt = -1;
        qsizetype preeditLength = 0;

        // The character at the caret stands after the preedit.
        qsizetype toLayout(qsizetype position) const {
            const qsizetype inLine = position - start;
            return preeditAt >= 0 && inLine >= preeditAt ? inLine + preeditLength : inLine;
        }
        qsizetype fromLayout(qsizetype position) const {
            if (preeditAt < 0 || position <= preeditAt)
                return start + position;
            return start + std::max(preeditAt, position - preeditLength);
        }
    };

    void setPreedit(const QInputMethodEvent &event);
    void commitPreedit();
    QList<qsizetype> shapeLine(qsizetype start, qsizetype end, qreal width) const;
    const ShapedLine *shapedLineOf(qsizetype row) const;
    // The distance from the row's left edge to the caret before position, and the position
    // nearest to x in the row, whether the row is plain or shaped.
    qreal xOf(qsizetype row, qsizetype position) const;
    qsizetype positionIn(qsizetype row, qreal x) const;
    void paintShapedRow(QPainter &painter, qsizetype row, int y, const RowPicture &picture) const;

    qsizetype caretRow() const;
    std::pair<qsizetype, qreal> caretPlace() const;
    QRect caretRect() const;
    Caret hitTest(const QPoint &point) const;
    Caret rowEnd(qsizetype row) const;
    Caret rowPosition(qsizetype row, qreal x) const;

    void paintRow(QPainter &painter, qsizetype row, int y, const RowPicture &picture) const;

    bool m_caretAtRowEnd = false;
    // The column kept while the caret goes up and down; negative when none is kept.
    qreal m_goalX = -1;
    Preedit m_preedit;

    // The pane's vertical scroll bar, which the pane owns.
    OpaqueScrollBar *m_scrollBar;
    CharAdvances m_advances;
    int m_lineHeight = 1;
    int m_ascent = 0;
    // The glyphs of the monitor's ASCII in the pane's face, so that a plain row is drawn at the
    // places its layout gave without being shaped again; empty where the face lacks one of them.
    QRawFont m_plainFace;
    std::array<quint32, 0x80> m_plainGlyphs{};
    // The rows are a cache of the text at the viewport's width.
    mutable WrapLayout m_layout{m_advances};
    mutable qreal m_layoutWidth = -1;
    mutable quint64 m_layoutRevision = 0;
    mutable bool m_layoutDirty = true;
    mutable qsizetype m_layoutComposingAt = -1;
    // The shaped lines of the layout, and their layouts by text for the next layout to reuse.
    mutable QList<ShapedLine> m_shaped;
    mutable QHash<QString, std::shared_ptr<QTextLayout>> m_shapedByText;
    mutable QHash<QString, std::shared_ptr<QTextLayout>> m_nextShapedByText;
    // The text's cut at the front, appended at the end and other changes when it was laid out,
    // and where the first row on screen stood in the text before the last layout, counted from
    // the first character ever written.
    mutable qsizetype m_layoutCut = 0;
    mutable qsizetype m_layoutAppended = 0;
    mutable quint64 m_layoutOtherChanges = 0;
    mutable qsizetype m_topBeforeLayout = 0;
    mutable bool m_relaidOut = false;
    bool m_scrollToCaret = false;
    // The view follows the end of the text until the operator scrolls away from it.
    bool m_followEnd = true;
    bool m_adjustingScroll = false;
    bool m_repaintPending = false;
    // Paints come at most once a frame, however fast the text changes.
    QElapsedTimer m_sinceLastPaint;
    QTimer m_repaintTimer;
    // What each row slot of the viewport shows now, from the top; empty where it is not known.
    QList<std::optional<RowPicture>> m_shown;
    bool m_inFrame = false;

    // What screen readers were last told, once a frame, whether the pane is shown or not.
    QTimer m_announcementTimer;
    ReceivedLineSpeech *m_lineSpeech = nullptr;
    // Orca takes every insertion into a focused text after a Tab for a completion of the Tab and
    // speaks it: the lines are spoken by the reader itself until the operator presses a key.
    bool m_readerEchoesInsertions = false;
    QString m_announcedText;
    quint64 m_announcedRevision = 0;
    qsizetype m_announcedCut = 0;
    quint64 m_announcedOtherChanges = 0;
    qsizetype m_announcedCaret = 0;
    qsizetype m_announcedSelectionStart = 0;
    qsizetype m_announcedSelectionEnd = 0;

    PrimarySelection *m_primary = &PrimarySelection::platform();
    bool m_selectingWithMouse = false;
    // A press soon after a double click, near it, is a triple click.
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;
    // While a drag is held past the top or the bottom the view keeps scrolling.
    QTimer m_autoScrollTimer;
    QPoint m_dragPoint;
    bool m_caretBlinkOn = true;
    QTimer m_blinkTimer;
};
