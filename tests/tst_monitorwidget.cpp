#include "monitor/ASCII.h"
#include "monitor/MonitorWidget.h"
#include "monitor/PaneMetrics.h"
#include "support/FakeMonitorPane.h"
#include "support/MonitorReference.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>
#include <QTranslator>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The size the main window gives the pane.
constexpr QSize paneSize(577, 129);

// Types text as key presses carrying it, one character at a time.
void type(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// A key script: "{Name}" presses a key, "{S-Name}" with shift, "{C-Name}" with control,
// "{C-S-Name}" with both; any other character is typed.
void play(QWidget *widget, const QString &script) {
    static const QHash<QString, Qt::Key> keys{
        {u"Left"_s, Qt::Key_Left},   {u"Right"_s, Qt::Key_Right},   {u"Up"_s, Qt::Key_Up},
        {u"Down"_s, Qt::Key_Down},   {u"Home"_s, Qt::Key_Home},     {u"End"_s, Qt::Key_End},
        {u"PgUp"_s, Qt::Key_PageUp}, {u"PgDn"_s, Qt::Key_PageDown}, {u"BS"_s, Qt::Key_Backspace},
        {u"Del"_s, Qt::Key_Delete},  {u"Enter"_s, Qt::Key_Return},  {u"a"_s, Qt::Key_A},
        {u"c"_s, Qt::Key_C},         {u"v"_s, Qt::Key_V},           {u"x"_s, Qt::Key_X},
        {u"z"_s, Qt::Key_Z},         {u"F10"_s, Qt::Key_F10},       {u"Menu"_s, Qt::Key_Menu},
    };
    static const QRegularExpression token(u"\\{((?:[SC]-)*)(\\w+)\\}|(.)"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &m : token.globalMatch(script)) {
        if (!m.captured(3).isEmpty()) {
            type(widget, m.captured(3));
            continue;
        }
        QVERIFY2(keys.contains(m.captured(2)), qPrintable(m.captured(2)));
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, m.captured(1).contains(u'S'));
        modifiers.setFlag(Qt::ControlModifier, m.captured(1).contains(u'C'));
        QTest::keyClick(widget, keys[m.captured(2)], modifiers);
    }
}

// Where the caret is drawn, in the viewport's coordinates.
QPoint caretPoint(const MonitorWidget &view) {
    const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return view.viewport()->mapFrom(&view, caret.center());
}

void expectCaretAtEnd(const MonitorWidget &view) {
    QCOMPARE(view.caretPosition(), view.length());
    QCOMPARE(view.anchorPosition(), view.length());
}

// The entries of an edit menu, separators left out.
QList<QAction *> entries(const QMenu &menu) {
    QList<QAction *> actions = menu.actions();
    actions.removeIf([](const QAction *action) { return action->isSeparator(); });
    return actions;
}

// PRIMARY in memory, where the platform has none (the offscreen platform).
class MemoryPrimary : public PrimarySelection {
public:
    bool isAvailable() const override { return true; }
    QString text() const override { return m_text; }
    void setText(const QString &text) override { m_text = text; }

private:
    QString m_text;
};

// A pane shown at the main window's size.
struct ShownView {
    ShownView() {
        view.resize(paneSize);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    MonitorWidget view;
};

} // namespace

class MonitorWidgetTest : public QObject {
    Q_OBJECT

    QTranslator m_qtTexts;

private Q_SLOTS:
    // Qt's own Japanese texts, as the program loads them at start.
    void initTestCase() {
        QVERIFY(m_qtTexts.load(QLocale(QLocale::Japanese), u"qtbase"_s, u"_"_s,
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&m_qtTexts);
    }

    // Each colour comes from its role of the palette, as in Qt's text boxes: the text from Text
    // on Base, a selection from HighlightedText on Highlight; ButtonText is not used. The
    // monitor's plain rows and the shaped rows of other text alike.
    void paintsInThePalettesColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("seen");

        const QString ascii = u"R: HELLO<0D>"_s;
        const QString japanese = u"R: 漢字ｶﾅ"_s;
        for (const QString &text : {ascii, japanese}) {
            const char *kind = text == ascii ? "plain" : "shaped";
            QTest::addRow("%s: Text", kind) << text << int(QPalette::Text) << false << true;
            QTest::addRow("%s: not ButtonText", kind)
                << text << int(QPalette::ButtonText) << false << false;
            QTest::addRow("%s: Base", kind) << text << int(QPalette::Base) << false << true;
            QTest::addRow("%s: Highlight", kind)
                << text << int(QPalette::Highlight) << true << true;
            QTest::addRow("%s: HighlightedText", kind)
                << text << int(QPalette::HighlightedText) << true << true;
            QTest::addRow("%s: no Text in a selection", kind)
                << text << int(QPalette::Text) << true << false;
        }
    }

