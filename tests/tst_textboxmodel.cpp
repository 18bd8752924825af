/*
 * Drives a TextBoxModel through short scripts of operator actions and compares the text, caret and
 * anchor that result. In the motion, deletion, insertion and undo tables, parse() builds the model
 * from a marked string, perform() carries out the actions in order on that one model, and marked()
 * writes the outcome in the same notation. Further tests check copied text, word and line limits,
 * and the counters that tell a change at the ends of the text. Positions count UTF-16 units, so CR
 * LF and a surrogate pair each take two.
 */
#include "monitor/TextBoxModel.h"
#include "monitor/TextChange.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text with its selection marked: "|" is the caret, "[" the anchor when it is elsewhere.
TextBoxModel parse(const QString &marked) {
    // The notation needs one "|". It is taken out first, so the anchor is then found at its place
    // in a text without the caret mark; an anchor before the caret shifts the caret back by one.
    // "a[b|c" has the caret mark at 3 and the anchor at 1, which gives the text "abc", anchor 1
    // and caret 2.
    QString text = marked;
    const qsizetype caretMark = text.indexOf(u'|');
    text.remove(caretMark, 1);
    qsizetype anchorMark = text.indexOf(u'[');
    qsizetype caret = caretMark;
    if (anchorMark >= 0) {
        text.remove(anchorMark, 1);
        if (anchorMark < caretMark)
            --caret;
    } else {
        // Without "[" nothing is selected: anchor and caret coincide.
        anchorMark = caret;
    }
    TextBoxModel model;
    // The text has to be set before the selection, because setText() leaves the caret at 0.
    model.setText(text);
    model.select(anchorMark, caret);
    return model;
}

QString marked(const TextBoxModel &model) {
    QString text = model.text();
    const qsizetype anchor = model.anchor();
    const qsizetype caret = model.caret();
    if (anchor == caret)
        return text.insert(caret, u'|');
    // The mark with the larger offset goes in first, so the smaller offset still fits the text.
    // Anchor 3 and caret 1 in "abcd" give "abc[d" and then "a|bc[d".
    if (anchor > caret)
        return text.insert(anchor, u'[').insert(caret, u'|');
    return text.insert(caret, u'|').insert(anchor, u'[');
}

// One operator action, as a name with an argument after the colon: "type:abc".
void perform(TextBoxModel &model, const QString &action) {
    // The first colon splits name and argument, so "append:R: " keeps its second colon and passes
    // on "R: ". An argument can therefore hold colons, but a name cannot.
    const qsizetype colon = action.indexOf(u':');
    const QString name = colon < 0 ? action : action.left(colon);
    const QString argument = colon < 0 ? QString() : action.mid(colon + 1);
    // "S-" stands for a held Shift and is stripped for the caret motions. The editing actions are
    // compared with the full name, so "S-type" would end in the QFAIL for unknown actions.
    const bool extend = name.startsWith(u"S-");
    const QString motion = extend ? name.mid(2) : name;
    if (motion == u"Right")
        model.moveCaret(model.nextPosition(model.caret()), extend);
    else if (motion == u"Left")
        model.moveCaret(model.previousPosition(model.caret()), extend);
    else if (motion == u"WordRight")
        model.moveCaret(model.nextWordStart(model.caret()), extend);
    else if (motion == u"WordLeft")
        model.moveCaret(model.previousWordStart(model.caret()), extend);
    else if (name == u"type")
        model.type(argument);
    else if (name == u"Enter")
        model.insertLineBreak();
    else if (name == u"paste")
        model.paste(argument);
    else if (name == u"Backspace")
        model.deleteBackward();
    else if (name == u"Delete")
        model.deleteForward();
    else if (name == u"WordBackspace")
        model.deleteWordBackward();
    else if (name == u"WordDelete")
        model.deleteWordForward();
    else if (name == u"DeleteSelection")
        model.deleteSelection();
    else if (name == u"SelectAll")
        model.selectAll();
    else if (name == u"Undo")
        model.undo();
    else if (name == u"Redo")
        model.redo();
    // The monitor's trim: the text from the given position on.
    else if (name == u"cut")
        model.dropFront(argument.toInt());
    else if (name == u"setText")
        model.setText(argument);
    // What the monitor procedures do: the caret to the end, then an insertion there.
    else if (name == u"append") {
        // Placing the caret drops the selection, so replaceSelection() has nothing to replace and
        // inserts at the end. Without this step "a[b|c" would lose its "b" to the appended text.
        model.setCaret(model.length());
        model.replaceSelection(argument);
    } else
        QFAIL(qPrintable(u"unknown action "_s + action));
}

} // namespace

