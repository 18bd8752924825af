#pragma once

#include "composer/SingleLineEdit.h"

#include <QValidator>

#include <functional>

class QLineEdit;

// Makes a line edit keep every edit as a single-line entry field does (see singleLineEdit),
// however the text came in: typed, pasted, dropped or from an input method, and refuse an edit
// after which the field would hold more than `room()` characters, the most that still leaves a
// command line that can be sent. Whatever it does not take as it came, it tells.
class SingleLineValidator final : public QValidator {
    Q_OBJECT

public:
    using Room = std::function<qsizetype()>;
    using Tell = std::function<void(const FieldNotice &notice)>;

    SingleLineValidator(QLineEdit *edit, Room room, int longestLine, Tell tell);

    State validate(QString &input, int &pos) const override;
    // Whether inserting `inserted` over the selection would be refused, and says so then: for
    // what comes in whole (a paste, a drop), before the line edit takes it and tells assistive
    // technologies of all of it, however long. What it lets through is weighed again as it
    // lands (a drop beside the selection, not over it).
    bool refusesInsertion(const QLineEdit &edit, QStringView inserted) const;

private:
    bool tooLong(qsizetype before, qsizetype after) const;

    Room m_room;
    int m_longestLine;
    Tell m_tell;
    // The text of the latest validation: the text before the edit being validated.
    mutable QString m_before;
};