    void paintsInThePalettesColours() {
        QFETCH(QString, text);
        QFETCH(int, role);
        QFETCH(bool, selected);
        QFETCH(bool, seen);

        ShownView shown;
        MonitorWidget &view = shown.view;
        QCOMPARE(view.toolTip(), u"ログ表示ウィンドウ"_s);
        QPalette palette = view.palette();
        for (const QPalette::ColorRole other :
             {QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
            palette.setColor(other, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Highlight, Qt::blue);
        palette.setColor(QPalette::ColorRole(role), Qt::red);
        view.setPalette(palette);
        // Without the focus there is no caret.
        view.clearFocus();
        ASCII::AppendText(view, text);
        if (selected)
            view.select(0, view.length());
        const QImage image =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += QColor(image.pixel(x, y)).red() > 200 &&
                       QColor(image.pixel(x, y)).green() < 80 &&
                       QColor(image.pixel(x, y)).blue() < 80;
        QCOMPARE(red > 20, seen);
    }

    // The monitor's own rows are drawn from their glyphs at the places their layout gave: they
    // look exactly as Qt draws the same text in the same face.
    void plainRowsLookAsQtDrawsThem() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.clearFocus();
        ASCII::AppendText(view,
                          u"R: 1.2345E+00,\"OK\" <0D><0A> !#$%&'()*+-./:;=?@[\\]^_`{|}~\r\n"
                          u"S: *IDN?<0D>\r\nR: abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTU"
                          u"VWXYZ 0123456789 abcdefghijklmnopqrstuvwxyz"_s);
        const QImage painted =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        QImage expected(painted.size(), QImage::Format_RGB32);
        expected.fill(view.palette().color(QPalette::Base));
        QPainter painter(&expected);
        const QFont font = PaneMetrics::unkernedFont(view.font());
        painter.setFont(font);
        painter.setPen(view.palette().color(QPalette::Text));
        const QFontMetricsF metrics(font);
        const int lineHeight = int(std::ceil(metrics.lineSpacing()));
        const int ascent = int(std::ceil(metrics.ascent()));
        const WrapLayout &rows = view.rows();
        QVERIFY(rows.lineCount() > 3);
        for (qsizetype row = 0; row < rows.lineCount(); ++row) {
            const VisualLine &line = rows.line(row);
            painter.drawText(QPointF(PaneMetrics::textMargin,
                                     PaneMetrics::textMargin + row * lineHeight + ascent),
                             view.text().mid(line.start, line.length));
        }
        painter.end();
        QVERIFY(painted == expected);
    }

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
        QTest::newRow("Enter is CR LF")
            << u"ab"_s << u"{C-End}{Enter}c"_s << u"ab\r\nc"_s << qsizetype(5) << QString();
        QTest::newRow("Backspace")
            << u"abc"_s << u"{C-End}{BS}{BS}"_s << u"a"_s << qsizetype(1) << QString();
        QTest::newRow("Backspace joins lines")
            << u"ab\r\ncd"_s << u"{C-End}{Home}{BS}"_s << u"abcd"_s << qsizetype(2) << QString();
        QTest::newRow("Backspace joins at a lone LF")
            << u"ab\ncd"_s << u"{C-End}{Home}{BS}"_s << u"abcd"_s << qsizetype(2) << QString();
        QTest::newRow("Ctrl+Backspace takes a word")
            << u"R: OK"_s << u"{C-End}{C-BS}"_s << u"R: "_s << qsizetype(3) << QString();
        QTest::newRow("Ctrl+Delete takes a word")
            << u"R: OK"_s << u"{C-Home}{C-Del}"_s << u"OK"_s << qsizetype(0) << QString();
        QTest::newRow("Backspace at the start")
            << u"abc"_s << u"{C-Home}{BS}"_s << u"abc"_s << qsizetype(0) << QString();
        QTest::newRow("Delete") << u"abc"_s << u"{C-Home}{Del}"_s << u"bc"_s << qsizetype(0)
                                << QString();
        QTest::newRow("Delete at the end")
            << u"abc"_s << u"{C-End}{Del}"_s << u"abc"_s << qsizetype(3) << QString();
        QTest::newRow("arrows") << u"abc"_s << u"{C-Home}{Right}{Right}{Left}X"_s << u"aXbc"_s
                                << qsizetype(2) << QString();
        QTest::newRow("arrows step over CR LF")
            << u"ab\r\ncd"_s << u"{C-Home}{Right}{Right}{Right}X"_s << u"ab\r\nXcd"_s
            << qsizetype(5) << QString();
        QTest::newRow("Home and End of a line") << u"abc\r\ndef"_s << u"{C-End}{Home}X{End}Y"_s
                                                << u"abc\r\nXdefY"_s << qsizetype(10) << QString();
        QTest::newRow("End stops before CR LF") << u"abc\r\ndef"_s << u"{C-Home}{End}X"_s
                                                << u"abcX\r\ndef"_s << qsizetype(4) << QString();
        QTest::newRow("a lone CR is a line break")
            << u"abc\rdef"_s << u"{C-End}{Home}X"_s << u"abc\rXdef"_s << qsizetype(5) << QString();
        QTest::newRow("Up and Down keep the column")
            << u"abc\r\ndefgh\r\nij"_s << u"{C-Home}{End}{Down}{Down}{Up}X"_s
            << u"abc\r\ndefXgh\r\nij"_s << qsizetype(9) << QString();
        QTest::newRow("Up in the first row stays")
            << u"abc"_s << u"{C-Home}{Right}{Up}X"_s << u"aXbc"_s << qsizetype(2) << QString();
        QTest::newRow("shift selects") << u"hello world"_s << u"{C-Home}{S-Right}{S-Right}"_s
                                       << u"hello world"_s << qsizetype(2) << u"he"_s;
        QTest::newRow("typing replaces a selection")
            << u"hello world"_s << u"{C-Home}{S-Right}{S-Right}{S-Right}{S-Right}{S-Right}J"_s
            << u"J world"_s << qsizetype(1) << QString();
        QTest::newRow("Left collapses to the start") << u"hello"_s << u"{C-Home}{S-End}{Left}X"_s
                                                     << u"Xhello"_s << qsizetype(1) << QString();
        QTest::newRow("Right collapses to the end")
            << u"hello"_s << u"{C-Home}{S-Right}{S-Right}{Right}X"_s << u"heXllo"_s << qsizetype(3)
            << QString();
        QTest::newRow("shift Home selects back") << u"abc\r\ndef"_s << u"{C-End}{S-Home}"_s
                                                 << u"abc\r\ndef"_s << qsizetype(5) << u"def"_s;
        QTest::newRow("Backspace deletes a selection")
            << u"abcd"_s << u"{C-End}{S-Left}{S-Left}{BS}"_s << u"ab"_s << qsizetype(2)
            << QString();
        QTest::newRow("word right") << u"one two three"_s << u"{C-Home}{C-Right}{C-Right}X"_s
                                    << u"one two Xthree"_s << qsizetype(9) << QString();
        QTest::newRow("word left")
            << u"one two"_s << u"{C-End}{C-Left}X"_s << u"one Xtwo"_s << qsizetype(5) << QString();
        QTest::newRow("select all")
            << u"abc\r\ndef"_s << u"{C-a}"_s << u"abc\r\ndef"_s << qsizetype(8) << u"abc\r\ndef"_s;
        QTest::newRow("select all and type")
            << u"abc\r\ndef"_s << u"{C-a}Z"_s << u"Z"_s << qsizetype(1) << QString();
        QTest::newRow("copy and paste") << u"ab\r\ncd"_s << u"{C-a}{C-c}{C-End}{C-v}"_s
                                        << u"ab\r\ncdab\r\ncd"_s << qsizetype(12) << QString();
        QTest::newRow("undo typing")
            << u"R: "_s << u"{C-End}OK{C-z}"_s << u"R: "_s << qsizetype(3) << QString();
        QTest::newRow("undo a cut") << u"R: OK"_s << u"{C-End}{S-Left}{S-Left}{C-x}{C-z}"_s
                                    << u"R: OK"_s << qsizetype(3) << u"OK"_s;
        QTest::newRow("redo") << u"R: "_s << u"{C-End}OK{C-z}{C-S-z}"_s << u"R: OK"_s
                              << qsizetype(5) << QString();
        QTest::newRow("cut and paste")
            << u"abcd"_s << u"{C-Home}{S-Right}{S-Right}{C-x}{C-End}{C-v}"_s << u"cdab"_s
            << qsizetype(4) << QString();
        QTest::newRow("control keys type nothing")
            << u"abc"_s << u"{C-End}{C-Up}"_s << u"abc"_s << qsizetype(3) << QString();
    }