// The static helpers stand outside the slots section, so QTest does not run them as tests. A
// function ending in _data fills the table for the test of the same name, which then runs once per
// row.
class TextBoxModelTest : public QObject {
    Q_OBJECT

    static void addColumns() {
        // The columns must exist before the first newRow(), and their names and types must match
        // the QFETCH and QTEST calls in run().
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("after");
    }

    static void run() {
        QFETCH(QString, before);
        QFETCH(QStringList, actions);

        // A fresh model per row keeps undo steps and counters from leaking into the next one.
        TextBoxModel model = parse(before);
        for (const QString &action : actions)
            perform(model, action);
        QTEST(marked(model), "after");
    }

private Q_SLOTS:
    void motions_data() {
        addColumns();
        QTest::newRow("right over CR LF")
            << u"ab|\r\ncd"_s << QStringList{u"Right"_s} << u"ab\r\n|cd"_s;
        QTest::newRow("left over CR LF")
            << u"ab\r\n|cd"_s << QStringList{u"Left"_s} << u"ab|\r\ncd"_s;
        // The caret can stand between CR and LF, since select() accepts position 3 here. From
        // there a step right goes behind the LF and a step left goes before the CR, so either
        // motion leaves the pair.
        QTest::newRow("right from between CR and LF")
            << u"ab\r|\ncd"_s << QStringList{u"Right"_s} << u"ab\r\n|cd"_s;
        QTest::newRow("left from between CR and LF")
            << u"ab\r|\ncd"_s << QStringList{u"Left"_s} << u"ab|\r\ncd"_s;
        // CR joins with a following LF and with nothing else, so the caret goes from 1 to 2 and
        // not to 3.
        QTest::newRow("a lone CR is one step")
            << u"a|\r\rb"_s << QStringList{u"Right"_s} << u"a\r|\rb"_s;
        QTest::newRow("LF CR is two breaks")
            << u"a|\n\rb"_s << QStringList{u"Right"_s} << u"a\n|\rb"_s;
        QTest::newRow("right over a surrogate pair")
            << u"a|😀b"_s << QStringList{u"Right"_s} << u"a😀|b"_s;
        QTest::newRow("left over a surrogate pair")
            << u"a😀|b"_s << QStringList{u"Left"_s} << u"a|😀b"_s;
        // A base letter and its combining marks are one step: the caret goes from 1 to 3, over "e"
        // and U+0301.
        QTest::newRow("right over a combining mark")
            << u"a|e\u0301b"_s << QStringList{u"Right"_s} << u"ae\u0301|b"_s;
        QTest::newRow("left over combining marks")
            << u"ae\u0301\u0323|b"_s << QStringList{u"Left"_s} << u"a|e\u0301\u0323b"_s;
        // Left at 0 and the third Right at the end of two characters leave the caret where it is.
        QTest::newRow("at the ends")
            << u"|ab"_s << QStringList{u"Left"_s, u"Right"_s, u"Right"_s, u"Right"_s} << u"ab|"_s;
        QTest::newRow("shift extends over CR LF")
            << u"ab|\r\ncd"_s << QStringList{u"S-Right"_s, u"S-Right"_s} << u"ab[\r\nc|d"_s;
        // A word motion also passes the blanks behind the word, however many: the caret goes from
        // 0 to 4 and then to 9.
        QTest::newRow("word right to the next word")
            << u"|one two  three"_s << QStringList{u"WordRight"_s, u"WordRight"_s}
            << u"one two  |three"_s;
        // The line end is a stop of its own: the caret goes from 6 to 7, not on to "three" at 9.
        // From such a stop, the next row crosses the break and the leading blanks in one motion.
        QTest::newRow("word right stops at the end of the line")
            << u"one tw|o\r\nthree"_s << QStringList{u"WordRight"_s} << u"one two|\r\nthree"_s;
        QTest::newRow("word right over the line break and the blanks after it")
            << u"one|\r\n  two"_s << QStringList{u"WordRight"_s} << u"one\r\n  |two"_s;
        QTest::newRow("word left to the word start")
            << u"one two|"_s << QStringList{u"WordLeft"_s, u"WordLeft"_s} << u"|one two"_s;
        QTest::newRow("word left stops at the end of the line before")
            << u"one two\r\n|three"_s << QStringList{u"WordLeft"_s} << u"one two|\r\nthree"_s;
        // Going left, blanks at the start of a line are passed, but the break before them is not:
        // the caret goes from 5 to 3.
        QTest::newRow("word left stops at the start of the line")
            << u"a\r\n  |b"_s << QStringList{u"WordLeft"_s} << u"a\r\n|  b"_s;
        QTest::newRow("words in Japanese")
            << u"漢字 かな|"_s << QStringList{u"WordLeft"_s} << u"漢字 |かな"_s;
        // Blanks part the words here and punctuation does not: the colon belongs to "R:", so the
        // motion ends at 3 and not at 1.
        QTest::newRow("shift word right selects")
            << u"|R: OK<0D>"_s << QStringList{u"S-WordRight"_s} << u"[R: |OK<0D>"_s;
    }
    void motions() { run(); }

