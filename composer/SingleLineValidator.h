#pragma once

#include <QValidator>

class QLineEdit;

// Makes a line edit keep every edit as a single-line entry field does (see singleLineEdit),
// however the text came in: typed, pasted, dropped or from an input method.
class SingleLineValidator final : public QValidator {
    Q_OBJECT

public:
    explicit SingleLineValidator(QLineEdit *edit);

    State validate(QString &input, int &pos) const override;

private:
    // The text of the latest validation: the text before the edit being validated.
    mutable QString m_before;
};
