/*
 * Turns a pick in one of the row's lists into the layout of the slots after it: which lists,
 * fields and separators show, what they hold and which default is chosen. Combo6_Click hands slots
 * 1 to 3 to a handler each, and the handlers for slots 2 and 3 branch on the header index. The
 * state lives in the row's controls, so each handler reads the earlier lists' indexes afresh.
 * Visibility decides the result, because BuildCommandLine joins the visible pieces after the
 * header. Choices go by index, so the order of the entries and the constants must change together.
 */
#include "composer/CommandRow.h"

using namespace Qt::Literals::StringLiterals;

// The board's command tree. Each pick derives the rest of the row from the picks before it:
// selecting an entry runs the click handling of that list at once, so a header pick lays out
// slot 2, whose first entry lays out slot 3, whose first entry lays out slots 4 and 5.

namespace {

// "BYTE0", "BYTE1", "WORD", "LD11" to "LD18", "LD21" to "LD28"; every index above 2 is an LD
// output.
QStringList outputList() {
    // Gives 3 + 8 + 8 = 19 entries, with LD11 at index 3 and LD28 at index 18.
    QStringList entries{u"BYTE0"_s, u"BYTE1"_s, u"WORD"_s};
    for (int n = 1; n <= 8; ++n)
        entries << u"LD1"_s + QString::number(n);
    for (int n = 1; n <= 8; ++n)
        entries << u"LD2"_s + QString::number(n);
    return entries;
}

// Both users of this list select index 2, so DECIMAL must stay third. Their extra entry, LOGICAL
// or CODE, is appended at index 4 and leaves that default in place.
QStringList formatList() {
    return {u"BINARY"_s, u"OCTAL"_s, u"DECIMAL"_s, u"HEX"_s};
}

QStringList blockList() {
    return {u"0"_s, u"1"_s};
}

constexpr int lastOutputWithoutLogical = 2;

namespace header {
// Positions in the list that LoadHeaders fills; an entry inserted there shifts them. Index 3,
// ":MEMORY?", falls to the default branch of pickedHeader.
constexpr int output = 0;
constexpr int outputQuery = 1;
constexpr int memory = 2;
constexpr int play = 4;
constexpr int status = 5;
} // namespace header

// The sub-headers of slot 2 under ":MEMORY" and under ":PLAY", and of slot 3 below them.
namespace memory {
constexpr int assign = 0;
constexpr int assignQuery = 1;
constexpr int write = 2;
constexpr int read = 3;
} // namespace memory

namespace memoryWrite {
constexpr int initialize = 0;
constexpr int next = 1;
} // namespace memoryWrite

namespace memoryRead {
constexpr int initialize = 0;
constexpr int nextQuery = 1;
constexpr int format = 2;
constexpr int formatQuery = 3;
} // namespace memoryRead

namespace play {
constexpr int assign = 0;
constexpr int assignQuery = 1;
constexpr int repeat = 2;
constexpr int repeatQuery = 3;
constexpr int start = 4;
constexpr int stateQuery = 5;
constexpr int clock = 6;
} // namespace play

namespace playClock {
constexpr int level = 0;
constexpr int levelQuery = 1;
} // namespace playClock

// The sub-headers of slot 3 under ":STATUS:EXTERNAL".
namespace statusExternal {
constexpr int transition = 1;
constexpr int enable = 4;
} // namespace statusExternal

} // namespace

// Calls nest: a header pick can run this for slots 1, 2, 3 and 4 before the first call returns.
// Picks in slots 4 and 5 change no other slot and just rebuild the line.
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
    // Nested selects rebuild the line too, some before the separators are set. The outermost call
    // rebuilds last, on the finished layout, so this has to follow the switch.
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
        // ":OUTPUT" selects nothing in slot 3, so pickedSlot3 does not run for it, and what the
        // previous header left in slots 4 and 5 has to be hidden here.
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
        // No select happens on this path, so no later handler would hide the fields and separators
        // of the previous header. Text6(3) is already hidden above.
        Text6(4).hide();
        Text6(5).hide();
        SetSeparators(0, 0, 0, 0, 0, 0);
        break;
    }
}

