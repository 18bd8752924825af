/*
 * Tests the simulated board's command interpreter and the framer that cuts incoming bytes into
 * messages. Most tests are tables: a _data function lists the rows, and the function of the same
 * name runs each row on a fresh model or framer and compares what comes out. Two tests instead
 * walk the composer's row with the recursive collectors and send the lines it builds to the model,
 * which ties the two command sets together. The last ones feed the framer in pieces, and one
 * passes its messages on to the model.
 */
#include "composer/CommandRow.h"
#include "simulator/BoardModel.h"
#include "simulator/InputFramer.h"
#include "support/RowProbe.h"

#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every line the composer's row can make with its lists, the entry fields at their defaults.
void collectLines(CommandRow &row, int slot, QSet<QString> &lines) {
    // Past slot 5 every choice has been made, and the label holds the finished line. The set drops
    // lines that more than one path leads to.
    if (slot > 5) {
        lines.insert(row.Label4());
        return;
    }
    const ListControl &list = row.Combo6(slot);
    if (!list.visible() || list.count() == 0) {
        // A hidden or empty list offers no choice but does not end the line: the walk goes on with
        // the next slot.
        collectLines(row, slot + 1, lines);
        return;
    }
    // A local copy, so that the loop walks a fixed list while the picks at this depth and below
    // change the row.
    const QStringList entries = list.entries();
    for (const QString &entry : entries) {
        // A pick that fails marks the test as failed but returns from this call alone; the loops
        // of the callers carry on.
        QVERIFY(rowprobe::pick(row, slot, entry));
        collectLines(row, slot + 1, lines);
    }
}

// The default line of every header and sub-header, in the order of the composer's lists: the
// row after each pick in a list of headers or sub-headers whose later lists hold none.
void collectDefaultLines(CommandRow &row, int slot, QStringList &lines) {
    // Keywords are looked for in the first three slots only; beyond them the null pointer ends the
    // walk.
    const ListControl *list = slot <= 3 ? &row.Combo6(slot) : nullptr;
    // The tests run left to right, so first() is not reached for an empty list. Slot 1 counts as
    // headers without a look at its entries, as a header like *ESE has no colon; a later list
    // counts only when its first entry begins with one.
    const bool keywords = list && list->visible() && list->count() > 0 &&
                          (slot == 1 || list->entries().first().startsWith(u':'));
    if (!keywords) {
        // The first list of plain values stops the walk with its selection untouched, so each path
        // of keywords gives one line with its defaults.
        lines.append(row.Label4());
        return;
    }
    const QStringList entries = list->entries();
    for (const QString &entry : entries) {
        QVERIFY(rowprobe::pick(row, slot, entry));
        collectDefaultLines(row, slot + 1, lines);
    }
}

// The power-on and operation-complete bits are left out, as they may be set without anything
// having gone wrong.
constexpr int errorBits = BoardModel::QueryError | BoardModel::DeviceError |
                          BoardModel::ExecutionError | BoardModel::CommandError;

// A board past its power-on report, with the messages run.
struct Board {
    explicit Board(const QByteArrayList &setUp = {}) {
        // A new model has its power-on bit set. Clearing it first lets a test compare the whole
        // event register with the bits of its own message.
        model.execute("*CLS");
        for (const QByteArray &message : setUp)
            model.execute(message);
    }
    BoardModel model;
};

} // namespace

