/*
 * Drives a CommandRow without widgets and compares what it shows with fixed expectations for its
 * commands. The data tables hold a path of list entries, one per slot from slot 1 on; a test
 * replays such a path on a freshly loaded row with rowprobe::follow and then reads back the
 * preview line, the shown slots, the separators, the tool tips or the list contents. Picks must
 * run from left to right, because a pick in slots 1 to 3 lays out the slots after it and puts
 * their defaults back. A pick in slot 4 or 5 only changes the preview.
 */
#include "composer/CommandRow.h"
#include "support/RowProbe.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The hints are compared as exact text. In English they read: sets the kind of command, the
// parameter, the output data, the data format, the block number, the number of words, the data
// sequence, the number of data, the channel, the repeat count, the command.
const QString tipKind = u"コマンドの種類を設定します"_s;
const QString tipParam = u"パラメータを設定します"_s;
const QString tipOutData = u"出力データを設定します"_s;
const QString tipFormat = u"データ形式を設定します"_s;
const QString tipBlock = u"ブロック番号を設定します"_s;
const QString tipWords = u"ワード数を設定します"_s;
const QString tipDataSeq = u"データ列を設定します"_s;
const QString tipDataCount = u"データ数を設定します"_s;
// Several lists of outputs carry this hint while others with the same entries carry tipParam, so
// the two cannot be swapped: ":PLAY:START" expects the channel hint in slot 3, ":PLAY:REPEAT" the
// parameter hint.
const QString tipChannel = u"チャネルを設定します"_s;
const QString tipRepeat = u"繰り返し回数を設定します"_s;
// Expected for the ENABLE and DISABLE list of ":PLAY:START"; lists of sub-headers mostly expect
// tipKind instead.
const QString tipCommand = u"コマンドを設定します"_s;

// The order counts, because the lists are compared entry by entry and the first one, BYTE0, is the
// default pick. The 19 entries are BYTE0, BYTE1, WORD and two groups of eight, LD11 to LD18 and
// LD21 to LD28.
const QStringList outputEntries{u"BYTE0"_s, u"BYTE1"_s, u"WORD"_s, u"LD11"_s, u"LD12"_s,
                                u"LD13"_s,  u"LD14"_s,  u"LD15"_s, u"LD16"_s, u"LD17"_s,
                                u"LD18"_s,  u"LD21"_s,  u"LD22"_s, u"LD23"_s, u"LD24"_s,
                                u"LD25"_s,  u"LD26"_s,  u"LD27"_s, u"LD28"_s};

// A row as the main window's load leaves it.
struct LoadedRow {
    // The member is constructed before this body runs, so LoadHeaders works on a complete row.
    // Each test builds its own LoadedRow, so no picks or typed text carry over from one data row
    // to the next.
    LoadedRow() { row.LoadHeaders(); }
    CommandRow row;
};

} // namespace

// Qt Test finds the table of a test by name, the test's own name plus "_data", and runs the test
// once per table row. Renaming one of such a pair means renaming the other.
class CommandTreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCommand_data();
    void everyCommand();
    void listContents_data();
    void listContents();
    void startUpRow();
    void pickResetsLaterSlots_data();
    void pickResetsLaterSlots();
    void pickInSlot4Or5ChangesOnlyThePreview_data();
    void pickInSlot4Or5ChangesOnlyThePreview();
    void logicalFollowsTheOutput();
    void outputDataIsTypedAndResetByTheNextOutput();
    void headerAloneHidesTheParameterSlots();
    void typedTextStandsUnchanged_data();
    void typedTextStandsUnchanged();
    void playSlot2LaysOutSlot3Twice_data();
    void playSlot2LaysOutSlot3Twice();
    void playRepeatPreviewFollowsTheNestedRuns();
    void clockMovesTheOutputToSlot4();
    void reselectionByTheProgramLaysOutAgain();
    void toolTipsLeftOpenByTheTree();
};

