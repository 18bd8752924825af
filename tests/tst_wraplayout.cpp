/*
 * Lays out texts with made-up character widths and compares the resulting rows, caret positions
 * and x values with numbers worked out by hand. Since each width is 1 or 2, no font is involved
 * and the results are the same on every machine. The largest test changes a text at both ends
 * thousands of times and holds the partial layout against a complete one. The layout does not keep
 * the text, so each call that needs it has to be given the same text the rows were made from.
 */
#include "monitor/WrapLayout.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// One unit per character, two for the wide ones (kana and the like, and anything past the BMP).
qreal unitAdvance(char32_t c) {
    // Takes whole code points, so an emoji stored as a surrogate pair is measured once, with width
    // 2.
    return c >= 0x3000 ? 2 : 1;
}

// The rows as their texts; a row that was wrapped ends in "|".
QStringList rowTexts(const WrapLayout &layout, const QString &text) {
    QStringList rows;
    for (qsizetype i = 0; i < layout.lineCount(); ++i) {
        const VisualLine &row = layout.line(i);
        // A row's length leaves out its line break but counts the blanks at its end, hence "aaa
        // |".
        rows << text.mid(row.start, row.length) + (row.wrapped ? u"|"_s : QString());
    }
    return rows;
}

// Rows with everything a row holds, to compare two layouts.
QList<std::tuple<qsizetype, qsizetype, bool, qint32, qint32>> rowsOf(const WrapLayout &layout) {
    QList<std::tuple<qsizetype, qsizetype, bool, qint32, qint32>> rows;
    for (qsizetype i = 0; i < layout.lineCount(); ++i) {
        const VisualLine &row = layout.line(i);
        // The last two fields tie a row to the shaper's result, so two layouts with equal texts
        // can still differ here.
        rows << std::tuple(row.start, row.length, row.wrapped, row.shapedLine, row.shapedRow);
    }
    return rows;
}

// A shaper that breaks its lines into rows of three characters.
QList<qsizetype> rowsOfThree(qsizetype start, qsizetype end) {
    // Start and end are positions in the whole text, and the lengths have to add up to the
    // distance between them: 7 characters give 3, 3, 1.
    QList<qsizetype> lengths;
    for (qsizetype at = start; at < end; at += 3)
        lengths << std::min<qsizetype>(3, end - at);
    return lengths;
}

} // namespace

class WrapLayoutTest : public QObject {
    Q_OBJECT

    CharAdvances m_advances{unitAdvance};

private Q_SLOTS:
    void rows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QStringList>("rows");

