#include "serial/CommControl.h"
#include "serial/PortDirectory.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeCommControl.h"
#include "support/FakeMonitorPane.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The settings window's communication event handler, on a fake control.
class CommEventsTest : public QObject {
    Q_OBJECT

    struct Fixture {
        QString label = u"ステータスの表示"_s;
        int labelWrites = 0;
        FakeMonitorPane pane;
        TxRx txRx{pane};
        StatusTimer status{[this](const QString &text, const QString &) {
            label = text;
            ++labelWrites;
        }};
        FakeCommControl *comm = new FakeCommControl;
        frmComPort form{std::unique_ptr<CommControl>(comm),
                        std::make_shared<FixedPortDirectory>(QList<PortDevice>{}), status, txRx};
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
        QFETCH(QString, label);
        Fixture f;
        f.comm->raiseEvent(code);
        QCOMPARE(f.label, label);
        QVERIFY(f.status.isArmed());
        QVERIFY(f.pane.text().isEmpty());
    }

    void sendAndReceiveLeaveTheLabelAlone() {
        Fixture f;
        f.txRx.Combo81_Click(0, 2);
        f.status.show(u"ポートオープン完了"_s);
        f.comm->setRThreshold(1);
        f.comm->raiseEvent(CommEventCode::Send);
        f.comm->receive("OK\r");
        QCOMPARE(f.label, u"ポートオープン完了"_s);
        QCOMPARE(f.labelWrites, 1);
        QCOMPARE(f.pane.text(), u"R: OK<0D>\r\n"_s);
    }

    void receiveDrainsEveryWaitingByte() {
        Fixture f;
        f.comm->receive(QByteArray(5000, 'x'));
        f.comm->raiseEvent(CommEventCode::Receive);
        QCOMPARE(f.comm->inBufferCount(), 0);
    }
};

QTEST_GUILESS_MAIN(CommEventsTest)
#include "tst_commeventtext.moc"