// One row for each of the 39 commands, the same number that the random walk expects to meet. A
// path may stop early, since the defaults fill the rest: picking ":MEMORY" alone already gives
// ":MEMORY:ASSIGN 0,1".
void CommandTreeTest::everyCommand_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("separators");
    QTest::addColumn<QStringList>("toolTips");

    // Expected as the tool tip of a slot that shows neither list nor field.
    const QString none;
    // The values must be streamed in the order of the columns above. Qt Test checks their types,
    // but line, kinds and separators are all QString, so swapping two of them would only show up
    // as a failed comparison.
    auto row = [](const char *name, const QStringList &path, const QString &line,
                  const QString &kinds, const QString &separators, const QStringList &tips) {
        QTest::newRow(name) << path << line << kinds << separators << tips;
    };

    // Kinds and separators have one character each for slots 2 to 5. In kinds, L is a shown list,
    // F a shown field and a dot neither. In separators, an underscore is a blank before the slot,
    // a comma is a comma, and a dot is nothing. Here BYTE0 is a list after a blank and 255 a field
    // after a comma, which gives "LF.." and "_,..".
    row(":OUTPUT", {u":OUTPUT"_s}, u":OUTPUT BYTE0,255"_s, u"LF.."_s, u"_,.."_s,
        {tipParam, tipOutData, none, none});
    row(":OUTPUT?", {u":OUTPUT?"_s}, u":OUTPUT? BYTE0,DECIMAL"_s, u"LL.."_s, u"_,.."_s,
        {tipParam, tipFormat, none, none});

    row(":MEMORY:ASSIGN", {u":MEMORY"_s}, u":MEMORY:ASSIGN 0,1"_s, u"LLF."_s, u"._,."_s,
        {tipKind, tipBlock, tipWords, none});
    row(":MEMORY:ASSIGN?", {u":MEMORY"_s, u":ASSIGN?"_s}, u":MEMORY:ASSIGN? 0"_s, u"LL.."_s,
        u"._.."_s, {tipKind, tipBlock, none, none});
    row(":MEMORY:WRITE:INITIALIZE", {u":MEMORY"_s, u":WRITE"_s}, u":MEMORY:WRITE:INITIALIZE 0"_s,
        u"LLL."_s, u".._."_s, {tipKind, tipKind, tipBlock, none});
    // The comma in "1,0" belongs to the default text of the field in slot 5, not to a separator.
    // That is why three values stand in the line although the row has just one comma between
    // slots, the one before slot 5.
    row(":MEMORY:WRITE:NEXT", {u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s},
        u":MEMORY:WRITE:NEXT 0,1,0"_s, u"LLLF"_s, u".._,"_s,
        {tipKind, tipKind, tipBlock, tipDataSeq});
    row(":MEMORY:READ:INITIALIZE", {u":MEMORY"_s, u":READ"_s}, u":MEMORY:READ:INITIALIZE 0"_s,
        u"LLL."_s, u".._."_s, {tipKind, tipKind, tipBlock, none});
    row(":MEMORY:READ:NEXT?", {u":MEMORY"_s, u":READ"_s, u":NEXT?"_s}, u":MEMORY:READ:NEXT? 0,1"_s,
        u"LLLF"_s, u".._,"_s, {tipKind, tipKind, tipBlock, tipWords});
    row(":MEMORY:READ:FORMAT", {u":MEMORY"_s, u":READ"_s, u":FORMAT"_s},
        u":MEMORY:READ:FORMAT 0,DECIMAL"_s, u"LLLL"_s, u".._,"_s,
        {tipKind, tipKind, tipBlock, tipFormat});
    row(":MEMORY:READ:FORMAT?", {u":MEMORY"_s, u":READ"_s, u":FORMAT?"_s},
        u":MEMORY:READ:FORMAT? 0"_s, u"LLL."_s, u".._."_s, {tipKind, tipKind, tipBlock, none});

    row(":PLAY:ASSIGN", {u":PLAY"_s}, u":PLAY:ASSIGN BYTE0,1,1"_s, u"LLLF"_s, u"._,,"_s,
        {tipKind, tipParam, tipBlock, tipDataCount});
    row(":PLAY:ASSIGN?", {u":PLAY"_s, u":ASSIGN?"_s}, u":PLAY:ASSIGN? BYTE0"_s, u"LL.."_s,
        u"._.."_s, {tipKind, tipChannel, none, none});
    row(":PLAY:REPEAT?", {u":PLAY"_s, u":REPEAT?"_s}, u":PLAY:REPEAT? BYTE0"_s, u"LL.."_s,
        u"._.."_s, {tipKind, tipChannel, none, none});
    row(":PLAY:STATE?", {u":PLAY"_s, u":STATE?"_s}, u":PLAY:STATE? BYTE0"_s, u"LL.."_s, u"._.."_s,
        {tipKind, tipChannel, none, none});
    row(":PLAY:REPEAT", {u":PLAY"_s, u":REPEAT"_s}, u":PLAY:REPEAT BYTE0,1"_s, u"LLF."_s, u"._,."_s,
        {tipKind, tipParam, tipRepeat, none});
    row(":PLAY:START", {u":PLAY"_s, u":START"_s}, u":PLAY:START BYTE0,DISABLE"_s, u"LLL."_s,
        u"._,."_s, {tipKind, tipChannel, tipCommand, none});
    // The level field gets no tool tip of its own; it keeps the one of ":PLAY:ASSIGN".
    row(":PLAY:CLOCK:LEVEL", {u":PLAY"_s, u":CLOCK"_s}, u":PLAY:CLOCK:LEVEL BYTE0,1"_s, u"LLLF"_s,
        u".._,"_s, {tipKind, tipParam, tipParam, tipDataCount});
    // Slot 3 holds a sub-header here, yet its expected hint is the parameter hint and not the one
    // for the kind of command.
    row(":PLAY:CLOCK:LEVEL?", {u":PLAY"_s, u":CLOCK"_s, u":LEVEL?"_s},
        u":PLAY:CLOCK:LEVEL? BYTE0"_s, u"LLL."_s, u".._."_s, {tipKind, tipParam, tipParam, none});

    // The status commands without a value show two lists of sub-headers and no separators; those
    // in maskStatus add a field in slot 4, filled with 255, after a blank.
    const QStringList bareStatus{tipKind, tipKind, none, none};
    const QStringList maskStatus{tipKind, tipKind, tipParam, none};
    // The path needs the header alone, because ":EXTERNAL" is the sole entry of slot 2 and
    // ":CONDITION?" the first of slot 3.
    row(":STATUS:EXTERNAL:CONDITION?", {u":STATUS"_s}, u":STATUS:EXTERNAL:CONDITION?"_s, u"LL.."_s,
        u"...."_s, bareStatus);
    row(":STATUS:EXTERNAL:TRANSITION", {u":STATUS"_s, u":EXTERNAL"_s, u":TRANSITION"_s},
        u":STATUS:EXTERNAL:TRANSITION 255"_s, u"LLF."_s, u".._."_s, maskStatus);
    row(":STATUS:EXTERNAL:TRANSITION?", {u":STATUS"_s, u":EXTERNAL"_s, u":TRANSITION?"_s},
        u":STATUS:EXTERNAL:TRANSITION?"_s, u"LL.."_s, u"...."_s, bareStatus);
    row(":STATUS:EXTERNAL:EVENT?", {u":STATUS"_s, u":EXTERNAL"_s, u":EVENT?"_s},
        u":STATUS:EXTERNAL:EVENT?"_s, u"LL.."_s, u"...."_s, bareStatus);
    row(":STATUS:EXTERNAL:ENABLE", {u":STATUS"_s, u":EXTERNAL"_s, u":ENABLE"_s},
        u":STATUS:EXTERNAL:ENABLE 255"_s, u"LLF."_s, u".._."_s, maskStatus);
    row(":STATUS:EXTERNAL:ENABLE?", {u":STATUS"_s, u":EXTERNAL"_s, u":ENABLE?"_s},
        u":STATUS:EXTERNAL:ENABLE?"_s, u"LL.."_s, u"...."_s, bareStatus);

    const QStringList noTips{none, none, none, none};
    // These 15 of the 20 headers are complete commands: slots 2 to 5 stay empty and the preview is
    // the header itself. ":MEMORY?" belongs here because it is an entry of slot 1, not a
    // sub-header of ":MEMORY".
    for (const char *header :
         {":MEMORY?", ":ABORT", "*IDN?", "*RST", "*OPC", "*OPC?", "*WAI", "*CLS", "*STB?", "*SRE",
          "*SRE?", "*ESR?", "*ESE", "*ESE?", "*TRG"}) {
        const QString text = QString::fromLatin1(header);
        row(header, {text}, text, u"...."_s, u"...."_s, noTips);
    }
}

