/*
 * Checks which separators a CommandRow shows before slots 2 to 5 and how the lists and fields
 * there make room for them. Each test builds its own row and reads the controls back. Expected
 * separators are written as four characters, one for each slot: '.' is hidden, '_' a blank and ','
 * a comma.
 */
#include "composer/CommandRow.h"
#include "support/RowProbe.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString tipSpace = u"スペース"_s;
const QString tipComma = u"コンマ"_s;

// Holds for slots 2 to 5, giving 1800 to 7200. Slot 1 does not fit, as its list starts at 240.
constexpr int slotLeft(int i) {
    return 1800 * (i - 1);
}

} // namespace

class FieldRowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAtLoad();
    void setSeparators_data();
    void setSeparators();
    void rowTopComesFromTheHeaderList();
    void hiddenSeparatorKeepsItsCaption();
    void separatorStaysWhenItsSlotIsEmptied();
    void pairsOutsideTheRowAreIgnored_data();
    void pairsOutsideTheRowAreIgnored();
};

void FieldRowTest::layoutAtLoad() {
    const CommandRow row;
    QCOMPARE(row.Combo6(1).geometry(), QRect(240, 360, 1455, 315));
    for (int i = 2; i <= 5; ++i) {
        QCOMPARE(row.FieldLeft(i), slotLeft(i));
        QVERIFY(row.Label3(i).visible());
        QCOMPARE(row.Label3(i).caption(), QString());
        QCOMPARE(row.Label3(i).geometry(), QRect(slotLeft(i), 360, 210, 300));
        QVERIFY(row.Combo6(i).visible());
        QCOMPARE(row.Combo6(i).geometry(), QRect(slotLeft(i), 360, 1695, 315));
        QCOMPARE(row.Combo6(i).currentIndex(), -1);
        if (i >= 3) {
            QVERIFY(row.Text6(i).visible());
            QCOMPARE(row.Text6(i).text(), u"Text6"_s);
            QCOMPARE(row.Text6(i).geometry(), QRect(slotLeft(i), 360, 1695, 315));
        }
    }
    QCOMPARE(row.Label4(), QString());
}

void FieldRowTest::setSeparators_data() {
    QTest::addColumn<QList<int>>("pairs");
    QTest::addColumn<QString>("shown");

    // The numbers are pairs of slot and kind, where kind 0 is a blank and 1 a comma. A slot that
    // no pair names ends up hidden.
    QTest::newRow("three empty pairs") << QList<int>{0, 0, 0, 0, 0, 0} << u"...."_s;
    QTest::newRow("3 blank, 4 and 5 comma") << QList<int>{3, 0, 4, 1, 5, 1} << u"._,,"_s;
    QTest::newRow(":OUTPUT") << QList<int>{2, 0, 3, 1, 0, 0} << u"_,.."_s;
    QTest::newRow("slot 2 alone, comma") << QList<int>{0, 0, 2, 1, 0, 0} << u",..."_s;
    QTest::newRow("empty pair keeps nothing of its kind")
        << QList<int>{1, 1, 5, 0, 0, 1} << u"..._"_s;
    QTest::newRow("slot named twice, later kind wins") << QList<int>{4, 1, 4, 0, 0, 0} << u".._."_s;
}

void FieldRowTest::setSeparators() {
    QFETCH(QList<int>, pairs);
    QFETCH(QString, shown);

    CommandRow row;
    // Start from every separator shown with a comma, so that hiding has something to undo.
    row.SetSeparators(2, 1, 3, 1, 4, 1);
    // SetSeparators takes three pairs and hides the slots it does not name, so slot 5 has to be
    // shown after it; in the other order it would be hidden again.
    row.ShowSeparator(5, 1);
    row.SetSeparators(pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5]);

    QCOMPARE(rowprobe::separators(row), shown);
    for (int i = 2; i <= 5; ++i) {
        const QChar mark = shown.at(i - 2);
        const bool withSeparator = mark != u'.';
        // A shown separator moves the left edge by 360 and keeps the right edge of a fresh row,
        // since 360 + 1335 = 1695. A slot without one gets width 1700, not the 1695 it has at
        // load.
        const int left = withSeparator ? slotLeft(i) + 360 : slotLeft(i);
        const int width = withSeparator ? 1335 : 1700;
        QCOMPARE(row.Combo6(i).left(), left);
        QCOMPARE(row.Combo6(i).width(), width);
        if (i >= 3) {
            QCOMPARE(row.Text6(i).left(), left);
            QCOMPARE(row.Text6(i).width(), width);
        }
        QCOMPARE(row.Label3(i).geometry(), QRect(slotLeft(i), 360, 210, 300));
        // A hidden label keeps its last tool tip, here the comma's, so the tip is compared just
        // for shown separators.
        if (withSeparator)
            QCOMPARE(row.Label3(i).toolTip(), mark == u'_' ? tipSpace : tipComma);
    }
}