// Each test function builds its own models and framers, so no row depends on one that ran earlier.
class BoardModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row: what ran before, the message, its answer (empty for none) and the standard
    // event register after it.
    void commandSet_data() {
        // The values of a row must follow the order and the exact types of these columns. That is
        // why the byte strings below carry _ba: a bare literal would be stored as a QString and
        // not match.
        QTest::addColumn<QByteArrayList>("setUp");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("events");
        const QByteArrayList none;
        // 17 reads differently in each base, so a mixed-up format shows: 11 in hexadecimal,
        // 00010001 in binary, 021 in octal.
        const QByteArrayList seventeen{":OUTPUT BYTE0,17"};
        // The two kinds of refusal: a command error for a message that cannot be understood, an
        // execution error for one that is understood but cannot be carried out.
        const int cme = BoardModel::CommandError;
        const int exe = BoardModel::ExecutionError;

        QTest::newRow("*IDN? names the simulator in four fields")
            << none << "*IDN?"_ba << QByteArray(BoardModel::identity) << 0;
        QTest::newRow("an output read back in hexadecimal") << seventeen << ":OUTPUT? BYTE0,HEX"_ba
                                                            << "11"_ba << 0;
        // Binary is padded to the output's eight bits and octal to three digits, while decimal has
        // no leading zeros.
        QTest::newRow("in binary, all its bits") << seventeen << ":OUTPUT? BYTE0,BINARY"_ba
                                                 << "00010001"_ba << 0;
        QTest::newRow("in octal") << seventeen << ":OUTPUT? BYTE0,OCTAL"_ba
                                  << "021"_ba << 0;
        QTest::newRow("in decimal") << seventeen << ":OUTPUT? BYTE0,DECIMAL"_ba
                                    << "17"_ba << 0;
        QTest::newRow("the 16-bit output, set in #H form")
            << QByteArrayList{":OUTPUT WORD,#HBEEF"} << ":OUTPUT? WORD,HEX"_ba
            << "BEEF"_ba << 0;
        // The highest bit comes first, H for 1 and L for 0: 5 is 00000101, hence LLLLLHLH.
        QTest::newRow("an LD output as levels")
            << QByteArrayList{":OUTPUT LD11,5"} << ":OUTPUT? LD11,LOGICAL"_ba
            << "LLLLLHLH"_ba << 0;
        // The format is a known word that does not suit this output, so it is an execution error
        // and not a command error.
        QTest::newRow("LOGICAL is for LD outputs only") << none << ":OUTPUT? BYTE0,LOGICAL"_ba
                                                        << ""_ba << exe;
        QTest::newRow("short forms and lower case")
            << QByteArrayList{":outp byte1,3"} << ":OUTP? BYTE1,DEC"_ba
            << "3"_ba << 0;
        // An execution error does not end the message: 999 is refused, the query after it still
        // runs, and it finds the 17 of the set-up.
        QTest::newRow("out of range is ignored, and the message goes on")
            << seventeen << ":OUTPUT BYTE0,999;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << exe;
        QTest::newRow("a negative value") << none << ":OUTPUT BYTE0,-1"_ba
                                          << ""_ba << exe;
        // One more than 65535, the largest value of 16 bits.
        QTest::newRow("the 16-bit output's range") << none << ":OUTPUT WORD,65536"_ba
                                                   << ""_ba << exe;
        // An unknown output counts as an execution error, unlike the unknown header in the next
        // row.
        QTest::newRow("an output the board lacks") << none << ":OUTPUT BYTE9,1"_ba
                                                   << ""_ba << exe;
        QTest::newRow("an unknown header") << none << ":OUTPUTS BYTE0,1"_ba
                                           << ""_ba << cme;
        QTest::newRow("a missing parameter") << none << ":OUTPUT BYTE0"_ba
                                             << ""_ba << cme;
        QTest::newRow("a parameter too many") << none << ":OUTPUT BYTE0,1,2"_ba
                                              << ""_ba << cme;
        QTest::newRow("a word where a number goes") << none << ":OUTPUT BYTE0,ABC"_ba
                                                    << ""_ba << cme;
        QTest::newRow("a decimal rounded to the nearest")
            << none << ":OUTPUT BYTE0,16.6;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        // 16.5 tells the two ways of rounding apart: half to even would give 16.
        QTest::newRow("a half rounded away from zero")
            << none << ":OUTPUT BYTE0,16.5;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        QTest::newRow("a whole number written as a decimal")
            << none << ":OUTPUT BYTE0,17.0;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        QTest::newRow("an exponent") << none << ":OUTPUT BYTE0,1E1;:OUTPUT? BYTE0,DECIMAL"_ba
                                     << "10"_ba << 0;
        QTest::newRow("a mantissa and a signed exponent")
            << none << ":OUTPUT BYTE0,170e-1;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        QTest::newRow("a plus sign") << none << ":OUTPUT BYTE0,+17;:OUTPUT? BYTE0,DECIMAL"_ba
                                     << "17"_ba << 0;
        QTest::newRow("a point without digits before it")
            << none << ":OUTPUT BYTE0,.6;:OUTPUT? BYTE0,DECIMAL"_ba
            << "1"_ba << 0;
        // The range is checked after rounding: -0.4 becomes 0 and is taken, while the -1 of an
        // earlier row stays below the range.
        QTest::newRow("below zero before rounding, zero after")
            << none << ":OUTPUT BYTE0,-0.4;:OUTPUT? BYTE0,DECIMAL"_ba
            << "0"_ba << 0;
        // 255.5 rounds to 256, one past the largest byte.
        QTest::newRow("out of range once rounded") << none << ":OUTPUT BYTE0,255.5"_ba
                                                   << ""_ba << exe;
        // 1E400 is beyond what a double can hold. It is still a well-formed number, so the error
        // is one of range and not of syntax.
        QTest::newRow("an exponent past any number") << none << ":OUTPUT BYTE0,1E400"_ba
                                                     << ""_ba << exe;
        // The output starts at 17, so that the answer 0 proves the write took place and was not
        // ignored.
        QTest::newRow("an exponent below any number is zero")
            << seventeen << ":OUTPUT BYTE0,1E-400;:OUTPUT? BYTE0,DECIMAL"_ba
            << "0"_ba << 0;
        QTest::newRow("a point alone") << none << ":OUTPUT BYTE0,."_ba
                                       << ""_ba << cme;
        QTest::newRow("an exponent without digits") << none << ":OUTPUT BYTE0,1E"_ba
                                                    << ""_ba << cme;
        QTest::newRow("two points") << none << ":OUTPUT BYTE0,1.2.3"_ba
                                    << ""_ba << cme;
        // White space is allowed around the E, so this reads as 1.7E1, which is 17.
        QTest::newRow("white space before and after the exponent's E")
            << none << ":OUTPUT BYTE0,1.7 E 1;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        QTest::newRow("a tab before a signed exponent")
            << none << ":OUTPUT BYTE0,170\te-1;:OUTPUT? BYTE0,DECIMAL"_ba
            << "17"_ba << 0;
        // White space does not join digits: this is not read as 17.
        QTest::newRow("white space between two numbers") << none << ":OUTPUT BYTE0,1 7"_ba
                                                         << ""_ba << cme;
        QTest::newRow("white space after a sign") << none << ":OUTPUT BYTE0,+ 17"_ba
                                                  << ""_ba << cme;
        // The block 1.0 is taken as 1 and the count 2.2E0 is rounded to 2, which the query reads
        // back.
        QTest::newRow("a count and a block number given as decimals")
            << none << ":MEMORY:ASSIGN 1.0,2.2E0;:MEMORY:ASSIGN? 1"_ba
            << "2"_ba << 0;
        // Unlike an execution error, a command error drops the rest of the message, so the *IDN?
        // gives no answer.
        QTest::newRow("a command error ends the message") << none << ":BOGUS;*IDN?"_ba
                                                          << ""_ba << cme;
        QTest::newRow("a query of a command that has none") << none << "*RST?"_ba
                                                            << ""_ba << cme;
        // One byte outside ASCII spoils the message, although what stands before it is a valid
        // query.
        QTest::newRow("bytes that are not ASCII") << none << "*IDN?\xb1"_ba
                                                  << ""_ba << cme;
        QTest::newRow("answers of one message joined by ;")
            << seventeen << ":OUTPUT? BYTE0,HEX;*OPC?"_ba
            << "11;1"_ba << 0;

        // Block 1 is given three words and filled with 10, 65535 and 7. The first two numbers of
        // the write are the block and the count of words that follow.
        const QByteArrayList memory{":MEMORY:ASSIGN 1,3", ":MEMORY:WRITE:INITIALIZE 1",
                                    ":MEMORY:WRITE:NEXT 1,3,10,65535,7",
                                    ":MEMORY:READ:FORMAT 1,HEX"};
        QTest::newRow("memory written and read back in its format")
            << memory << ":MEMORY:READ:INITIALIZE 1;:MEMORY:READ:NEXT? 1,3"_ba
            << "000A,FFFF,0007"_ba << 0;
        // The read in the set-up has taken the first word, 10, so the next two are 65535 and 7.
        QTest::newRow("the read goes on where it stopped")
            << (memory + QByteArrayList{":MEMORY:READ:NEXT? 1,1"}) << ":MEMORY:READ:NEXT? 1,2"_ba
            << "FFFF,0007"_ba << 0;
        // Four words are asked of a block of three: the whole read is refused, and the three that
        // exist are not given.
        QTest::newRow("a read past the assigned words") << memory << ":MEMORY:READ:NEXT? 1,4"_ba
                                                        << ""_ba << exe;
        // The set-up has filled the block, so one more word has no room. Reading 000A afterwards
        // shows that the write did not wrap round to the first word.
        QTest::newRow("a write past the assigned words writes nothing")
            << memory << ":MEMORY:WRITE:NEXT 1,1,1;:MEMORY:READ:NEXT? 1,1"_ba
            << "000A"_ba << exe;
        // The count must match the words given; two are announced here and one follows. A mismatch
        // either way is a command error.
        QTest::newRow("fewer words than the write says") << none << ":MEMORY:WRITE:NEXT 0,2,5"_ba
                                                         << ""_ba << cme;
        QTest::newRow("more words than the write says") << none << ":MEMORY:WRITE:NEXT 0,1,5,6"_ba
                                                        << ""_ba << cme;
        QTest::newRow("the composer's defaults: one word assigned, one written, one read")
            << QByteArrayList{":MEMORY:ASSIGN 0,1", ":MEMORY:WRITE:INITIALIZE 0",
                              ":MEMORY:WRITE:NEXT 0,1,9", ":MEMORY:READ:INITIALIZE 0"}
            << ":MEMORY:READ:NEXT? 0,1"_ba
            << "9"_ba << 0;
        // The first answer lists both blocks: block 0 still has its 1024 words, block 1 the three
        // assigned to it.
        QTest::newRow("the assignments") << memory << ":MEMORY?;:MEMORY:ASSIGN? 1"_ba
                                         << "1024,3;3"_ba << 0;
        QTest::newRow("the read format") << memory << ":MEMORY:READ:FORMAT? 1"_ba
                                         << "HEX"_ba << 0;
        // 65 is the letter A; 7 is a control character and is shown as a point.
        QTest::newRow("CODE shows characters")
            << QByteArrayList{":MEMORY:WRITE:NEXT 0,2,65,7", ":MEMORY:READ:FORMAT 0,CODE"}
            << ":MEMORY:READ:NEXT? 0,2"_ba
            << "A,."_ba << 0;
        QTest::newRow("a block the board lacks") << none << ":MEMORY:ASSIGN 2,1"_ba
                                                 << ""_ba << exe;
        // One word more than the 1024 a block can have.
        QTest::newRow("more words than a block has") << none << ":MEMORY:ASSIGN 0,1025"_ba
                                                     << ""_ba << exe;

        // The command is well formed, but without an assignment the board has nothing to start: an
        // execution error.
        QTest::newRow("nothing to play before an assignment")
            << none << ":PLAY:START BYTE0,ENABLE"_ba
            << ""_ba << exe;
        // The assignment names the output, the block and the number of words, and has to come
        // before the start.
        const QByteArrayList playing{":PLAY:ASSIGN LD13,1,1", ":PLAY:START LD13,ENABLE"};
        QTest::newRow("a started play runs") << playing << ":PLAY:STATE? LD13;:PLAY:ASSIGN? LD13"_ba
                                             << "RUN;1,1"_ba << 0;
        QTest::newRow(":ABORT stops it") << playing << ":ABORT;:PLAY:STATE? LD13"_ba
                                         << "STOP"_ba << 0;
        QTest::newRow("DISABLE stops it")
            << playing << ":PLAY:START LD13,DISABLE;:PLAY:STATE? LD13"_ba
            << "STOP"_ba << 0;
        // Block 1 is cut to four words first, so that five are one too many.
        QTest::newRow("more data than the block holds")
            << QByteArrayList{":MEMORY:ASSIGN 1,4"} << ":PLAY:ASSIGN BYTE0,1,5"_ba
            << ""_ba << exe;
        QTest::newRow("the repeat count") << none << ":PLAY:REPEAT WORD,5;:PLAY:REPEAT? WORD"_ba
                                          << "5"_ba << 0;
        QTest::newRow("the clock level")
            << none << ":PLAY:CLOCK:LEVEL BYTE1,0;:PLAY:CLOCK:LEVEL? BYTE1"_ba
            << "0"_ba << 0;
        QTest::newRow("a clock level other than 0 and 1") << none << ":PLAY:CLOCK:LEVEL BYTE1,2"_ba
                                                          << ""_ba << exe;
        // A wrong word in place of a choice is an execution error, while a word in place of a
        // number, such as ABC above, is a command error.
        QTest::newRow("neither ENABLE nor DISABLE") << playing << ":PLAY:START LD13,GO"_ba
                                                    << ""_ba << exe;

        // Writing 3 raises bits 0 and 1, and the condition shows both. The transition mask 1 lets
        // only bit 0 through, so the event register reads 1, and 0 the second time because reading
        // clears it.
        QTest::newRow("the external inputs follow BYTE0; their rising bits are events")
            << QByteArrayList{":STATUS:EXTERNAL:TRANSITION 1", ":OUTPUT BYTE0,3"}
            << ":STATUS:EXTERNAL:CONDITION?;:STATUS:EXTERNAL:EVENT?;:STATUS:EXTERNAL:EVENT?"_ba
            << "3;1;0"_ba << 0;
        QTest::newRow("the external registers read back")
            << QByteArrayList{":STATUS:EXTERNAL:TRANSITION 7", ":STATUS:EXTERNAL:ENABLE 9"}
            << ":STATUS:EXTERNAL:TRANSITION?;:STATUS:EXTERNAL:ENABLE?"_ba
            << "7;9"_ba << 0;
        QTest::newRow("an external register beyond 8 bits")
            << none << ":STATUS:EXTERNAL:ENABLE 256"_ba
            << ""_ba << exe;

        // The output falls from 17 to 0, while the two enable masks keep the 4 and the 16 of the
        // set-up.
        QTest::newRow("*RST sets the board back, not the status enables")
            << QByteArrayList{":OUTPUT BYTE0,17", "*ESE 4", "*SRE 16"}
            << "*RST;:OUTPUT? BYTE0,DECIMAL;*ESE?;*SRE?"_ba
            << "0;4;16"_ba << 0;
        QTest::newRow("*OPC sets its bit") << none << "*OPC"_ba
                                           << ""_ba << int(BoardModel::OperationComplete);
        QTest::newRow("*WAI and *TRG are taken") << none << "*WAI;*TRG"_ba
                                                 << ""_ba << 0;
        QTest::newRow("*SRE beyond 8 bits") << none << "*SRE 256"_ba
                                            << ""_ba << exe;
        // Bit 6 is worth 64, and 255 without it is 191.
        QTest::newRow("*SRE never enables bit 6") << none << "*SRE 255;*SRE?"_ba
                                                  << "191"_ba << 0;
        QTest::newRow("*ESE as a decimal") << none << "*ESE 3.2E1;*ESE?"_ba
                                           << "32"_ba << 0;
        // Here a missing parameter stands for 0 and is no command error, unlike the missing value
        // of :OUTPUT.
        QTest::newRow("*ESE without its mask, as the composer sends it, clears it")
            << QByteArrayList{"*ESE 4"} << "*ESE;*ESE?"_ba
            << "0"_ba << 0;
        QTest::newRow("*SRE without its mask too") << QByteArrayList{"*SRE 16"} << "*SRE;*SRE?"_ba
                                                   << "0"_ba << 0;
        QTest::newRow("*ESE with two masks") << none << "*ESE 1,2"_ba
                                             << ""_ba << cme;
    }

    void commandSet() {
        QFETCH(QByteArrayList, setUp);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, answer);
        QFETCH(int, events);
        Board board(setUp);
        // A set-up that raised an event itself would be mistaken for the message's doing, so the
        // register has to be empty before the message runs.
        QCOMPARE(board.model.standardEvent(), 0);
        QCOMPARE(board.model.execute(message), answer);
        QCOMPARE(board.model.standardEvent(), events);
    }

    // Every line that the composer's tree can build is understood: no command error, and a query
    // answers.
    void everyComposedLineIsUnderstood() {
        // Only command errors count here. A line may still meet an execution error, for instance a
        // play started on a board that has no assignment.
        CommandRow row;
        row.LoadHeaders();
        QSet<QString> lines;
        collectLines(row, 1, lines);
        QSet<QString> commands;
        for (const QString &line : std::as_const(lines)) {
            // The part before the first blank names the command: ":OUTPUT? BYTE0,HEX" gives
            // ":OUTPUT?", so a query counts apart from its setting form.
            commands.insert(line.section(u' ', 0, 0));
            // A new board for each line, as the set has no fixed order and the result must not
            // depend on the lines before.
            Board board;
            const QByteArray answer = board.model.execute(line.toLatin1());
            QVERIFY2(!(board.model.standardEvent() & BoardModel::CommandError), qPrintable(line));
            // The two sides must differ: a line with a question mark needs an answer, and one
            // without it must give none.
            QVERIFY2(answer.isEmpty() != line.contains(u'?'), qPrintable(line));
        }
        // The row's 39 commands, so that none went unchecked.
        QCOMPARE(commands.size(), 39);
    }

    // An operator who goes through the composer's headers and sub-headers in their order,
    // sending each default line to one board, sets no error bit.
    void theComposersDefaultsInTheirOrderSetNoErrorBit() {
        CommandRow row;
        row.LoadHeaders();
        QStringList lines;
        collectDefaultLines(row, 1, lines);
        // The exact count keeps a walk that stopped early from passing with fewer lines.
        QCOMPARE(lines.size(), 39);
        // The write needs words assigned to its block, so the order of the lists matters to the
        // single board below.
        QVERIFY(lines.indexOf(u":MEMORY:ASSIGN 0,1"_s) <
                lines.indexOf(u":MEMORY:WRITE:NEXT 0,1,0"_s));
        // One board takes all the lines, so each meets the state that the earlier ones left
        // behind.
        Board board;
        for (const QString &line : std::as_const(lines)) {
            const QByteArray answer = board.model.execute(line.toLatin1());
            // Checked after each line and not once at the end, so that the message names the line
            // that set the bit.
            QVERIFY2(!(board.model.standardEvent() & errorBits),
                     qPrintable(line + u": "_s + QString::number(board.model.lastError())));
            QVERIFY2(answer.isEmpty() != line.contains(u'?'), qPrintable(line));
        }
        // The queue must be empty as well as the register free of error bits.
        QCOMPARE(board.model.execute(":SYSTEM:ERROR?"), "0,\"No error\""_ba);
    }

    // Each row: messages run one after another, and the answers they gave, in order.
    void errorQueue_data() {
        // Messages that give no answer add nothing to the second column, so it can be shorter than
        // the first.
        QTest::addColumn<QByteArrayList>("messages");
        QTest::addColumn<QByteArrayList>("answers");
        const QByteArray none = "0,\"No error\"";
        const QByteArray undefined = "-113,\"Undefined header\"";
        QTest::newRow("nothing wrong") << QByteArrayList{":SYSTem:ERRor?"} << QByteArrayList{none};
        QTest::newRow("the oldest first, each once, in the long and the short form")
            << QByteArrayList{":BOGUS", ":OUTPUT BYTE0,999", ":SYSTem:ERRor?", ":SYST:ERR:NEXT?",
                              ":system:error:next?"}
            << QByteArrayList{undefined, "-222,\"Data out of range\"", none};
        // The error is queued before the rest of its message runs, so a query in the same message
        // already finds it.
        QTest::newRow("an error of the same message")
            << QByteArrayList{":PLAY:START BYTE0,ENABLE;:SYST:ERR?"}
            << QByteArrayList{"-221,\"Settings conflict\""};
        QTest::newRow("bytes that are not ASCII") << QByteArrayList{"*IDN?\xb1", ":SYST:ERR?"}
                                                  << QByteArrayList{"-101,\"Invalid character\""};
        // The faulty query answers nothing and queues its own error. The three messages therefore
        // give two answers: that error, then none.
        QTest::newRow("a parameter given to the query")
            << QByteArrayList{":SYST:ERR? 1", ":SYST:ERR?", ":SYST:ERR?"}
            << QByteArrayList{"-108,\"Parameter not allowed\"", none};
        QTest::newRow("*CLS empties it")
            << QByteArrayList{":BOGUS", "*CLS", ":SYST:ERR?"} << QByteArrayList{none};
        QTest::newRow("*RST leaves it")
            << QByteArrayList{":BOGUS", "*RST", ":SYST:ERR?"} << QByteArrayList{undefined};
        // Five errors more than the queue holds, then one query more than it has entries. With a
        // size of N the answers are N-1 undefined headers, the overflow in the newest place, and
        // one that finds the queue empty.
        QByteArrayList flood(BoardModel::errorQueueSize + 5, ":BOGUS");
        flood += QByteArrayList(BoardModel::errorQueueSize + 1, ":SYST:ERR?");
        QByteArrayList kept(BoardModel::errorQueueSize - 1, undefined);
        kept << "-350,\"Queue overflow\"" << none;
        QTest::newRow("full, its newest entry says it overflowed") << flood << kept;
        // The unknown last part makes the whole header undefined, and that error is what the valid
        // query then reads.
        QTest::newRow("a sub-header that does not go on")
            << QByteArrayList{":SYST:ERR:LAST?", ":SYST:ERR?"} << QByteArrayList{undefined};
    }

    void errorQueue() {
        QFETCH(QByteArrayList, messages);
        QFETCH(QByteArrayList, answers);
        // The model is used without *CLS; the power-on event puts nothing in the queue, as the
        // first row shows.
        BoardModel model;
        QByteArrayList got;
        for (const QByteArray &message : messages) {
            if (const QByteArray answer = model.execute(message); !answer.isEmpty())
                got.append(answer);
        }
        QCOMPARE(got, answers);
    }

    // Faults of the line itself are told like those of a command.
    void lineFaultsAreQueued() {
        BoardModel model;
        model.report(BoardModel::InputBufferOverrun);
        model.report(BoardModel::QueryInterrupted);
        // The power-on bit is still there because nothing has cleared it. The overrun adds the
        // device error bit and the interrupted query the query error bit.
        QCOMPARE(model.standardEvent(),
                 BoardModel::PowerOn | BoardModel::DeviceError | BoardModel::QueryError);
        QCOMPARE(model.execute(":SYST:ERR?;:SYST:ERR?"),
                 "-363,\"Input buffer overrun\";-410,\"Query INTERRUPTED\""_ba);
    }

    // Each row: messages run one after another, then the status byte and the standard event
    // register as *STB? and the register read them.
    void statusModel_data() {
        // In the status byte 1 stands for enabled external events, 16 for a waiting answer, 32 for
        // enabled standard events and 64 for a service request.
        QTest::addColumn<QByteArrayList>("messages");
        QTest::addColumn<int>("statusByte");
        QTest::addColumn<int>("events");
        // The power-on bit, 128, is set, but no mask passes it on, so the status byte stays 0.
        QTest::newRow("power-on is reported") << QByteArrayList{} << 0 << 128;
        QTest::newRow("*ESR? reads and clears")
            << QByteArrayList{"*CLS", ":BOGUS", "*ESR?"} << 0 << 0;
        QTest::newRow("*CLS clears") << QByteArrayList{":OUTPUT BYTE0,999", "*CLS"} << 0 << 0;
        QTest::newRow("an error bit that *ESE passes sets the summary bit")
            << QByteArrayList{"*CLS", "*ESE 32", ":BOGUS"} << 32 << 32;
        // The mask 16 does not cover the command error's 32: the event is recorded and the status
        // byte stays 0.
        QTest::newRow("one that *ESE masks does not")
            << QByteArrayList{"*CLS", "*ESE 16", ":BOGUS"} << 0 << 32;
        // The event passes *ESE and gives 32; that passes *SRE and adds the request bit 64,
        // together 96.
        QTest::newRow("a summary that *SRE passes requests service")
            << QByteArrayList{"*CLS", "*ESE 32", "*SRE 32", ":BOGUS"} << 96 << 32;
        QTest::newRow("*SRE 255 enables every summary")
            << QByteArrayList{"*CLS", "*ESE 32", "*SRE 255", ":BOGUS"} << 96 << 32;
        // The rising bit of value 2 is recorded without a transition mask having been sent, and
        // the enable mask 2 passes it on as 1.
        QTest::newRow("external events that are enabled")
            << QByteArrayList{"*CLS", ":STATUS:EXTERNAL:ENABLE 2", ":OUTPUT BYTE0,2"} << 1 << 0;
        QTest::newRow("*CLS clears the external events too")
            << QByteArrayList{"*CLS", ":STATUS:EXTERNAL:ENABLE 2", ":OUTPUT BYTE0,2", "*CLS"} << 0
            << 0;
    }

    void statusModel() {
        QFETCH(QByteArrayList, messages);
        QFETCH(int, statusByte);
        QFETCH(int, events);
        BoardModel model;
        for (const QByteArray &message : messages)
            model.execute(message);
        // The order matters: *STB? and standardEvent() leave the register as it is, while *ESR?
        // clears it. The second *ESR? proves the clearing.
        QCOMPARE(model.execute("*STB?"), QByteArray::number(statusByte));
        QCOMPARE(model.standardEvent(), events);
        QCOMPARE(model.execute("*ESR?"), QByteArray::number(events));
        QCOMPARE(model.execute("*ESR?"), "0"_ba);
    }

    // An answer waiting in the same message is a message available.
    void aPendingAnswerIsAMessageAvailable() {
        BoardModel model;
        // The 1 of *OPC? is still waiting when *STB? runs, which gives 16.
        QCOMPARE(model.execute("*CLS;*OPC?;*STB?"), "1;16"_ba);
    }

    // Each row: what the line brings, in the pieces of its reads, and the messages they make.
    void delimiters_data() {
        // Each element of the first column is one call of feed(), so the rows also fix where the
        // reads are cut.
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArrayList>("messages");
        const QByteArrayList idn{"*IDN?"};
        // The pair ends one message and must not leave an empty second one.
        QTest::newRow("CR LF") << QByteArrayList{"*IDN?\r\n"} << idn;
        QTest::newRow("LF") << QByteArrayList{"*IDN?\n"} << idn;
        QTest::newRow("CR") << QByteArrayList{"*IDN?\r"} << idn;
        QTest::newRow("EOT") << QByteArrayList{"*IDN?\x04"} << idn;
        // The CR ends the message at once. The framer has to remember it across calls, so that the
        // LF of the next read is not taken as the end of an empty message.
        QTest::newRow("CR LF split between its bytes") << QByteArrayList{"*IDN?\r", "\n"} << idn;
        QTest::newRow("a command split across reads")
            << QByteArrayList{"*ID", "N?", "\r\n:OUTPUT? BY", "TE0,HEX\x04"}
            << QByteArrayList{"*IDN?", ":OUTPUT? BYTE0,HEX"};
        QTest::newRow("all four in a row")
            << QByteArrayList{"A\r\nB\nC\rD\x04"} << QByteArrayList{"A", "B", "C", "D"};
        // Bytes without a delimiter are held back and give no message.
        QTest::newRow("no delimiter yet") << QByteArrayList{"*IDN?"} << QByteArrayList{};
    }

    void delimiters() {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArrayList, messages);
        InputFramer framer;
        QByteArrayList got;
        for (const QByteArray &read : reads)
            got += framer.feed(read);
        QCOMPARE(got, messages);
        QCOMPARE(framer.takeOverruns(), 0);
    }

    void aClosedLineLeavesNothingBehind_data() {
        QTest::addColumn<QByteArray>("leftUnended");
        QTest::newRow("a command without its delimiter") << QByteArray(":OUTPUT BYTE0,");
        // Ten bytes over the limit put the framer into dropping the line, a state that restart()
        // has to end too.
        QTest::newRow("a line past the buffer") << QByteArray(InputFramer::defaultLimit + 10, 'A');
    }

    // What the far end wrote before it closed without a delimiter is neither joined to the next
    // session's first command nor drops it.
    void aClosedLineLeavesNothingBehind() {
        QFETCH(QByteArray, leftUnended);
        InputFramer framer;
        QCOMPARE(framer.feed(leftUnended), QByteArrayList{});
        // Without this call the command below would be joined to the unended text, or dropped
        // along with the line that was too long.
        framer.restart();
        QCOMPARE(framer.feed("*IDN?\r"), QByteArrayList{"*IDN?"});
    }

    // A line of a megabyte is dropped and counted, and what follows it is read; a flood of bytes
    // that are not ASCII is answered with nothing but errors.
    void badInputIsCountedNotHeld() {
        InputFramer framer;
        BoardModel model;
        model.execute("*CLS");
        QByteArray line(1 << 20, 'A');
        QByteArrayList messages;
        // The 1,048,576 bytes are exactly 256 pieces of 4096, so the slice does not reach past the
        // end.
        for (qsizetype at = 0; at < line.size(); at += 4096)
            messages += framer.feed(QByteArrayView(line).sliced(at, 4096));
        // The first CR LF ends the line being dropped; reading resumes with the message after it.
        messages += framer.feed("\r\n*IDN?\r\n");
        QCOMPARE(messages, QByteArrayList{"*IDN?"});
        // The line counts as one overrun, however many pieces it came in.
        QCOMPARE(framer.takeOverruns(), 1);

        QByteArray flood;
        // The values run from 0x80 to 0xFF and start again, so none is ASCII.
        for (int i = 0; i < 100000; ++i)
            flood += char(0x80 + i % 128);
        // One value in every 128 becomes a CR, which cuts the flood into lines of 127 bytes after
        // a first one of 13.
        flood.replace('\x8d', '\r');
        int answers = 0;
        for (const QByteArray &message : framer.feed(flood + "\r"))
            answers += model.execute(message).isEmpty() ? 0 : 1;
        QCOMPARE(answers, 0);
        QVERIFY(model.errorCount() > 0);
        QCOMPARE(model.lastError(), BoardModel::InvalidCharacter);
        // After the flood the model still answers an ordinary query.
        QCOMPARE(model.execute("*IDN?"), QByteArray(BoardModel::identity));
    }
};

// The test needs no window system, so it runs with a core application only. The .moc file is
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(BoardModelTest)
#include "tst_boardmodel.moc"