// Replays the path and checks five views of the same row. The preview is compared both as the row
// reports it and as the shown pieces join up, so a correct line above wrongly shown slots still
// fails.
void CommandTreeTest::everyCommand() {
    QFETCH(QStringList, path);
    QFETCH(QString, line);
    QFETCH(QString, kinds);
    QFETCH(QString, separators);
    QFETCH(QStringList, toolTips);

    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, path));

    QCOMPARE(row.Label4(), line);
    QCOMPARE(rowprobe::joinedPieces(row), line);
    QCOMPARE(rowprobe::slotKinds(row), kinds);
    QCOMPARE(rowprobe::separators(row), separators);
    QCOMPARE(rowprobe::toolTips(row), toolTips);
}

// Each row names the picks that lead to a list, the slot that holds it, its entries in order and
// the index selected by default.
void CommandTreeTest::listContents_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");

    const QStringList formats{u"BINARY"_s, u"OCTAL"_s, u"DECIMAL"_s, u"HEX"_s};
    QTest::newRow("headers") << QStringList{u":OUTPUT"_s} << 1
                             << QStringList{u":OUTPUT"_s,  u":OUTPUT?"_s, u":MEMORY"_s,
                                            u":MEMORY?"_s, u":PLAY"_s,    u":STATUS"_s,
                                            u":ABORT"_s,   u"*IDN?"_s,    u"*RST"_s,
                                            u"*OPC"_s,     u"*OPC?"_s,    u"*WAI"_s,
                                            u"*CLS"_s,     u"*STB?"_s,    u"*SRE"_s,
                                            u"*SRE?"_s,    u"*ESR?"_s,    u"*ESE"_s,
                                            u"*ESE?"_s,    u"*TRG"_s}
                             << 0;
    QTest::newRow(":OUTPUT outputs") << QStringList{u":OUTPUT"_s} << 2 << outputEntries << 0;
    // The default is not the first entry: index 2 is DECIMAL.
    QTest::newRow(":OUTPUT? formats") << QStringList{u":OUTPUT?"_s} << 3 << formats << 2;
    // LOGICAL is appended after HEX, so the default index 2 still means DECIMAL in the longer
    // list.
    QTest::newRow(":OUTPUT? LD28 formats")
        << QStringList{u":OUTPUT?"_s, u"LD28"_s} << 3 << (formats + QStringList{u"LOGICAL"_s}) << 2;
    QTest::newRow(":MEMORY sub-headers")
        << QStringList{u":MEMORY"_s} << 2
        << QStringList{u":ASSIGN"_s, u":ASSIGN?"_s, u":WRITE"_s, u":READ"_s} << 0;
    QTest::newRow(":MEMORY:ASSIGN blocks")
        << QStringList{u":MEMORY"_s} << 3 << QStringList{u"0"_s, u"1"_s} << 0;
    QTest::newRow(":MEMORY:WRITE sub-headers") << QStringList{u":MEMORY"_s, u":WRITE"_s} << 3
                                               << QStringList{u":INITIALIZE"_s, u":NEXT"_s} << 0;
    QTest::newRow(":MEMORY:WRITE:NEXT blocks") << QStringList{u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s}
                                               << 4 << QStringList{u"0"_s, u"1"_s} << 0;
    QTest::newRow(":MEMORY:READ sub-headers")
        << QStringList{u":MEMORY"_s, u":READ"_s} << 3
        << QStringList{u":INITIALIZE"_s, u":NEXT?"_s, u":FORMAT"_s, u":FORMAT?"_s} << 0;
    QTest::newRow(":MEMORY:READ:FORMAT formats")
        << QStringList{u":MEMORY"_s, u":READ"_s, u":FORMAT"_s} << 5
        << (formats + QStringList{u"CODE"_s}) << 2;
    QTest::newRow(":PLAY sub-headers")
        << QStringList{u":PLAY"_s} << 2
        << QStringList{u":ASSIGN"_s, u":ASSIGN?"_s, u":REPEAT"_s, u":REPEAT?"_s,
                       u":START"_s,  u":STATE?"_s,  u":CLOCK"_s}
        << 0;
    QTest::newRow(":PLAY:ASSIGN outputs") << QStringList{u":PLAY"_s} << 3 << outputEntries << 0;
    // The blocks stand in reverse order compared with the ":MEMORY" lists. Index 0 therefore
    // selects block 1, which is the first 1 in ":PLAY:ASSIGN BYTE0,1,1".
    QTest::newRow(":PLAY:ASSIGN blocks, 1 first")
        << QStringList{u":PLAY"_s} << 4 << QStringList{u"1"_s, u"0"_s} << 0;
    // Index 1 makes DISABLE the default, so a start command has to be switched to ENABLE by a
    // pick.
    QTest::newRow(":PLAY:START commands")
        << QStringList{u":PLAY"_s, u":START"_s} << 4 << QStringList{u"ENABLE"_s, u"DISABLE"_s} << 1;
    QTest::newRow(":PLAY:CLOCK levels")
        << QStringList{u":PLAY"_s, u":CLOCK"_s} << 3 << QStringList{u":LEVEL"_s, u":LEVEL?"_s} << 0;
    // The outputs sit in slot 4 here, because ":LEVEL?" already takes slot 3.
    QTest::newRow(":PLAY:CLOCK:LEVEL? outputs")
        << QStringList{u":PLAY"_s, u":CLOCK"_s, u":LEVEL?"_s} << 4 << outputEntries << 0;
    QTest::newRow(":STATUS sub-headers")
        << QStringList{u":STATUS"_s} << 2 << QStringList{u":EXTERNAL"_s} << 0;
    QTest::newRow(":STATUS:EXTERNAL sub-headers")
        << QStringList{u":STATUS"_s} << 3
        << QStringList{u":CONDITION?"_s, u":TRANSITION"_s, u":TRANSITION?"_s,
                       u":EVENT?"_s,     u":ENABLE"_s,     u":ENABLE?"_s}
        << 0;
}

