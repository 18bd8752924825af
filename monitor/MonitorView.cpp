#include "monitor/MonitorView.h"

#include "monitor/MonitorAccessible.h"
#include "monitor/MonitorViewMetrics.h"
#include "monitor/ReceivedLineSpeech.h"
#include "monitor/TextChange.h"
#include "ui/Fonts.h"
#include "ui/OpaqueScrollBar.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

using namespace MonitorViewMetrics;

using namespace Qt::Literals::StringLiterals;

MonitorView::MonitorView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_scrollBar(new OpaqueScrollBar(Qt::Vertical, this))
    // Measuring a font loads each character's glyph: the pane measures its own font only, when
    // it is set below.
    , m_advances([](char32_t) { return qreal(0); }) {
    installMonitorAccessibleFactory();
    m_lineSpeech = new ReceivedLineSpeech(this);
    setVerticalScrollBar(m_scrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setToolTip(u"ログ表示ウィンドウ"_s);
    setFont(gothicFont(12));

    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &MonitorView::paintChanges);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_caretBlinkOn = !m_caretBlinkOn;
        scheduleRepaint(frameInterval);
    });
    m_announcementTimer.setSingleShot(true);
    connect(&m_announcementTimer, &QTimer::timeout, this, &MonitorView::announceChanges);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MonitorView::scrolledTo);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &MonitorView::autoScroll);
}

// The pane as the monitor procedures write it.

void MonitorView::programWrote() {
    m_caretAtRowEnd = false;
    m_goalX = -1;
    scheduleRepaint(programFrameInterval);
    scheduleAnnouncement();
}

// A screen reader drops the text a program inserts into a text that has the focus (but after a
// Tab, see m_readerEchoesInsertions), so the line is told as a notification. Nothing is looked up
// while no reader listens or the focus is elsewhere: the operator listens by moving into the pane.
void MonitorView::receivedLineEnded() {
    if (!QAccessible::isActive() || !hasFocus() || m_readerEchoesInsertions)
        return;
    static constexpr QStringView lineBreak = u"\r\n";
    const QString &text = m_model.text();
    const qsizetype end = text.lastIndexOf(lineBreak);
    if (end < 0)
        return;
    const qsizetype start = end == 0 ? 0 : text.lastIndexOf(lineBreak, end - 1);
    const qsizetype first = start < 0 || end == 0 ? 0 : start + lineBreak.size();
    m_lineSpeech->lineEnded(text.mid(first, end - first));
}

// The operator's selection and edits.

void MonitorView::select(qsizetype anchor, qsizetype caret) {
    m_model.select(anchor, caret);
    operatorEdited();
}

void MonitorView::replace(qsizetype start, qsizetype end, const QString &text) {
    m_model.replace(start, end, text);
    operatorEdited();
}

void MonitorView::moveCaret(Caret caret, bool extendSelection) {
    m_model.moveCaret(caret.position, extendSelection);
    m_caretAtRowEnd = caret.atRowEnd;
    m_scrollToCaret = true;
    caretMoved(extendSelection);
}

void MonitorView::caretMoved(bool selectionChanged) {
    expectWrites();
    if (selectionChanged && !m_selectingWithMouse)
        updatePrimarySelection();
    restartBlink();
    scheduleRepaint(frameInterval);
    scheduleAnnouncement();
}

void MonitorView::operatorEdited() {
    moveCaret({m_model.caret(), false}, true);
    m_goalX = -1;
}

void MonitorView::selectAll() {
    m_model.selectAll();
    m_caretAtRowEnd = false;
    m_goalX = -1;
    caretMoved(true);
}

void MonitorView::cut() {
    if (!m_model.hasSelection())
        return;
    copy();
    m_model.deleteSelection();
    operatorEdited();
}

// Other programs expect LF line breaks on the clipboard.
void MonitorView::copy() const {
    if (m_model.hasSelection())
        QGuiApplication::clipboard()->setText(m_model.copyText());
}

void MonitorView::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    m_model.paste(pasted);
    operatorEdited();
}

// Screen readers hear of the text, the caret and the selection once a frame: a flood of appends
// then costs them one removal, one insertion and one caret move a frame, not one per byte.
void MonitorView::scheduleAnnouncement() {
    if (!m_announcementTimer.isActive())
        m_announcementTimer.start(frameInterval);
}

void MonitorView::announceChanges() {
    expectWrites();
    const bool listening = QAccessible::isActive();
    if (m_announcedRevision != m_model.revision()) {
        if (listening)
            announceTextChange();
        m_announcedText = m_model.text();
        m_announcedRevision = m_model.revision();
        m_announcedCut = m_model.cutAtFront();
        m_announcedOtherChanges = m_model.otherChanges();
    }
    if (m_announcedCaret != m_model.caret()) {
        m_announcedCaret = m_model.caret();
        if (listening) {
            QAccessibleTextCursorEvent moved(this, int(m_announcedCaret));
            QAccessible::updateAccessibility(&moved);
        }
    }
    if (m_announcedSelectionStart != m_model.selectionStart() ||
        m_announcedSelectionEnd != m_model.selectionEnd()) {
        const bool wasSelected = m_announcedSelectionStart != m_announcedSelectionEnd;
        m_announcedSelectionStart = m_model.selectionStart();
        m_announcedSelectionEnd = m_model.selectionEnd();
        if (listening && (wasSelected || m_model.hasSelection())) {
            QAccessibleTextSelectionEvent selection(this, int(m_announcedSelectionStart),
                                                    int(m_announcedSelectionEnd));
            QAccessible::updateAccessibility(&selection);
        }
    }
    Q_EMIT editStateChanged();
}

// The monitor's trims and appends are told as they happened, a cut at the front and an append
// at the end; anything else as the shortest change between the two texts.
void MonitorView::announceTextChange() {
    const TextChange change =
        m_model.otherChanges() == m_announcedOtherChanges
            ? cutAndAppended(m_announcedText, m_model.cutAtFront() - m_announcedCut, m_model.text())
            : textChange(m_announcedText, m_model.text());
    if (!change.removed.isEmpty()) {
        QAccessibleTextRemoveEvent removed(this, int(change.removedAt), change.removed);
        QAccessible::updateAccessibility(&removed);
    }
    if (!change.inserted.isEmpty()) {
        QAccessibleTextInsertEvent inserted(this, int(change.insertedAt), change.inserted);
        QAccessible::updateAccessibility(&inserted);
    }
}
