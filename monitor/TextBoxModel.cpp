/*
 * Edits one string and keeps its anchor and caret inside it. The operator's edits all pass through
 * operatorEdit, which records what was removed and inserted so that undo and redo can swap the two
 * at a stored position. The program's writes bypass it and drop both histories, because those
 * positions hold only while the text is exactly as the recorded edits left it. Each write also
 * moves the counters: a cut at the front or an append at the end has its own, and other changes
 * share one. The position functions only read the text, and the deletion keys use them to find
 * their range.
 */
#include "monitor/TextBoxModel.h"

namespace {

bool isWordCharacter(QChar c) {
    return !TextBoxModel::isBlank(c) && !TextBoxModel::isLineBreak(c);
}

} // namespace

QString TextBoxModel::selectedText() const {
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

// With extendSelection the anchor stays where it is and only the caret moves; otherwise both land
// on position and the selection collapses. select() clamps them to the text.
void TextBoxModel::moveCaret(qsizetype position, bool extendSelection) {
    select(extendSelection ? m_anchor : position, position);
}

// The program's writes.

void TextBoxModel::setText(const QString &text) {
    m_text = text;
    m_anchor = m_caret = 0;
    ++m_otherChanges;
    programChanged();
}

// A count beyond the text drops all of it, and m_cutAtFront grows by what was really removed.
// m_otherChanges stays as it is, so a reader of the counters can still tell the change as a pure
// cut.
void TextBoxModel::dropFront(qsizetype count) {
    // Erasing at the front only moves the string's start: the characters that stay are not
    // copied.
    count = std::clamp<qsizetype>(count, 0, m_text.size());
    m_text.remove(0, count);
    m_anchor = m_caret = 0;
    m_cutAtFront += count;
    programChanged();
}

// Takes the writes that replaceSelection cannot treat as an append at the end. The cut and append
// counts cannot describe a change in the middle, so it counts as an other change.
void TextBoxModel::replaceSelectionInside(QStringView text) {
    const qsizetype start = selectionStart();
    m_text.replace(start, selectionEnd() - start, text.data(), text.size());
    m_anchor = m_caret = start + text.size();
    ++m_otherChanges;
    programChanged();
}

void TextBoxModel::clearHistory() {
    m_undo.clear();
    m_redo.clear();
}

// The operator's edits.

void TextBoxModel::type(QStringView text) {
    operatorEdit(selectionStart(), selectionEnd(), text, EditKind::Typing);
}

// Line breaks become CR LF before the edit is recorded, so redo puts back the converted text. The
// kind Other keeps each paste an undo step of its own.
void TextBoxModel::paste(QStringView clipboardText) {
    operatorEdit(selectionStart(), selectionEnd(), withCrLf(clipboardText), EditKind::Other);
}

void TextBoxModel::deleteSelection() {
    operatorEdit(selectionStart(), selectionEnd(), {}, EditKind::Other);
}

void TextBoxModel::deleteBackward() {
    // Backspace takes a combining mark alone, so that a wrong accent can be typed again.
    const bool afterMark = m_caret > 0 && m_caret <= m_text.size() && m_text[m_caret - 1].isMark();
    deleteSelectionOr(afterMark ? m_caret - 1 : previousPosition(m_caret), m_caret,
                      EditKind::Backspace);
}

void TextBoxModel::deleteForward() {
    deleteSelectionOr(m_caret, nextPosition(m_caret), EditKind::Delete);
}

void TextBoxModel::deleteWordBackward() {
    deleteSelectionOr(previousWordStart(m_caret), m_caret, EditKind::Other);
}

void TextBoxModel::deleteWordForward() {
    deleteSelectionOr(m_caret, nextWordStart(m_caret), EditKind::Other);
}

void TextBoxModel::deleteSelectionOr(qsizetype start, qsizetype end, EditKind kind) {
    if (hasSelection())
        deleteSelection();
    else
        operatorEdit(start, end, {}, kind);
}

// The start is clamped first because it is the lower bound for the end. A reversed range such as 5
// to 2 thus becomes 5 to 5, a plain insertion at 5.
void TextBoxModel::replace(qsizetype start, qsizetype end, QStringView text) {
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    end = std::clamp<qsizetype>(end, start, m_text.size());
    operatorEdit(start, end, text, EditKind::Other);
}

void TextBoxModel::operatorEdit(qsizetype start, qsizetype end, QStringView inserted,
                                EditKind kind) {
    // Backspace at the start or Delete at the end arrives here with an empty range. Going on would
    // clear the redo list and record a step that does nothing.
    if (start == end && inserted.isEmpty())
        return;
    // The removed text and the old anchor and caret have to be saved before the next lines
    // overwrite them.
    Edit edit{start, m_text.mid(start, end - start), inserted.toString(), m_anchor, m_caret, kind};
    m_text.replace(start, end - start, inserted.data(), inserted.size());
    m_anchor = m_caret = start + inserted.size();
    // A new edit makes the undone ones unusable, since their positions refer to a text that no
    // longer comes about.
    m_redo.clear();
    if (m_undo.isEmpty() || !mergeInto(m_undo.last(), edit))
        m_undo.append(std::move(edit));
    changedElsewhere();
}

// Joins next to last if it carries on the same run, and otherwise leaves both untouched so that
// the caller can store next as a new step. The anchor and caret of last are kept, so undo returns
// to where the run began.
bool TextBoxModel::mergeInto(Edit &last, const Edit &next) const {
    if (last.kind != next.kind)
        return false;
    switch (next.kind) {
    case EditKind::Typing:
        // "ab" typed at 4 is continued by a character at 4 + 2 = 6. Typing over a selection starts
        // a new step, which later typing may still extend.
        if (!next.removed.isEmpty() || next.position != last.position + last.inserted.size())
            return false;
        last.inserted += next.inserted;
        return true;
    case EditKind::Backspace:
        // Backspace runs leftwards: after removing the character at 4, the next removes the one at
        // 3, and 3 + 1 = 4 joins them. The earlier character goes in front and the step now starts
        // at 3.
        if (next.position + next.removed.size() != last.position)
            return false;
        last.removed.prepend(next.removed);
        last.position = next.position;
        return true;
    case EditKind::Delete:
        // Delete leaves the caret in place, so a run shares one position and its removed
        // characters follow in text order.
        if (next.position != last.position)
            return false;
        last.removed += next.removed;
        return true;
    case EditKind::Other:
        break;
    }
    return false;
}

void TextBoxModel::undo() {
    if (m_undo.isEmpty())
        return;
    Edit edit = m_undo.takeLast();
    // The inserted text still stands at the recorded position, because later edits were undone
    // before this one and a program write would have emptied the list.
    m_text.replace(edit.position, edit.inserted.size(), edit.removed);
    m_anchor = edit.anchorBefore;
    m_caret = edit.caretBefore;
    m_redo.append(std::move(edit));
    changedElsewhere();
}

void TextBoxModel::redo() {
    if (m_redo.isEmpty())
        return;
    Edit edit = m_redo.takeLast();
    m_text.replace(edit.position, edit.removed.size(), edit.inserted);
    m_anchor = m_caret = edit.position + edit.inserted.size();
    // What was redone is undone again on its own.
    edit.kind = EditKind::Other;
    m_undo.append(std::move(edit));
    changedElsewhere();
}

QString TextBoxModel::copyText() const {
    return withLf(QStringView(m_text).mid(selectionStart(), selectionEnd() - selectionStart()));
}

// Positions.

qsizetype TextBoxModel::nextPosition(qsizetype position) const {
    if (position >= m_text.size())
        return m_text.size();
    qsizetype next = position + 1;
    if (position + 1 < m_text.size()) {
        const QChar c = m_text[position];
        const QChar after = m_text[position + 1];
        if ((c == u'\r' && after == u'\n') || (c.isHighSurrogate() && after.isLowSurrogate()))
            next = position + 2;
    }
    return skipMarks(next, 1);
}

qsizetype TextBoxModel::previousPosition(qsizetype position) const {
    if (position <= 0)
        return 0;
    position = std::min(position, m_text.size());
    if (position >= 2) {
        const QChar before = m_text[position - 2];
        const QChar c = m_text[position - 1];
        if ((before == u'\r' && c == u'\n') || (before.isHighSurrogate() && c.isLowSurrogate()))
            return position - 2;
    }
    return skipMarks(position - 1, -1);
}

// Combining marks go with the character before them.
qsizetype TextBoxModel::skipMarks(qsizetype position, int direction) const {
    while (position > 0 && position < m_text.size() && m_text[position].isMark())
        position += direction;
    return position;
}

// In "ab  cd" position 0 leads to 4 and 4 leads to 6. A line break ends both loops, so the end of
// a line is a stop; starting on a break steps over it and over the blanks that open the next line.
qsizetype TextBoxModel::nextWordStart(qsizetype position) const {
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    if (isLineBreak(m_text[position]))
        position = nextPosition(position);
    else
        while (position < size && isWordCharacter(m_text[position]))
            ++position;
    while (position < size && isBlank(m_text[position]))
        ++position;
    return position;
}

qsizetype TextBoxModel::previousWordStart(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    if (position == 0)
        return 0;
    const qsizetype previous = previousPosition(position);
    // Directly after a line break the move only crosses that break, a CR LF pair as a whole, and
    // stops at the end of the line before.
    if (isLineBreak(m_text[previous]))
        return previous;
    while (position > 0 && isBlank(m_text[position - 1]))
        --position;
    while (position > 0 && isWordCharacter(m_text[position - 1]))
        --position;
    return position;
}

// Returns the half-open range of the run. A line break is of neither kind and ends the run on both
// sides; a position outside the text comes back as an empty range, unclamped.
std::pair<qsizetype, qsizetype> TextBoxModel::wordAt(qsizetype position) const {
    if (position < 0 || position >= m_text.size() || isLineBreak(m_text[position]))
        return {position, position};
    const bool blank = isBlank(m_text[position]);
    const auto sameKind = [&](QChar c) { return isLineBreak(c) ? false : isBlank(c) == blank; };
    qsizetype start = position;
    while (start > 0 && sameKind(m_text[start - 1]))
        --start;
    qsizetype end = position;
    while (end < m_text.size() && sameKind(m_text[end]))
        ++end;
    return {start, end};
}

qsizetype TextBoxModel::lineStart(qsizetype position) const {
    // In "ab\r\ncd" position 3 lies between CR and LF. It is moved to 2 first, so the line starts
    // at 0; otherwise the CR just before it would make 3 itself look like a line start.
    position = outsideCrLf(position);
    while (position > 0 && !isLineBreak(m_text[position - 1]))
        --position;
    return position;
}

qsizetype TextBoxModel::lineEnd(qsizetype position) const {
    position = outsideCrLf(position);
    while (position < m_text.size() && !isLineBreak(m_text[position]))
        ++position;
    return position;
}

qsizetype TextBoxModel::outsideCrLf(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Between a CR and its LF is the end of the line before them.
    if (position > 0 && position < m_text.size() && m_text[position - 1] == u'\r' &&
        m_text[position] == u'\n')
        return position - 1;
    return position;
}

// "a\n\r\nb" becomes "a\r\n\r\nb": only an LF directly after a CR is taken together with it, so LF
// followed by CR counts as two breaks.
QString TextBoxModel::withCrLf(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i])) {
            result += text[i];
            continue;
        }
        result += u"\r\n";
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    return result;
}

QString TextBoxModel::withLf(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An LF reaching this branch stands on its own, since one that follows a CR is skipped
        // below.
        if (text[i] != u'\r') {
            result += text[i];
            continue;
        }
        result += u'\n';
        if (i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    return result;
}