void CommandTreeTest::listContents() {
    QFETCH(QStringList, path);
    QFETCH(int, slot);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);

    LoadedRow loaded;
    QVERIFY(rowprobe::follow(loaded.row, path));
    QCOMPARE(loaded.row.Combo6(slot).entries(), entries);
    QCOMPARE(loaded.row.Combo6(slot).currentIndex(), selected);
}

// Makes no pick at all: LoadHeaders by itself must select the first header and lay out its slots.
void CommandTreeTest::startUpRow() {
    LoadedRow loaded;
    const CommandRow &row = loaded.row;
    QCOMPARE(row.Combo6(1).text(), u":OUTPUT"_s);
    QCOMPARE(row.Label4(), u":OUTPUT BYTE0,255"_s);
    QCOMPARE(rowprobe::slotKinds(row), u"LF.."_s);
    QCOMPARE(rowprobe::separators(row), u"_,.."_s);
    // The fields of slots 4 and 5 are hidden, not emptied.
    QCOMPARE(row.Text6(4).text(), u"Text6"_s);
    QCOMPARE(row.Text6(5).text(), u"Text6"_s);
}

// The path ends with the pick in the slot under test, so its length equals the slot number. That
// slot needs at least two entries, since the test picks a neighbour and comes back; slot 2 of
// ":STATUS", with ":EXTERNAL" alone, could not serve.
void CommandTreeTest::pickResetsLaterSlots_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("slot");

    QTest::newRow(":OUTPUT, slot 1") << QStringList{u":OUTPUT"_s} << 1;
    QTest::newRow(":OUTPUT BYTE1, slot 2") << QStringList{u":OUTPUT"_s, u"BYTE1"_s} << 2;
    QTest::newRow(":OUTPUT? LD11, slot 2") << QStringList{u":OUTPUT?"_s, u"LD11"_s} << 2;
    QTest::newRow(":MEMORY:ASSIGN, slot 1") << QStringList{u":MEMORY"_s} << 1;
    QTest::newRow(":MEMORY:WRITE, slot 2") << QStringList{u":MEMORY"_s, u":WRITE"_s} << 2;
    QTest::newRow(":MEMORY:WRITE:NEXT, slot 3")
        << QStringList{u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s} << 3;
    QTest::newRow(":MEMORY:READ:FORMAT, slot 3")
        << QStringList{u":MEMORY"_s, u":READ"_s, u":FORMAT"_s} << 3;
    QTest::newRow(":PLAY:ASSIGN, slot 1") << QStringList{u":PLAY"_s} << 1;
    QTest::newRow(":PLAY:ASSIGN LD13, slot 3")
        << QStringList{u":PLAY"_s, u":ASSIGN"_s, u"LD13"_s} << 3;
    QTest::newRow(":PLAY:START, slot 2") << QStringList{u":PLAY"_s, u":START"_s} << 2;
    QTest::newRow(":PLAY:CLOCK:LEVEL, slot 3")
        << QStringList{u":PLAY"_s, u":CLOCK"_s, u":LEVEL"_s} << 3;
    QTest::newRow(":STATUS:EXTERNAL:ENABLE, slot 3")
        << QStringList{u":STATUS"_s, u":EXTERNAL"_s, u":ENABLE"_s} << 3;
}

