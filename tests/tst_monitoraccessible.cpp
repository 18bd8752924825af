#include "monitor/ASCII.h"
#include "monitor/MonitorWidget.h"
#include "monitor/ReceivedLineSpeech.h"
#include "serial/TxRx.h"
#include "support/AccessibilityListener.h"
#include "support/MainWindowHarness.h"
#include "support/MonitorReference.h"
#include "ui/Announcement.h"

#include <QAccessible>
#include <QEventLoop>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lets the pane paint what is pending and tell readers of it (at most once a frame). The event
// loop runs the whole time, so that the frame comes on time: QTest::qWait sleeps between its turns.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(70, &loop, &QEventLoop::quit);
    loop.exec();
}

// The receive path on a pane, its lines ended at CR.
TxRx receivingAtCr(MonitorPane &pane) {
    TxRx txRx(pane);
    txRx.Combo81_Click(0, 2);
    return txRx;
}

// A pane at the main window's size.
struct ShownView {
    ShownView() {
        view.resize(577, 129);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    MonitorWidget view;
};

// A focused pane with a reader listening to its spoken lines, on a clock the test moves.
struct ListenedPane {
    ListenedPane() {
        view.activateWindow();
        view.setFocus();
        view.lineSpeech().setClock([this] { return now; });
    }

    void receive(const QByteArray &bytes) { txRx.ShowReceived(bytes); }
    int spoken() const { return reader.count(QAccessible::ObjectShow); }
    QString lastSpoken() const { return view.lineSpeech().announcement().text(); }

    ShownView shown;
    MonitorWidget &view = shown.view;
    qint64 now = 0;
    TxRx txRx = receivingAtCr(view);
    AccessibilityListener reader{&view.lineSpeech().announcement()};
};

} // namespace