    void editing() {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(qsizetype, caret);

        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(before);
        play(&view, keys);
        QTEST(view.text(), "after");
        QCOMPARE(view.caretPosition(), caret);
        QTEST(view.selectedText(), "selected");
    }

    // Other programs put LF or CR LF between lines; the pane keeps CR LF, and hands out LF.
    void clipboardLineBreaks() {
        ShownView shown;
        QGuiApplication::clipboard()->setText(u"S: *RST<0D>\r\nR: OK\nR: "_s);
        play(&shown.view, u"{C-v}"_s);
        QCOMPARE(shown.view.text(), u"S: *RST<0D>\r\nR: OK\r\nR: "_s);
        play(&shown.view, u"{C-a}{C-c}"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"S: *RST<0D>\nR: OK\nR: "_s);
    }

    void inputMethodCommitsAtTheCaret() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(u"R: OK"_s);
        view.setSelStart(3);
        QInputMethodEvent composing(u"かん"_s, {});
        QCoreApplication::sendEvent(&view, &composing);
        QCOMPARE(view.text(), u"R: OK"_s);
        QInputMethodEvent commit;
        commit.setCommitString(u"漢"_s);
        QCoreApplication::sendEvent(&view, &commit);
        QCOMPARE(view.text(), u"R: 漢OK"_s);
        QCOMPARE(view.caretPosition(), 4);
        QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(), u"R: 漢OK"_s);

        // A click elsewhere ends a composition; without an input method to commit it, it is
        // dropped and the line closes up again.
        const QRect okBefore = view.characterRect(4);
        QInputMethodEvent again(u"じ"_s, {});
        QCoreApplication::sendEvent(&view, &again);
        QVERIFY(view.characterRect(4).left() > okBefore.left());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, okBefore.center());
        QCOMPARE(view.text(), u"R: 漢OK"_s);
        QCOMPARE(view.characterRect(4), okBefore);
        QCOMPARE(view.caretPosition(), 4);
    }

    // The composition stands inline at the caret: the rest of the line moves right by its
    // width, or into the next row when it no longer fits; the caret stands at the input method's
    // cursor, or is hidden; a clause in a format of its own is drawn in it.
    void preeditLayout_data() {
        QTest::addColumn<QString>("preedit");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("cursorShown");
        QTest::addColumn<int>("clauseStart");
        QTest::addColumn<int>("clauseLength");

        QTest::newRow("kana, cursor at its end") << u"かん"_s << -1 << true << 0 << 0;
        QTest::newRow("cursor inside") << u"かんじ"_s << 1 << true << 0 << 0;
        QTest::newRow("cursor hidden") << u"かんじ"_s << 0 << false << 0 << 0;
        QTest::newRow("the clause being converted") << u"漢字を"_s << 2 << true << 0 << 2;
        QTest::newRow("ASCII") << u"abc"_s << -1 << true << 1 << 1;
        QTest::newRow("longer than the row") << u"あ"_s.repeated(60) << -1 << true << 0 << 0;
    }

    void preeditLayout() {
        QFETCH(QString, preedit);
        QFETCH(int, cursor);
        QFETCH(bool, cursorShown);
        QFETCH(int, clauseStart);
        QFETCH(int, clauseLength);

        ShownView shown;
        MonitorWidget &view = shown.view;
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        view.setText(u"R: OK\r\nS: "_s);
        view.setSelStart(3);
        const QRect before = view.characterRect(3);
        const QRect caretBefore = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();

        QList<QInputMethodEvent::Attribute> attributes;
        if (cursor >= 0)
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor,
                                                       cursorShown ? 1 : 0);
        if (clauseLength > 0) {
            QTextCharFormat clause;
            clause.setBackground(Qt::red);
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, clauseStart,
                                                       clauseLength, clause);
        }
        QInputMethodEvent composing(preedit, attributes);
        QCoreApplication::sendEvent(&view, &composing);
        QCOMPARE(view.text(), u"R: OK\r\nS: "_s);
        QCOMPARE(view.caretPosition(), 3);

        const QFontMetricsF metrics(view.font());
        const qreal width = metrics.horizontalAdvance(preedit);
        const QRect after = view.characterRect(3);
        if (before.left() + width < view.viewport()->width() - 8) {
            QCOMPARE(after.top(), before.top());
            QVERIFY2(qAbs(after.left() - (before.left() + width)) <= 2,
                     qPrintable(u"%1 moved to %2, the preedit is %3 wide"_s.arg(before.left())
                                    .arg(after.left())
                                    .arg(width)));
        } else {
            QVERIFY(after.top() > before.top());
        }
        // The next line stays where it was, unless the preedit pushed the first one into a
        // second row.
        QCOMPARE(view.rows().line(view.rows().lineCount() - 1).start, 7);

        const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const qsizetype at = cursor >= 0 ? cursor : preedit.size();
        if (caret.top() == caretBefore.top()) {
            const qreal expected = caretBefore.left() + metrics.horizontalAdvance(preedit.left(at));
            QVERIFY2(qAbs(caret.left() - expected) <= 2,
                     qPrintable(u"caret at %1, expected %2"_s.arg(caret.left()).arg(expected)));
        }

        // Red pixels where the clause's background is, and only there; no caret where the input
        // method hides it.
        QPalette palette = view.palette();
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        view.setPalette(palette);
        const QImage image =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto redIn = [&](int fromX, int toX, int y) {
            int count = 0;
            for (int x = std::max(0, fromX); x < std::min(toX, image.width()); ++x)
                count +=
                    QColor(image.pixel(x, y)).red() > 200 && QColor(image.pixel(x, y)).green() < 80;
            return count;
        };
        const int y = view.viewport()->mapFrom(&view, caretBefore.center()).y();
        if (clauseLength > 0) {
            const int clauseLeft =
                caretBefore.left() + int(metrics.horizontalAdvance(preedit.left(clauseStart)));
            const int clauseRight =
                clauseLeft + int(metrics.horizontalAdvance(preedit.mid(clauseStart, clauseLength)));
            QVERIFY(redIn(clauseLeft + 2, clauseRight - 2, y) > 0);
            QCOMPARE(redIn(clauseRight + 2, image.width(), y), 0);
        } else {
            QCOMPARE(redIn(0, image.width(), y), 0);
        }
        if (!cursorShown) {
            QInputMethodEvent showing(
                preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1)});
            QCoreApplication::sendEvent(&view, &showing);
            QVERIFY(view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32) !=
                    image);
        }

        // The commit ends the composition: the line moves back, by what was committed.
        QInputMethodEvent commit;
        commit.setCommitString(u"漢"_s);
        QCoreApplication::sendEvent(&view, &commit);
        QCOMPARE(view.text(), u"R: 漢OK\r\nS: "_s);
        QCOMPARE(view.characterRect(4).left(),
                 before.left() + int(metrics.horizontalAdvance(u"漢"_s)));
    }

    // The composition is drawn in the input method's formats and in nothing else, as Qt's text
    // boxes draw it: an input method that asks for no underline gets none.
    void preeditDrawnInTheInputMethodsFormatsOnly() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        view.setText(u"R: "_s);
        view.setSelStart(3);
        const auto drawn = [&view](const QList<QInputMethodEvent::Attribute> &attributes) {
            QInputMethodEvent composing(u"かんじ"_s, attributes);
            QCoreApplication::sendEvent(&view, &composing);
            return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        const QImage plain = drawn({});
        const QImage marked =
            drawn({QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 3, underlined)});
        QVERIFY(plain != marked);
        QCOMPARE(drawn({}), plain);
    }

    // Text other than the monitor's ASCII is shaped as in a QPlainTextEdit with the same font:
    // combining marks on their base, right-to-left runs in visual order, tabs to the tab stops.
    // The caret stands where the QPlainTextEdit would draw it, at every position; so it does in
    // the monitor's ASCII, which the pane measures a character at a time.
    void shapedAsQtsTextBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("clicks");

        QTest::newRow("combining marks") << u"R: e\u0301a\u0308\u0323x"_s << true;
        QTest::newRow("right to left") << u"R: \u05e9\u05dc\u05d5\u05dd abc \u0627\u0644"_s << true;
        QTest::newRow("tabs") << u"a\tbc\td"_s << true;
        QTest::newRow("Japanese") << u"R: 漢字ｶﾅかな"_s << true;
        // Three lines, each shorter than a row. A click just between two characters of the
        // monitor's ASCII takes the one on the right, where Qt's text box takes the one on the
        // left: this row compares the caret's places only.
        QString printable;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            printable += (c % 32 == 0 && c > 0x20 ? u"\n"_s : QString()) + QChar(c);
        QTest::newRow("every printable ASCII character") << printable << false;
    }

    void shapedAsQtsTextBox() {
        QFETCH(QString, text);
        QFETCH(bool, clicks);

        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(text);
        QPlainTextEdit box;
        box.setFont(view.font());
        box.resize(paneSize);
        box.setPlainText(text);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const auto boxX = [&](qsizetype position) {
            QTextCursor cursor(box.document());
            cursor.setPosition(int(position));
            return box.cursorRect(cursor).left();
        };
        const auto viewX = [&](qsizetype position) {
            view.setSelStart(position);
            return view.inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        };
        QList<int> expected;
        QList<int> got;
        for (qsizetype position = 0; position <= text.size(); ++position) {
            expected << boxX(position) - boxX(0);
            got << viewX(position) - viewX(0);
        }
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(qAbs(got[i] - expected[i]) <= 1,
                     qPrintable(u"at %1: %2 against %3"_s.arg(i).arg(got[i]).arg(expected[i])));
        if (!clicks)
            return;
        // A click finds the position the QPlainTextEdit finds at the same place in the line.
        view.setSelStart(0);
        const QPoint viewStart = caretPoint(view);
        QTextCursor start(box.document());
        const QPoint boxStart = box.cursorRect(start).center();
        for (int dx = -2; dx < expected.last() + 8 && dx < 500; dx += 2) {
            const qsizetype found =
                QTextCursor(box.cursorForPosition(boxStart + QPoint(dx, 0))).position();
            QCOMPARE(view.positionAt(viewStart + QPoint(dx, 0)), found);
        }
    }

    // A click at the place where the caret is drawn puts the caret there again.
    void clickPlacesTheCaret() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        const QString text = u"R: OK<0D>\r\nS: *IDN?<0D>\n漢字ｱ\rx"_s;
        view.setText(text);
        for (qsizetype position = 0; position <= view.length(); ++position) {
            // No click lands between a CR and its LF.
            if (position > 0 && text[position - 1] == u'\r' && text[position] == u'\n')
                continue;
            view.setSelStart(position);
            const QPoint point = caretPoint(view);
            view.setSelStart(0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QCOMPARE(view.caretPosition(), position);
        }
    }

    void mouseSelects() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(u"hello world\r\nsecond"_s);
        view.setSelStart(2);
        const QPoint start = caretPoint(view);
        view.setSelStart(6);
        const QPoint from = caretPoint(view);
        view.setSelStart(15);
        const QPoint to = caretPoint(view);
        view.setSelStart(0);

        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent drag(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drag);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(view.selectedText(), u"world\r\nse"_s);

        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
        QCOMPARE(view.anchorPosition(), 2);
        QCOMPARE(view.caretPosition(), 15);

        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(3, 0));
        QCOMPARE(view.selectedText(), u"world"_s);

        // The next append empties the selection and leaves the text alone.
        ASCII::AppendByte(view, 13);
        QCOMPARE(view.text(), u"hello world\r\nsecond<0D>"_s);
        expectCaretAtEnd(view);
    }

    // Selecting sets PRIMARY, with LF line breaks; a middle click pastes it at the point, as an
    // edit of the operator's that undo takes back. A triple click selects the text line with its
    // line break, as QPlainTextEdit's does, also when the line is wrapped over rows.
    void x11Selection_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<qsizetype>("at");
        QTest::addColumn<QString>("selected");

        const QString text = u"hello world\r\n"_s + QString(200, u'x') + u"\r\nR: OK"_s;
        QTest::newRow("drag") << u"drag"_s << qsizetype(6) << u"world\r\nxx"_s;
        QTest::newRow("double click") << u"double"_s << qsizetype(7) << u"world"_s;
        QTest::newRow("triple click") << u"triple"_s << qsizetype(7) << u"hello world\r\n"_s;
        QTest::newRow("triple click on a wrapped row")
            << u"triple"_s << qsizetype(13 + 150) << QString(200, u'x') + u"\r\n"_s;
        QTest::newRow("triple click on the last line")
            << u"triple"_s << qsizetype(217) << u"R: OK"_s;
        QTest::newRow("shift and the keys") << u"keys"_s << qsizetype(6) << u"wor"_s;
    }

    void x11Selection() {
        QFETCH(QString, gesture);
        QFETCH(qsizetype, at);
        QFETCH(QString, selected);

        ShownView shown;
        MonitorWidget &view = shown.view;
        MemoryPrimary memory;
        const bool platformHasOne = QGuiApplication::clipboard()->supportsSelection();
        if (!platformHasOne)
            view.setPrimarySelection(memory);
        PrimarySelection &primary = platformHasOne ? PrimarySelection::platform() : memory;
        primary.setText(u"before"_s);
        const QString text = u"hello world\r\n"_s + QString(200, u'x') + u"\r\nR: OK"_s;
        view.setText(text);
        QVERIFY(view.rows().lineCount() > 4);
        const auto pointAt = [&](qsizetype position) {
            view.setSelStart(position);
            const QPoint point = caretPoint(view);
            view.setSelStart(0);
            return point + QPoint(2, 0);
        };
        const QPoint point = pointAt(at);
        if (gesture == u"drag") {
            const QPoint to = pointAt(15);
            QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QMouseEvent drag(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &drag);
            // Not before the button goes up.
            QCOMPARE(primary.text(), u"before"_s);
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        } else if (gesture == u"keys") {
            view.setFocus();
            view.setSelStart(at);
            play(&view, u"{S-Right}{S-Right}{S-Right}"_s);
        } else {
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            if (gesture == u"triple")
                QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        }
        QCOMPARE(view.selectedText(), selected);
        QCOMPARE(primary.text(), TextBoxModel::withLf(selected));

        // A middle click at the end of the text pastes it there.
        const QPoint end = pointAt(view.length());
        QTest::mouseClick(view.viewport(), Qt::MiddleButton, Qt::NoModifier, end);
        QCOMPARE(view.text(), text + selected);
        QCOMPARE(view.caretPosition(), view.length());
        play(&view, u"{C-z}"_s);
        QCOMPARE(view.text(), text);
    }

    // A drag held above the pane keeps scrolling up and selecting, row by row, until the
    // button goes up.
    void dragPastTheEdgeScrolls() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        QString lines;
        for (int line = 0; line < 60; ++line)
            lines += u"L%1\r\n"_s.arg(line, 2, 10, QChar(u'0'));
        ASCII::AppendText(view, lines);
        const qsizetype bottom = view.firstVisibleRow();
        QVERIFY(bottom > 20);
        const QPoint inside(10, 10);
        const QPoint above(10, -20);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
        QMouseEvent drag(QEvent::MouseMove, above, view.viewport()->mapToGlobal(above),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drag);
        // No further mouse move: the held drag alone scrolls on.
        QTRY_VERIFY(view.firstVisibleRow() < bottom - 3);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, above);
        const qsizetype stopped = view.firstVisibleRow();
        QVERIFY(view.caretPosition() < view.anchorPosition());
        QVERIFY(view.rows().lineOf(view.caretPosition()) <= stopped);
        QTest::qWait(200);
        QCOMPARE(view.firstVisibleRow(), stopped);
        // The operator scrolled away: the next append leaves the view where it is.
        ASCII::AppendText(view, u"R: "_s);
        QTest::qWait(70);
        QCOMPARE(view.firstVisibleRow(), stopped);
    }

    void wrapsAnEndlessLine() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        for (int i = 0; i < 9000; ++i)
            ASCII::AppendByte(view, 'x');
        const WrapLayout &rows = view.rows();
        const qsizetype perRow = rows.line(0).length;
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(u'x');
        QVERIFY(perRow * advance <= view.viewport()->width());
        QVERIFY((perRow + 1) * advance > view.viewport()->width() - 8);
        QCOMPARE(rows.lineCount(), (9000 + perRow - 1) / perRow);
        for (qsizetype row = 0; row + 1 < rows.lineCount(); ++row) {
            QCOMPARE(rows.line(row).length, perRow);
            QVERIFY(rows.line(row).wrapped);
        }
        QVERIFY(!rows.line(rows.lineCount() - 1).wrapped);

        // The view ends at the last row, also after a trim shortens the line.
        QCOMPARE(view.firstVisibleRow(), rows.lineCount() - view.visibleRowCount());
        ASCII::AppendByte(view, 'y');
        ASCII::AppendByte(view, 'z');
        QCOMPARE(view.length(), 8003);
        QCOMPARE(view.firstVisibleRow(), view.rows().lineCount() - view.visibleRowCount());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    // Home and End on a wrapped row: the caret at the row's end stays in that row.
    void wrappedRowEnds() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(QString(300, u'a'));
        const qsizetype perRow = view.rows().line(0).length;
        play(&view, u"{C-Home}{End}"_s);
        QCOMPARE(view.caretPosition(), perRow);
        const int firstRowY = caretPoint(view).y();
        play(&view, u"{Right}"_s);
        QVERIFY(caretPoint(view).y() > firstRowY);
        play(&view, u"{Left}{Home}"_s);
        QCOMPARE(view.caretPosition(), perRow);
        QVERIFY(caretPoint(view).y() > firstRowY);
        play(&view, u"{Up}{End}X"_s);
        QCOMPARE(view.text().indexOf(u'X'), perRow);
    }

    // A board that answers a line every few moments, for long enough that the trim cuts rows
    // above the view. The operator scrolls up one way or another, then maybe back; appends
    // still put the caret at the end and empty the selection, and the view either keeps the
    // line it showed at the top or follows the end.
    void viewPositionUnderAppends_data() {
        QTest::addColumn<QString>("scroll");
        QTest::addColumn<QString>("back");
        QTest::addColumn<bool>("follows");

        QTest::newRow("never scrolled") << QString() << QString() << true;
        QTest::newRow("scroll bar") << u"bar"_s << QString() << false;
        QTest::newRow("wheel") << u"wheel"_s << QString() << false;
        QTest::newRow("PageUp") << u"{PgUp}"_s << QString() << false;
        QTest::newRow("Up past the top row")
            << u"{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}"_s << QString() << false;
        QTest::newRow("a click in view keeps the view") << u"bar"_s << u"click"_s << false;
        QTest::newRow("scroll bar back to the end") << u"bar"_s << u"barEnd"_s << true;
        QTest::newRow("wheel back to the end") << u"wheel"_s << u"wheelEnd"_s << true;
        QTest::newRow("Ctrl+End") << u"{PgUp}"_s << u"{C-End}"_s << true;
        QTest::newRow("typing") << u"{PgUp}"_s << u"z"_s << true;
        // The traffic emptied his selection and put the caret at the end.
        QTest::newRow("Ctrl+C keeps the view") << u"bar"_s << u"{C-c}"_s << false;
        QTest::newRow("Ctrl+A keeps the view") << u"bar"_s << u"{C-a}"_s << false;
    }

    void viewPositionUnderAppends() {
        QFETCH(QString, scroll);
        QFETCH(QString, back);
        QFETCH(bool, follows);

        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setFocus();
        QScrollBar *bar = view.verticalScrollBar();
        // What the procedures give, with the operator's typing where he typed.
        FakeMonitorPane reference;
        int line = 0;
        const auto answer = [&] {
            const QByteArray bytes = "OK " + QByteArray::number(line++).rightJustified(4, '0');
            MonitorReference::showReceivedLine(view, bytes);
            MonitorReference::showReceivedLine(reference, bytes);
        };
        const auto topRowText = [&] {
            const VisualLine &top = view.rows().line(view.firstVisibleRow());
            return view.text().mid(top.start, top.length);
        };
        const auto wheel = [&](int delta) {
            const QPoint at = view.viewport()->rect().center();
            QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.viewport(), &event);
        };
        const auto act = [&](const QString &how) {
            if (how == u"bar")
                bar->setValue(bar->value() - 9);
            else if (how == u"barEnd")
                bar->setValue(bar->maximum());
            else if (how == u"wheel")
                wheel(120 * 3);
            else if (how == u"wheelEnd")
                wheel(-120 * 100);
            else if (how == u"click")
                QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(20, view.viewport()->height() / 2));
            else
                play(&view, how);
        };

        while (view.length() < 8500)
            answer();
        QCOMPARE(view.firstVisibleRow() + view.visibleRowCount(), view.rows().lineCount());
        act(scroll);
        if (back == u"z") {
            reference.select(view.anchorPosition(), view.caretPosition());
            reference.model().type(back);
        }
        act(back);
        const QString top = topRowText();
        // Enough lines for two trims, too few to cut the line at the top of the view.
        for (int i = 0; i < 150; ++i) {
            answer();
            if (i % 10 == 0)
                QCoreApplication::processEvents();
            expectCaretAtEnd(view);
        }
        QVERIFY(!view.text().contains(u"OK 0100"_s));
        QCOMPARE(view.text(), reference.text());
        if (follows) {
            QCOMPARE(view.firstVisibleRow() + view.visibleRowCount(), view.rows().lineCount());
            QCOMPARE(bar->value(), bar->maximum());
        } else {
            QCOMPARE(topRowText(), top);
            QVERIFY(bar->value() < bar->maximum());
        }
    }

    // A scroll that comes after the rows were laid out anew for a reader but before the next
    // frame counts from the rows the operator saw.
    void scrollBetweenLayoutAndFrame() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        for (int line = 0; line < 100; ++line)
            ASCII::AppendText(view, u"R: %1\r\n"_s.arg(line));
        const qsizetype top = view.firstVisibleRow();
        ASCII::AppendText(view, u"R: more\r\n"_s);
        QVERIFY(view.rows().lineCount() > 100);
        const QPoint at = view.viewport()->rect().center();
        // One notch: three rows.
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &wheel);
        QCOMPARE(view.firstVisibleRow(), top - 3);
    }

    void pageKeysMoveByAScreen() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        QString lines;
        for (int line = 0; line < 40; ++line)
            lines += u"L%1\r\n"_s.arg(line, 2, 10, QChar(u'0'));
        view.setText(lines);
        const qsizetype page = view.visibleRowCount();
        QVERIFY(page > 1);
        play(&view, u"{C-Home}{PgDn}"_s);
        QCOMPARE(view.caretPosition(), 5 * page);
        QCOMPARE(view.firstVisibleRow(), page);
        play(&view, u"{PgUp}"_s);
        QCOMPARE(view.caretPosition(), 0);
        QCOMPARE(view.firstVisibleRow(), 0);
    }

    // The trim cuts the text as it stands; the view shows what is left of a CR LF as a break.
    void trimAroundCrLf() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        QString lines;
        while (lines.size() < 8990)
            lines += u"R: OK<0D>\r\n"_s;
        lines.truncate(8998);
        view.setText(lines + u"\r"_s);
        QCOMPARE(view.length(), 8999);
        const qsizetype rows = view.rows().lineCount();
        // A lone CR at the end is a break: an empty last row.
        QCOMPARE(view.rows().line(rows - 1).length, 0);
        ASCII::AppendText(view, u"\n"_s);
        QCOMPARE(view.length(), 9000);
        QCOMPARE(view.rows().lineCount(), rows);
        ASCII::AppendText(view, u"S: "_s);
        QCOMPARE(view.length(), 9003);

        // Characters 999 and 1000 (counted from 1) are a CR and its LF.
        view.setText(QString(998, u'a') + u"\r\n"_s + lines.left(8001));
        ASCII::AppendText(view, u"S: "_s);
        QCOMPARE(view.length(), 8002 + 3);
        QVERIFY(view.text().startsWith(u"\nR: OK"_s));
        const WrapLayout &shownRows = view.rows();
        QCOMPARE(shownRows.line(0).start, 0);
        QCOMPARE(shownRows.line(0).length, 0);
        QCOMPARE(shownRows.line(1).start, 1);
        QCOMPARE(view.text().mid(shownRows.line(1).start, shownRows.line(1).length),
                 u"R: OK<0D>"_s);
        expectCaretAtEnd(view);
    }

    // A board's answers of varying length on the real pane and on a plain string worked by the
    // described steps; what the operator copies out is the same text with LF line breaks.
    void receivedLinesMatchTheProcedures() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        MonitorReference reference;
        QRandomGenerator random(1500);
        for (int line = 0; line < 1500; ++line) {
            const QByteArray answer = MonitorReference::answer(random);
            MonitorReference::showReceivedLine(view, answer);
            reference.receivedLine(answer);
            if (line % 50 == 0)
                QCoreApplication::processEvents();
        }
        QCOMPARE(view.text(), reference.text());
        play(&view, u"{C-a}{C-c}"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), TextBoxModel::withLf(reference.text()));
    }

    // The rows of a pane that the program appends to and trims are laid out by their ends;
    // they stay those of the whole text laid out anew, also when the operator types in between.
    void rowsFollowTheProgramsWrites() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        const CharAdvances advances(
            PaneMetrics::measureWith(PaneMetrics::unkernedFont(view.font())));
        const qreal width = view.viewport()->width() - 2 * PaneMetrics::textMargin;
        QRandomGenerator random(1600);
        for (int line = 0; line < 1500; ++line) {
            MonitorReference::showReceivedLine(view, MonitorReference::answer(random));
            if (line % 300 == 150) {
                view.setFocus();
                type(&view, u"MEAS"_s);
            }
            if (line % 7 != 0)
                continue;
            WrapLayout whole(advances);
            whole.layout(view.text(), width);
            const WrapLayout &rows = view.rows();
            QCOMPARE(rows.lineCount(), whole.lineCount());
            for (qsizetype row = 0; row < rows.lineCount(); ++row) {
                QCOMPARE(rows.line(row).start, whole.line(row).start);
                QCOMPARE(rows.line(row).length, whole.line(row).length);
                QCOMPARE(rows.line(row).wrapped, whole.line(row).wrapped);
            }
        }
        QVERIFY(view.model().cutAtFront() > 0);
    }

    // The menu's entries read as an entry field's, and each is enabled when it can act:
    // undo, redo, cut, copy, paste, delete, select all.
    void contextMenuEntries_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QList<bool>>("enabled");

        QTest::newRow("empty pane, empty clipboard")
            << QString() << qsizetype(0) << qsizetype(0) << QString() << QString()
            << QList<bool>{false, false, false, false, false, false, false};
        QTest::newRow("nothing selected")
            << u"R: OK"_s << qsizetype(5) << qsizetype(5) << QString() << u"x"_s
            << QList<bool>{false, false, false, false, true, false, true};
        QTest::newRow("a selection")
            << u"R: OK"_s << qsizetype(5) << qsizetype(3) << QString() << QString()
            << QList<bool>{false, false, true, true, false, true, true};
        QTest::newRow("all selected")
            << u"R: OK"_s << qsizetype(0) << qsizetype(5) << QString() << u"x"_s
            << QList<bool>{false, false, true, true, true, true, false};
        QTest::newRow("after typing")
            << u"R: OK"_s << qsizetype(5) << qsizetype(5) << u"!"_s << QString()
            << QList<bool>{true, false, false, false, false, false, true};
        QTest::newRow("after typing and undo")
            << u"R: OK"_s << qsizetype(5) << qsizetype(5) << u"!{C-z}"_s << QString()
            << QList<bool>{false, true, false, false, false, false, true};
    }

    void contextMenuEntries() {
        QFETCH(QString, text);
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, caret);
        QFETCH(QString, typed);
        QFETCH(QString, clipboard);
        QFETCH(QList<bool>, enabled);

        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(text);
        view.select(anchor, caret);
        play(&view, typed);
        QGuiApplication::clipboard()->setText(clipboard);

        const std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        QLineEdit field;
        const std::unique_ptr<QMenu> fieldMenu(field.createStandardContextMenu());
        QStringList fieldTexts;
        for (const QAction *action : entries(*fieldMenu))
            fieldTexts << action->text();
        QStringList texts;
        QList<bool> states;
        for (const QAction *action : entries(*menu)) {
            texts << action->text();
            states << action->isEnabled();
        }
        QCOMPARE(texts, fieldTexts);
        QCOMPARE(texts.first(), u"元に戻す(&U)\tCtrl+Z"_s);
        QVERIFY(texts[1].startsWith(u"やり直す(&R)"_s));
        QCOMPARE(states, enabled);
    }

    void contextMenuActs() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(u"R: OK\r\nS: "_s);
        const auto trigger = [&](int entry) {
            const std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
            entries(*menu)[entry]->trigger();
        };
        enum { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

        view.select(3, 7);
        trigger(Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"OK\n"_s);
        trigger(Cut);
        QCOMPARE(view.text(), u"R: S: "_s);
        trigger(Undo);
        QCOMPARE(view.text(), u"R: OK\r\nS: "_s);
        QCOMPARE(view.selectedText(), u"OK\r\n"_s);
        trigger(Redo);
        QCOMPARE(view.text(), u"R: S: "_s);
        trigger(Undo);
        trigger(Delete);
        QCOMPARE(view.text(), u"R: S: "_s);
        trigger(Paste);
        QCOMPARE(view.text(), u"R: OK\r\nS: "_s);
        QCOMPARE(view.caretPosition(), 7);
        trigger(SelectAll);
        QCOMPARE(view.selectedText(), view.text());
    }

    // Traffic goes on while the menu is open: an append empties the selection, and the entries
    // that act on it are disabled; a new clipboard text enables paste.
    void contextMenuFollowsThePane() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(u"R: OK"_s);
        view.select(3, 5);
        QGuiApplication::clipboard()->clear();
        const std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        menu->popup(view.mapToGlobal(QPoint(10, 10)));
        const QList<QAction *> actions = entries(*menu);
        enum { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };
        QVERIFY(actions[Copy]->isEnabled());
        QVERIFY(!actions[Paste]->isEnabled());
        ASCII::AppendByte(view, 13);
        QTRY_VERIFY(!actions[Copy]->isEnabled());
        QVERIFY(!actions[Cut]->isEnabled());
        QVERIFY(!actions[Delete]->isEnabled());
        QGuiApplication::clipboard()->setText(u"x"_s);
        QTRY_VERIFY(actions[Paste]->isEnabled());
        menu->close();
    }

    // A right click, the Menu key and Shift+F10 open one menu; the platform's own menu event for
    // the Menu key comes before the key, which then goes to the open menu.
    void contextMenuOpens_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("right click") << u"click"_s;
        QTest::newRow("Shift+F10") << u"{S-F10}"_s;
        QTest::newRow("Menu key") << u"{Menu}"_s;
        QTest::newRow("the platform's menu event, then the key") << u"event"_s;
    }

    void contextMenuOpens() {
        QFETCH(QString, how);
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.setText(u"R: OK"_s);
        view.setFocus();
        if (how == u"click") {
            // Through the window, where the platform's mouse events arrive.
            QTest::mouseClick(view.windowHandle(), Qt::RightButton, Qt::NoModifier,
                              view.viewport()->mapTo(&view, QPoint(20, 10)));
        } else if (how == u"event") {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, caretPoint(view),
                                    view.viewport()->mapToGlobal(caretPoint(view)));
            QCoreApplication::sendEvent(view.viewport(), &event);
            QTest::keyClick(&view, Qt::Key_Menu);
        } else {
            play(&view, how);
        }
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(entries(*menu).size(), 7);
        QCOMPARE(view.findChildren<QMenu *>().size(), 1);
        menu->close();
        QTRY_COMPARE(view.findChildren<QMenu *>().size(), 0);
        // Nothing was typed or moved by the keys that opened it.
        QCOMPARE(view.text(), u"R: OK"_s);
    }

    // The program's append is not undoable and ends the operator's pending undo step: undo never
    // takes away received traffic nor brings back what the trim cut.
    void undoAfterAnAppend() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        ASCII::AppendText(view, u"R: OK<0D>\r\n"_s);
        play(&view, u"{C-End}note"_s);
        QCOMPARE(view.text(), u"R: OK<0D>\r\nnote"_s);
        ASCII::AppendText(view, u"R: "_s);
        ASCII::AppendByte(view, 'x');
        play(&view, u"{C-z}"_s);
        QCOMPARE(view.text(), u"R: OK<0D>\r\nnoteR: x"_s);
        const std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        QVERIFY(!entries(*menu).first()->isEnabled());

        play(&view, u"{C-Home}{S-Right}{S-Right}{S-Right}{Del}"_s);
        QCOMPARE(view.text(), u"OK<0D>\r\nnoteR: x"_s);
        play(&view, u"{C-z}"_s);
        QCOMPARE(view.text(), u"R: OK<0D>\r\nnoteR: x"_s);
    }

    // The program's appends and the operator's edits, on the real pane and on the in-memory one.
    void sameTextAsTheInMemoryPane_data() {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 2") << 2u;
        QTest::newRow("seed 3") << 3u;
    }

    void sameTextAsTheInMemoryPane() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        ShownView shown;
        MonitorWidget &view = shown.view;
        FakeMonitorPane pane;
        const QStringList texts{u"R: "_s, u"S: "_s, u"\r\n"_s, QString()};
        const QStringList typed{u"abc"_s, u"漢字"_s, u"ｱｲ"_s, u"x y"_s};
        qsizetype typedSoFar = 0;

        for (int step = 0; step < 40000; ++step) {
            const int roll = random.bounded(1000);
            if (roll < 700) {
                const int kind = random.bounded(10);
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
                QCoreApplication::processEvents();
                continue;
            } else {
                // The operator clicks, or shift-clicks to select, and then edits there.
                const QPoint point(random.bounded(view.viewport()->width()),
                                   random.bounded(view.viewport()->height()));
                const bool extend = random.bounded(2) == 1;
                QTest::mouseClick(view.viewport(), Qt::LeftButton,
                                  extend ? Qt::ShiftModifier : Qt::NoModifier, point);
                pane.select(view.anchorPosition(), view.caretPosition());
                const int edit = random.bounded(3);
                if (edit == 0) {
                    const QString &text = typed[random.bounded(typed.size())];
                    type(&view, text);
                    pane.model().type(text);
                    typedSoFar += text.size();
                } else if (edit == 1) {
                    play(&view, u"{Enter}"_s);
                    pane.model().insertLineBreak();
                    typedSoFar += 2;
                } else {
                    play(&view, u"{BS}"_s);
                    pane.model().deleteBackward();
                }
                QCOMPARE(view.text(), pane.text());
                QCOMPARE(view.caretPosition(), pane.caret());
                continue;
            }
            expectCaretAtEnd(view);
            QVERIFY(view.length() <= 9004 + typedSoFar);
        }
        QCOMPARE(view.text(), pane.text());
        QVERIFY(view.length() > 8000);
    }
};

QTEST_MAIN(MonitorWidgetTest)
#include "tst_monitorwidget.moc"