// Changes every shown list and field after slot k away from its default, slot by slot.
static void disturbAfter(CommandRow &row, int k) {
    // The slots must go upwards, because a pick in an early slot resets the later ones. For
    // ":OUTPUT" with k = 1, slot 2 goes to LD28, which puts 255 back into slot 3, and then slot 3
    // gets the typed text. In the other order the typed text would be lost.
    for (int i = k + 1; i <= 5; ++i) {
        ListControl &list = row.Combo6(i);
        // A list with one entry has nothing else to pick.
        if (list.visible() && list.count() > 1)
            list.select(list.count() - 1);
        // Fields exist from slot 3 on, hence the bound before Text6 is asked for.
        if (i >= 3 && row.Text6(i).visible())
            row.Text6(i).setText(u" typed, by hand "_s);
    }
}

// Compares a row that was changed, left and returned to with a fresh row that took the same path.
// Layout, values and preview must all agree, so nothing of the earlier state may survive the pick.
void CommandTreeTest::pickResetsLaterSlots() {
    QFETCH(QStringList, path);
    QFETCH(int, slot);

    LoadedRow fresh;
    QVERIFY(rowprobe::follow(fresh.row, path));

    LoadedRow used;
    CommandRow &row = used.row;
    QVERIFY(rowprobe::follow(row, path));
    disturbAfter(row, slot);
    // Guards the test itself: if the changes had no effect, the comparisons at the end would pass
    // without proving a reset.
    QVERIFY(rowprobe::describeValues(row) != rowprobe::describeValues(fresh.row));

    // Away to another entry of the same slot and back, as the operator would.
    ListControl &list = row.Combo6(slot);
    // Taken before moving away, as the index to return to. The remainder wraps from the last entry
    // to the first: ":NEXT" at index 1 of 2 goes to (1 + 1) % 2 = 0, ":INITIALIZE", while LD13 at
    // index 5 of 19 goes to LD14 at 6.
    const int target = list.currentIndex();
    list.select((target + 1) % list.count());
    // Disturbs the neighbour's slots too, so that the return pick meets changed values and not
    // just the neighbour's defaults.
    disturbAfter(row, slot);
    list.select(target);

    QCOMPARE(rowprobe::describeLayout(row), rowprobe::describeLayout(fresh.row));
    QCOMPARE(rowprobe::describeValues(row), rowprobe::describeValues(fresh.row));
    QCOMPARE(row.Label4(), fresh.row.Label4());
}

