/*
 * Runs each validated edit through singleLineEdit, with the previously kept text as the state
 * before it, and accepts the result in every case.
 */
#include "composer/SingleLineValidator.h"

#include "composer/SingleLineEdit.h"

#include <QLineEdit>

SingleLineValidator::SingleLineValidator(QLineEdit *edit)
    : QValidator(edit)
    , m_before(edit->text()) {}

QValidator::State SingleLineValidator::validate(QString &input, int &pos) const {
    if (const std::optional<SingleLineEdit> kept = singleLineEdit(m_before, input, pos)) {
        input = kept->text;
        pos = kept->cursor;
    }
    // Stored after the rewrite, so the next edit is compared with the text as kept.
    m_before = input;
    return Acceptable;
}