// Starts slot 3 from scratch on every pick, so a value typed for the former choice gives way to
// the default: ":OUTPUT" with WORD becomes ":OUTPUT WORD,255".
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
        // WORD, at index 2, keeps the four formats; LD11, at index 3, gets a fifth.
        if (m > lastOutputWithoutLogical)
            Combo6(3).addItem(u"LOGICAL"_s);
        Combo6(3).select(2);
        break;
    case header::memory:
        pickedSlot2UnderMemory(m);
        break;
    case header::play:
        Combo6(3).addItems(outputList());
        // This first pass already lays out slots 4 and 5 for m. Under ":CLOCK" slot 3 still holds
        // the outputs here, and BYTE0 at index 0 is taken for the level until the list is swapped
        // below.
        Combo6(3).select(0);
        // Replaces the tip that the select above may have set; the second select puts the channel
        // tip back for ":START" and the queries that take a channel.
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

// Slot 3 holds a block number or a further sub-header. Sub-headers get no separator before them,
// so they join the header directly: the defaults of ":ASSIGN" give ":MEMORY:ASSIGN 0,1".
void CommandRow::pickedSlot2UnderMemory(int m) {
    switch (m) {
    case memory::assign:
    case memory::assignQuery:
        if (m == memory::assign)
            SetSeparators(3, 0, 4, 1, 0, 0);
        else
            SetSeparators(3, 0, 0, 0, 0, 0);
        Combo6(3).addItems(blockList());
        Combo6(3).select(0);
        Combo6(3).setToolTip(u"ブロック番号を設定します"_s);
        break;
    case memory::write:
        SetSeparators(4, 0, 0, 0, 0, 0);
        Combo6(3).addItems({u":INITIALIZE"_s, u":NEXT"_s});
        Combo6(3).select(0);
        break;
    case memory::read: // slot 3 places the separators
        Combo6(3).addItems({u":INITIALIZE"_s, u":NEXT?"_s, u":FORMAT"_s, u":FORMAT?"_s});
        Combo6(3).select(0);
        break;
    default:
        break;
    }
}

// Selects nothing itself; the caller does so afterwards, once the separators or the new entries
// are in place.
void CommandRow::pickedSlot2UnderPlay(int m) {
    switch (m) {
    case play::assign:
        SetSeparators(3, 0, 4, 1, 5, 1);
        break;
    case play::assignQuery:
    case play::repeatQuery:
    case play::stateQuery:
        SetSeparators(3, 0, 0, 0, 0, 0);
        break;
    case play::repeat:
    case play::start:
        SetSeparators(3, 0, 4, 1, 0, 0);
        break;
    case play::clock: // slot 3 offers the levels; laying it out places the separators
        // The caller has already filled in the outputs; without the clear the levels would follow
        // them.
        Combo6(3).clear();
        Combo6(3).addItems({u":LEVEL"_s, u":LEVEL?"_s});
        Combo6(3).setToolTip(u"パラメータを設定します"_s);
        break;
    default:
        break;
    }
}

