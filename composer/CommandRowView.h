#pragma once

#include <QWidget>

#include <array>

class CommandRow;
class QComboBox;
class QLabel;
class QLineEdit;
class SingleLineValidator;

// The widgets of a command row, kept in step with the row. What the operator picks or types goes
// to the row, which runs the same handling as for the program's own changes. The view covers its
// frame, so that its widgets stand where the layout puts them in the frame.
class CommandRowView final : public QWidget {
    Q_OBJECT

public:
    // `longestLine` is the most characters that a command line can ever be sent with: an entry
    // field takes no edit after which the line would be longer.
    CommandRowView(CommandRow &row, int longestLine, QWidget *frame);

    // Combo6(i), 1 to 5; Text6(i), 3 to 5; Label3(i), 2 to 5; Label4.
    QComboBox *combo(int i) const;
    QLineEdit *field(int i) const;
    QLabel *separator(int i) const;
    QLabel *preview() const;

protected:
    // Weighs what a paste, a drop or an input method brings into an entry field before the field
    // takes it.
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // An entry field did not take the operator's edit as it came, and says why.
    void fieldNotice(const QString &caption, const QString &reason);

private:
    // The most characters that field i may hold with the rest of the line as it is.
    qsizetype room(int i) const;

    void showCombo(int i);
    void showField(int i);
    void showSeparator(int i);
    void comboPicked(int i, int index);
    void fieldEdited(int i, const QString &text);

    CommandRow &m_row;
    int m_longestLine = 0;
    std::array<QComboBox *, 5> m_combos{};
    std::array<QLineEdit *, 3> m_fields{};
    std::array<SingleLineValidator *, 3> m_validators{};
    std::array<QLabel *, 4> m_separators{};
    QLabel *m_preview = nullptr;
};