void CommandTreeTest::pickInSlot4Or5ChangesOnlyThePreview_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("line");

    QTest::newRow(":PLAY:ASSIGN block 0")
        << QStringList{u":PLAY"_s} << 4 << u"0"_s << u":PLAY:ASSIGN BYTE0,0,1"_s;
    QTest::newRow(":PLAY:START ENABLE") << QStringList{u":PLAY"_s, u":START"_s} << 4 << u"ENABLE"_s
                                        << u":PLAY:START BYTE0,ENABLE"_s;
    QTest::newRow(":PLAY:CLOCK:LEVEL LD21")
        << QStringList{u":PLAY"_s, u":CLOCK"_s} << 4 << u"LD21"_s << u":PLAY:CLOCK:LEVEL LD21,1"_s;
    QTest::newRow(":MEMORY:READ:FORMAT CODE") << QStringList{u":MEMORY"_s, u":READ"_s, u":FORMAT"_s}
                                              << 5 << u"CODE"_s << u":MEMORY:READ:FORMAT 0,CODE"_s;
}

// Picks an entry in slot 4 or 5 and checks that the layout stands and typed text survives, then
// checks the resulting line.
void CommandTreeTest::pickInSlot4Or5ChangesOnlyThePreview() {
    QFETCH(QStringList, path);
    QFETCH(int, slot);
    QFETCH(QString, entry);
    QFETCH(QString, line);

    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, path));
    // A typed value after the pick would be lost if the pick laid anything out again.
    for (int i = 3; i <= 5; ++i)
        row.Text6(i).setText(u"kept"_s);
    // Both are taken after typing, so the later comparisons isolate the effect of the pick.
    const QString layout = rowprobe::describeLayout(row);
    const QString typedLine = row.Label4();

    QVERIFY(rowprobe::pick(row, slot, entry));
    QCOMPARE(rowprobe::describeLayout(row), layout);
    // Hidden fields do not reach the preview, so the expected count depends on the command: 1 for
    // ":PLAY:ASSIGN", whose slot 5 is a field, and 0 for ":PLAY:START", which shows lists only.
    QCOMPARE(row.Label4().count(u"kept"_s), typedLine.count(u"kept"_s));
    // Replaces the marker with a plain value so that the line can match the table. For
    // ":PLAY:ASSIGN" with block 0 that gives "BYTE0,0,1"; commands without a shown field are not
    // affected.
    for (int i = 3; i <= 5; ++i)
        row.Text6(i).setText(u"1"_s);
    QCOMPARE(row.Label4(), line);
}

// The format list is rebuilt on each pick in slot 2: the LD outputs tried here and in the table
// offer LOGICAL as a fifth format, while BYTE0 and WORD stop at four.
void CommandTreeTest::logicalFollowsTheOutput() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":OUTPUT?"_s}));
    QCOMPARE(row.Combo6(3).count(), 4);

    QVERIFY(rowprobe::pick(row, 2, u"LD11"_s));
    QCOMPARE(row.Combo6(3).count(), 5);
    QCOMPARE(row.Combo6(3).entries().last(), u"LOGICAL"_s);
    QCOMPARE(row.Combo6(3).text(), u"DECIMAL"_s);
    QCOMPARE(row.Label4(), u":OUTPUT? LD11,DECIMAL"_s);

    // LOGICAL is selected on purpose before moving to WORD, whose list lacks it. The selection
    // must then fall back to DECIMAL and not stay on an entry that is gone.
    QVERIFY(rowprobe::pick(row, 3, u"LOGICAL"_s));
    QCOMPARE(row.Label4(), u":OUTPUT? LD11,LOGICAL"_s);

    QVERIFY(rowprobe::pick(row, 2, u"WORD"_s));
    QCOMPARE(row.Combo6(3).count(), 4);
    QVERIFY(!row.Combo6(3).entries().contains(u"LOGICAL"_s));
    QCOMPARE(row.Combo6(3).text(), u"DECIMAL"_s);
    QCOMPARE(row.Label4(), u":OUTPUT? WORD,DECIMAL"_s);
}

// Typed output data belongs to the output it was typed for: 128 reaches the line for BYTE0, and
// the pick of BYTE1 brings back the default 255.
void CommandTreeTest::outputDataIsTypedAndResetByTheNextOutput() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    row.Text6(3).setText(u"128"_s);
    QCOMPARE(row.Label4(), u":OUTPUT BYTE0,128"_s);
    QVERIFY(rowprobe::pick(row, 2, u"BYTE1"_s));
    QCOMPARE(row.Label4(), u":OUTPUT BYTE1,255"_s);
}