    void deletions_data() {
        addColumns();
        QTest::newRow("backspace takes CR LF at once")
            << u"ab\r\n|cd"_s << QStringList{u"Backspace"_s} << u"ab|cd"_s;
        QTest::newRow("delete takes CR LF at once")
            << u"ab|\r\ncd"_s << QStringList{u"Delete"_s} << u"ab|cd"_s;
        // Once the caret stands inside the pair, a deletion takes the one half on its side, unlike
        // the rows above where CR LF goes as a whole.
        QTest::newRow("backspace between CR and LF leaves the LF")
            << u"ab\r|\ncd"_s << QStringList{u"Backspace"_s} << u"ab|\ncd"_s;
        QTest::newRow("delete between CR and LF leaves the CR")
            << u"ab\r|\ncd"_s << QStringList{u"Delete"_s} << u"ab\r|cd"_s;
        // Backspace differs here from the motion to the left, which passes "e" and its mark
        // together. Deleting forward takes both, as the next row shows, so the two directions
        // cannot share one step rule.
        QTest::newRow("backspace takes a combining mark alone")
            << u"ae\u0301|b"_s << QStringList{u"Backspace"_s} << u"ae|b"_s;
        QTest::newRow("delete takes a character with its marks")
            << u"a|e\u0301b"_s << QStringList{u"Delete"_s} << u"a|b"_s;
        QTest::newRow("backspace takes a surrogate pair")
            << u"a😀|b"_s << QStringList{u"Backspace"_s} << u"a|b"_s;
        QTest::newRow("delete takes a surrogate pair")
            << u"a|😀b"_s << QStringList{u"Delete"_s} << u"a|b"_s;
        QTest::newRow("backspace at the start")
            << u"|abc"_s << QStringList{u"Backspace"_s} << u"|abc"_s;
        QTest::newRow("delete at the end") << u"abc|"_s << QStringList{u"Delete"_s} << u"abc|"_s;
        // With a selection, Backspace and Delete remove just the selected text and no further
        // character, whichever end the caret is at.
        QTest::newRow("backspace takes the selection")
            << u"a[b\r\nc|d"_s << QStringList{u"Backspace"_s} << u"a|d"_s;
        QTest::newRow("delete takes the selection backwards")
            << u"a|bc[d"_s << QStringList{u"Delete"_s} << u"a|d"_s;
        QTest::newRow("word backspace")
            << u"one two|"_s << QStringList{u"WordBackspace"_s} << u"one |"_s;
        // The deletion reaches as far as the word motion does: from 5 back to 3, which is the line
        // break alone. "one" stays.
        QTest::newRow("word backspace at a line start takes the break")
            << u"one\r\n|two"_s << QStringList{u"WordBackspace"_s} << u"one|two"_s;
        // The blank behind the word goes too, because the next word start is the limit: positions
        // 4 to 8 are removed.
        QTest::newRow("word delete")
            << u"one |two three"_s << QStringList{u"WordDelete"_s} << u"one |three"_s;
    }
    void deletions() { run(); }

