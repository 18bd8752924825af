#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>

// The text of a multi-line text box, with its caret and selection, and the edits made in it.
// The text is kept exactly as it was put in: CR LF is two characters, and a lone CR or a lone
// LF is a line break as well. Caret steps and deletions take a CR LF pair, a surrogate pair and a
// character with its combining marks as one character (Backspace takes a mark alone); a position
// can still fall between the two when it is set from outside.
//
// Two kinds of writer: the program, whose writes cannot be undone and drop the operator's undo
// history, so that undo never removes or repeats what the program wrote; and the operator, whose
// edits can be undone and redone.
class TextBoxModel {
public:
    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    // Counts every change of the text, so that a view sees whether it must lay it out again.
    quint64 revision() const { return m_revision; }
    // The characters the program cut at the front and appended at the end, counted since the
    // model was made, and a count of every other change. While that count stays the same, the
    // two counts alone tell how the text changed since an earlier moment.
    qsizetype cutAtFront() const { return m_cutAtFront; }
    qsizetype appendedAtEnd() const { return m_appendedAtEnd; }
    quint64 otherChanges() const { return m_otherChanges; }

    // The selection runs from the anchor to the caret, in either direction.
    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const;
    bool allSelected() const { return selectionStart() == 0 && selectionEnd() == m_text.size(); }

    void select(qsizetype anchor, qsizetype caret) {
        m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
        m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
    }
    void setCaret(qsizetype position) { select(position, position); }
    void moveCaret(qsizetype position, bool extendSelection);
    void selectAll() { select(0, m_text.size()); }

    // The program's writes. A new text puts the caret before its first character; so does
    // dropping the first characters, which moves none of those that stay.
    void setText(const QString &text);
    void dropFront(qsizetype count);
    // The program's append written in place: room for `count` characters after the text, then
    // how many of them were written; the text holds them only from then on, nothing is
    // selected and the caret is at the end.
    char16_t *roomAtEnd(qsizetype count) {
        m_roomAt = m_text.size();
        m_text.resize(m_roomAt + count);
        return reinterpret_cast<char16_t *>(m_text.data()) + m_roomAt;
    }
    void appendWritten(qsizetype count) {
        m_text.truncate(m_roomAt + count);
        m_anchor = m_caret = m_text.size();
        m_appendedAtEnd += count;
        programChanged();
    }
    void replaceSelection(QStringView text) {
        // The monitor's appends land at the end: a plain append, amortised constant.
        if (m_anchor == m_caret && m_caret == m_text.size()) {
            m_text.append(text.data(), text.size());
            m_anchor = m_caret = m_text.size();
            m_appendedAtEnd += text.size();
            programChanged();
        } else {
            replaceSelectionInside(text);
        }
    }

    // The operator's edits. Typed text continues the typing before it as one undo step, and a
    // run of Backspace or of Delete is one step too.
    void type(QStringView text);
    void insertLineBreak() { type(u"\r\n"); }
    void paste(QStringView clipboardText);
    void deleteSelection();
    void deleteBackward();
    void deleteForward();
    void deleteWordBackward();
    void deleteWordForward();
    // Replaces characters start to end, as an input method or an assistive tool asks.
    void replace(qsizetype start, qsizetype end, QStringView text);

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    void undo();
    void redo();

    // The selection as other programs take it from the clipboard: with LF line breaks.
    QString copyText() const;

    // The neighbouring caret positions, over a CR LF pair, a surrogate pair or a character with
    // its combining marks at once.
    qsizetype nextPosition(qsizetype position) const;
    qsizetype previousPosition(qsizetype position) const;
    // A word is a run of characters other than blanks and line breaks. Moving by words stops at
    // the start of each word, and at the end and the start of each line.
    qsizetype nextWordStart(qsizetype position) const;
    qsizetype previousWordStart(qsizetype position) const;
    // The word or the run of blanks around position, within its line; empty at a line break.
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;
    // The start and end of the text line around position, its line breaks left out.
    qsizetype lineStart(qsizetype position) const;
    qsizetype lineEnd(qsizetype position) const;

    static bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }
    // Blanks part words and are where a long row may wrap.
    static bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }
    static bool isBlank(QChar c) { return isBlank(char32_t(c.unicode())); }
    // Every line break, CR LF, CR or LF, as CR LF; as LF.
    static QString withCrLf(QStringView text);
    static QString withLf(QStringView text);

private:
    enum class EditKind { Typing, Backspace, Delete, Other };
    struct Edit {
        qsizetype position = 0;
        QString removed;
        QString inserted;
        qsizetype anchorBefore = 0;
        qsizetype caretBefore = 0;
        EditKind kind = EditKind::Other;
    };

    void replaceSelectionInside(QStringView text);
    // A write of the program cannot be undone and ends the operator's undo history.
    void programChanged() {
        dropHistory();
        changed();
    }
    void operatorEdit(qsizetype start, qsizetype end, QStringView inserted, EditKind kind);
    // A deletion key takes the selection if there is one, otherwise the text from start to end.
    void deleteSelectionOr(qsizetype start, qsizetype end, EditKind kind);
    bool mergeInto(Edit &last, const Edit &next) const;
    void dropHistory() {
        if (!m_undo.isEmpty() || !m_redo.isEmpty())
            clearHistory();
    }
    void clearHistory();
    qsizetype outsideCrLf(qsizetype position) const;
    qsizetype skipMarks(qsizetype position, int direction) const;
    void changed() { ++m_revision; }
    void changedElsewhere() {
        ++m_otherChanges;
        changed();
    }

    QString m_text;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    quint64 m_revision = 0;
    qsizetype m_cutAtFront = 0;
    qsizetype m_appendedAtEnd = 0;
    // Where the room for an append in place begins.
    qsizetype m_roomAt = 0;
    quint64 m_otherChanges = 0;
    QList<Edit> m_undo;
    QList<Edit> m_redo;
};
