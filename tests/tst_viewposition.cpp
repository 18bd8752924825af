#include "monitor/ASCII.h"
#include "monitor/Composition.h"
#include "monitor/TextRows.h"
#include "monitor/ViewPosition.h"
#include "support/FakeMonitorPane.h"
#include "ui/Fonts.h"
#include "ui/OpaqueScrollBar.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype shownRows = 6;

// The view over a pane's rows, as the widget settles it once a frame, without a widget.
struct View {
    View() {
        rows.setFont(gothicFont(12));
        settle();
    }

    void settle() {
        rows.layOut(40 * rows.advances().of(U'0'));
        view.settle(rows.caretRow(false), shownRows);
    }
    // A received line as the procedures write it, a frame now and then.
    void answer() {
        ASCII::AppendText(pane, u"R: OK %1\r\n"_s.arg(line++, 4, 10, QChar(u'0')));
        if (line % 7 == 0)
            settle();
    }
    QString topRow() const {
        const VisualLine &top = rows.line(view.firstRow());
        return pane.text().mid(top.start, top.length);
    }
    bool atTheEnd() const { return view.firstRow() + shownRows == rows.count(); }

    FakeMonitorPane pane;
    Composition composition;
    TextRows rows{pane.model(), composition};
    OpaqueScrollBar bar{Qt::Vertical};
    ViewPosition view{bar, rows};
    int line = 0;
};

} // namespace

class ViewPositionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheEnd() {
        View view;
        for (int i = 0; i < 2000; ++i)
            view.answer();
        view.settle();
        QVERIFY(view.pane.model().cutAtFront() > 0);
        QVERIFY(view.view.followsEnd());
        QVERIFY(view.atTheEnd());
        QCOMPARE(view.bar.value(), view.bar.maximum());
    }

    // Scrolled away from the end, the view keeps its text while the trim cuts rows above it,
    // until the operator scrolls back to the end, the caret is brought into view or he types.
    void keepsItsTextAcrossTrims_data() {
        QTest::addColumn<QString>("back");
        QTest::addColumn<bool>("follows");

        QTest::newRow("stays") << QString() << false;
        QTest::newRow("scroll bar back to the end") << u"barEnd"_s << true;
        QTest::newRow("caret shown at the end") << u"showCaret"_s << true;
        QTest::newRow("typing") << u"followEndAgain"_s << true;
    }

    void keepsItsTextAcrossTrims() {
        QFETCH(QString, back);
        QFETCH(bool, follows);

        View view;
        while (view.pane.length() < 8500)
            view.answer();
        view.settle();
        view.view.scrollBy(-30);
        QVERIFY(!view.view.followsEnd());
        const QString top = view.topRow();
        const qsizetype cut = view.pane.model().cutAtFront();
        // Two trims, too few to reach the row at the top of the view.
        for (int i = 0; i < 150; ++i)
            view.answer();
        view.settle();
        QVERIFY(view.pane.model().cutAtFront() >= cut + 2 * 999);
        QCOMPARE(view.topRow(), top);
        QVERIFY(!view.atTheEnd());

        if (back == u"barEnd")
            view.bar.setValue(view.bar.maximum());
        else if (back == u"showCaret")
            view.view.showCaret();
        else if (back == u"followEndAgain")
            view.view.followEndAgain();
        view.answer();
        view.settle();
        QCOMPARE(view.view.followsEnd(), follows);
        QCOMPARE(view.atTheEnd(), follows);
        if (!follows)
            QCOMPARE(view.topRow(), top);
    }

    // A line trimmed away while the operator reads it leaves the view at the top of what is
    // left.
    void trimmedAwayLeavesTheTop() {
        View view;
        while (view.pane.length() < 8500)
            view.answer();
        view.settle();
        view.bar.setValue(0);
        for (int i = 0; i < 100; ++i)
            view.answer();
        view.settle();
        QCOMPARE(view.view.firstRow(), 0);
        QVERIFY(!view.view.followsEnd());
    }

    // The caret brought into view scrolls as little as it takes; the view follows the end again
    // only when that is where the caret stands.
    void showsTheCaret() {
        View view;
        for (int i = 0; i < 40; ++i)
            view.answer();
        view.settle();
        const qsizetype last = view.view.firstRow();
        view.pane.select(0, 0);
        view.view.showCaret();
        view.settle();
        QCOMPARE(view.view.firstRow(), 0);
        QVERIFY(!view.view.followsEnd());
        view.view.scrollToRows(10, 12, shownRows);
        QCOMPARE(view.view.firstRow(), 7);
        view.pane.select(view.pane.length(), view.pane.length());
        view.view.showCaret();
        view.settle();
        QCOMPARE(view.view.firstRow(), last);
        QVERIFY(view.view.followsEnd());
    }
};

QTEST_MAIN(ViewPositionTest)
#include "tst_viewposition.moc"
