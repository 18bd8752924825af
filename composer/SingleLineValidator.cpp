#include "composer/SingleLineValidator.h"

#include <QLineEdit>

#include <algorithm>

SingleLineValidator::SingleLineValidator(QLineEdit *edit, Room room, int longestLine, Tell tell)
    : QValidator(edit)
    , m_room(std::move(room))
    , m_longestLine(longestLine)
    , m_tell(std::move(tell))
    , m_before(edit->text()) {}

QValidator::State SingleLineValidator::validate(QString &input, int &pos) const {
    const std::optional<SingleLineEdit> kept = singleLineEdit(m_before, input, pos);
    const QString &text = kept ? kept->text : input;
    // Refused whole, the edit is taken back by the line edit: the field holds what it held.
    if (tooLong(m_before.size(), text.size()))
        return Invalid;
    if (kept) {
        input = kept->text;
        pos = kept->cursor;
        m_tell(cutEditNotice());
    }
    m_before = input;
    return Acceptable;
}

bool SingleLineValidator::refusesInsertion(const QLineEdit &edit, QStringView inserted) const {
    const qsizetype before = edit.text().size();
    const qsizetype left = before - edit.selectedText().size();
    // Counted no further than one character past the room: a paste of megabytes is weighed at
    // once.
    const qsizetype most = std::max<qsizetype>(m_room() - left, 0) + 1;
    return tooLong(before, left + keptInsertion(inserted, most).size());
}

// A field never grows past its room; what shrinks it is always taken.
bool SingleLineValidator::tooLong(qsizetype before, qsizetype after) const {
    if (after <= before || after <= m_room())
        return false;
    m_tell(tooLongNotice(m_longestLine));
    return true;
}
