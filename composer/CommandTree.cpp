#include "composer/CommandRow.h"

using namespace Qt::Literals::StringLiterals;

// The board's command tree. Each pick derives the rest of the row from the picks before it:
// selecting an entry runs the click handling of that list at once, so a header pick lays out
// slot 2, whose first entry lays out slot 3, whose first entry lays out slots 4 and 5.

namespace {

// "BYTE0", "BYTE1", "WORD", "LD11" to "LD18", "LD21" to "LD28"; every index above 2 is an LD
// output.
QStringList outputList() {
    QStringList entries{u"BYTE0"_s, u"BYTE1"_s, u"WORD"_s};
    for (int n = 1; n <= 8; ++n)
        entries << u"LD1"_s + QString::number(n);
    for (int n = 1; n <= 8; ++n)
        entries << u"LD2"_s + QString::number(n);
    return entries;
}

QStringList formatList() {
    return {u"BINARY"_s, u"OCTAL"_s, u"DECIMAL"_s, u"HEX"_s};
}

QStringList blockList() {
    return {u"0"_s, u"1"_s};
}

constexpr int lastOutputWithoutLogical = 2;

namespace header {
constexpr int output = 0;
constexpr int outputQuery = 1;
constexpr int memory = 2;
constexpr int play = 4;
constexpr int status = 5;
} // namespace header

} // namespace

void CommandRow::Combo6_Click(int i) {
    switch (i) {
    case 1:
        pickedHeader();
        break;
    case 2:
        pickedSlot2();
        break;
    case 3:
        pickedSlot3();
        break;
    default:
        break;
    }
    BuildCommandLine();
}

void CommandRow::pickedHeader() {
    Combo6(2).clear();
    Combo6(2).show();
    Combo6(3).show();
    Text6(3).hide();
    Combo6(2).setToolTip(u"コマンドの種類を設定します"_s);

    switch (Combo6(1).currentIndex()) {
    case header::output:
    case header::outputQuery:
        Combo6(4).hide();
        Combo6(5).hide();
        Text6(4).hide();
        Text6(5).hide();
        // The data of ":OUTPUT" is typed; the format of ":OUTPUT?" is picked.
        if (Combo6(1).currentIndex() == header::output) {
            Text6(3).show();
            Combo6(3).hide();
        }
        Combo6(2).addItems(outputList());
        Combo6(2).select(0);
        Combo6(2).setToolTip(u"パラメータを設定します"_s);
        break;
    case header::memory:
        Combo6(2).addItems({u":ASSIGN"_s, u":ASSIGN?"_s, u":WRITE"_s, u":READ"_s});
        Combo6(2).select(0);
        break;
    case header::play:
        Combo6(2).addItems({u":ASSIGN"_s, u":ASSIGN?"_s, u":REPEAT"_s, u":REPEAT?"_s, u":START"_s,
                            u":STATE?"_s, u":CLOCK"_s});
        Combo6(2).select(0);
        break;
    case header::status:
        Combo6(2).addItem(u":EXTERNAL"_s);
        Combo6(2).select(0);
        break;
    default:
        // ":MEMORY?", ":ABORT" and the common commands are sent alone.
        for (int i = 2; i <= 5; ++i)
            Combo6(i).hide();
        Text6(4).hide();
        Text6(5).hide();
        SetSeparators(0, 0, 0, 0, 0, 0);
        break;
    }
}

