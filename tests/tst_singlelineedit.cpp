/*
 * Feeds singleLineEdit() with the text before an edit, the text after it and the caret, and checks
 * what comes back for a single-line field. An empty optional means that the edit stands as it is;
 * otherwise the result carries the corrected text and caret. keeps() runs once for each row of
 * keeps_data() and needs no application object.
 */
#include "composer/SingleLineEdit.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// What an entry field keeps of an edit, from the text before, the text after and the caret.
class SingleLineEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keeps_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("keptCursor");

        QTest::newRow("typed text is kept as it is") << u"25"_s << u"255"_s << 3 << QString() << 0;
        QTest::newRow("several lines at the end")
            << u"25"_s << u"251\r\n*RST"_s << 9 << u"251"_s << 3;
        QTest::newRow("several lines in the middle")
            << u"2555"_s << u"251\n*RST55"_s << 8 << u"25155"_s << 3;
        // The text around the insertion repeats what was inserted: the caret tells them apart.
        QTest::newRow("inserted text like its neighbours")
            << u"ab"_s << u"ab\nab"_s << 4 << u"abb"_s << 2;
        // The caret ends the insertion: the "1" behind position 7 is the old text, so "1\r\n*RST"
        // came in before it. Its first line is kept, which gives "11" with the caret at 1.
        QTest::newRow("before text equal to the first line")
            << u"1"_s << u"1\r\n*RST1"_s << 7 << u"11"_s << 1;
        QTest::newRow("replacing a selection") << u"255"_s << u"0\t1"_s << 3 << u"01"_s << 2;
        QTest::newRow("only a line break") << u"255"_s << u"25\r\n5"_s << 4 << u"255"_s << 2;
        QTest::newRow("DEL is no control character")
            << u"25"_s << u"25\u007F"_s << 3 << QString() << 0;
        QTest::newRow("a control character already there stays")
            << u"1\u0004"_s << u"1\u00042"_s << 3 << QString() << 0;
    }

    void keeps() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, cursor);
        QFETCH(QString, kept);
        const std::optional<SingleLineEdit> edit = singleLineEdit(before, after, cursor);
        // A null string in the row stands for no result at all, so there is no text or caret to
        // compare.
        if (kept.isNull()) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        QCOMPARE(edit->text, kept);
        QTEST(edit->cursor, "keptCursor");
    }
};

QTEST_APPLESS_MAIN(SingleLineEditTest)
#include "tst_singlelineedit.moc"
