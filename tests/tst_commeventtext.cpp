/*
 * Checks event texts in two ways. One test asks for the text of a bare code; the others run the
 * whole path, where a change on the fake device passes through the control and the form to the
 * status label or the monitor pane. Those tests build a fresh opened fixture, alter the device,
 * then let the event loop run until the result shows.
 */
#include "serial/CommEventText.h"
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeDevice.h"
#include "support/FakeMonitorPane.h"

#include <QTest>

#include <sys/ioctl.h>

using namespace Qt::Literals::StringLiterals;

// Lets QTest carry the struct in a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(LineErrorCounts)

// The texts of the communication events, and the settings window's handler of them on the serial
// control open on a fake device.
class CommEventsTest : public QObject {
    Q_OBJECT

    struct Fixture {
        Fixture() {
            form.cmdOK_Click();
            if (!form.ComPortOpen())
                qFatal("the fake device did not open");
            // Set after the open, so that the opening's own label writes don't count as events.
            label = u"ステータスの表示"_s;
            labelWrites = 0;
        }

        QString label;
        QString detail;
        int labelWrites = 0;
        FakeMonitorPane pane;
        TxRx txRx{pane};
        // The callback writes the three members above, so they are declared, and thus built,
        // before it.
        StatusTimer status{[this](const QString &text, const QString &why) {
            label = text;
            detail = why;
            ++labelWrites;
        }};
        QPointer<FakeDevice> device;
        std::shared_ptr<FixedPortDirectory> directory =
            std::make_shared<FixedPortDirectory>(QList<PortDevice>{{u"/fake/ttyF0"_s, {}, {}, {}}});
        // The form owns the control through its unique_ptr; this raw pointer is valid only while
        // the form lives.
        SerialPortControl *comm =
            new SerialPortControl(directory, PortAccess(), FakeDevice::opener(device));
        // Declared last, so it is destroyed first, while the status, txRx and directory it was
        // given still exist.
        frmComPort form{std::unique_ptr<CommControl>(comm), directory, status, txRx};
    };

private Q_SLOTS:
    void statusText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("CTS") << 3 << u" CTS ﾗｲﾝの状態が変化しました。"_s;
        QTest::newRow("DSR") << 4 << u" DSR ﾗｲﾝの状態が変化しました。"_s;
        QTest::newRow("CD") << 5 << u" CD ﾗｲﾝの状態が変化しました。"_s;
        QTest::newRow("ring") << 6 << u" 呼び出し信号を検出しました。"_s;
        QTest::newRow("EOF") << 7 << u" EOF を受信しました。"_s;
        QTest::newRow("break") << 1001 << u"ﾌﾞﾚｰｸ信号を検出しました。 "_s;
        QTest::newRow("CTS time-out") << 1002 << u"CTS ﾀｲﾑｱｳﾄを検出しました。 "_s;
        QTest::newRow("DSR time-out") << 1003 << u"DSR ﾀｲﾑｱｳﾄを検出しました。 "_s;
        QTest::newRow("framing") << 1004 << u"ﾌﾚｰﾐﾝｸﾞ ｴﾗｰが発生しました。 "_s;
        // A gap inside the 1001 to 1011 range gets the same fallback text as codes outside it.
        QTest::newRow("1005 has no entry") << 1005 << u"未定義のｴﾗｰまたはｲﾍﾞﾝﾄが発生しました。 "_s;
        QTest::newRow("overrun") << 1006 << u"ｵｰﾊﾞｰﾗﾝ ｴﾗｰが発生しました。 "_s;
        QTest::newRow("CD time-out") << 1007 << u"CD ﾀｲﾑｱｳﾄを検出しました。 "_s;
        QTest::newRow("buffer overflow") << 1008 << u"受信ﾊﾞｯﾌｧがｵｰﾊﾞｰﾌﾛｰしました。 "_s;
        QTest::newRow("parity") << 1009 << u"ﾊﾟﾘﾃｨ ｴﾗｰが発生しました。 "_s;
        QTest::newRow("transmit buffer full") << 1010 << u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。 "_s;
        QTest::newRow("DCB") << 1011 << u"DCB 取得時にｴﾗｰが発生しました。 "_s;
        QTest::newRow("0") << 0 << u"未定義のｴﾗｰまたはｲﾍﾞﾝﾄが発生しました。 "_s;
        QTest::newRow("8") << 8 << u"未定義のｴﾗｰまたはｲﾍﾞﾝﾄが発生しました。 "_s;
        QTest::newRow("-1") << -1 << u"未定義のｴﾗｰまたはｲﾍﾞﾝﾄが発生しました。 "_s;
    }

    void statusText() {
        QFETCH(int, code);
        QTEST(commEventStatusText(code), "label");
        // Both sides must agree: code 3 needs an empty detail, while TxFull needs one with text.
        QCOMPARE(commEventDetail(code).isEmpty(), code != CommEventCode::TxFull);
    }

    // What the line does shows in the label for a while; a receive shows in the monitor only.
    void eventsOfTheLineShow_data() {
        QTest::addColumn<int>("modemLines");
        QTest::addColumn<LineErrorCounts>("errors");
        QTest::addColumn<QString>("label");
        QTest::newRow("CTS comes")
            << TIOCM_CTS << LineErrorCounts{} << u" CTS ﾗｲﾝの状態が変化しました。"_s;
        // The second count is the framing one; modem lines stay 0, so no line change competes for
        // the label.
        QTest::newRow("a framing error")
            << 0 << LineErrorCounts{0, 1, 0, 0, 0} << u"ﾌﾚｰﾐﾝｸﾞ ｴﾗｰが発生しました。 "_s;
    }

    void eventsOfTheLineShow() {
        QFETCH(int, modemLines);
        QFETCH(LineErrorCounts, errors);
        Fixture f;
        f.device->setModemLines(modemLines);
        f.device->setErrorCounts(errors);
        QTRY_VERIFY(f.labelWrites > 0);
        QTEST(f.label, "label");
        QCOMPARE(f.detail, QString());
        QVERIFY(f.status.isArmed());
        QVERIFY(f.pane.text().isEmpty());
    }

    void receiveLeavesTheLabelAlone() {
        Fixture f;
        f.txRx.Combo81_Click(0, 2);
        // This is the one write counted below; a second would come from the receive.
        f.status.show(u"ポートオープン完了"_s);
        f.device->arrive("OK\r");
        QTRY_COMPARE(f.pane.text(), u"R: OK<0D>\r\n"_s);
        QCOMPARE(f.label, u"ポートオープン完了"_s);
        QCOMPARE(f.labelWrites, 1);
    }

    void receiveDrainsEveryWaitingByte() {
        Fixture f;
        f.device->arrive(QByteArray(5000, 'x'));
        // The 3 is the "R: " prefix; no delimiter arrives, so no line end is added.
        QTRY_COMPARE(f.pane.text().size(), 3 + 5000);
        QCOMPARE(f.comm->inBufferCount(), 0);
    }
};

// Runs on a QCoreApplication, so the fixture can't create widgets.
QTEST_GUILESS_MAIN(CommEventsTest)
#include "tst_commeventtext.moc"
