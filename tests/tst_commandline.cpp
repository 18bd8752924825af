/*
 * Checks how CommandRow joins its pieces into the command line that Label4 returns. HeaderOnlyRow
 * starts from a header that shows no further slots; a test then shows, hides or fills single
 * controls and compares the line. After changes to visibility the tests call BuildCommandLine
 * themselves, while a selection or a change of text is expected to rebuild the line by itself. The
 * last tests start from the row that LoadHeaders sets up.
 */
#include "composer/CommandRow.h"
#include "support/RowProbe.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A row showing a header alone, to show pieces one by one.
struct HeaderOnlyRow {
    // The entry is looked up by its text, so its position among the headers does not matter. The
    // selection also builds the line, which headerAlone reads without a call of its own.
    HeaderOnlyRow() {
        row.LoadHeaders();
        row.Combo6(1).select(int(row.Combo6(1).entries().indexOf(u"*RST"_s)));
    }
    CommandRow row;
};

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerAlone();
    void piecesInSlotOrder();
    void hiddenHeaderListStillCounts();
    void separatorBeforeNothing();
    void hiddenSeparatorAddsNothing();
    void hiddenFieldKeepsItsText();
    void listWithoutSelectionAddsNothing();
    void everyTextChangeRebuilds_data();
    void everyTextChangeRebuilds();
    void unchangedLineIsNotAnnounced();
};

void CommandLineTest::headerAlone() {
    HeaderOnlyRow r;
    QCOMPARE(rowprobe::slotKinds(r.row), u"...."_s);
    QCOMPARE(rowprobe::separators(r.row), u"...."_s);
    QCOMPARE(r.row.Label4(), u"*RST"_s);
}

void CommandLineTest::piecesInSlotOrder() {
    HeaderOnlyRow r;
    CommandRow &row = r.row;
    // Separator kind 0 is a blank and kind 1 a comma, as the expected line shows.
    row.ShowSeparator(3, 0);
    row.Combo6(3).addItems({u"A"_s, u"B"_s});
    row.Combo6(3).select(1);
    row.Combo6(3).show();
    row.Text6(3).setText(u"t"_s);
    row.Text6(3).show();
    row.ShowSeparator(5, 1);
    row.Text6(5).setText(u"z"_s);
    row.Text6(5).show();
    row.BuildCommandLine();
    // Within a slot: separator, list, field; a slot showing both gives both, the list first.
    QCOMPARE(row.Label4(), u"*RST Bt,z"_s);
}

void CommandLineTest::hiddenHeaderListStillCounts() {
    HeaderOnlyRow r;
    r.row.Combo6(1).hide();
    r.row.BuildCommandLine();
    QCOMPARE(r.row.Label4(), u"*RST"_s);
}

void CommandLineTest::separatorBeforeNothing() {
    HeaderOnlyRow r;
    r.row.ShowSeparator(2, 0);
    r.row.ShowSeparator(4, 1);
    r.row.ShowSeparator(5, 1);
    // The shown separators of slots 2, 4 and 5 count although no list or field follows them: a
    // blank and two commas.
    r.row.BuildCommandLine();
    QCOMPARE(r.row.Label4(), u"*RST ,,"_s);
}

void CommandLineTest::hiddenSeparatorAddsNothing() {
    HeaderOnlyRow r;
    r.row.ShowSeparator(3, 1);
    r.row.HideSeparator(3);
    r.row.BuildCommandLine();
    // Hiding keeps the caption, so visibility alone has to keep the comma out of the line.
    QCOMPARE(r.row.Label3(3).caption(), u","_s);
    QCOMPARE(r.row.Label4(), u"*RST"_s);
}

void CommandLineTest::hiddenFieldKeepsItsText() {
    HeaderOnlyRow r;
    CommandRow &row = r.row;
    row.Text6(4).setText(u"77"_s);
    QCOMPARE(row.Label4(), u"*RST"_s);
    row.Text6(4).show();
    row.BuildCommandLine();
    QCOMPARE(row.Label4(), u"*RST77"_s);
}

void CommandLineTest::listWithoutSelectionAddsNothing() {
    HeaderOnlyRow r;
    CommandRow &row = r.row;
    row.Combo6(2).addItem(u"X"_s);
    row.Combo6(2).show();
    row.ShowSeparator(2, 0);
    row.BuildCommandLine();
    QCOMPARE(row.Label4(), u"*RST "_s);
    // Selecting rebuilds the line without BuildCommandLine. The clear further down leaves the list
    // shown but without a selection, so the X goes and the blank stays.
    row.Combo6(2).select(0);
    QCOMPARE(row.Label4(), u"*RST X"_s);
    row.Combo6(2).clear();
    row.BuildCommandLine();
    QCOMPARE(row.Label4(), u"*RST "_s);
}

void CommandLineTest::everyTextChangeRebuilds_data() {
    QTest::addColumn<QString>("typed");

    QTest::newRow("digits") << u"128"_s;
    QTest::newRow("blanks around") << u"  1 2  "_s;
    QTest::newRow("commas") << u",1,,2,"_s;
    QTest::newRow("full-width") << u"\uFF11\uFF12\u6F22"_s;
    QTest::newRow("empty") << QString();
}

void CommandLineTest::everyTextChangeRebuilds() {
    QFETCH(QString, typed);

    CommandRow row;
    row.LoadHeaders();
    // No rebuild is asked for here. With an empty text the line has to end in its comma.
    row.Text6(3).setText(typed);
    QCOMPARE(row.Label4(), u":OUTPUT BYTE0,"_s + typed);
}

void CommandLineTest::unchangedLineIsNotAnnounced() {
    CommandRow row;
    row.LoadHeaders();
    // The spy comes after LoadHeaders, so the signals of the start do not count. The first rebuild
    // gives the same line and must stay silent.
    QSignalSpy lines(&row, &CommandRow::Label4Changed);
    row.BuildCommandLine();
    QCOMPARE(lines.count(), 0);
    row.Text6(3).setText(u"1"_s);
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(0).at(0).toString(), u":OUTPUT BYTE0,1"_s);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
