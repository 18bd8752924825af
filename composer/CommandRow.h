#pragma once

#include "composer/RowControls.h"

#include <QObject>
#include <QString>

#include <array>

// The command row of the frame "コマンド送信", without widgets: the header list Combo6(1) in
// slot 1 and, in slots 2 to 5, a separator Label3(i), a list Combo6(i) and, from slot 3 on, an
// entry field Text6(i); the command line they make is the caption of the preview Label4.
// Picks in the lists lay the rest of the row out by the board's command tree.
//
// The click handling and the command tree are in CommandTree.cpp, the separators and the slots'
// places in SetSeparators.cpp, the command line in CommandLine.cpp.
class CommandRow final : public QObject {
    Q_OBJECT

public:
    // The controls as the window is laid out, with the slots' left edges set.
    explicit CommandRow(QObject *parent = nullptr);

    ListControl &Combo6(int i) { return m_combo6.at(i - 1); }
    const ListControl &Combo6(int i) const { return m_combo6.at(i - 1); }
    FieldControl &Text6(int i) { return m_text6.at(i - 3); }
    const FieldControl &Text6(int i) const { return m_text6.at(i - 3); }
    SeparatorControl &Label3(int i) { return m_label3.at(i - 2); }
    const SeparatorControl &Label3(int i) const { return m_label3.at(i - 2); }
    // The command line as it stands in the preview; this is what is sent.
    QString Label4() const { return m_label4; }
    // Left edge of slot i (2 to 5) in twips.
    int FieldLeft(int i) const { return m_fieldLeft.at(i); }

    // Fills the header list and selects ":OUTPUT", which lays out the row and the preview.
    void LoadHeaders();

    // Shows a separator of kind k (0 blank, 1 comma) before each slot s named in the three
    // pairs and hides the separators of the other slots. A slot below 2 names nothing.
    void SetSeparators(int s1, int k1, int s2, int k2, int s3, int k3);
    void ShowSeparator(int i, int kind);
    void HideSeparator(int i);

    // Joins the visible pieces of the row, slot by slot, into Label4.
    void BuildCommandLine();

    // Click of Combo6(i): a pick in slot 1, 2 or 3 lays out the slots after it with their
    // defaults; every pick rebuilds the command line.
    void Combo6_Click(int i);
    // Change of Text6(i).
    void Text6_Change(int i);

Q_SIGNALS:
    void Label4Changed(const QString &line);

private:
    void pickedHeader();
    void pickedSlot2();
    void pickedSlot2UnderMemory(int m);
    void pickedSlot2UnderPlay(int m);
    void pickedSlot3();
    void pickedSlot3UnderMemory(int m, int t);
    void pickedSlot3UnderPlay(int m, int t);
    void pickedSlot3UnderStatus(int t);

    std::array<ListControl, 5> m_combo6;
    std::array<FieldControl, 3> m_text6;
    std::array<SeparatorControl, 4> m_label3;
    QString m_label4;
    std::array<int, 7> m_fieldLeft{};
};
