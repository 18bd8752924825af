/*
 * Checks that textChange() describes the step from one text to another as one removal followed by
 * one insertion. replay() carries the description out on the old text, which must give the new
 * one. A table pins down positions and strings for small cases, and a long run of generated edits
 * checks the replay and limits the size of the description.
 */
#include "monitor/TextChange.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a screen reader makes of the change: the removal, then the insertion.
QString replay(QString text, const TextChange &change) {
    // The order matters, because insertedAt counts in the text after the removal. "0123456789"
    // loses 5 characters at 0, and "xy" then goes in at 5 of "56789".
    text.remove(change.removedAt, change.removed.size());
    return text.insert(change.insertedAt, change.inserted);
}

} // namespace

class TextChangeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tellings_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("removedAt");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<qsizetype>("insertedAt");
        QTest::addColumn<QString>("inserted");

        // With no difference both positions stand at the end of the text, not at 0.
        QTest::newRow("nothing") << u"abc"_s << u"abc"_s << qsizetype(3) << QString()
                                 << qsizetype(3) << QString();
        QTest::newRow("an append") << u"R: OK"_s << u"R: OK<0D>\r\n"_s << qsizetype(5) << QString()
                                   << qsizetype(5) << u"<0D>\r\n"_s;
        // The two texts share neither their first nor their last character, so a plain comparison
        // from both ends would tell all of it anew. The common part "56789" has to be found at
        // different offsets.
        QTest::newRow("a cut at the front and an append")
            << u"0123456789"_s << u"56789xy"_s << qsizetype(0) << u"01234"_s << qsizetype(5)
            << u"xy"_s;
        QTest::newRow("a cut only") << u"0123456789"_s << u"3456789"_s << qsizetype(0) << u"012"_s
                                    << qsizetype(0) << QString();
        QTest::newRow("an edit in the middle")
            << u"abXcd"_s << u"abYYcd"_s << qsizetype(2) << u"X"_s << qsizetype(2) << u"YY"_s;
        QTest::newRow("all of it anew")
            << u"abc"_s << u"xyz"_s << qsizetype(0) << u"abc"_s << qsizetype(0) << u"xyz"_s;
        QTest::newRow("emptied") << u"abc"_s << QString() << qsizetype(0) << u"abc"_s
                                 << qsizetype(0) << QString();
        QTest::newRow("from empty")
            << QString() << u"abc"_s << qsizetype(0) << QString() << qsizetype(0) << u"abc"_s;
        // Repeated lines: the shortest telling, whichever lines it names.
        QTest::newRow("repeated lines cut and appended")
            << u"R: 1\r\nR: 1\r\nR: 1\r\n"_s << u"R: 1\r\nR: 1\r\nR: 1\r\nR: 1\r\n"_s
            << qsizetype(18) << QString() << qsizetype(18) << u"R: 1\r\n"_s;
    }

    void tellings() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const TextChange change = textChange(before, after);
        QTEST(change.removedAt, "removedAt");
        QTEST(change.removed, "removed");
        QTEST(change.insertedAt, "insertedAt");
        QTEST(change.inserted, "inserted");
        // This also checks the row itself: the expected values must lead from "before" to "after".
        QCOMPARE(replay(before, change), after);
    }

    // Frames of the monitor's life: many trims and appends, now and then an edit in the middle.
    void framesOfTraffic() {
        // The fixed seed gives the same edits on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        QString text;
        for (int frame = 0; frame < 400; ++frame) {
            const QString before = text;
            const int edits = int(random.bounded(1, 60));
            // Text appended and trimmed within one frame appears in both counts but in neither
            // "before" nor the final text. The limit below therefore caps them at the sizes of
            // those texts.
            qsizetype cut = 0;
            qsizetype appended = 0;
            bool typed = false;
            for (int edit = 0; edit < edits; ++edit) {
                if (text.size() > 9000) {
                    text = text.mid(999);
                    cut += 999;
                }
                if (random.bounded(50) == 0 && !text.isEmpty()) {
                    // The position is below the size, so this insertion never lands at the very
                    // end, where it would pass for an append.
                    text.insert(random.bounded(text.size()), u"typed"_s);
                    typed = true;
                } else {
                    // A run of one letter is full of repeats, which gives the comparison many
                    // false places to match.
                    const QString piece = QString(int(random.bounded(1, 400)),
                                                  QChar(char16_t(u'a' + random.bounded(26))));
                    text += piece + u"\r\n"_s;
                    appended += piece.size() + 2;
                }
            }
            const TextChange change = textChange(before, text);
            QCOMPARE(replay(before, change), text);
            // Trims and appends alone are told as the cut and the append, or shorter still.
            if (!typed)
                QVERIFY(change.removed.size() + change.inserted.size() <=
                        std::min(cut, before.size()) + std::min(appended, text.size()));
        }
    }
};

QTEST_GUILESS_MAIN(TextChangeTest)
#include "tst_textchange.moc"
