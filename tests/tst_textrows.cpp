#include "monitor/Composition.h"
#include "monitor/PaneMetrics.h"
#include "monitor/TextBoxModel.h"
#include "monitor/TextRows.h"
#include "ui/Fonts.h"

#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using PaneMetrics::textMargin;

namespace {

// The pane's own face, whose ASCII characters all take the same advance.
QFont fixtureFont() {
    return gothicFont(12);
}

// A model, a composition and their rows, ten and a half ASCII characters wide.
struct Rows {
    explicit Rows(const QString &text, qreal columns = 10.5) {
        model.setText(text);
        rows.setFont(fixtureFont());
        advance = rows.advances().of(U'a');
        width = columns * advance;
        rows.layOut(width);
    }

    QStringList texts() const {
        QStringList texts;
        for (qsizetype row = 0; row < rows.count(); ++row) {
            const VisualLine &line = rows.line(row);
            texts << model.text().mid(line.start, line.length) + (line.wrapped ? u"|"_s : u""_s);
        }
        return texts;
    }
    // The middle of the character cell at column and row, in the viewport.
    QPoint cell(qreal column, qsizetype row, qsizetype firstRow = 0) const {
        return QPoint(
            int(textMargin + column * advance),
            int(textMargin + (row - firstRow) * rows.lineHeight() + rows.lineHeight() / 2));
    }

    TextBoxModel model;
    Composition composition;
    TextRows rows{model, composition};
    qreal advance = 0;
    qreal width = 0;
};

} // namespace

class TextRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureFontIsMonospaced() {
        const QFontMetricsF metrics(PaneMetrics::unkernedFont(fixtureFont()));
        QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
        Rows rows(u""_s);
        QCOMPARE(rows.rows.lineHeight(), int(std::ceil(metrics.lineSpacing())));
    }

    // The monitor's lines wrap at the last blank that fits, or where a row is full; the rows of
    // other text come from QTextLayout at the same width.
    void wraps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("fits") << u"R: OK"_s << QStringList{u"R: OK"_s};
        QTest::newRow("full row") << u"0123456789"_s << QStringList{u"0123456789"_s};
        QTest::newRow("endless line") << u"0123456789abcdefghijKL"_s
                                      << QStringList{u"0123456789|"_s, u"abcdefghij|"_s, u"KL"_s};
        QTest::newRow("at a blank")
            << u"R: <0D> <0A> xyz"_s << QStringList{u"R: <0D> |"_s, u"<0A> xyz"_s};
        QTest::newRow("CR LF lines")
            << u"R: 1\r\nR: 2\r\n"_s << QStringList{u"R: 1"_s, u"R: 2"_s, u""_s};
        // A row holds five of these full-width characters.
        QTest::newRow("shaped full-width")
            << u"漢字漢字漢字漢"_s << QStringList{u"漢字漢字漢|"_s, u"字漢"_s};
    }

    void wraps() {
        QFETCH(QString, text);
        Rows rows(text);
        QTEST(rows.texts(), "rows");
    }

    // A click turned into a caret position: the nearer edge of the character under it, the row
    // under it counted from the first row shown, the row's end beyond its last character.
    void hitTest_data() {
        QTest::addColumn<qreal>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("atRowEnd");

        // "0123456789|" "abcdefghij|" "KL"
        QTest::newRow("left half of a character") << 2.4 << 0 << 0 << 2 << false;
        QTest::newRow("right half of a character") << 2.6 << 0 << 0 << 3 << false;
        QTest::newRow("left of the text") << -1.0 << 1 << 0 << 10 << false;
        QTest::newRow("end of a wrapped row") << 30.0 << 0 << 0 << 10 << true;
        QTest::newRow("end of the last row") << 30.0 << 2 << 0 << 22 << false;
        QTest::newRow("scrolled by a row") << 1.4 << 0 << 1 << 11 << false;
        QTest::newRow("below the last row") << 0.0 << 7 << 0 << 20 << false;
        QTest::newRow("above the first row shown") << 0.0 << -1 << 2 << 10 << false;
    }

    void hitTest() {
        QFETCH(qreal, column);
        QFETCH(int, row);
        QFETCH(int, firstRow);
        Rows rows(u"0123456789abcdefghijKL"_s);
        const RowCaret caret = rows.rows.hitTest(rows.cell(column, row, 0), firstRow);
        QTEST(int(caret.position), "position");
        QTEST(caret.atRowEnd, "atRowEnd");
    }

    // A position to a point and back, on plain and shaped rows, wrapped or not, scrolled or not.
    void characterRectAndHitTestAgree_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"R: <0D> <0A> xyz 0123456789\r\nS: *IDN?"_s;
        QTest::newRow("shaped") << u"R: 漢字ｶﾅ 漢字漢字漢字\r\nS: ok"_s;
    }

    void characterRectAndHitTestAgree() {
        QFETCH(QString, text);
        Rows rows(text);
        for (const qsizetype firstRow : {0, 1}) {
            for (qsizetype position = 0; position < text.size(); ++position) {
                if (TextBoxModel::isLineBreak(text[position]))
                    continue;
                const QRect rect = rows.rows.characterRect(position, firstRow);
                QVERIFY(rect.width() > 0);
                QCOMPARE(rect.height(), rows.rows.lineHeight());
                // The left quarter of a character's box is nearer its own left edge.
                const QPoint inside(rect.left() + rect.width() / 4, rect.center().y());
                QCOMPARE(rows.rows.hitTest(inside, firstRow).position, position);
            }
        }
    }

    // Where a row was wrapped the caret stands at the end of the upper row or the start of the
    // lower one, as it came there.
    void caretAtAWrap() {
        Rows rows(u"0123456789abc"_s);
        rows.model.setCaret(10);
        rows.rows.layOut(rows.width);
        QCOMPARE(rows.rows.caretRow(false), 1);
        QCOMPARE(rows.rows.caretRow(true), 0);
        QCOMPARE(rows.rows.caretRect(true, 0).center().x(), textMargin + int(10 * rows.advance));
        QCOMPARE(rows.rows.caretRect(false, 0).center().x(), textMargin);
    }

    // The composition stands at the caret and pushes the rest of the line to the right; the
    // caret stands at its cursor.
    void compositionPushesTheLine() {
        Rows rows(u"ab cd"_s);
        rows.model.setCaret(2);
        const QRect before = rows.rows.characterRect(3, 0);
        QInputMethodEvent event(u"かな"_s, {{QInputMethodEvent::Cursor, 1, 1, QVariant()}});
        rows.composition.setFrom(event);
        rows.rows.layOut(rows.width);
        const QRect after = rows.rows.characterRect(3, 0);
        QVERIFY(after.left() > before.left());
        QCOMPARE(after.top(), before.top());
        const auto [row, x] = rows.rows.caretPlace(false);
        QCOMPARE(row, 0);
        QVERIFY(x > 2 * rows.advance);
        QVERIFY(x < after.left() - textMargin);
        rows.composition.clear();
        rows.rows.layOut(rows.width);
        QCOMPARE(rows.rows.characterRect(3, 0), before);
    }

    // The rows are laid out again only when something changed, and count the trim, so that a
    // view can find its text again in rows laid out anew.
    void layOutOnlyWhenChanged() {
        Rows rows(u"R: 1\r\nR: 2\r\n"_s);
        const quint64 layouts = rows.rows.layoutCount();
        rows.rows.layOut(rows.width);
        QCOMPARE(rows.rows.layoutCount(), layouts);
        rows.model.setCaret(rows.model.length());
        rows.model.replaceSelection(u"R: 3\r\n");
        rows.model.dropFront(6);
        rows.rows.layOut(rows.width);
        QCOMPARE(rows.rows.layoutCount(), layouts + 1);
        QCOMPARE(rows.rows.cutAtFront(), 6);
        QCOMPARE(rows.texts(), (QStringList{u"R: 2"_s, u"R: 3"_s, u""_s}));
        rows.rows.layOut(rows.width / 2);
        QCOMPARE(rows.rows.layoutCount(), layouts + 2);
        QCOMPARE(rows.texts(), (QStringList{u"R: 2"_s, u"R: 3"_s, u""_s}));
    }
};

QTEST_MAIN(TextRowsTest)
#include "tst_textrows.moc"
