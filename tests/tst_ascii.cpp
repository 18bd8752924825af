#include "monitor/ASCII.h"
#include "monitor/TextPane.h"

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
        QTest::newRow("CR LF is one break") << u"S: *RST<0D>"_s << u"\r\n"_s << u"S: *RST<0D>\n"_s;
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

    void trimCountsALineBreakAsOneCharacter() {
        // Lines "R: O<0D>" and a break: 9 characters each, the break one of them.
        QString lines;
        for (int i = 0; i < 1001; ++i)
            lines += u"R: O<0D>\r\n"_s;
        TextPane pane;
        pane.setText(lines);
        QCOMPARE(pane.length(), 9009);
        ASCII::AppendText(pane, u"S: "_s);
        QCOMPARE(pane.length(), 9009 - 999 + 3);
        // 999 characters are 111 whole lines here.
        QVERIFY(pane.text().startsWith(u"R: O<0D>\nR: "_s));
        QCOMPARE(pane.text().count(u'\n'), 1001 - 111);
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

    // The in-memory pane behaves as a text box does.
    void textPaneEditing() {
        TextPane pane;
        pane.setText(u"one\r\ntwo"_s);
        QCOMPARE(pane.text(), u"one\ntwo"_s);
        QCOMPARE(pane.caret(), 0);

        pane.select(7, 4);
        QCOMPARE(pane.selectedText(), u"two"_s);
        pane.setSelText(u"2\r\n3"_s);
        QCOMPARE(pane.text(), u"one\n2\n3"_s);
        QCOMPARE(pane.caret(), 7);
        QCOMPARE(pane.anchor(), 7);

        pane.select(1, 3);
        pane.setSelStart(99);
        QCOMPARE(pane.caret(), pane.length());
        QVERIFY(pane.selectedText().isEmpty());
        pane.setSelStart(-5);
        QCOMPARE(pane.caret(), 0);
    }
};

QTEST_GUILESS_MAIN(AsciiTest)
#include "tst_ascii.moc"