    void insertions_data() {
        addColumns();
        QTest::newRow("typing") << u"x|"_s << QStringList{u"type:yz"_s} << u"xyz|"_s;
        QTest::newRow("typing replaces the selection")
            << u"[abc|"_s << QStringList{u"type:Z"_s} << u"Z|"_s;
        QTest::newRow("Enter is CR LF") << u"ab|"_s << QStringList{u"Enter"_s} << u"ab\r\n|"_s;
        // A CR LF already in the pasted text stays one break and is not doubled; a lone LF or CR
        // grows to two characters.
        QTest::newRow("paste turns every line break into CR LF")
            << u"R: [OK|"_s << QStringList{u"paste:A\nB\r\nC\rD"_s} << u"R: A\r\nB\r\nC\r\nD|"_s;
        QTest::newRow("paste keeps other control characters")
            << u"|"_s << QStringList{u"paste:a\tb\x01"_s} << u"a\tb\x01|"_s;
        // The first CR is a break of its own and the second pairs with the LF, so three characters
        // become two breaks of two characters each.
        QTest::newRow("paste of CR CR LF")
            << u"|"_s << QStringList{u"paste:\r\r\n"_s} << u"\r\n\r\n|"_s;
        QTest::newRow("select all")
            << u"a|b\r\nc"_s << QStringList{u"SelectAll"_s} << u"[ab\r\nc|"_s;
        QTest::newRow("the program appends at the end, the selection goes")
            << u"a[b|c"_s << QStringList{u"append:\r\n"_s} << u"abc\r\n|"_s;
    }
    void insertions() { run(); }

    void undo_data() {
        addColumns();
        QTest::newRow("typing is one step")
            << u"ab|"_s << QStringList{u"type:c"_s, u"type:d"_s, u"Undo"_s} << u"ab|"_s;
        // Moving the caret ends the run of typing. Undo takes back "d" alone and leaves "c" behind
        // the caret, where Left had put it.
        QTest::newRow("typing elsewhere is a new step")
            << u"ab|"_s << QStringList{u"type:c"_s, u"Left"_s, u"type:d"_s, u"Undo"_s} << u"ab|c"_s;
        QTest::newRow("two steps back")
            << u"ab|"_s << QStringList{u"type:c"_s, u"Left"_s, u"type:d"_s, u"Undo"_s, u"Undo"_s}
            << u"ab|"_s;
        QTest::newRow("a run of backspaces is one step")
            << u"abc|"_s << QStringList{u"Backspace"_s, u"Backspace"_s, u"Undo"_s} << u"abc|"_s;
        // The caret stays at 0 during forward deletes, yet they join into one step as backspaces
        // do.
        QTest::newRow("a run of deletes is one step")
            << u"|abc"_s << QStringList{u"Delete"_s, u"Delete"_s, u"Undo"_s} << u"|abc"_s;
        // An undo step also holds the anchor and caret from before the edit, not just the text.
        QTest::newRow("undo brings back the selection")
            << u"a[bc|d"_s << QStringList{u"paste:X"_s, u"Undo"_s} << u"a[bc|d"_s;
        QTest::newRow("undo of a CR LF deletion")
            << u"ab\r\n|cd"_s << QStringList{u"Backspace"_s, u"Undo"_s} << u"ab\r\n|cd"_s;
        QTest::newRow("redo") << u"ab|"_s << QStringList{u"type:c"_s, u"Undo"_s, u"Redo"_s}
                              << u"abc|"_s;
        QTest::newRow("a new edit ends redo")
            << u"ab|"_s << QStringList{u"type:c"_s, u"Undo"_s, u"type:x"_s, u"Redo"_s} << u"abx|"_s;
        QTest::newRow("nothing to undo") << u"ab|"_s << QStringList{u"Undo"_s} << u"ab|"_s;
        // Text added by the program is not an operator step and cannot be undone. It also discards
        // the steps before it, so "c" stays.
        QTest::newRow("an append drops the pending step")
            << u"ab|"_s << QStringList{u"type:c"_s, u"append:<0D>"_s, u"Undo"_s} << u"abc<0D>|"_s;
        QTest::newRow("an append drops the redo step")
            << u"ab|"_s << QStringList{u"type:c"_s, u"Undo"_s, u"append:R: "_s, u"Redo"_s}
            << u"abR: |"_s;
        // The first Undo takes back "x"; the second finds nothing, because the append discarded
        // the step for "c".
        QTest::newRow("edits after an append undo alone")
            << u"ab|"_s
            << QStringList{u"type:c"_s, u"append:\r\n"_s, u"type:x"_s, u"Undo"_s, u"Undo"_s}
            << u"abc\r\n|"_s;
    }
    void undo() { run(); }