        // Even an empty text has one row, which gives the caret a place.
        QTest::newRow("empty") << QString() << 5.0 << QStringList{QString()};
        QTest::newRow("short") << u"abc"_s << 5.0 << QStringList{u"abc"_s};
        // A row wraps only when it would be wider than the width, not when it just fills it.
        QTest::newRow("exactly the width") << u"abcde"_s << 5.0 << QStringList{u"abcde"_s};
        // A break at the very end opens one more, empty row.
        QTest::newRow("line breaks")
            << u"ab\ncd\n"_s << 5.0 << QStringList{u"ab"_s, u"cd"_s, QString()};
        QTest::newRow("empty lines")
            << u"\n\n"_s << 5.0 << QStringList{QString(), QString(), QString()};
        QTest::newRow("endless line")
            << u"abcdefghijkl"_s << 5.0 << QStringList{u"abcde|"_s, u"fghij|"_s, u"kl"_s};
        // "aaa b" would fit into 5, but the row goes back to its last blank so that "bbb" stays
        // whole.
        QTest::newRow("at blanks")
            << u"aaa bbb ccc"_s << 5.0 << QStringList{u"aaa |"_s, u"bbb |"_s, u"ccc"_s};
        // The row has 8 characters at width 5: blanks at a wrap may stick out and never start the
        // next row.
        QTest::newRow("blanks overhang")
            << u"abcde   fgh"_s << 5.0 << QStringList{u"abcde   |"_s, u"fgh"_s};
        // The word moves to a row of its own first, and is cut only because its 7 characters do
        // not fit into 4 there either.
        QTest::newRow("word longer than a row")
            << u"a bcdefgh"_s << 4.0 << QStringList{u"a |"_s, u"bcde|"_s, u"fgh"_s};
        QTest::newRow("each line on its own")
            << u"aaaaaaa\nbb cc"_s << 3.0
            << QStringList{u"aaa|"_s, u"aaa|"_s, u"a"_s, u"bb |"_s, u"cc"_s};
        // Each row takes at least one character, however narrow; otherwise the layout would never
        // advance.
        QTest::newRow("narrower than a character")
            << u"abc"_s << 0.5 << QStringList{u"a|"_s, u"b|"_s, u"c"_s};
        // Two characters take 4 of the 5 units and a third would need 6, so one unit stays empty.
        QTest::newRow("wide characters")
            << u"あいうえ"_s << 5.0 << QStringList{u"あい|"_s, u"うえ"_s};
        QTest::newRow("surrogate pairs stay whole")
            << u"😀😀😀"_s << 3.0 << QStringList{u"😀|"_s, u"😀|"_s, u"😀"_s};
        // "S: *IDN?" fills the 8 units exactly, but the "<" after it does not fit. The row
        // therefore ends at its blank, and the long word after it is cut at 8.
        QTest::newRow("monitor lines")
            << u"R: <0D>\r\nS: *IDN?<0D><0A>\r\n"_s << 8.0
            << QStringList{u"R: <0D>"_s, u"S: |"_s, u"*IDN?<0D|"_s, u"><0A>"_s, QString()};
        QTest::newRow("CR LF is one break, a lone CR or LF one each")
            << u"a\r\nb\rc\nd"_s << 5.0 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("LF CR is two breaks")
            << u"a\n\rb"_s << 5.0 << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("CR CR LF is two breaks")
            << u"a\r\r\nb"_s << 5.0 << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("an LF left first by a cut")
            << u"\nR: OK"_s << 9.0 << QStringList{QString(), u"R: OK"_s};
        QTest::newRow("a CR left last")
            << u"R: OK\r"_s << 9.0 << QStringList{u"R: OK"_s, QString()};
    }

    // Between a CR and its LF the caret stands at the end of the row above.
    void betweenCrAndLf() {
        const QString text = u"abc\r\ndef"_s;
        WrapLayout layout(m_advances);
        layout.layout(text, 10);
        QCOMPARE(layout.lineCount(), 2);
        // CR is at 3 and LF at 4, so the second row starts at 5.
        QCOMPARE(layout.line(1).start, 5);
        QCOMPARE(layout.lineOf(4), 0);
        // Position 4 gets the same x as position 3, because the break has no width.
        QCOMPARE(layout.x(text, 0, 4), 3.0);
        QCOMPARE(layout.lineOf(5), 1);
    }

    void rows() {
        QFETCH(QString, text);
        QFETCH(qreal, width);

        WrapLayout layout(m_advances);
        layout.layout(text, width);
        QTEST(rowTexts(layout, text), "rows");
    }

    void endlessMonitorLine() {
        const QString text(9000, u'x');
        WrapLayout layout(m_advances);
        layout.layout(text, 80);
        // 9000 / 80 gives 112 full rows, or 8960 characters, and one row with the last 40.
        QCOMPARE(layout.lineCount(), 113);
        QCOMPARE(layout.line(112).start, 8960);
        QCOMPARE(layout.line(112).length, 40);
        QVERIFY(layout.line(111).wrapped);
        QVERIFY(!layout.line(112).wrapped);
    }

    // Text appended at the end and cut at the front, as the monitor writes it: wherever the ends
    // laid out again are taken, the rows are those of the whole text laid out anew, including a
    // cut or an append between a CR and its LF, and cuts into a wrapped line.
    void layingOutTheEndsEqualsAWholeLayout_data() {
        QTest::addColumn<QString>("alphabet");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("shaped");

        QTest::newRow("monitor lines") << u"RS: <0D>\r\n"_s << 9.0 << false;
        QTest::newRow("lone CRs and LFs, blanks") << u"ab \r\n"_s << 4.0 << false;
        QTest::newRow("wide characters") << u"aあ😀 \r"_s << 5.0 << false;
        QTest::newRow("lines that go to the shaper") << u"ab あ\r\n"_s << 5.0 << true;
    }

    void layingOutTheEndsEqualsAWholeLayout() {
        QFETCH(QString, alphabet);
        QFETCH(qreal, width);
        QFETCH(bool, shaped);
        // Without a shaper the layout breaks the rows from the advances alone.
        const WrapLayout::Shaper shaper = shaped ? WrapLayout::Shaper(rowsOfThree) : nullptr;

        // A fixed seed, so that a failing step comes up again on the next run.
        QRandomGenerator random(4711);
        QString text;
        WrapLayout ends(m_advances);
        // Layout by the ends builds on existing rows, so there has to be a complete layout first,
        // even of an empty text.
        ends.layout(text, width, shaper);
        int taken = 0;
        for (int step = 0; step < 3000; ++step) {
            QString appended;
            // 0 to 11 characters, so some steps append nothing.
            const int count = int(random.bounded(12));
            for (int i = 0; i < count; ++i)
                appended += alphabet.mid(random.bounded(int(alphabet.size())), 1);
            qsizetype cut = 0;
            if (random.bounded(4) == 0)
                cut = std::min<qsizetype>(text.size(), random.bounded(30));
            // A surrogate pair is never cut apart, as the monitor's text holds none.
            if (cut < text.size() && text[cut].isLowSurrogate())
                ++cut;
            // Cut first, then append: layoutEnds gets the finished text together with how much
            // went at the front and came at the end.
            text = text.mid(cut) + appended;

            // A new object for each step, so that nothing from earlier layouts can get into the
            // reference.
            WrapLayout whole(m_advances);
            whole.layout(text, width, shaper);
            // False means the ends were not enough. The text then has to be laid out completely,
            // or the next step would build on rows that do not match it.
            if (ends.layoutEnds(text, cut, appended.size(), shaper)) {
                ++taken;
                QCOMPARE(rowsOf(ends), rowsOf(whole));
            } else {
                ends.layout(text, width, shaper);
            }
        }
        // The monitor's own lines are laid out by their ends nearly always.
        if (!shaped)
            QVERIFY2(taken > 2000, qPrintable(QString::number(taken)));
    }

    // Positions in "abcde|" "fgh": the place of a wrap belongs to the lower row.
    void positions_data() {
        QTest::addColumn<qsizetype>("row");
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qsizetype>("position");

        QTest::newRow("start") << qsizetype(0) << 0.0 << qsizetype(0);
        // The third character spans 2 to 3. Left of its middle at 2.5 the position before it is
        // nearest, right of it the one after.
        QTest::newRow("left of a middle") << qsizetype(0) << 2.4 << qsizetype(2);
        QTest::newRow("right of a middle") << qsizetype(0) << 2.6 << qsizetype(3);
        // The end of the upper row and the start of the lower one are the same position, 5.
        QTest::newRow("beyond a wrapped row") << qsizetype(0) << 99.0 << qsizetype(5);
        QTest::newRow("left of the lower row") << qsizetype(1) << -1.0 << qsizetype(5);
        QTest::newRow("beyond the last row") << qsizetype(1) << 99.0 << qsizetype(8);
    }

    void positions() {
        QFETCH(qsizetype, row);
        QFETCH(qreal, x);
        QFETCH(qsizetype, position);

        const QString text = u"abcdefgh"_s;
        WrapLayout layout(m_advances);
        layout.layout(text, 5);
        QCOMPARE(layout.positionAt(text, row, x), position);
        // A click to the right of the upper row therefore shows the caret at the start of the
        // lower one, at x 0.
        const qsizetype shownIn = layout.lineOf(position);
        QCOMPARE(shownIn, position >= 5 ? 1 : 0);
        QCOMPARE(layout.x(text, shownIn, position), qreal(position >= 5 ? position - 5 : position));
    }

    void widePositions() {
        const QString text = u"aあb"_s;
        WrapLayout layout(m_advances);
        layout.layout(text, 10);
        QCOMPARE(layout.x(text, 0, 2), 3.0);
        // The wide character spans 1 to 3, so its middle is at 2.
        QCOMPARE(layout.positionAt(text, 0, 1.9), 1);
        QCOMPARE(layout.positionAt(text, 0, 2.1), 2);
        // A position past the end of the text belongs to the last row.
        QCOMPARE(layout.lineOf(99), 0);
    }

    void advancesMeasureEachOtherCharacterOnce() {
        QList<char32_t> measured;
        const CharAdvances advances([&](char32_t c) {
            measured << c;
            return unitAdvance(c);
        });
        // 128 characters are measured on construction; 'a' is among them, since asking for it
        // below measures nothing.
        QCOMPARE(measured.size(), 128);
        measured.clear();
        QCOMPARE(advances.of(U'a'), 1.0);
        QCOMPARE(advances.of(U'あ'), 2.0);
        QCOMPARE(advances.of(U'あ'), 2.0);
        // Asked for twice but measured once: the first answer is kept.
        QCOMPARE(measured, QList<char32_t>{U'あ'});
    }
};

QTEST_GUILESS_MAIN(WrapLayoutTest)
#include "tst_wraplayout.moc"
