#include "monitor/ASCII.h"
#include "serial/TxRx.h"
#include "support/FakeMonitorPane.h"
#include "support/MonitorReference.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text of the given length whose characters tell where they came from.
QString numbered(qsizetype length) {
    // The letters repeat every 26, so a cut at the wrong place shows: 999 % 26 is 11, and a text
    // that lost its first 999 characters starts with L instead of A.
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(u'A' + i % 26));
    return text;
}

// Received pieces of every kind: single bytes, short answers and long floods, with all 256 byte
// values, the delimiters' bytes often and CR LF pairs that a piece's end may cut in two.
QByteArray randomPiece(QRandomGenerator &random) {
    static constexpr char delimiterBytes[] = {'\r', '\n', '\x04'};
    const quint32 kind = random.bounded(10);
    const qsizetype size = kind < 2   ? 1
                           : kind < 6 ? 1 + random.bounded(64)
                                      : 1 + random.bounded(4096);
    // Now and then a flood of bytes shown in hexadecimal, four characters a byte, or of bytes
    // shown as themselves with a rare other one.
    const bool hexFlood = kind == 9 && random.bounded(2) == 0;
    const bool textFlood = kind == 8;
    QByteArray piece;
    while (piece.size() < size) {
        const quint32 dice = random.bounded(100);
        if (hexFlood)
            piece += char(0x80 + random.bounded(0x80));
        else if (textFlood)
            piece += char(dice == 0 ? random.bounded(256) : 32 + random.bounded(96));
        else if (dice < 8)
            piece += delimiterBytes[random.bounded(3)];
        else if (dice < 12)
            piece += "\r\n";
        else
            piece += char(random.bounded(256));
    }
    return piece;
}

void expectCaretAtEnd(const FakeMonitorPane &pane) {
    QCOMPARE(pane.caret(), pane.length());
    QCOMPARE(pane.anchor(), pane.length());
}

} // namespace

class AsciiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both edges of the range shown as plain characters are here, 31 with 32 and 127 with 128. DEL
    // lies inside it and stays one character.
    void displayForm_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("shown");

        QTest::newRow("0") << 0 << u"<00>"_s;
        QTest::newRow("EOT") << 4 << u"<04>"_s;
        QTest::newRow("LF") << 10 << u"<0A>"_s;
        QTest::newRow("CR") << 13 << u"<0D>"_s;
        QTest::newRow("31") << 31 << u"<1F>"_s;
        QTest::newRow("32 blank") << 32 << u" "_s;
        QTest::newRow("A") << 0x41 << u"A"_s;
        QTest::newRow("126") << 126 << u"~"_s;
        QTest::newRow("127 DEL itself") << 127 << QString(QChar(0x7f));
        QTest::newRow("128") << 128 << u"<80>"_s;
        QTest::newRow("half-width katakana") << 0xb1 << u"<B1>"_s;
        QTest::newRow("255") << 255 << u"<FF>"_s;
    }

    void displayForm() {
        QFETCH(int, byte);
        QFETCH(QString, shown);

        FakeMonitorPane pane;
        pane.setText(u"S: "_s);
        ASCII::AppendByte(pane, quint8(byte));
        QCOMPARE(pane.text(), u"S: "_s + shown);
        expectCaretAtEnd(pane);
    }

    void everyByteHasItsForm() {
        for (int byte = 0; byte < 256; ++byte) {
            FakeMonitorPane pane;
            ASCII::AppendByte(pane, quint8(byte));
            const bool printable = byte >= 32 && byte <= 127;
            QCOMPARE(pane.length(), printable ? 1 : 4);
            if (!printable)
                QCOMPARE(pane.text(), u"<%1>"_s.arg(byte, 2, 16, QChar(u'0')).toUpper());
        }
    }

    void appendText_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("after");

        QTest::newRow("prefix") << QString() << u"R: "_s << u"R: "_s;
        QTest::newRow("CR LF stays two characters")
            << u"S: *RST<0D>"_s << u"\r\n"_s << u"S: *RST<0D>\r\n"_s;
        QTest::newRow("empty string") << u"abc"_s << QString() << u"abc"_s;
        QTest::newRow("unchanged otherwise") << QString() << u"ｱ漢<0D>"_s << u"ｱ漢<0D>"_s;
    }

    void appendText() {
        QFETCH(QString, before);
        QFETCH(QString, appended);

        FakeMonitorPane pane;
        pane.setText(before);
        ASCII::AppendText(pane, appended);
        QTEST(pane.text(), "after");
        expectCaretAtEnd(pane);
    }

    // The pane's length before a call, what the call appends, and the length it leaves.
    void trim_data() {
        QTest::addColumn<qsizetype>("before");
        QTest::addColumn<QString>("appended");
        // 9000 is the last length left alone. At 9001 the call drops 999, leaving 8002, and adds x
        // to end at 8003; at 30000 it still drops 999 once and ends at 29002.
        QTest::addColumn<qsizetype>("dropped");

        QTest::newRow("empty") << qsizetype(0) << u"R: "_s << qsizetype(0);
        QTest::newRow("9000 stays") << qsizetype(9000) << u"x"_s << qsizetype(0);
        QTest::newRow("9000 plus a hex form") << qsizetype(9000) << u"<0D>"_s << qsizetype(0);
        QTest::newRow("9001 is cut to 8002") << qsizetype(9001) << u"x"_s << qsizetype(999);
        QTest::newRow("9004, the most a call leaves")
            << qsizetype(9004) << u"x"_s << qsizetype(999);
        QTest::newRow("far over loses 999 only") << qsizetype(30000) << u"x"_s << qsizetype(999);
        QTest::newRow("empty string only trims") << qsizetype(9001) << QString() << qsizetype(999);
    }

    void trim() {
        QFETCH(qsizetype, before);
        QFETCH(QString, appended);
        QFETCH(qsizetype, dropped);

        // A hex form comes from AppendByte, anything else from AppendText.
        const QString old = numbered(before);
        FakeMonitorPane pane;
        pane.setText(old);
        if (appended.startsWith(u'<'))
            ASCII::AppendByte(pane, 13);
        else
            ASCII::AppendText(pane, appended);
        QCOMPARE(pane.length(), before - dropped + appended.size());
        QCOMPARE(pane.text(), old.mid(dropped) + appended);
        expectCaretAtEnd(pane);
    }

    // The trim measures and cuts the text as it stands, CR LF two characters of it.
    void trimCountsCrLfAsTwo_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("after");

        // With CR and LF these 8998 characters make 9000 and stay. 8999 with CR LF make 9001 and
        // are cut, which would not happen if the pair counted as one.
        const QString ending = numbered(8998);
        QTest::newRow("8999 ending in CR, then the LF")
            << ending + u"\r"_s << u"\n"_s << ending + u"\r\n"_s;
        QTest::newRow("9000 ending in CR LF stays")
            << ending + u"\r\n"_s << u"R: "_s << ending + u"\r\nR: "_s;
        QTest::newRow("9001 with its CR LF is cut")
            << numbered(8999) + u"\r\n"_s << u"R: "_s << numbered(8999).mid(999) + u"\r\nR: "_s;
        // Characters 999 and 1000 (counted from 1) are a CR and its LF: the LF stays first.
        QTest::newRow("the cut falls between CR and LF")
            << numbered(998) + u"\r\n"_s + numbered(8001) << u"S: "_s
            << u"\n"_s + numbered(8001) + u"S: "_s;
        // 997 characters and the pair are exactly the 999 that go, so the 8002 after them remain.
        QTest::newRow("the cut falls after CR LF")
            << numbered(997) + u"\r\n"_s + numbered(8002) << u"S: "_s << numbered(8002) + u"S: "_s;
        QString lines;
        // 901 lines make 9010 characters; 900 would make 9000 and stay uncut.
        for (int i = 0; i < 901; ++i)
            lines += u"R: O<0D>\r\n"_s;
        // 999 characters are 99 lines of 10 and the first 9 of the next, all but its LF.
        QTest::newRow("lines of 10 characters") << lines << u"S: "_s << lines.mid(999) + u"S: "_s;
    }

    // Qt Test pairs a data function with the slot of the same name, so this table needs a slot of
    // its own around the shared body.
    void trimCountsCrLfAsTwo() { appendText(); }

    // Lines of varying length, as a board's answers come in, on the in-memory pane and on a
    // plain string worked by the described steps.
    void receivedLinesMatchTheProcedures() {
        QRandomGenerator random(4111);
        FakeMonitorPane pane;
        MonitorReference reference;
        for (int line = 0; line < 1500; ++line) {
            const QByteArray answer = MonitorReference::answer(random);
            MonitorReference::showReceivedLine(pane, answer);
            reference.receivedLine(answer);
            QCOMPARE(pane.text(), reference.text());
        }
        QVERIFY(pane.length() > 8000);
    }

    // A received piece shown at once leaves the pane as ShowReceivedByte does for each byte:
    // the same text, caret, selection, undo history and open line, after every piece.
    void pieceAtOnceMatchesByteByByte_data() {
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selectFrom");

        // Each delimiter is tried on four starting texts. A selectFrom of -1 means no selection;
        // 100 selects the characters from 100 up to 150.
        const QStringList delimiters = TxRx::delimiterEntries();
        for (int entry = 0; entry < int(delimiters.size()); ++entry) {
            const QByteArray name = delimiters[entry].toUtf8();
            QTest::newRow(name + ", empty pane") << entry << QString() << -1;
            QTest::newRow(name + ", just under the trim") << entry << numbered(8995) << -1;
            QTest::newRow(name + ", filled far over by the operator")
                << entry << numbered(25000) << -1;
            QTest::newRow(name + ", a selection in the middle") << entry << numbered(4000) << 100;
        }
    }

    void pieceAtOnceMatchesByteByByte() {
        QFETCH(int, delimiter);
        QFETCH(QString, before);
        QFETCH(int, selectFrom);

        FakeMonitorPane byteByByte;
        FakeMonitorPane atOnce;
        TxRx txRx(byteByByte);
        TxRx atOnceRx(atOnce);
        txRx.Combo81_Click(0, delimiter);
        atOnceRx.Combo81_Click(0, delimiter);
        for (FakeMonitorPane *pane : {&byteByByte, &atOnce}) {
            pane->setText(before);
            pane->model().type(u"typed"_s);
            if (selectFrom >= 0)
                pane->select(selectFrom, selectFrom + 50);
        }

        QRandomGenerator random(16000 + delimiter);
        QByteArray everyValue;
        for (int byte = 0; byte < 256; ++byte)
            everyValue += char(byte);
        for (int step = 0; step < 300; ++step) {
            const QByteArray piece = step == 0 ? everyValue : randomPiece(random);
            for (const char byte : piece)
                txRx.ShowReceivedByte(quint8(byte));
            atOnceRx.ShowReceived(piece);
            QCOMPARE(atOnce.length(), byteByByte.length());
            QCOMPARE(atOnce.text(), byteByByte.text());
            QCOMPARE(atOnce.caret(), byteByByte.caret());
            QCOMPARE(atOnce.anchor(), byteByByte.anchor());
            QCOMPARE(atOnce.model().canUndo(), byteByByte.model().canUndo());
            QCOMPARE(atOnceRx.RxLineOpen(), txRx.RxLineOpen());
        }
    }

    // Every length a pane can have as the trim comes near, for runs of every length up to 40
    // shown as themselves, and with a byte in hexadecimal at each place of eight: the pane ends
    // as the calls one by one leave it, trimmed or not.
    void aRunNearTheTrimEndsAsTheCallsLeaveIt() {
        for (qsizetype before = 8960; before <= 9001; ++before) {
            for (int other = -1; other < 8; ++other) {
                for (qsizetype size = 1; size <= 40; ++size) {
                    QByteArray run(size, 'a');
                    if (other >= 0 && 8 + other < size)
                        run[8 + other] = '\x81';
                    FakeMonitorPane byteByByte;
                    FakeMonitorPane atOnce;
                    byteByByte.setText(numbered(before));
                    atOnce.setText(numbered(before));
                    TxRx txRx(byteByByte);
                    TxRx atOnceRx(atOnce);
                    for (const char byte : run)
                        txRx.ShowReceivedByte(quint8(byte));
                    atOnceRx.ShowReceived(run);
                    QVERIFY2(
                        atOnce.text() == byteByByte.text(),
                        qPrintable(u"%1 characters before, %2 bytes, the other at %3"_s.arg(before)
                                       .arg(size)
                                       .arg(other)));
                }
            }
        }
    }

    // A batch takes the bytes up to and including the stop byte as the calls one by one take
    // them, wherever the stop falls among its steps of eight, whether the stop is shown as itself
    // or not, and when it does not come.
    void bytesThroughTheStopAsTheCallsTakeThem_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("stop");
        QTest::addColumn<qsizetype>("before");

        const QByteArray printable(21, 'a');
        QTest::newRow("CR after a long printable run")
            << printable + "\rtail of the next line" << 13 << qsizetype(0);
        QTest::newRow("CR first") << QByteArray("\rabcdefghijklmnop") << 13 << qsizetype(0);
        QTest::newRow("CR last of a step of eight")
            << QByteArray(7, 'a') + "\r" + QByteArray(10, 'b') << 13 << qsizetype(0);
        QTest::newRow("CR among bytes in hexadecimal")
            << QByteArray("\x81\x82\x01\x83\r\x84\x85\x86\x87\x88") << 13 << qsizetype(0);
        QTest::newRow("LF of a CR LF pair") << QByteArray("abc\r\ndef\r\n") << 10 << qsizetype(0);
        QTest::newRow("no stop") << printable + "\x90" + printable << 4 << qsizetype(0);
        QTest::newRow("a stop shown as itself")
            << QByteArray("abcdefghijklmnoXpqrstuvwxyz") << int('X') << qsizetype(0);
        QTest::newRow("a stop shown as itself that does not come")
            << QByteArray("abcdefghijklmnopqrstuvwxyz\r") << int('Z') << qsizetype(0);
        QTest::newRow("CR past the trim")
            << printable + printable + "\rafter" << 13 << qsizetype(8990);
        QTest::newRow("far over the trim") << printable + "\r" << 13 << qsizetype(12000);
    }

    void bytesThroughTheStopAsTheCallsTakeThem() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, stop);
        QFETCH(qsizetype, before);

        FakeMonitorPane byCalls;
        FakeMonitorPane inBatch;
        byCalls.setText(numbered(before));
        inBatch.setText(numbered(before));
        const qsizetype takenByCalls = ASCII::Calls(byCalls).AppendBytesThrough(bytes, stop);
        qsizetype takenInBatch = 0;
        {
            ASCII::Batch batch(inBatch, bytes.size());
            takenInBatch = batch.AppendBytesThrough(bytes, stop);
        }
        const qsizetype stopAt = bytes.indexOf(char(stop));
        QCOMPARE(takenByCalls, stopAt < 0 ? bytes.size() : stopAt + 1);
        QCOMPARE(takenInBatch, takenByCalls);
        QCOMPARE(inBatch.text(), byCalls.text());
        expectCaretAtEnd(inBatch);
    }

    // An empty text trims too, called alone or in a batch of its own.
    void farOverShrinksCallByCall_data() {
        QTest::addColumn<bool>("inBatch");
        QTest::newRow("called alone") << false;
        QTest::newRow("in a batch") << true;
    }

    void farOverShrinksCallByCall() {
        QFETCH(bool, inBatch);
        FakeMonitorPane pane;
        pane.setText(numbered(12000));
        QList<qsizetype> lengths;
        for (int call = 0; call < 5; ++call) {
            if (inBatch)
                ASCII::Batch(pane, 1).AppendText(QString());
            else
                ASCII::AppendText(pane, QString());
            lengths << pane.length();
            QCOMPARE(pane.caret(), pane.length());
        }
        QCOMPARE(lengths, (QList<qsizetype>{11001, 10002, 9003, 8004, 8004}));
    }

    void operatorSelectionIsEmptiedNotReplaced() {
        FakeMonitorPane pane;
        pane.setText(u"R: HELLO WORLD"_s);
        pane.select(3, 8);
        QCOMPARE(pane.selectedText(), u"HELLO"_s);
        ASCII::AppendByte(pane, 13);
        QCOMPARE(pane.text(), u"R: HELLO WORLD<0D>"_s);
        expectCaretAtEnd(pane);
    }

    void caretLeftInTheMiddleStillAppendsAtTheEnd() {
        FakeMonitorPane pane;
        pane.setText(u"abc\ndef"_s);
        pane.select(2, 2);
        ASCII::AppendText(pane, u"R: "_s);
        ASCII::AppendByte(pane, 'x');
        QCOMPARE(pane.text(), u"abc\ndefR: x"_s);
        expectCaretAtEnd(pane);
    }
};

// The panes are used without widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(AsciiTest)
#include "tst_ascii.moc"