// Goes from rows that fill more slots to rows that fill fewer, where lists, fields or separators
// could be left standing.
void CommandTreeTest::headerAloneHidesTheParameterSlots() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":PLAY"_s}));
    QCOMPARE(rowprobe::slotKinds(row), u"LLLF"_s);
    QCOMPARE(rowprobe::separators(row), u"._,,"_s);

    QVERIFY(rowprobe::pick(row, 1, u":OUTPUT"_s));
    QVERIFY(!row.Combo6(4).visible());
    QVERIFY(!row.Combo6(5).visible());
    QVERIFY(!row.Text6(4).visible());
    QVERIFY(!row.Text6(5).visible());
    QVERIFY(!row.Label3(4).visible());
    QVERIFY(!row.Label3(5).visible());
    QCOMPARE(row.Label4(), u":OUTPUT BYTE0,255"_s);

    // From a full row to a header alone: nothing of the parameters is left.
    QVERIFY(rowprobe::follow(row, {u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s}));
    // The row before this pick shows slots 2 to 5 as "LLLF", so each of them has something to
    // hide.
    QVERIFY(rowprobe::pick(row, 1, u"*ESE"_s));
    QCOMPARE(rowprobe::slotKinds(row), u"...."_s);
    QCOMPARE(rowprobe::separators(row), u"...."_s);
    QCOMPARE(row.Label4(), u"*ESE"_s);
}

// The expected lines contain the typed text as it is, without trimming or checking.
void CommandTreeTest::typedTextStandsUnchanged_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");

    QTest::newRow("blanks around")
        << QStringList{u":OUTPUT"_s} << 3 << u"  12 "_s << u":OUTPUT BYTE0,  12 "_s;
    QTest::newRow("commas") << QStringList{u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s} << 5
                            << u"1,2,,3,"_s << u":MEMORY:WRITE:NEXT 0,1,2,,3,"_s;
    // The separator depends on the slot being shown, not on its text, so an emptied field leaves
    // the comma at the end of the line.
    QTest::newRow("emptied") << QStringList{u":PLAY"_s, u":REPEAT"_s} << 4 << QString()
                             << u":PLAY:REPEAT BYTE0,"_s;
    // The line ends in two blanks: the separator before slot 4 and the typed one.
    QTest::newRow("blank only") << QStringList{u":STATUS"_s, u":EXTERNAL"_s, u":ENABLE"_s} << 4
                                << u" "_s << u":STATUS:EXTERNAL:ENABLE  "_s;
    QTest::newRow("half-width kana") << QStringList{u":PLAY"_s} << 5 << u"\uFF71 \uFF72"_s
                                     << u":PLAY:ASSIGN BYTE0,1,\uFF71 \uFF72"_s;
}

void CommandTreeTest::typedTextStandsUnchanged() {
    QFETCH(QStringList, path);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, line);

    LoadedRow loaded;
    QVERIFY(rowprobe::follow(loaded.row, path));
    loaded.row.Text6(field).setText(typed);
    QCOMPARE(loaded.row.Label4(), line);
}

void CommandTreeTest::playSlot2LaysOutSlot3Twice_data() {
    QTest::addColumn<QString>("subHeader");
    QTest::addColumn<QString>("slot3ToolTip");

    // The second layout of slot 3 decides its tool tip: the channel hint where it gives one.
    QTest::newRow(":ASSIGN") << u":ASSIGN"_s << tipParam;
    QTest::newRow(":ASSIGN?") << u":ASSIGN?"_s << tipChannel;
    QTest::newRow(":REPEAT") << u":REPEAT"_s << tipParam;
    QTest::newRow(":REPEAT?") << u":REPEAT?"_s << tipChannel;
    QTest::newRow(":START") << u":START"_s << tipChannel;
    QTest::newRow(":STATE?") << u":STATE?"_s << tipChannel;
    QTest::newRow(":CLOCK") << u":CLOCK"_s << tipParam;
}

// Counts how often a pick in slot 2 of ":PLAY" makes slot 3 report a click, which must be twice,
// and checks which hint is left afterwards.
void CommandTreeTest::playSlot2LaysOutSlot3Twice() {
    QFETCH(QString, subHeader);
    QFETCH(QString, slot3ToolTip);

    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":PLAY"_s, subHeader}));
    // Set up after the path, so its clicks are not counted. The same sub-header is then picked
    // again, which counts as a pick although it is already selected.
    QSignalSpy slot3Clicks(&row.Combo6(3), &ListControl::clicked);
    QVERIFY(rowprobe::pick(row, 2, subHeader));
    QCOMPARE(slot3Clicks.count(), 2);
    QCOMPARE(row.Combo6(3).toolTip(), slot3ToolTip);
}

