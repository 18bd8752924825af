#include "app/FormMarvex.h"
#include "composer/CommandRowView.h"
#include "monitor/MonitorView.h"
#include "serial/ComPortDialog.h"
#include "serial/SerialPortControl.h"
#include "support/MainWindowHarness.h"
#include "support/PseudoTerminal.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the paintings of a widget.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget *widget, int &paints)
        : m_paints(paints) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int &m_paints;
};

} // namespace

// The typical exchange on a pseudo-terminal standing in for the board, through the real serial
// layer and the real main window: the test plays the board at the other end of the line.
class EndToEndTest : public QObject {
    Q_OBJECT

    struct Bench {
        Bench()
            : form(CommControlSource{pty.directory(),
                                     [](std::shared_ptr<const PortDirectory> directory)
                                         -> std::unique_ptr<CommControl> {
                                         return std::make_unique<SerialPortControl>(
                                             std::move(directory));
                                     }}) {
            form.show();
        }

        // "PORT設定" with OK, then "PORT開".
        void openPort() {
            QTimer::singleShot(0, &form, [this] {
                if (ComPortDialog *dialog = form.comPortDialog(); dialog && dialog->isVisible())
                    MainWindowHarness::pressOK(*dialog);
            });
            QTest::mouseClick(form.Command3(), Qt::LeftButton);
            QCOMPARE(form.Label7()->text(), u"ポート設定完了"_s);
            QCOMPARE(form.Label6()->text(), u"9600,N,8,1"_s);
            QTest::mouseClick(form.Command4(), Qt::LeftButton);
        }

        PseudoTerminal pty;
        FormMarvex form;
    };

private Q_SLOTS:
    void initTestCase() {
        if (!PseudoTerminal().isValid())
            QSKIP("this machine gives no pseudo-terminal");
    }

    void typicalExchange() {
        Bench bench;
        FormMarvex &form = bench.form;
        bench.openPort();
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        QVERIFY(form.Command2()->isEnabled());
        QCOMPARE(bench.pty.baudRate(), 9600);

        // The operator picks ":OUTPUT?" from the keyboard and sends it with CR LF.
        QComboBox *send = form.Combo81(1);
        send->setFocus();
        QTest::keyClick(send, Qt::Key_Home);
        QCOMPARE(send->currentText(), u"&H0D(CR)+&H0A(LF)"_s);
        QComboBox *header = form.rowView().combo(1);
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Down);
        QCOMPARE(form.rowView().preview()->text(), u":OUTPUT? BYTE0,DECIMAL"_s);
        QTest::mouseClick(form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(5000, 24), QByteArray(":OUTPUT? BYTE0,DECIMAL\r\n"));

        // The board answers with CR LF; the receive delimiter is still CR.
        QVERIFY(bench.pty.write("255\r\n\x01\xb1\xff!\r"));
        const QString answer = u"S: :OUTPUT? BYTE0,DECIMAL<0D><0A>\r\n"
                               u"R: 255<0D>\r\n"
                               u"R: <0A><01><B1><FF>!<0D>\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2()->text(), answer, 5000);

