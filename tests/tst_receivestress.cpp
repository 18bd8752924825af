#include "monitor/MonitorWidget.h"
#include "serial/TxRx.h"
#include "support/FakeDevice.h"
#include "support/FakeMonitorPane.h"
#include "support/MainWindowHarness.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// A seeded flood through the real receive path into the real pane, with delimiter changes and
// sends mixed in, checked against the receive rule byte by byte on an in-memory pane.
class ReceiveStressTest : public QObject {
    Q_OBJECT

    static QByteArray randomBytes(QRandomGenerator &random, qsizetype size) {
        static constexpr char ends[] = {'\r', '\n', '\x04'};
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &byte : bytes) {
            const quint32 dice = random.bounded(100);
            if (dice < 6)
                byte = ends[random.bounded(3)];
            else if (dice < 12)
                byte = char(random.bounded(256));
            else
                byte = char(0x20 + random.bounded(0x5f));
        }
        return bytes;
    }

private Q_SLOTS:
    void millionBytesMatchTheInMemoryPane() {
        MainWindowHarness h;
        h.form->show();
        h.configurePort();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QVERIFY(h.comm().portOpen());
        QTRY_VERIFY(!h.comm().checkingHolders());
        MonitorWidget &pane = *h.form->Text2();

        FakeMonitorPane reference;
        TxRx referenceTxRx(reference);
        referenceTxRx.Combo81_Click(0, 2);
        referenceTxRx.Combo81_Click(1, 2);
        QPointer<FakeDevice> referenceDevice;
        SerialPortControl referenceComm(
            std::make_shared<FixedPortDirectory>(QList<PortDevice>{{u"/fake/ttyR0"_s, {}, {}, {}}}),
            PortAccess(), FakeDevice::opener(referenceDevice));
        QCOMPARE(referenceComm.setPortOpen(true), CommError());
        QTRY_VERIFY(!referenceComm.checkingHolders());
        const std::shared_ptr<const FakeDevice::Record> sent = h.device().record();

        QRandomGenerator random(20261220);
        qsizetype delivered = 0;
        int step = 0;
        while (delivered < 1000000) {
            const quint32 dice = random.bounded(100);
            if (dice < 85) {
                const QByteArray bytes = randomBytes(random, 1 + random.bounded(4096));
                delivered += bytes.size();
                h.receive(bytes);
                for (const char byte : bytes)
                    referenceTxRx.ShowReceivedByte(quint8(byte));
            } else if (dice < 93) {
                const int entry = int(random.bounded(4));
                h.form->Combo81(0)->setCurrentIndex(entry);
                referenceTxRx.Combo81_Click(0, entry);
            } else {
                const int entry = int(random.bounded(4));
                h.form->Combo81(1)->setCurrentIndex(entry);
                referenceTxRx.Combo81_Click(1, entry);
                QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
                QVERIFY(!referenceTxRx.SendCommand(referenceComm, h.form->row().Label4()));
            }
            QVERIFY2(pane.length() <= 9004, qPrintable(QString::number(pane.length())));
            if (++step % 16 == 0)
                QApplication::processEvents();
        }
        QTest::qWait(20);
        QCOMPARE(sent->taken, referenceDevice->record()->taken);
        QCOMPARE(h.form->txRx().RxLineOpen(), referenceTxRx.RxLineOpen());
        QCOMPARE(pane.text(), reference.text());
    }
};

QTEST_MAIN(ReceiveStressTest)
#include "tst_receivestress.moc"