    void undoStates() {
        TextBoxModel model;
        QVERIFY(!model.canUndo());
        model.type(u"a");
        QVERIFY(model.canUndo());
        QVERIFY(!model.canRedo());
        model.undo();
        QVERIFY(!model.canUndo());
        QVERIFY(model.canRedo());
        // Redo would apply to a text that is gone, so setting a new text has to drop it.
        model.setText(u"R: "_s);
        QVERIFY(!model.canRedo());
    }

    void copyGivesLineFeeds_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("copied");
        QTest::newRow("CR LF") << u"[a\r\nb|"_s << u"a\nb"_s;
        QTest::newRow("lone breaks") << u"[\na\rb\n|"_s << u"\na\nb\n"_s;
        QTest::newRow("the selection only") << u"R: [OK<0D>\r\n|R: "_s << u"OK<0D>\n"_s;
        // The selection starts behind the CR, so the LF is a lone break in the copied part and
        // still gives one line feed.
        QTest::newRow("a cut CR LF") << u"a\r[\nb|"_s << u"\nb"_s;
        QTest::newRow("nothing selected") << u"ab|"_s << QString();
    }
    void copyGivesLineFeeds() {
        QFETCH(QString, before);
        QTEST(parse(before).copyText(), "copied");
    }

    void wordsAndLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("wordStart");
        QTest::addColumn<qsizetype>("wordEnd");
        QTest::addColumn<qsizetype>("lineStart");
        QTest::addColumn<qsizetype>("lineEnd");
        // The offsets are "ab" 0 to 2, blanks 2 to 4, "cd" 4 to 6, CR 6, LF 7 and "ef" 8 to 10.
        // The ends are exclusive. The qsizetype casts are needed because QTest wants the exact
        // type of the column.
        const QString text = u"ab  cd\r\nef"_s;
        QTest::newRow("in a word")
            << text << qsizetype(1) << qsizetype(0) << qsizetype(2) << qsizetype(0) << qsizetype(6);
        // A run of blanks counts as a word of its own.
        QTest::newRow("on blanks")
            << text << qsizetype(3) << qsizetype(2) << qsizetype(4) << qsizetype(0) << qsizetype(6);
        QTest::newRow("on the CR")
            << text << qsizetype(6) << qsizetype(6) << qsizetype(6) << qsizetype(0) << qsizetype(6);
        // Line breaks belong to no word, so the range is empty at the position itself. The line
        // end is 6 and so lies before the position 7; a caller cannot rely on it being at or
        // behind the position asked for.
        QTest::newRow("between CR and LF")
            << text << qsizetype(7) << qsizetype(7) << qsizetype(7) << qsizetype(0) << qsizetype(6);
        QTest::newRow("next line") << text << qsizetype(8) << qsizetype(8) << qsizetype(10)
                                   << qsizetype(8) << qsizetype(10);
        // The character behind the position decides the word, so the end of the text gives an
        // empty range although "ef" lies just before it.
        QTest::newRow("at the end") << text << qsizetype(10) << qsizetype(10) << qsizetype(10)
                                    << qsizetype(8) << qsizetype(10);
    }
    void wordsAndLines() {
        QFETCH(QString, text);
        QFETCH(qsizetype, position);
        TextBoxModel model;
        model.setText(text);
        const auto [start, end] = model.wordAt(position);
        QTEST(start, "wordStart");
        QTEST(end, "wordEnd");
        QTEST(model.lineStart(position), "lineStart");
        QTEST(model.lineEnd(position), "lineEnd");
    }

    // The program's cuts at the front and appends at the end are counted; anything else is
    // another change. While there is none, the counts tell the change: the cut text removed at
    // 0, then the rest inserted at the end, however the text repeats.
    void changesAtTheEnds_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<qsizetype>("cut");
        QTest::addColumn<qsizetype>("appended");
        QTest::addColumn<bool>("elsewhere");

        const QString lines = u"R: OK<0D>\r\n"_s.repeated(4);
        QTest::newRow("appends") << u"R: "_s << QStringList{u"append:O"_s, u"append:K"_s}
                                 << qsizetype(0) << qsizetype(2) << false;
        // Each line is 11 characters long, so cutting one and appending one leaves the text equal
        // to what it was. Comparing the texts would show no change; the counters do.
        QTest::newRow("repetitive lines cut and appended")
            << lines << QStringList{u"cut:11"_s, u"append:R: OK<0D>\r\n"_s} << qsizetype(11)
            << qsizetype(11) << false;
        // The cut takes "abc" and the "d" just appended, so 4 is more than the old text held. The
        // text goes from "abcde" to "e" and then to "ef".
        QTest::newRow("a cut that takes appended text too")
            << u"abc"_s << QStringList{u"append:de"_s, u"cut:4"_s, u"append:f"_s} << qsizetype(4)
            << qsizetype(3) << false;
        QTest::newRow("a cut of everything")
            << u"abc"_s << QStringList{u"cut:3"_s} << qsizetype(3) << qsizetype(0) << false;
        QTest::newRow("a new text") << u"abc"_s << QStringList{u"append:d"_s, u"setText:xy"_s}
                                    << qsizetype(0) << qsizetype(1) << true;
        // This edit removes from position 0 as a cut does, but as an operator edit it must not
        // count as one.
        QTest::newRow("typing over all of it")
            << u"abc"_s << QStringList{u"SelectAll"_s, u"type:x"_s} << qsizetype(0) << qsizetype(0)
            << true;
        QTest::newRow("typing") << u"abc"_s << QStringList{u"type:x"_s} << qsizetype(0)
                                << qsizetype(0) << true;
        QTest::newRow("undo") << u"abc"_s << QStringList{u"type:x"_s, u"append:y"_s, u"Undo"_s}
                              << qsizetype(0) << qsizetype(1) << true;
    }

    void changesAtTheEnds() {
        QFETCH(QString, before);
        QFETCH(QStringList, actions);
        QFETCH(qsizetype, cut);
        QFETCH(qsizetype, appended);
        QFETCH(bool, elsewhere);

        TextBoxModel model;
        model.setText(before);
        // The setText() above may itself have moved the counters, so the test compares differences
        // from here on.
        const qsizetype cutBefore = model.cutAtFront();
        const qsizetype appendedBefore = model.appendedAtEnd();
        const quint64 othersBefore = model.otherChanges();
        for (const QString &action : actions)
            perform(model, action);
        QCOMPARE(model.cutAtFront() - cutBefore, cut);
        QCOMPARE(model.appendedAtEnd() - appendedBefore, appended);
        QCOMPARE(model.otherChanges() != othersBefore, elsewhere);
        // After another change the two counts no longer describe how the text came about, so there
        // is nothing to rebuild from them.
        if (elsewhere)
            return;
        // In the row with repetitive lines, "before" has 44 characters: 11 are told as removed at
        // 0 and 11 as inserted at 33.
        const TextChange change = cutAndAppended(before, cut, model.text());
        QCOMPARE(change.removedAt, 0);
        // left() gives at most the whole old text. A cut of 4 from "abc" is told as "abc", since
        // the "d" that came and went in between was in neither text.
        QCOMPARE(change.removed, before.left(cut));
        // The place of the insertion counts in the text after the removal.
        QCOMPARE(before.mid(change.removed.size()).insert(change.insertedAt, change.inserted),
                 model.text());
        QCOMPARE(change.insertedAt + change.inserted.size(), model.length());
    }

    void programWritesKeepTheTextExact() {
        TextBoxModel model;
        // Unlike paste(), setText() and replaceSelection() leave lone breaks as they are. The
        // length of 7 counts CR LF as two characters.
        model.setText(u"a\r\nb\rc\n"_s);
        QCOMPARE(model.length(), 7);
        QCOMPARE(model.caret(), 0);
        // Positions outside the text are brought to the nearest end: 99 becomes 7, and -3 below
        // becomes 0.
        model.setCaret(99);
        QCOMPARE(model.caret(), 7);
        model.replaceSelection(u"\r\n"_s);
        QCOMPARE(model.text(), u"a\r\nb\rc\n\r\n"_s);
        model.setCaret(-3);
        QCOMPARE(model.caret(), 0);
    }
};

QTEST_GUILESS_MAIN(TextBoxModelTest)
#include "tst_textboxmodel.moc"
