#pragma once

#include <QWidget>

#include <array>

class CommandRow;
class QComboBox;
class QLabel;
class QLineEdit;

// The widgets of a command row, kept in step with the row. What the operator picks or types goes
// to the row, which runs the same handling as for the program's own changes. The view covers its
// frame, so that its widgets stand where the layout puts them in the frame.
class CommandRowView final : public QWidget {
    Q_OBJECT

public:
    explicit CommandRowView(CommandRow &row, QWidget *frame);

    // Combo6(i), 1 to 5; Text6(i), 3 to 5; Label3(i), 2 to 5; Label4.
    QComboBox *combo(int i) const;
    QLineEdit *field(int i) const;
    QLabel *separator(int i) const;
    QLabel *preview() const;

private:
    void showCombo(int i);
    void showField(int i);
    void showSeparator(int i);
    void comboPicked(int i, int index);
    void fieldEdited(int i, const QString &text);

    CommandRow &m_row;
    std::array<QComboBox *, 5> m_combos{};
    std::array<QLineEdit *, 3> m_fields{};
    std::array<QLabel *, 4> m_separators{};
    QLabel *m_preview = nullptr;
};