void FieldRowTest::rowTopComesFromTheHeaderList() {
    CommandRow row;
    row.Combo6(1).setTop(420);
    row.ShowSeparator(3, 0);
    QCOMPARE(row.Label3(3).top(), 420);
    QCOMPARE(row.Combo6(3).top(), 420);
    // The entry field keeps its own top; only the list is lined up with the header.
    QCOMPARE(row.Text6(3).top(), 360);

    row.HideSeparator(4);
    QCOMPARE(row.Combo6(4).top(), 360);
}

void FieldRowTest::hiddenSeparatorKeepsItsCaption() {
    CommandRow row;
    row.SetSeparators(4, 1, 0, 0, 0, 0);
    row.SetSeparators(0, 0, 0, 0, 0, 0);
    QVERIFY(!row.Label3(4).visible());
    QCOMPARE(row.Label3(4).caption(), u","_s);
    QCOMPARE(row.Label3(4).toolTip(), tipComma);
    QCOMPARE(row.Label3(4).left(), slotLeft(4));

    row.ShowSeparator(4, 0);
    QVERIFY(row.Label3(4).visible());
    QCOMPARE(row.Label3(4).caption(), u" "_s);
    QCOMPARE(row.Label3(4).toolTip(), tipSpace);
}

void FieldRowTest::separatorStaysWhenItsSlotIsEmptied() {
    CommandRow row;
    row.LoadHeaders();
    QVERIFY(rowprobe::follow(row, {u":MEMORY"_s, u":ASSIGN?"_s}));
    QCOMPARE(row.Label4(), u":MEMORY:ASSIGN? 0"_s);

    // A separator before a slot with neither list nor field still counts.
    row.SetSeparators(3, 0, 4, 1, 5, 1);
    // Builds Label4 from the separators just set: the blank of slot 3 stands before the 0, and the
    // commas of slots 4 and 5 follow with nothing after them.
    row.BuildCommandLine();
    QCOMPARE(row.Label4(), u":MEMORY:ASSIGN? 0,,"_s);
}

void FieldRowTest::pairsOutsideTheRowAreIgnored_data() {
    QTest::addColumn<QList<int>>("pairs");
    QTest::addColumn<QString>("shown");

    // A bad pair is skipped on its own: slot 6 is dropped, while the comma for slot 3 still
    // appears.
    QTest::newRow("slot 6") << QList<int>{6, 0, 3, 1, 0, 0} << u".,.."_s;
    QTest::newRow("negative slot") << QList<int>{-32768, 1, 0, 0, 2, 0} << u"_..."_s;
    QTest::newRow("kind 2") << QList<int>{3, 2, 4, 0, 0, 0} << u".._."_s;
    QTest::newRow("negative kind") << QList<int>{5, -1, 0, 0, 0, 0} << u"...."_s;
    // The bad second pair is not read as a request to hide, so the comma from the first one stays.
    QTest::newRow("bad kind after a good one") << QList<int>{3, 1, 3, 7, 0, 0} << u".,.."_s;
    QTest::newRow("large slot") << QList<int>{32767, 1, 0, 0, 0, 0} << u"...."_s;
}

void FieldRowTest::pairsOutsideTheRowAreIgnored() {
    QFETCH(QList<int>, pairs);
    QFETCH(QString, shown);

    CommandRow row;
    row.SetSeparators(pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5]);
    QCOMPARE(rowprobe::separators(row), shown);

    // Single calls outside the row change nothing.
    const QString layout = rowprobe::describeLayout(row);
    row.ShowSeparator(1, 0);
    row.ShowSeparator(6, 1);
    // Slot 3 is in range, but the unknown kind makes the call void: it neither shows nor hides
    // anything.
    row.ShowSeparator(3, 2);
    row.HideSeparator(0);
    row.HideSeparator(6);
    QCOMPARE(rowprobe::describeLayout(row), layout);
}

QTEST_GUILESS_MAIN(FieldRowTest)
#include "tst_setseparators.moc"