        QTest::mouseClick(form.Command5(), Qt::LeftButton);
        QCOMPARE(form.Label7()->text(), u"ポートクローズ完了"_s);
        QVERIFY(!form.Label6()->isEnabled());
        QCOMPARE(form.Text2()->text(), answer);
    }

    void typedDataGoesOutAsItStands() {
        Bench bench;
        bench.openPort();
        QLineEdit *data = bench.form.rowView().field(3);
        data->setFocus();
        data->selectAll();
        QTest::keyClicks(data, u" 1, 2 ~\\"_s);
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(5000, 23), QByteArray(":OUTPUT BYTE0, 1, 2 ~\\\r"));
    }

    void aBoardThatStopsReadingGetsOnlyWholeFrames() {
        Bench bench;
        bench.openPort();
        QLineEdit *data = bench.form.rowView().field(3);
        data->setText(QString(250, u'5'));
        const QByteArray frame = ":OUTPUT BYTE0," + QByteArray(250, '5') + '\r';

        // The pane keeps only its last lines; a press that logged its frame changed it.
        qsizetype shownAsSent = 0;
        bool refused = false;
        for (int press = 0; press < 90; ++press) {
            const QString before = bench.form.Text2()->text();
            QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
            if (bench.form.Text2()->text() != before)
                ++shownAsSent;
            refused = refused || bench.form.Label7()->text().startsWith(u"送信ﾊﾞｯﾌｧ ﾌﾙ"_s);
        }
        QTRY_VERIFY(refused || bench.form.Label7()->text().startsWith(u"送信ﾊﾞｯﾌｧ ﾌﾙ"_s));
        QVERIFY(bench.form.Command5()->isEnabled());
        QVERIFY(shownAsSent < 90);

        QByteArray wire;
        for (QByteArray read; !(read = bench.pty.readAll(300, 1)).isEmpty();)
            wire += read;
        QCOMPARE(wire.size(), shownAsSent * frame.size());
        QVERIFY(wire == frame.repeated(shownAsSent));

        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(5000, frame.size()), frame);
    }

    // "PORT閉" into a board that stopped reading: the close waits for the line a while with the
    // window alive, then gives up; the board later gets whole frames in order, the one frame the
    // close cut at most, last, and the status label's tool tip counts what was dropped.
    void aCloseIntoAStoppedBoardCutsNoFrameBeforeTheLast() {
        Bench bench;
        FormMarvex &form = bench.form;
        bench.openPort();
        form.rowView().field(3)->setText(QString(250, u'5'));
        const QByteArray frame = ":OUTPUT BYTE0," + QByteArray(250, '5') + '\r';
        qsizetype taken = 0;
        for (int press = 0; press < 70; ++press) {
            QTest::mouseClick(form.Command2(), Qt::LeftButton);
            if (!form.Label7()->text().startsWith(u"送信ﾊﾞｯﾌｧ ﾌﾙ"_s))
                ++taken;
        }

        // Meanwhile the board answers, a timer of the window runs, and the operator presses.
        int paints = 0;
        PaintCounter counter(form.Text2(), paints);
        bool timerFired = false;
        QString paneDuringClose;
        QTimer::singleShot(100, &form, [&] {
            QVERIFY(bench.pty.write("OK\r"));
            QTimer::singleShot(0, &form, [&] { timerFired = true; });
            QTest::mouseClick(form.Command2(), Qt::LeftButton);
        });
        QTimer::singleShot(500, &form, [&] { paneDuringClose = form.Text2()->text(); });
        const qsizetype paintsBefore = paints;
        QElapsedTimer closing;
        closing.start();
        QTest::mouseClick(form.Command5(), Qt::LeftButton);
        qInfo("\"PORT閉\" took %lld ms", closing.elapsed());
        QVERIFY(timerFired);
        QVERIFY(paneDuringClose.endsWith(u"R: OK<0D>\r\n"_s));
        QVERIFY(paints > paintsBefore);
        QCOMPARE(form.Label7()->text(), u"ポートクローズ完了"_s);
        QVERIFY(form.Command4()->isEnabled());
        QVERIFY(!form.Command5()->isEnabled());

        QByteArray wire;
        for (QByteArray read; !(read = bench.pty.readAll(300, 1)).isEmpty();)
            wire += read;
        const qsizetype whole = wire.size() / frame.size();
        const QByteArray cut = wire.mid(whole * frame.size());
        QVERIFY(wire.startsWith(frame.repeated(whole)));
        QVERIFY(frame.startsWith(cut));
        const QString report = form.Label7()->toolTip();
        QCOMPARE(report.contains(u"途中までしか"_s), !cut.isEmpty());
        const qsizetype dropped = taken - whole - (cut.isEmpty() ? 0 : 1);
        QVERIFY2(dropped == 0 || report.contains(u"コマンド %1 件を送らずに"_s.arg(dropped)),
                 qPrintable(report));

        // Opened again, the port sends the next press whole.
        QTest::mouseClick(form.Command4(), Qt::LeftButton);
        QCOMPARE(form.Label7()->text(), u"ポートオープン完了"_s);
        QTest::mouseClick(form.Command2(), Qt::LeftButton);
        QVERIFY(bench.pty.readAll(5000, frame.size()).endsWith(frame));
    }

    void aPastedLineBreakPutsNoSecondCommandOnTheLine() {
        Bench bench;
        bench.openPort();
        QLineEdit *data = bench.form.rowView().field(3);
        data->setFocus();
        data->selectAll();
        QGuiApplication::clipboard()->setText(u"1\r\n*RST"_s);
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(bench.form.Command2(), Qt::LeftButton);
        QCOMPARE(bench.pty.readAll(500, 1 << 16), QByteArray(":OUTPUT BYTE0,1\r"));
    }

    void floodArrivesWhole() {
        Bench bench;
        bench.openPort();
        QByteArray flood;
        QString expected;
        for (int line = 0; line < 2000; ++line) {
            const QByteArray text = QByteArray::number(line).rightJustified(6, '0');
            flood += text + '\r';
            expected += u"R: "_s + QString::fromLatin1(text) + u"<0D>\r\n"_s;
        }
        QVERIFY(bench.pty.write(flood, 20000));
        // The pane keeps the newest 9000 characters or so; its end is the end of the flood.
        QTRY_VERIFY_WITH_TIMEOUT(bench.form.Text2()->text().endsWith(u"R: 001999<0D>\r\n"_s),
                                 20000);
        const QString pane = bench.form.Text2()->text();
        QVERIFY(pane.size() <= 9004);
        QVERIFY(expected.endsWith(pane.mid(pane.indexOf(u'\n') + 1)));
    }

    void hangingUpTheLineClosesThePortOnce() {
        Bench bench;
        bench.openPort();
        QVERIFY(bench.pty.write("OK\r"));
        QTRY_COMPARE_WITH_TIMEOUT(bench.form.Text2()->text(), u"R: OK<0D>\r\n"_s, 5000);

        bench.pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!bench.form.Command5()->isEnabled(), 5000);
        const QString message = bench.form.Label7()->text();
        QVERIFY(message.startsWith(u"通信ポートが切断されました"_s));
        QVERIFY(!bench.form.Command2()->isEnabled());
        QVERIFY(bench.form.Command3()->isEnabled());
        QVERIFY(bench.form.Command4()->isEnabled());
        QVERIFY(!bench.form.Label6()->isEnabled());
        QCOMPARE(bench.form.Text2()->text(), u"R: OK<0D>\r\n"_s);

        // No storm of messages follows, and the window keeps working.
        QTest::qWait(300);
        QCOMPARE(bench.form.Label7()->text(), message);
        QTest::mouseClick(bench.form.Command4(), Qt::LeftButton);
        QCOMPARE(bench.form.Label7()->text(), u"ポートオープン失敗"_s);
    }

    void missingDeviceRefusesTheOpen() {
        Bench bench;
        bench.openPort();
        QTest::mouseClick(bench.form.Command5(), Qt::LeftButton);
        bench.pty.closeMaster();
        QTest::mouseClick(bench.form.Command4(), Qt::LeftButton);
        QCOMPARE(bench.form.Label7()->text(), u"ポートオープン失敗"_s);
        QVERIFY(!bench.form.Command2()->isEnabled());
        QVERIFY(bench.form.Command4()->isEnabled());
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