void CommandRow::pickedSlot2() {
    Combo6(3).clear();
    Combo6(3).setToolTip(u"コマンドの種類を設定します"_s);
    const int m = Combo6(2).currentIndex();

    switch (Combo6(1).currentIndex()) {
    case header::output:
        SetSeparators(2, 0, 3, 1, 0, 0);
        Text6(3).setText(u"255"_s);
        Text6(3).setToolTip(u"出力データを設定します"_s);
        Text6(3).show();
        Combo6(3).hide();
        break;
    case header::outputQuery:
        SetSeparators(2, 0, 3, 1, 0, 0);
        Combo6(3).addItems(formatList());
        Combo6(3).setToolTip(u"データ形式を設定します"_s);
        if (m > lastOutputWithoutLogical)
            Combo6(3).addItem(u"LOGICAL"_s);
        Combo6(3).select(2);
        break;
    case header::memory:
        pickedSlot2UnderMemory(m);
        break;
    case header::play:
        Combo6(3).addItems(outputList());
        Combo6(3).select(0);
        Combo6(3).setToolTip(u"パラメータを設定します"_s);
        pickedSlot2UnderPlay(m);
        // Lays out slot 3 again, now with the separators of the sub-header.
        Combo6(3).select(0);
        break;
    case header::status:
        Combo6(3).addItems({u":CONDITION?"_s, u":TRANSITION"_s, u":TRANSITION?"_s, u":EVENT?"_s,
                            u":ENABLE"_s, u":ENABLE?"_s});
        Combo6(3).select(0);
        Combo6(4).hide();
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot2UnderMemory(int m) {
    switch (m) {
    case 0: // ":ASSIGN"
    case 1: // ":ASSIGN?"
        if (m == 0)
            SetSeparators(3, 0, 4, 1, 0, 0);
        else
            SetSeparators(3, 0, 0, 0, 0, 0);
        Combo6(3).addItems(blockList());
        Combo6(3).select(0);
        Combo6(3).setToolTip(u"ブロック番号を設定します"_s);
        break;
    case 2: // ":WRITE"
        SetSeparators(4, 0, 0, 0, 0, 0);
        Combo6(3).addItems({u":INITIALIZE"_s, u":NEXT"_s});
        Combo6(3).select(0);
        break;
    case 3: // ":READ", whose slot 3 places the separators
        Combo6(3).addItems({u":INITIALIZE"_s, u":NEXT?"_s, u":FORMAT"_s, u":FORMAT?"_s});
        Combo6(3).select(0);
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot2UnderPlay(int m) {
    switch (m) {
    case 0: // ":ASSIGN"
        SetSeparators(3, 0, 4, 1, 5, 1);
        break;
    case 1: // ":ASSIGN?"
    case 3: // ":REPEAT?"
    case 5: // ":STATE?"
        SetSeparators(3, 0, 0, 0, 0, 0);
        break;
    case 2: // ":REPEAT"
    case 4: // ":START"
        SetSeparators(3, 0, 4, 1, 0, 0);
        break;
    case 6: // ":CLOCK": slot 3 offers the levels; laying it out places the separators
        Combo6(3).clear();
        Combo6(3).addItems({u":LEVEL"_s, u":LEVEL?"_s});
        Combo6(3).setToolTip(u"パラメータを設定します"_s);
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot3() {
    Text6(3).hide();
    Text6(4).hide();
    Text6(5).hide();
    Combo6(3).show();
    Combo6(4).show();
    Combo6(5).hide();
    Combo6(5).clear();
    Combo6(4).clear();
    const int m = Combo6(2).currentIndex();
    const int t = Combo6(3).currentIndex();

    switch (Combo6(1).currentIndex()) {
    case header::output:
    case header::outputQuery:
        Combo6(4).hide();
        break;
    case header::memory:
        pickedSlot3UnderMemory(m, t);
        break;
    case header::play:
        pickedSlot3UnderPlay(m, t);
        break;
    case header::status:
        pickedSlot3UnderStatus(t);
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot3UnderMemory(int m, int t) {
    switch (m) {
    case 0: // ":ASSIGN"
        Text6(4).show();
        Text6(4).setText(u"1"_s);
        Text6(4).setToolTip(u"ワード数を設定します"_s);
        Combo6(4).hide();
        break;
    case 1: // ":ASSIGN?"
        Combo6(4).hide();
        break;
    case 2:           // ":WRITE"
        if (t == 0) { // ":INITIALIZE"
            SetSeparators(4, 0, 0, 0, 0, 0);
            Combo6(4).addItems(blockList());
            Combo6(4).select(0);
            Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        } else if (t == 1) { // ":NEXT", whose data string holds its own commas
            SetSeparators(4, 0, 5, 1, 0, 0);
            Combo6(4).addItems(blockList());
            Combo6(4).select(0);
            Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
            Text6(5).setText(u"1,0"_s);
            Text6(5).show();
            Text6(5).setToolTip(u"データ列を設定します"_s);
        }
        break;
    case 3: // ":READ"
        Combo6(4).addItems(blockList());
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        switch (t) {
        case 0: // ":INITIALIZE"
        case 3: // ":FORMAT?"
            SetSeparators(4, 0, 0, 0, 0, 0);
            break;
        case 1: // ":NEXT?"
            SetSeparators(4, 0, 5, 1, 0, 0);
            Text6(5).setText(u"1"_s);
            Text6(5).show();
            Text6(5).setToolTip(u"ワード数を設定します"_s);
            break;
        case 2: // ":FORMAT"
            SetSeparators(4, 0, 5, 1, 0, 0);
            Combo6(5).show();
            Combo6(5).addItems(formatList());
            Combo6(5).addItem(u"CODE"_s);
            Combo6(5).select(2);
            Combo6(5).setToolTip(u"データ形式を設定します"_s);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot3UnderPlay(int m, int t) {
    switch (m) {
    case 0: // ":ASSIGN": the block choice offers "1" first
        Combo6(4).addItems({u"1"_s, u"0"_s});
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        Text6(5).setText(u"1"_s);
        Text6(5).show();
        Text6(5).setToolTip(u"データ数を設定します"_s);
        break;
    case 1: // ":ASSIGN?"
    case 3: // ":REPEAT?"
    case 5: // ":STATE?"
        Combo6(4).hide();
        Combo6(3).setToolTip(u"チャネルを設定します"_s);
        break;
    case 2: // ":REPEAT"
        Text6(4).setText(u"1"_s);
        Text6(4).show();
        Text6(4).setToolTip(u"繰り返し回数を設定します"_s);
        Combo6(4).hide();
        break;
    case 4: // ":START"
        Combo6(4).addItems({u"ENABLE"_s, u"DISABLE"_s});
        Combo6(4).select(1);
        Combo6(3).setToolTip(u"チャネルを設定します"_s);
        Combo6(4).setToolTip(u"コマンドを設定します"_s);
        break;
    case 6: // ":CLOCK": the output moves to slot 4, after the level
        Combo6(4).addItems(outputList());
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"パラメータを設定します"_s);
        if (t == 0) { // ":LEVEL"
            SetSeparators(4, 0, 5, 1, 0, 0);
            Text6(5).show();
            Text6(5).setText(u"1"_s);
        } else if (t == 1) { // ":LEVEL?"
            SetSeparators(4, 0, 0, 0, 0, 0);
        }
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot3UnderStatus(int t) {
    if (t == 1 || t == 4) { // ":TRANSITION", ":ENABLE" take a mask
        SetSeparators(4, 0, 0, 0, 0, 0);
        Combo6(4).hide();
        Text6(4).show();
        Text6(4).setText(u"255"_s);
        Text6(4).setToolTip(u"パラメータを設定します"_s);
    } else {
        SetSeparators(0, 0, 0, 0, 0, 0);
        Combo6(4).hide();
    }
}