// The monitor pane as a screen reader finds it.
class MonitorAccessibleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namedByItsFrame() {
        MainWindowHarness h;
        h.form->show();
        QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(h.form->Text2());
        QVERIFY(pane);
        QCOMPARE(pane->role(), QAccessible::EditableText);
        QCOMPARE(pane->text(QAccessible::Name), u"送受信モニタ"_s);
        QCOMPARE(pane->text(QAccessible::Description), u"ログ表示ウィンドウ"_s);
        QVERIFY(pane->state().multiLine);
        QVERIFY(pane->state().editable);
        QVERIFY(pane->state().focusable);
        QVERIFY(!pane->state().readOnly);
        QVERIFY(pane->textInterface());
        QVERIFY(pane->editableTextInterface());
    }

    void textCaretAndSelection() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        ASCII::AppendText(view, u"R: OK<0D>\r\nS: 漢字"_s);
        QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(&view);
        QAccessibleTextInterface *text = pane->textInterface();
        QCOMPARE(text->characterCount(), 16);
        QCOMPARE(text->text(0, text->characterCount()), view.text());
        QCOMPARE(text->text(3, 5), u"OK"_s);
        QCOMPARE(pane->text(QAccessible::Value), view.text());
        QCOMPARE(text->cursorPosition(), 16);
        QCOMPARE(text->selectionCount(), 0);

        text->setSelection(0, 3, 11);
        QCOMPARE(view.selectedText(), u"OK<0D>\r\n"_s);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 3);
        QCOMPARE(end, 11);
        QCOMPARE(text->selectionCount(), 1);
        text->setCursorPosition(2);
        QCOMPARE(view.caretPosition(), 2);
        QCOMPARE(text->selectionCount(), 0);
    }

    // The extents of a character and the character at a point agree, on screen.
    void characterExtents() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        const QString content = u"R: OK<0D>\r\nS: 漢字ｱ\nx"_s;
        view.setText(content);
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        int previousRight = -1;
        for (int offset = 0; offset < content.size(); ++offset) {
            const QRect rect = text->characterRect(offset);
            QVERIFY(rect.width() > 0);
            QVERIFY(view.viewport()->rect().intersects(
                QRect(view.viewport()->mapFromGlobal(rect.topLeft()), rect.size())));
            if (content[offset] == u'\n' || content[offset] == u'\r')
                continue;
            QVERIFY(rect.left() >= previousRight || offset == 0 || content[offset - 1] == u'\n');
            previousRight = rect.right();
            const QPoint inside(rect.left() + rect.width() / 4, rect.center().y());
            QCOMPARE(text->offsetAtPoint(inside), offset);
        }
        QCOMPARE(text->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(-5, -5))), -1);
    }

    // An assistive tool's edits are the operator's: they can be undone.
    void editableText() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        ASCII::AppendText(view, u"R: OK"_s);
        QAccessibleEditableTextInterface *editable =
            QAccessible::queryAccessibleInterface(&view)->editableTextInterface();
        editable->insertText(5, u"!"_s);
        editable->replaceText(0, 1, u"S"_s);
        editable->deleteText(1, 2);
        QCOMPARE(view.text(), u"S OK!"_s);
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view.text(), u"S: OK!"_s);
    }

    // However many appends come between two paints, a reader hears of them once: one removal
    // for the trim, one insertion and one caret move, which together give the pane's text.
    void oneAnnouncementOfEachKindAFrame() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        const PaintCounter counter(view.viewport());
        AccessibilityListener reader(&view);
        while (view.length() < 8900)
            ASCII::AppendText(view, u"R: 0123456789<0D>\r\n"_s);
        settle();
        QCOMPARE(reader.knownText(), view.text());
        reader.clearCounts();
        const int paintsBefore = counter.paints;

        for (int i = 0; i < 3000; ++i)
            ASCII::AppendByte(view, quint8(i % 2 ? 'A' : 13));
        QCOMPARE(reader.count(QAccessible::TextInserted), 0);
        settle();
        QVERIFY(counter.paints > paintsBefore);
        QCOMPARE(reader.count(QAccessible::TextRemoved), 1);
        QCOMPARE(reader.count(QAccessible::TextInserted), 1);
        QCOMPARE(reader.count(QAccessible::TextCaretMoved), 1);
        QCOMPARE(reader.knownText(), view.text());
        QCOMPARE(reader.knownCaret(), view.caretPosition());
        QVERIFY(reader.removalsMatched());
    }

    // Under a flood the announcements follow the frames, not the appends: a frame comes at most
    // once a turn of the event loop, and the appends come between the turns.
    void floodAnnouncedByFrames() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        AccessibilityListener reader(&view);
        constexpr int rounds = 200;
        int appends = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 200; ++i, ++appends)
                ASCII::AppendByte(view, quint8(i % 50 ? 0x20 + i % 90 : 13));
            ASCII::AppendText(view, u"\r\n"_s);
            QCoreApplication::processEvents();
        }
        settle();
        for (const QAccessible::Event kind :
             {QAccessible::TextInserted, QAccessible::TextRemoved, QAccessible::TextCaretMoved})
            QVERIFY2(reader.count(kind) <= rounds + 1,
                     qPrintable(u"%1 events of kind %2 for %3 turns"_s.arg(reader.count(kind))
                                    .arg(int(kind))
                                    .arg(rounds)));
        QVERIFY(reader.count(QAccessible::TextInserted) < appends / 100);
        QCOMPARE(reader.knownText(), view.text());
        QVERIFY(reader.removalsMatched());
    }

    // Repetitive traffic, a frame at a time: every frame is told as what happened in it, the
    // trim's 999 characters removed at 0 when it trimmed, and what came in inserted at the end.
    // A pane that is not shown tells the same.
    void trimFramesAnnouncedAsTheyHappened_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("line");
        QTest::addColumn<bool>("shown");

        QTest::newRow("OK received every frame") << QByteArray("OK\r") << true << true;
        QTest::newRow("one byte every frame") << QByteArray("x") << false << true;
        QTest::newRow("a long piece every frame") << QByteArray(600, 'A') << false << true;
        QTest::newRow("not shown") << QByteArray("OK\r") << true << false;
    }

    void trimFramesAnnouncedAsTheyHappened() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, line);
        QFETCH(bool, shown);

        MonitorWidget view;
        view.resize(577, 129);
        if (shown) {
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
        AccessibilityListener reader(&view);
        QList<std::pair<int, QString>> removals;
        QList<std::pair<int, QString>> insertions;
        reader.onTextChange([&](QAccessible::Event kind, int at, const QString &text) {
            (kind == QAccessible::TextRemoved ? removals : insertions).append({at, text});
        });
        // Repetitive lines up to the trim, then a frame at a time over it.
        while (view.length() < 8990)
            ASCII::AppendText(view, u"R: OK<0D>\r\n"_s);
        settle();
        int trims = 0;
        for (int i = 0; i < 30; ++i) {
            removals.clear();
            insertions.clear();
            const QString before = view.text();
            if (line)
                MonitorReference::showReceivedLine(view, frame);
            else
                for (const char c : frame)
                    ASCII::AppendByte(view, quint8(c));
            const bool trimmed = view.length() < before.size();
            trims += trimmed;
            settle();
            const QString appended =
                view.text().right(view.length() - before.size() + (trimmed ? 999 : 0));
            QCOMPARE(insertions.size(), 1);
            QCOMPARE(insertions[0], std::pair(int(view.length() - appended.size()), appended));
            if (trimmed) {
                QCOMPARE(removals.size(), 1);
                QCOMPARE(removals[0], std::pair(0, before.left(999)));
            } else {
                QCOMPARE(removals.size(), 0);
            }
        }
        QVERIFY(trims > 0);
        QCOMPARE(reader.knownText(), view.text());
    }

    // Lines are the rows on screen: a long line wrapped over rows is read a row at a time, the
    // row after and before an offset are its neighbours, and the line breaks belong to no row.
    void linesAreTheRowsOnScreen_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("row");

        // Rows of the text below: "R: OK" 0; the 300 'x' 1 to 4 or so; "S: *IDN?" last.
        QTest::newRow("start of the text") << 0 << 0;
        QTest::newRow("end of the first line") << 5 << 0;
        QTest::newRow("on the CR LF") << 6 << 0;
        QTest::newRow("start of the wrapped line") << 7 << 1;
        QTest::newRow("inside its first row") << 20 << 1;
        QTest::newRow("where its second row starts") << -1 << 2;
        QTest::newRow("just before that") << -2 << 1;
        QTest::newRow("end of the text") << 317 << -1;
    }

    void linesAreTheRowsOnScreen() {
        QFETCH(int, offset);
        QFETCH(int, row);

        ShownView shown;
        MonitorWidget &view = shown.view;
        const QString content = u"R: OK\r\n"_s + QString(300, u'x') + u"\r\nS: *IDN?"_s;
        view.setText(content);
        const WrapLayout &rows = view.rows();
        QVERIFY(rows.lineCount() >= 5);
        if (offset < 0)
            offset = int(rows.line(2).start) + offset + 1;
        if (row < 0)
            row = int(rows.lineCount()) + row;
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        const auto rowText = [&](int index) {
            if (index < 0 || index >= rows.lineCount())
                return std::tuple(QString(), -1, -1);
            const VisualLine &line = rows.line(index);
            return std::tuple(content.mid(line.start, line.length), int(line.start),
                              int(line.end()));
        };
        int start = -2;
        int end = -2;
        const auto asked = [&](const QString &got) { return std::tuple(got, start, end); };
        QCOMPARE(asked(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end)),
                 rowText(row));
        QCOMPARE(asked(text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end)),
                 rowText(row - 1));
        QCOMPARE(asked(text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end)),
                 rowText(row + 1));
    }

    // One run of attributes over the whole text: the pane's font and its colours.
    void textAttributes() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        QPalette palette = view.palette();
        palette.setColor(QPalette::Text, QColor(1, 2, 3));
        palette.setColor(QPalette::Base, QColor(250, 251, 252));
        view.setPalette(palette);
        view.setText(u"R: OK"_s);
        int start = -1;
        int end = -1;
        const QString attributes =
            QAccessible::queryAccessibleInterface(&view)->textInterface()->attributes(2, &start,
                                                                                      &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, 5);
        QStringList pairs = attributes.split(u';', Qt::SkipEmptyParts);
        QVERIFY(pairs.contains(u"color:rgb(1,2,3)"_s));
        QVERIFY(pairs.contains(u"background-color:rgb(250,251,252)"_s));
        QVERIFY(pairs.contains(u"font-size:12pt"_s));
        QVERIFY2(pairs.contains(u"font-family:\"%1\""_s.arg(view.font().family())),
                 qPrintable(attributes));
    }

    // With the focus in the pane, each received line is spoken once as its end byte comes, as
    // the pane shows it, and a line that arrives in pieces only when it is whole.
    void receivedLinesSpokenAsTheyEnd() {
        ListenedPane pane;
        QVERIFY(QTest::qWaitForWindowActive(&pane.view));
        QVERIFY(pane.view.hasFocus());
        const QList<QByteArray> pieces{"MARVEX,100", "0,1.0\r", "OK\r", "ERR", "OR -1\rBU"};
        const QList<int> spokenAfter{0, 1, 2, 2, 3};
        const QStringList lines{u"R: MARVEX,1000,1.0<0D>"_s, u"R: OK<0D>"_s, u"R: ERROR -1<0D>"_s};
        for (int i = 0; i < pieces.size(); ++i) {
            pane.now += 1500;
            pane.receive(pieces[i]);
            QCOMPARE(pane.spoken(), spokenAfter[i]);
            if (spokenAfter[i] > 0)
                QCOMPARE(pane.lastSpoken(), lines[spokenAfter[i] - 1]);
        }
        QVERIFY(!pane.view.lineSpeech().isWaiting());
        QAccessibleInterface *notification =
            QAccessible::queryAccessibleInterface(&pane.view.lineSpeech().announcement());
        QCOMPARE(notification->role(), QAccessible::Notification);
        QCOMPARE(notification->text(QAccessible::Name), lines.last());
    }

    // A flood is heard once a second at most: the latest line that ended, never one twice.
    void floodSpokenOnceASecond() {
        ListenedPane pane;
        QVERIFY(QTest::qWaitForWindowActive(&pane.view));
        QStringList heard;
        const auto listen = [&] {
            if (pane.spoken() > heard.size())
                heard << pane.lastSpoken();
            QCOMPARE(pane.spoken(), heard.size());
            QVERIFY2(pane.spoken() <= 1 + pane.now / ReceivedLineSpeech::intervalMs,
                     qPrintable(u"%1 lines spoken in %2 ms"_s.arg(pane.spoken()).arg(pane.now)));
        };
        for (int line = 0; line < 300; ++line) {
            pane.now = line * 10;
            // Several lines in one piece now and then.
            pane.receive(line % 7 ? QByteArray::number(line) + '\r' : "A\rB\r");
            listen();
            // The timer's call, early or late, changes nothing of the rule.
            pane.view.lineSpeech().speakWaiting();
            listen();
        }
        QVERIFY(pane.view.lineSpeech().isWaiting());
        pane.now = 3990;
        pane.view.lineSpeech().speakWaiting();
        listen();
        QCOMPARE(heard.last(), u"R: 299<0D>"_s);
        QCOMPARE(heard.size(), 4);
        QCOMPARE(QSet<QString>(heard.cbegin(), heard.cend()).size(), heard.size());
        QVERIFY(!pane.view.lineSpeech().isWaiting());
    }

    // Arrived by Tab, a screen reader would speak every insertion itself, a frame's piece at a
    // time: the pane speaks its lines as ever and tells the reader nothing of its text until the
    // operator's next key, which first brings the reader's text up to the pane's.
    void afterATabTheLinesAreSpokenNotEchoed() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        qint64 now = 5000;
        view.lineSpeech().setClock([&now] { return now; });
        AccessibilityListener reader(&view);
        reader.setKnownText(view.text());
        view.clearFocus();
        view.setFocus(Qt::TabFocusReason);
        QVERIFY(view.hasFocus());
        receivingAtCr(view).ShowReceived("OK\r");
        QTest::qWait(100);
        QCOMPARE(view.lineSpeech().announcement().text(), u"R: OK<0D>"_s);
        QCOMPARE(reader.count(QAccessible::TextInserted), 0);
        QCOMPARE(reader.count(QAccessible::TextCaretMoved), 0);

        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(reader.count(QAccessible::TextInserted), 1);
        QCOMPARE(reader.knownText(), view.text());
        QCOMPARE(reader.knownCaret(), int(view.text().size()));
    }

    // Sent frames, trims, a line not yet ended, and lines that end while the focus is elsewhere
    // are not spoken.
    void nothingElseIsSpoken() {
        ListenedPane pane;
        QVERIFY(QTest::qWaitForWindowActive(&pane.view));
        while (pane.view.length() <= 9000)
            ASCII::AppendText(pane.view, u"S: *IDN?<0D>\r\n"_s);
        ASCII::AppendText(pane.view, u"S: *RST<0D>\r\n"_s);
        pane.now += 5000;
        pane.receive("OPEN LINE");
        QCOMPARE(pane.spoken(), 0);

        pane.view.clearFocus();
        pane.now += 5000;
        pane.receive("\rOK\r");
        QCOMPARE(pane.spoken(), 0);
        QVERIFY(!pane.view.lineSpeech().isWaiting());
    }

    // The operator's selection is announced as well, once it has been painted.
    void selectionAnnounced() {
        ShownView shown;
        MonitorWidget &view = shown.view;
        AccessibilityListener reader(&view);
        view.setText(u"R: OK"_s);
        settle();
        reader.clearCounts();
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        settle();
        QCOMPARE(reader.count(QAccessible::TextSelectionChanged), 1);
        QCOMPARE(reader.count(QAccessible::TextInserted), 0);
    }
};

QTEST_MAIN(MonitorAccessibleTest)
#include "tst_monitoraccessible.moc"
