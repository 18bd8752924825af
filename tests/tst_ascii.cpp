#include "monitor/ASCII.h"
#include "monitor/TextPane.h"
#include "support/MonitorReference.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Remembers every piece inserted, to see how a display form is put together.
class RecordingPane : public TextPane {
public:
    void setSelText(const QString &text) override {
        pieces << text;
        TextPane::setSelText(text);
    }

    QStringList pieces;
};

// A text of the given length whose characters tell where they came from.
QString numbered(qsizetype length) {
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(u'A' + i % 26));
    return text;
}

void expectCaretAtEnd(const TextPane &pane) {
    QCOMPARE(pane.caret(), pane.length());
    QCOMPARE(pane.anchor(), pane.length());
}

} // namespace

class AsciiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayForm_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QStringList>("pieces");

        QTest::newRow("0") << 0 << QStringList{u"<"_s, u"00"_s, u">"_s};
        QTest::newRow("EOT") << 4 << QStringList{u"<"_s, u"04"_s, u">"_s};
        QTest::newRow("LF") << 10 << QStringList{u"<"_s, u"0A"_s, u">"_s};
        QTest::newRow("CR") << 13 << QStringList{u"<"_s, u"0D"_s, u">"_s};
        QTest::newRow("31") << 31 << QStringList{u"<"_s, u"1F"_s, u">"_s};
        QTest::newRow("32 blank") << 32 << QStringList{u" "_s};
        QTest::newRow("A") << 0x41 << QStringList{u"A"_s};
        QTest::newRow("126") << 126 << QStringList{u"~"_s};
        QTest::newRow("127 DEL itself") << 127 << QStringList{QString(QChar(0x7f))};
        QTest::newRow("128") << 128 << QStringList{u"<"_s, u"80"_s, u">"_s};
        QTest::newRow("half-width katakana") << 0xb1 << QStringList{u"<"_s, u"B1"_s, u">"_s};
        QTest::newRow("255") << 255 << QStringList{u"<"_s, u"FF"_s, u">"_s};
    }

    void displayForm() {
        QFETCH(int, byte);
        QFETCH(QStringList, pieces);

        RecordingPane pane;
        pane.setText(u"S: "_s);
        ASCII::AppendByte(pane, quint8(byte));
        QCOMPARE(pane.pieces, pieces);
        QCOMPARE(pane.text(), u"S: "_s + pieces.join(QString()));
        expectCaretAtEnd(pane);
    }

    void everyByteHasItsForm() {
        for (int byte = 0; byte < 256; ++byte) {
            TextPane pane;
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

        TextPane pane;
        pane.setText(before);
        ASCII::AppendText(pane, appended);
        QTEST(pane.text(), "after");
        expectCaretAtEnd(pane);
    }

    // The pane's length before a call, what the call appends, and the length it leaves.
    void trim_data() {
        QTest::addColumn<qsizetype>("before");
        QTest::addColumn<QString>("appended");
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
        TextPane pane;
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
        QTest::newRow("the cut falls after CR LF")
            << numbered(997) + u"\r\n"_s + numbered(8002) << u"S: "_s << numbered(8002) + u"S: "_s;
        QString lines;
        for (int i = 0; i < 901; ++i)
            lines += u"R: O<0D>\r\n"_s;
        // 999 characters are 99 lines of 10 and the first 9 of the next, all but its LF.
        QTest::newRow("lines of 10 characters") << lines << u"S: "_s << lines.mid(999) + u"S: "_s;
    }

    void trimCountsCrLfAsTwo() { appendText(); }

    // Lines of varying length, as a board's answers come in, on the in-memory pane and on a
    // plain string worked by the described steps.
    void receivedLinesMatchTheProcedures() {
        QRandomGenerator random(4111);
        TextPane pane;
        MonitorReference reference;
        for (int line = 0; line < 1500; ++line) {
            const QByteArray answer = MonitorReference::answer(random);
            MonitorReference::showReceivedLine(pane, answer);
            reference.receivedLine(answer);
            QCOMPARE(pane.text(), reference.text());
        }
        QVERIFY(pane.length() > 8000);
    }

    void farOverShrinksCallByCall() {
        TextPane pane;
        pane.setText(numbered(12000));
        QList<qsizetype> lengths;
        for (int call = 0; call < 5; ++call) {
            ASCII::AppendText(pane, QString());
            lengths << pane.length();
        }
        QCOMPARE(lengths, (QList<qsizetype>{11001, 10002, 9003, 8004, 8004}));
    }

    void operatorSelectionIsEmptiedNotReplaced() {
        TextPane pane;
        pane.setText(u"R: HELLO WORLD"_s);
        pane.select(3, 8);
        QCOMPARE(pane.selectedText(), u"HELLO"_s);
        ASCII::AppendByte(pane, 13);
        QCOMPARE(pane.text(), u"R: HELLO WORLD<0D>"_s);
        expectCaretAtEnd(pane);
    }

    void caretLeftInTheMiddleStillAppendsAtTheEnd() {
        TextPane pane;
        pane.setText(u"abc\ndef"_s);
        pane.select(2, 2);
        ASCII::AppendText(pane, u"R: "_s);
        ASCII::AppendByte(pane, 'x');
        QCOMPARE(pane.text(), u"abc\ndefR: x"_s);
        expectCaretAtEnd(pane);
    }
};

QTEST_GUILESS_MAIN(AsciiTest)
#include "tst_ascii.moc"