// Pins the intermediate preview lines and not just the last one. An additional emission, even of
// an unchanged line, or a different order of the nested layouts fails the comparison.
void CommandTreeTest::playRepeatPreviewFollowsTheNestedRuns() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":PLAY"_s}));
    // Created once ":PLAY" is laid out, so that it records the lines of the ":REPEAT" pick alone.
    QSignalSpy lines(&row, &CommandRow::Label4Changed);

    QVERIFY(rowprobe::pick(row, 2, u":REPEAT"_s));
    QStringList seen;
    for (const QList<QVariant> &emitted : lines)
        seen << emitted.at(0).toString();
    // The first layout of slot 3 runs under the separators of ":PLAY:ASSIGN"; the count field is
    // filled while still hidden, then shown; the second layout runs under those of ":REPEAT".
    QCOMPARE(seen, (QStringList{u":PLAY:REPEAT BYTE0,,"_s, u":PLAY:REPEAT BYTE0,1,"_s,
                                u":PLAY:REPEAT BYTE0,1"_s}));
}

// With ":CLOCK", slot 3 holds ":LEVEL" or ":LEVEL?" and the output moves one slot on.
void CommandTreeTest::clockMovesTheOutputToSlot4() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":PLAY"_s, u":CLOCK"_s}));
    // Slot 3 is laid out twice; each time slot 4 is emptied before it is filled.
    QCOMPARE(row.Combo6(4).entries(), outputEntries);
    // Slot 4 is the last list here, so this pick just changes the line. The next pick, in slot 3,
    // lays out slot 4 again, which is why LD17 gives way to BYTE0 and does not come back with
    // ":LEVEL".
    QVERIFY(rowprobe::pick(row, 4, u"LD17"_s));
    QCOMPARE(row.Label4(), u":PLAY:CLOCK:LEVEL LD17,1"_s);
    QVERIFY(rowprobe::pick(row, 3, u":LEVEL?"_s));
    QCOMPARE(row.Label4(), u":PLAY:CLOCK:LEVEL? BYTE0"_s);
    QVERIFY(rowprobe::pick(row, 3, u":LEVEL"_s));
    QCOMPARE(row.Label4(), u":PLAY:CLOCK:LEVEL BYTE0,1"_s);
}

// Selecting the entry that is already current must still act as a pick. Skipping it as "no change"
// would also break the tests that pick the same sub-header twice.
void CommandTreeTest::reselectionByTheProgramLaysOutAgain() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    QVERIFY(rowprobe::follow(row, {u":MEMORY"_s, u":WRITE"_s, u":NEXT"_s}));
    row.Text6(5).setText(u"9,9"_s);
    // The typed "9,9" survives this pick because slot 4 lays nothing out.
    row.Combo6(4).select(1);
    QCOMPARE(row.Label4(), u":MEMORY:WRITE:NEXT 1,9,9"_s);

    // Slot 3 does lay out the later slots, so block 1 returns to 0 and "9,9" to the default "1,0".
    row.Combo6(3).select(row.Combo6(3).currentIndex());
    QCOMPARE(row.Label4(), u":MEMORY:WRITE:NEXT 0,1,0"_s);
}

// One row goes through the commands in turn, so each control still carries the hint of the command
// before. A layout that forgot to set its own hint would pass on a fresh row but fail here.
void CommandTreeTest::toolTipsLeftOpenByTheTree() {
    LoadedRow loaded;
    CommandRow &row = loaded.row;
    // After layouts that gave slot 4 other hints, the tree's own hints stand.
    QVERIFY(rowprobe::follow(row, {u":PLAY"_s, u":START"_s}));
    QCOMPARE(row.Combo6(4).toolTip(), tipCommand);
    QVERIFY(rowprobe::follow(row, {u":MEMORY"_s, u":READ"_s}));
    QCOMPARE(row.Combo6(4).toolTip(), tipBlock);

    QVERIFY(rowprobe::follow(row, {u":PLAY"_s, u":REPEAT"_s}));
    QCOMPARE(row.Text6(4).toolTip(), tipRepeat);
    // Slot 4 is a field in both commands, so the repeat hint must be replaced by the parameter
    // hint on the same control.
    QVERIFY(rowprobe::follow(row, {u":STATUS"_s, u":EXTERNAL"_s, u":TRANSITION"_s}));
    QCOMPARE(row.Text6(4).toolTip(), tipParam);
}

// Runs with a QCoreApplication and needs no display. A test that creates widgets does not fit in
// here, since those require a QApplication, as QTEST_MAIN sets up for the walk test.
QTEST_GUILESS_MAIN(CommandTreeTest)
#include "tst_commandtree.moc"
