/*
 * Drives a shown MonitorView the way its two users do: the program appends through
 * ASCII::AppendText and ASCII::AppendByte, and the operator types, clicks, drags and scrolls
 * through synthesized Qt events. The tests then read text, caret, anchor, rows and scroll position
 * back from the view. Expected click points are not hard-coded but taken from where the view
 * itself reports its caret, so the tests do not depend on font metrics. The last test runs random
 * appends and edits on the view and on a TextPane side by side and requires the same text from
 * both.
 */
#include "monitor/ASCII.h"
#include "monitor/MonitorView.h"
#include "monitor/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The size the main window gives the pane.
constexpr QSize paneSize(577, 129);

// Types text as key presses carrying it, one character at a time.
void type(QWidget *widget, const QString &text) {
    // The key code is Key_unknown, so the widget has to take the character from the event's text.
    // sendEvent() delivers before it returns and does not take ownership, which is why events on
    // the stack will do.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// A key script: "{Name}" presses a key, "{S-Name}" with shift, "{C-Name}" with control; any
// other character is typed.
void play(QWidget *widget, const QString &script) {
    static const QHash<QString, Qt::Key> keys{
        {u"Left"_s, Qt::Key_Left},   {u"Right"_s, Qt::Key_Right},   {u"Up"_s, Qt::Key_Up},
        {u"Down"_s, Qt::Key_Down},   {u"Home"_s, Qt::Key_Home},     {u"End"_s, Qt::Key_End},
        {u"PgUp"_s, Qt::Key_PageUp}, {u"PgDn"_s, Qt::Key_PageDown}, {u"BS"_s, Qt::Key_Backspace},
        {u"Del"_s, Qt::Key_Delete},  {u"Enter"_s, Qt::Key_Return},  {u"a"_s, Qt::Key_A},
        {u"c"_s, Qt::Key_C},         {u"v"_s, Qt::Key_V},           {u"x"_s, Qt::Key_X},
    };
    // Group 1 is the modifier letter, group 2 the key name, group 3 a plain character. The dot
    // option lets a line break in a script count as a character to type; without it the break
    // would be skipped silently. A brace that does not open a well-formed token falls through to
    // group 3 and is typed.
    static const QRegularExpression token(u"\\{(?:([SC])-)?(\\w+)\\}|(.)"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &m : token.globalMatch(script)) {
        if (!m.captured(3).isEmpty()) {
            type(widget, m.captured(3));
            continue;
        }
        // A lookup of a missing name in the const hash would give key 0 rather than fail, so a
        // misspelt name in a script is reported here.
        QVERIFY2(keys.contains(m.captured(2)), qPrintable(m.captured(2)));
        // The pattern admits a single modifier letter, so shift and control cannot be combined in
        // one token.
        const Qt::KeyboardModifiers modifiers = m.captured(1) == u"S"_s   ? Qt::ShiftModifier
                                                : m.captured(1) == u"C"_s ? Qt::ControlModifier
                                                                          : Qt::NoModifier;
        QTest::keyClick(widget, keys[m.captured(2)], modifiers);
    }
}

// The centre of the caret rectangle reported to input methods. Being in the middle of the row's
// height, a click there hits the caret's own row and not a neighbouring one.
QPoint caretPoint(const MonitorView &view) {
    return view.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

// Anchor and caret both at the end also means that nothing is selected. This is the state an
// append must leave behind, whatever the operator had selected before.
void expectCaretAtEnd(const MonitorView &view) {
    QCOMPARE(view.caretPosition(), view.length());
    QCOMPARE(view.anchorPosition(), view.length());
}

// A pane shown at the main window's size.
struct ShownView {
    // The size is set before showing, and the wait lets the window appear first, so that row
    // counts, wrapping and caret places are read from a pane laid out at its real width.
    ShownView() {
        view.resize(paneSize);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    MonitorView view;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot named
// like a test with _data added fills the table that the test is then run over, once per row.
class MonitorViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paintsInTheButtonTextColour() {
        ShownView shown;
        MonitorView &view = shown.view;
        QVERIFY(view.text().isEmpty());
        QCOMPARE(view.toolTip(), u"ログ表示ウィンドウ"_s);

        QPalette palette = view.palette();
        palette.setColor(QPalette::ButtonText, Qt::red);
        palette.setColor(QPalette::Base, Qt::white);
        view.setPalette(palette);
        // Without the focus there is no caret: only text is painted in that colour.
        view.clearFocus();
        // Counts pixels with much red and little green. The white background has full green and is
        // left out, as are the paler edge pixels of smoothed glyphs.
        const auto redPixels = [&] {
            const QImage image =
                view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += QColor(image.pixel(x, y)).red() > 200 &&
                             QColor(image.pixel(x, y)).green() < 80;
            return count;
        };
        // The count starts at zero on the empty pane, so red pixels found later can come from
        // nothing but the appended text.
        QCOMPARE(redPixels(), 0);
        ASCII::AppendText(view, u"R: "_s);
        for (const char c : QByteArray("HELLO"))
            ASCII::AppendByte(view, quint8(c));
        ASCII::AppendByte(view, 13);
        // A low threshold rather than an exact count, since the number of pixels depends on the
        // font and its smoothing.
        QVERIFY(redPixels() > 50);
    }

    // The caret column is a position in the resulting text, not in the one before. Each script
    // begins by moving to the start or end or by selecting all, so no row relies on where
    // setText() leaves the caret. A null QString in the last column stands for no selection, as it
    // compares equal to an empty one.
    void editing_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("selected");

        QTest::newRow("type at the end")
            << u"abc"_s << u"{C-End}xyz"_s << u"abcxyz"_s << qsizetype(6) << QString();
        QTest::newRow("Japanese and half-width katakana")
            << u"R: "_s << u"{C-End}漢ｱ"_s << u"R: 漢ｱ"_s << qsizetype(5) << QString();
        // The break is stored as one character: a, b, LF and c make the caret 4.
        QTest::newRow("Enter is one line break")
            << u"ab"_s << u"{C-End}{Enter}c"_s << u"ab\nc"_s << qsizetype(4) << QString();
        QTest::newRow("Backspace")
            << u"abc"_s << u"{C-End}{BS}{BS}"_s << u"a"_s << qsizetype(1) << QString();
        // Home takes the caret from 5 to 3, just after the break; Backspace removes the break at
        // index 2 and leaves the caret there.
        QTest::newRow("Backspace joins lines")
            << u"ab\ncd"_s << u"{C-End}{Home}{BS}"_s << u"abcd"_s << qsizetype(2) << QString();
        QTest::newRow("Backspace at the start")
            << u"abc"_s << u"{C-Home}{BS}"_s << u"abc"_s << qsizetype(0) << QString();
        QTest::newRow("Delete") << u"abc"_s << u"{C-Home}{Del}"_s << u"bc"_s << qsizetype(0)
                                << QString();
        QTest::newRow("Delete at the end")
            << u"abc"_s << u"{C-End}{Del}"_s << u"abc"_s << qsizetype(3) << QString();
        QTest::newRow("arrows") << u"abc"_s << u"{C-Home}{Right}{Right}{Left}X"_s << u"aXbc"_s
                                << qsizetype(2) << QString();
        // The caret goes from 7 to 4 with Home, to 5 after X, to 8 with End and to 9 after Y.
        QTest::newRow("Home and End of a line") << u"abc\ndef"_s << u"{C-End}{Home}X{End}Y"_s
                                                << u"abc\nXdefY"_s << qsizetype(9) << QString();
        // Column 3 is remembered across the shorter row "ij", where the caret can only stand at
        // column 2. Going up again returns to column 3 of "defgh", position 4 + 3 = 7, and X moves
        // the caret to 8.
        QTest::newRow("Up and Down keep the column")
            << u"abc\ndefgh\nij"_s << u"{C-Home}{End}{Down}{Down}{Up}X"_s << u"abc\ndefXgh\nij"_s
            << qsizetype(8) << QString();
        QTest::newRow("Up in the first row stays")
            << u"abc"_s << u"{C-Home}{Right}{Up}X"_s << u"aXbc"_s << qsizetype(2) << QString();
        QTest::newRow("shift selects") << u"hello world"_s << u"{C-Home}{S-Right}{S-Right}"_s
                                       << u"hello world"_s << qsizetype(2) << u"he"_s;
        QTest::newRow("typing replaces a selection")
            << u"hello world"_s << u"{C-Home}{S-Right}{S-Right}{S-Right}{S-Right}{S-Right}J"_s
            << u"J world"_s << qsizetype(1) << QString();
        // With 0 to 5 selected and the caret at 5, Left goes to the selection's start at 0 and not
        // one step back to 4.
        QTest::newRow("Left collapses to the start") << u"hello"_s << u"{C-Home}{S-End}{Left}X"_s
                                                     << u"Xhello"_s << qsizetype(1) << QString();
        // The caret is already at the selection's end, 2, so Right just drops the selection; a
        // step to 3 would put X after the first l of the remaining text.
        QTest::newRow("Right collapses to the end")
            << u"hello"_s << u"{C-Home}{S-Right}{S-Right}{Right}X"_s << u"heXllo"_s << qsizetype(3)
            << QString();
        // Selecting backwards leaves the anchor at 7 and the caret at 4, the front of the selected
        // text.
        QTest::newRow("shift Home selects back")
            << u"abc\ndef"_s << u"{C-End}{S-Home}"_s << u"abc\ndef"_s << qsizetype(4) << u"def"_s;
        QTest::newRow("Backspace deletes a selection")
            << u"abcd"_s << u"{C-End}{S-Left}{S-Left}{BS}"_s << u"ab"_s << qsizetype(2)
            << QString();
        // A word step lands on the start of the next word, past the space: 0, 4, 8, and then X
        // makes it 9.
        QTest::newRow("word right") << u"one two three"_s << u"{C-Home}{C-Right}{C-Right}X"_s
                                    << u"one two Xthree"_s << qsizetype(9) << QString();
        QTest::newRow("word left")
            << u"one two"_s << u"{C-End}{C-Left}X"_s << u"one Xtwo"_s << qsizetype(5) << QString();
        QTest::newRow("select all")
            << u"abc\ndef"_s << u"{C-a}"_s << u"abc\ndef"_s << qsizetype(7) << u"abc\ndef"_s;
        QTest::newRow("select all and type")
            << u"abc\ndef"_s << u"{C-a}Z"_s << u"Z"_s << qsizetype(1) << QString();
        // Control+End drops the selection before the paste; otherwise the copied text would
        // replace itself. Five characters plus five pasted ones put the caret at 10.
        QTest::newRow("copy and paste") << u"ab\ncd"_s << u"{C-a}{C-c}{C-End}{C-v}"_s
                                        << u"ab\ncdab\ncd"_s << qsizetype(10) << QString();
        QTest::newRow("cut and paste")
            << u"abcd"_s << u"{C-Home}{S-Right}{S-Right}{C-x}{C-End}{C-v}"_s << u"cdab"_s
            << qsizetype(4) << QString();
        // Control with an arrow carries no text to insert, and here it must not move the caret
        // from 3 either.
        QTest::newRow("control keys type nothing")
            << u"abc"_s << u"{C-End}{C-Up}"_s << u"abc"_s << qsizetype(3) << QString();
    }

    void editing() {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(qsizetype, caret);

        ShownView shown;
        MonitorView &view = shown.view;
        view.setText(before);
        play(&view, keys);
        QTEST(view.text(), "after");
        QCOMPARE(view.caretPosition(), caret);
        QTEST(view.selectedText(), "selected");
    }

    // The pair CR LF becomes a single LF on paste, while the four visible characters <0D> are
    // ordinary text and stay as they are.
    void pasteTurnsCrLfIntoOneBreak() {
        ShownView shown;
        QGuiApplication::clipboard()->setText(u"S: *RST<0D>\r\nR: OK"_s);
        play(&shown.view, u"{C-v}"_s);
        QCOMPARE(shown.view.text(), u"S: *RST<0D>\nR: OK"_s);
    }

    void inputMethodCommitsAtTheCaret() {
        ShownView shown;
        MonitorView &view = shown.view;
        view.setText(u"R: OK"_s);
        view.setSelStart(3);
        // Text still being composed is not part of the pane's text until the input method commits
        // it, so text() must not change here.
        QInputMethodEvent composing(u"かん"_s, {});
        QCoreApplication::sendEvent(&view, &composing);
        QCOMPARE(view.text(), u"R: OK"_s);
        QInputMethodEvent commit;
        commit.setCommitString(u"漢"_s);
        QCoreApplication::sendEvent(&view, &commit);
        QCOMPARE(view.text(), u"R: 漢OK"_s);
        QCOMPARE(view.caretPosition(), 4);
        QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(), u"R: 漢OK"_s);
    }

    // A click at the place where the caret is drawn puts the caret there again.
    void clickPlacesTheCaret() {
        ShownView shown;
        MonitorView &view = shown.view;
        view.setText(u"R: OK<0D>\nS: *IDN?<0D>\n漢字ｱ"_s);
        // The bound is inclusive so that the place behind the last character is tried as well. The
        // text mixes narrow, full-width and half-width characters over three rows, which rules out
        // a fixed column width.
        for (qsizetype position = 0; position <= view.length(); ++position) {
            view.setSelStart(position);
            const QPoint point = caretPoint(view);
            // Moving the caret away first makes a click that does nothing fail at any position but
            // 0. The point has to be read before this, while the caret is still at the place under
            // test.
            view.setSelStart(0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QCOMPARE(view.caretPosition(), position);
        }
    }

    void mouseSelects() {
        ShownView shown;
        MonitorView &view = shown.view;
        view.setText(u"hello world\nsecond"_s);
        // The points are measured before any mouse event, because each measurement moves the caret
        // and would destroy the selection under test. Position 6 is the w of "world"; 14 is two
        // characters into the second line, which starts at 12.
        view.setSelStart(2);
        const QPoint start = caretPoint(view);
        view.setSelStart(6);
        const QPoint from = caretPoint(view);
        view.setSelStart(14);
        const QPoint to = caretPoint(view);
        view.setSelStart(0);

        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // A move has no button of its own; the held left button is given in the buttons argument,
        // and that is what makes it a drag.
        QMouseEvent drag(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drag);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(view.selectedText(), u"world\nse"_s);

        // The plain click sets the anchor at 2 and the shift-click moves the caret alone to 14.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
        QCOMPARE(view.anchorPosition(), 2);
        QCOMPARE(view.caretPosition(), 14);

        // Three pixels to the right puts the point inside the w instead of on the boundary between
        // the space and the word.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(3, 0));
        QCOMPARE(view.selectedText(), u"world"_s);

        // The next append empties the selection and leaves the text alone.
        ASCII::AppendByte(view, 13);
        // Byte 13 is shown as the four characters <0D>. They go to the end although "world" was
        // selected, so the append does not replace the operator's selection.
        QCOMPARE(view.text(), u"hello world\nsecond<0D>"_s);
        expectCaretAtEnd(view);
    }

    // Nine thousand characters without a break have to be wrapped by width alone, since there is
    // no space or line end to break at.
    void wrapsAnEndlessLine() {
        ShownView shown;
        MonitorView &view = shown.view;
        for (int i = 0; i < 9000; ++i)
            ASCII::AppendByte(view, 'x');
        const WrapLayout &rows = view.rows();
        const qsizetype perRow = rows.line(0).length;
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(u'x');
        QVERIFY(perRow * advance <= view.viewport()->width());
        // One more character would not fit, give or take 8 pixels for margins. Together with the
        // check before it, this pins the row to the fullest length possible.
        QVERIFY((perRow + 1) * advance > view.viewport()->width() - 8);
        // Division rounded up: with 80 characters to a row, for example, (9000 + 79) / 80 gives
        // 113 rows, the last one partly filled.
        QCOMPARE(rows.lineCount(), (9000 + perRow - 1) / perRow);
        for (qsizetype row = 0; row + 1 < rows.lineCount(); ++row) {
            QCOMPARE(rows.line(row).length, perRow);
            QVERIFY(rows.line(row).wrapped);
        }
        QVERIFY(!rows.line(rows.lineCount() - 1).wrapped);

        // The view ends at the last row, also after a trim shortens the line.
        QCOMPARE(view.firstVisibleRow(), rows.lineCount() - view.visibleRowCount());
        // 9002 characters have been appended after these two calls and 8003 are left, so the trim
        // took 999. The rows must be laid out again for the shorter line.
        ASCII::AppendByte(view, 'y');
        ASCII::AppendByte(view, 'z');
        QCOMPARE(view.length(), 8003);
        QCOMPARE(view.firstVisibleRow(), view.rows().lineCount() - view.visibleRowCount());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    // Home and End on a wrapped row: the caret at the row's end stays in that row.
    void wrappedRowEnds() {
        ShownView shown;
        MonitorView &view = shown.view;
        view.setText(QString(300, u'a'));
        const qsizetype perRow = view.rows().line(0).length;
        // Position perRow is both the end of the first row and the start of the second. The
        // position alone cannot tell them apart, so the test also looks at the height at which the
        // caret is drawn.
        play(&view, u"{C-Home}{End}"_s);
        QCOMPARE(view.caretPosition(), perRow);
        const int firstRowY = caretPoint(view).y();
        play(&view, u"{Right}"_s);
        QVERIFY(caretPoint(view).y() > firstRowY);
        // Left comes back to the same position from the other side, and Home keeps it: this time
        // the caret is drawn at the start of the second row.
        play(&view, u"{Left}{Home}"_s);
        QCOMPARE(view.caretPosition(), perRow);
        QVERIFY(caretPoint(view).y() > firstRowY);
        // Up leads to the start of the first row and End to its end; X then goes in between the
        // two rows' characters, at index perRow.
        play(&view, u"{Up}{End}X"_s);
        QCOMPARE(view.text().indexOf(u'X'), perRow);
    }

    void scrollsToTheEndAfterEveryAppend() {
        ShownView shown;
        MonitorView &view = shown.view;
        QScrollBar *bar = view.verticalScrollBar();
        // Lines have at most twelve characters, so 300 of them stay below 3600 and the test sees
        // scrolling without any trim.
        for (int line = 0; line < 300; ++line) {
            ASCII::AppendText(view, u"R: "_s);
            for (const char c : QByteArray::number(line))
                ASCII::AppendByte(view, quint8(c));
            ASCII::AppendByte(view, 13);
            ASCII::AppendText(view, u"\r\n"_s);
        }
        QCOMPARE(view.firstVisibleRow() + view.visibleRowCount(), view.rows().lineCount());
        // Guards the comparison that follows: if all rows fitted, value and maximum would both be
        // 0 and agree without any scrolling.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // The operator reads further up; the next append brings the end back into view, at the
        // next paint.
        bar->setValue(0);
        QCOMPARE(view.firstVisibleRow(), 0);
        ASCII::AppendText(view, u"S: "_s);
        // Retries while events are processed, because the scroll position is brought up to date by
        // a paint and not by the append itself.
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->value() > 0);
    }

    void pageKeysMoveByAScreen() {
        ShownView shown;
        MonitorView &view = shown.view;
        // Padding the number to two digits makes each line four characters with its break, so row
        // n starts at position 4 * n.
        QString lines;
        for (int line = 0; line < 40; ++line)
            lines += u"L%1\n"_s.arg(line, 2, 10, QChar(u'0'));
        view.setText(lines);
        const qsizetype page = view.visibleRowCount();
        QVERIFY(page > 1);
        play(&view, u"{C-Home}{PgDn}"_s);
        // One page down from the top is the start of row number page: with 7 visible rows, for
        // example, position 28. The view scrolls by the same number of rows, so the caret stays in
        // the top row.
        QCOMPARE(view.caretPosition(), 4 * page);
        QCOMPARE(view.firstVisibleRow(), page);
        play(&view, u"{PgUp}"_s);
        QCOMPARE(view.caretPosition(), 0);
        QCOMPARE(view.firstVisibleRow(), 0);
    }

    // The program's appends and the operator's edits, on the real pane and on the in-memory one.
    void sameTextAsTheInMemoryPane_data() {
        // Fixed seeds make the random sequence repeatable, so a failing row can be run again with
        // the same rolls.
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 2") << 2u;
        QTest::newRow("seed 3") << 3u;
    }

    void sameTextAsTheInMemoryPane() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        ShownView shown;
        MonitorView &view = shown.view;
        TextPane pane;
        const QStringList texts{u"R: "_s, u"S: "_s, u"\r\n"_s, QString()};
        const QStringList typed{u"abc"_s, u"漢字"_s, u"ｱｲ"_s, u"x y"_s};
        // Counts what the operator adds and never subtracts what his edits delete, so it can serve
        // as an upper bound for the length check.
        qsizetype typedSoFar = 0;

        for (int step = 0; step < 40000; ++step) {
            // Out of 1000, 700 append a byte, 290 append a text, 5 process events and 5 are edits,
            // which makes about 200 edits in a run.
            const int roll = random.bounded(1000);
            if (roll < 700) {
                const int kind = random.bounded(10);
                // Seven in ten are printable characters from 32 to 126, one is CR, one LF and one
                // any byte value at all.
                const quint8 byte = kind < 7    ? quint8(32 + random.bounded(95))
                                    : kind == 7 ? quint8(13)
                                    : kind == 8 ? quint8(10)
                                                : quint8(random.bounded(256));
                ASCII::AppendByte(view, byte);
                ASCII::AppendByte(pane, byte);
            } else if (roll < 990) {
                const QString &text = texts[random.bounded(texts.size())];
                ASCII::AppendText(view, text);
                ASCII::AppendText(pane, text);
            } else if (roll < 995) {
                // Lets pending paints and layout run at random moments between the appends.
                // Nothing was appended, so the checks at the end of the loop are skipped.
                QCoreApplication::processEvents();
                continue;
            } else {
                // The operator clicks, or shift-clicks to select, and then edits there.
                const QPoint point(random.bounded(view.viewport()->width()),
                                   random.bounded(view.viewport()->height()));
                const bool extend = random.bounded(2) == 1;
                QTest::mouseClick(view.viewport(), Qt::LeftButton,
                                  extend ? Qt::ShiftModifier : Qt::NoModifier, point);
                // TextPane is told the selection and not the point, so the view's anchor and caret
                // are copied over. This test compares the edits, not where a click lands.
                pane.select(view.anchorPosition(), view.caretPosition());
                const int edit = random.bounded(3);
                if (edit == 0) {
                    const QString &text = typed[random.bounded(typed.size())];
                    type(&view, text);
                    pane.setSelText(text);
                    typedSoFar += text.size();
                } else if (edit == 1) {
                    play(&view, u"{Enter}"_s);
                    pane.setSelText(u"\n"_s);
                    ++typedSoFar;
                } else {
                    play(&view, u"{BS}"_s);
                    // With nothing selected, Backspace takes the character before the caret, so
                    // that one is selected first. At position 0 the selection stays empty and the
                    // replacement below changes nothing.
                    if (pane.anchor() == pane.caret() && pane.caret() > 0)
                        pane.select(pane.caret() - 1, pane.caret());
                    pane.setSelText(QString());
                }
                // Compared right after the edit, so that a difference shows up at the step that
                // caused it and not at the end of 40000.
                QCOMPARE(view.text(), pane.text());
                QCOMPARE(view.caretPosition(), pane.caret());
                // An edit may leave the caret anywhere in the text, so the check for a caret at
                // the end does not apply.
                continue;
            }
            expectCaretAtEnd(view);
            // An append can add up to four characters, such as <0D>, to a text of 9000 before the
            // next one trims it; what the operator typed comes on top.
            QVERIFY(view.length() <= 9004 + typedSoFar);
        }
        QCOMPARE(view.text(), pane.text());
        // Makes sure the run filled the pane, so that the comparison above covers a long text and
        // not a nearly empty one.
        QVERIFY(view.length() > 8000);
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// meta-object code, as a Q_OBJECT class defined in a source file requires.
QTEST_MAIN(MonitorViewTest)
#include "tst_monitorview.moc"
