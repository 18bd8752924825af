/*
 * Compares what was last told of the pane with what the model holds now, and sends accessibility
 * events for the difference. tell() goes through text, caret and selection in that order and
 * brings its remembered copy of them up to date. tellTextChange() works from the old copy, so it
 * has to run before that copy is replaced.
 */
#include "monitor/AccessibleChanges.h"

#include "monitor/TextBoxModel.h"
#include "monitor/TextChange.h"

#include <QAccessible>

AccessibleChanges::AccessibleChanges(QObject &pane, const TextBoxModel &model)
    : m_pane(pane)
    , m_model(model) {}

void AccessibleChanges::tell() {
    const bool listening = QAccessible::isActive();
    if (m_revision != m_model.revision()) {
        if (listening)
            tellTextChange();
        // Remembered without a listener too, so a reader that starts later hears what changed from
        // then on, not the backlog.
        m_text = m_model.text();
        m_revision = m_model.revision();
        m_cut = m_model.cutAtFront();
        m_otherChanges = m_model.otherChanges();
    }
    if (m_caret != m_model.caret()) {
        m_caret = m_model.caret();
        if (listening) {
            QAccessibleTextCursorEvent moved(&m_pane, int(m_caret));
            QAccessible::updateAccessibility(&moved);
        }
    }
    if (m_selectionStart != m_model.selectionStart() || m_selectionEnd != m_model.selectionEnd()) {
        // Read before the two fields are overwritten, so that a selection just emptied is still
        // told; a bare caret move sends no selection event.
        const bool wasSelected = m_selectionStart != m_selectionEnd;
        m_selectionStart = m_model.selectionStart();
        m_selectionEnd = m_model.selectionEnd();
        if (listening && (wasSelected || m_model.hasSelection())) {
            QAccessibleTextSelectionEvent selection(&m_pane, int(m_selectionStart),
                                                    int(m_selectionEnd));
            QAccessible::updateAccessibility(&selection);
        }
    }
}

// The monitor's trims and appends are told as they happened, a cut at the front and an append
// at the end; anything else as the shortest change between the two texts.
void AccessibleChanges::tellTextChange() {
    // While otherChanges() stands still, the difference of the cut counts is what left the front
    // since the last call: 130 now against 100 remembered gives 30 characters.
    const TextChange change =
        m_model.otherChanges() == m_otherChanges
            ? cutAndAppended(m_text, m_model.cutAtFront() - m_cut, m_model.text())
            : textChange(m_text, m_model.text());
    if (!change.removed.isEmpty()) {
        QAccessibleTextRemoveEvent removed(&m_pane, int(change.removedAt), change.removed);
        QAccessible::updateAccessibility(&removed);
    }
    if (!change.inserted.isEmpty()) {
        QAccessibleTextInsertEvent inserted(&m_pane, int(change.insertedAt), change.inserted);
        QAccessible::updateAccessibility(&inserted);
    }
}