// Brings slots 3 to 5 to a common start, with the lists of slots 3 and 4 shown and the rest
// hidden, so the branches state only what differs.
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
    case memory::assign:
        Text6(4).show();
        Text6(4).setText(u"1"_s);
        Text6(4).setToolTip(u"ワード数を設定します"_s);
        Combo6(4).hide();
        break;
    case memory::assignQuery:
        Combo6(4).hide();
        break;
    case memory::write:
        if (t == memoryWrite::initialize) {
            // Needed although slot 2 set the same: after ":NEXT", going back to ":INITIALIZE" runs
            // only the slot 3 handling, and the comma before slot 5 must go.
            SetSeparators(4, 0, 0, 0, 0, 0);
            Combo6(4).addItems(blockList());
            Combo6(4).select(0);
            Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        } else if (t == memoryWrite::next) { // the data string holds its own commas
            SetSeparators(4, 0, 5, 1, 0, 0);
            Combo6(4).addItems(blockList());
            Combo6(4).select(0);
            Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
            // The default line is ":MEMORY:WRITE:NEXT 0,1,0", where the first 0 is the block.
            Text6(5).setText(u"1,0"_s);
            Text6(5).show();
            Text6(5).setToolTip(u"データ列を設定します"_s);
        }
        break;
    case memory::read:
        Combo6(4).addItems(blockList());
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        switch (t) {
        case memoryRead::initialize:
        case memoryRead::formatQuery:
            SetSeparators(4, 0, 0, 0, 0, 0);
            break;
        case memoryRead::nextQuery:
            SetSeparators(4, 0, 5, 1, 0, 0);
            Text6(5).setText(u"1"_s);
            Text6(5).show();
            Text6(5).setToolTip(u"ワード数を設定します"_s);
            break;
        case memoryRead::format:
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

// Separators come from pickedSlot2UnderPlay, except under ":CLOCK", where they depend on the pick
// in slot 3.
void CommandRow::pickedSlot3UnderPlay(int m, int t) {
    switch (m) {
    case play::assign: // the block choice offers "1" first
        Combo6(4).addItems({u"1"_s, u"0"_s});
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"ブロック番号を設定します"_s);
        Text6(5).setText(u"1"_s);
        Text6(5).show();
        Text6(5).setToolTip(u"データ数を設定します"_s);
        break;
    case play::assignQuery:
    case play::repeatQuery:
    case play::stateQuery:
        Combo6(4).hide();
        Combo6(3).setToolTip(u"チャネルを設定します"_s);
        break;
    case play::repeat:
        Text6(4).setText(u"1"_s);
        Text6(4).show();
        Text6(4).setToolTip(u"繰り返し回数を設定します"_s);
        Combo6(4).hide();
        break;
    case play::start:
        Combo6(4).addItems({u"ENABLE"_s, u"DISABLE"_s});
        // Index 1 makes DISABLE the default, giving ":PLAY:START BYTE0,DISABLE".
        Combo6(4).select(1);
        Combo6(3).setToolTip(u"チャネルを設定します"_s);
        Combo6(4).setToolTip(u"コマンドを設定します"_s);
        break;
    case play::clock: // the output moves to slot 4, after the level
        Combo6(4).addItems(outputList());
        Combo6(4).select(0);
        Combo6(4).setToolTip(u"パラメータを設定します"_s);
        if (t == playClock::level) {
            // Gives ":PLAY:CLOCK:LEVEL BYTE0,1"; the query below drops the comma and the value,
            // leaving ":PLAY:CLOCK:LEVEL? BYTE0".
            SetSeparators(4, 0, 5, 1, 0, 0);
            Text6(5).show();
            Text6(5).setText(u"1"_s);
        } else if (t == playClock::levelQuery) {
            SetSeparators(4, 0, 0, 0, 0, 0);
        }
        break;
    default:
        break;
    }
}

void CommandRow::pickedSlot3UnderStatus(int t) {
    if (t == statusExternal::transition || t == statusExternal::enable) { // they take a mask
        SetSeparators(4, 0, 0, 0, 0, 0);
        Combo6(4).hide();
        Text6(4).show();
        Text6(4).setText(u"255"_s);
        Text6(4).setToolTip(u"パラメータを設定します"_s);
    } else {
        // The queries end at the sub-header, as in ":STATUS:EXTERNAL:CONDITION?", so the blank
        // that a mask needed before slot 4 is removed.
        SetSeparators(0, 0, 0, 0, 0, 0);
        Combo6(4).hide();
    }
}
